// Work over the rows of a picture split into horizontal bands that worker
// threads run side by side. The engine itself stays single-threaded: a call
// returns only when every band is done, and bands never share a row, so a
// band's work touches nothing another band touches.
#pragma once

#include <functional>

namespace ostrel::render {

// Runs `work(firstRow, endRow)` over [0, rows) in bands on the caller and the
// band workers, and returns when all bands are done. `bytesPerRow` is what
// one row's work reads and writes, roughly: pictures too small to gain from
// threads are done on the caller in one band, and a band has at least
// `bytesPerBand` of the work (never less than the 256 KB below which a
// worker costs more than it saves).
void forEachRowBand(int rows, size_t bytesPerRow, const std::function<void(int, int)>& work,
                    size_t bytesPerBand = 0);

}  // namespace ostrel::render
