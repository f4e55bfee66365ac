// Builds the one-block table record the render library draws: header, column
// widths, row heights, cell records and the UTF-16 string pool.
#pragma once

#include <cstdint>
#include <vector>

#include "model/scene_model.h"

namespace ostrel::host {

// The first row of the scene's cells is drawn as a header row.
std::vector<uint8_t> buildTableBlock(const TableLayer& table);

}  // namespace ostrel::host
