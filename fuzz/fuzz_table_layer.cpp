// DrawTableLayer on mutated blocks. The input is the block as a host lays it
// out (header, column widths, row heights, cells, string pool). The harness
// keeps only what the host promises: the counts are cut to the arrays the
// input holds (a count beyond the library's limits is passed on, since the
// table is then refused unread), the pool is followed by zeros up to the
// library's pool limit so every offset it may follow stays inside the
// block, and image pointers point to a pixel buffer of the stated size or
// are null.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ostrel/render.h>

#include "fuzz_records.h"

namespace {

constexpr int32_t kMaxLines = 24;
constexpr int32_t kMaxCells = 48;
constexpr size_t kImageBytes = 64 * 64 * 4;
constexpr size_t kHeader = sizeof(TableLayerRecord);
constexpr size_t kCell = sizeof(TableCellRecord);

int32_t fitCount(int32_t count, int32_t limit, int32_t cap, size_t available, size_t each) {
  if (count <= 0 || count > limit) return count;
  return std::min<int32_t>({count, cap, int32_t(std::min<size_t>(available / each, 1 << 20))});
}

void append(std::vector<uint8_t>& block, const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  block.insert(block.end(), p, p + size);
}

void writeSeeds() {
  TableLayerRecord t;
  std::memset(&t, 0, sizeof t);
  t.x = 5;
  t.y = 20;
  t.columnCount = 2;
  t.rowCount = 2;
  t.cellCount = 3;
  t.gridA = 1;
  t.gridWidth = 1;
  t.opacity = 1;
  t.captionText = 0;
  t.captionFont = 8;
  t.captionFontSize = 12;
  t.captionFontWeight = 700;
  t.captionA = 1;
  t.captionBackA = 0.5f;
  t.captionPosition = 0;
  t.selectionEnabled = 1;
  t.selectedRow = 1;
  std::vector<uint8_t> block;
  append(block, &t, sizeof t);
  const float sizes[] = {70, 70, 30, 30};
  append(block, sizes, sizeof sizes);
  for (int i = 0; i < 3; ++i) {
    TableCellRecord c;
    std::memset(&c, 0, sizeof c);
    c.row = i / 2;
    c.column = i % 2;
    c.text = 14;
    c.font = 8;
    c.fontSize = 11;
    c.fontWeight = 400;
    c.textA = 1;
    c.backR = 1;
    c.backA = 0.3f;
    c.alignH = i;
    c.alignV = 1;
    c.imageId = i == 2 ? 77 : 0;
    c.imageWidth = 8;
    c.imageHeight = 6;
    c.imageFormat = 3;
    append(block, &c, sizeof c);
  }
  // Pool: "Caption" at 0, "Arial" at 8, "Cell text that wraps" at 14.
  const char16_t pool[] = u"Caption\0Arial\0Cell text that wraps";
  append(block, pool, sizeof pool);
  ostrel::fuzz::writeSeed("table", block.data(), block.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ostrel::fuzz::startLayerHarness(writeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> image(kImageBytes, 0x80);
  TableLayerRecord head;
  std::vector<uint8_t> headBytes = ostrel::fuzz::takeBlock(data, size, 0, kHeader);
  std::memcpy(&head, headBytes.data(), kHeader);
  size_t at = std::min(size, kHeader);
  auto left = [&] { return size - at; };

  head.columnCount = fitCount(head.columnCount, OSTREL_TABLE_MAX_COLUMNS, kMaxLines, left(), 4);
  const size_t columns = head.columnCount > 0 && head.columnCount <= OSTREL_TABLE_MAX_COLUMNS
                             ? size_t(head.columnCount) : 0;
  at += std::min(left(), columns * 4);
  head.rowCount = fitCount(head.rowCount, OSTREL_TABLE_MAX_ROWS, kMaxLines, left(), 4);
  const size_t rows = head.rowCount > 0 && head.rowCount <= OSTREL_TABLE_MAX_ROWS
                          ? size_t(head.rowCount) : 0;
  at += std::min(left(), rows * 4);
  head.cellCount = fitCount(head.cellCount, OSTREL_TABLE_MAX_CELLS, kMaxCells, left(), kCell);
  const size_t cells = head.cellCount > 0 && head.cellCount <= OSTREL_TABLE_MAX_CELLS
                           ? size_t(head.cellCount) : 0;
  const size_t cellsAt = at;
  at += std::min(left(), cells * kCell);

  // The whole block: what the input holds, then the pool padded with zeros
  // to the pool limit (plus a terminator).
  const size_t fixed = kHeader + (columns + rows) * 4 + cells * kCell;
  const size_t poolBytes = (size_t(OSTREL_TABLE_MAX_POOL_UNITS) + 1) * 2;
  std::vector<uint8_t> block(fixed + poolBytes, 0);
  std::memcpy(block.data(), data, std::min(size, fixed));
  std::memcpy(block.data(), &head, kHeader);
  if (size > fixed) std::memcpy(block.data() + fixed, data + fixed, std::min(size - fixed, poolBytes));

  for (size_t i = 0; i < cells && cellsAt + (i + 1) * kCell <= fixed; ++i) {
    TableCellRecord cell;
    uint8_t* p = block.data() + kHeader + (columns + rows) * 4 + i * kCell;
    std::memcpy(&cell, p, kCell);
    const bool fits = cell.imageWidth > 0 && cell.imageHeight > 0 && cell.imageWidth <= 64 &&
                      cell.imageHeight <= 64;
    cell.imagePixels = fits ? image.data() : nullptr;
    std::memcpy(p, &cell, kCell);
  }

  BeginFrame(0, 0, 0, 0);
  DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(block.data()));
  EndFrame();
  ClearCache();
  return 0;
}
