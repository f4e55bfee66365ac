// Expands a scene's text layer into the render library's records: one layer
// record and one record per character, laid out by the host.
#pragma once

#include <string>
#include <vector>

#include <ostrel/render.h>

#include "model/scene_model.h"

namespace ostrel::host {

struct TextRecords {
  TextLayerRecord layer{};
  std::vector<TextCharRecord> chars;
  std::u16string family;  // every record's fontFamily points here
};

// visibleChars < 0: all characters; otherwise only the first visibleChars
// (a typewriter reveal). The plate keeps the full text's box either way.
// The result must not be copied after the call: the records point into it.
void buildTextRecords(const TextLayer& text, int visibleChars, TextRecords& out);

}  // namespace ostrel::host
