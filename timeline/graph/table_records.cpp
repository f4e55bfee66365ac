/*
 * Flattens a table layer into one contiguous byte block that refers to its strings by offset
 * instead of pointer. Strings go into a pool while the header and cells are filled in, and the
 * pool is appended last, once it has stopped growing. The header's counts give the lengths of the
 * arrays that follow it.
 */
#include "graph/table_records.h"

#include <cstring>
#include <string>

#include <ostrel/render.h>

#include "graph/text_layout.h"

namespace ostrel::host {
namespace {

// The string pool: NUL-terminated UTF-16 strings addressed by code-unit offset.
class StringPool {
 public:
  // The offset is taken before the text is appended. In an empty pool "Ab" gets 0 and fills units
  // 0 to 2 with its terminator, so the next string gets 3. An empty string still takes one unit,
  // and equal strings are stored again.
  int32_t add(const std::string& utf8) {
    const int32_t offset = static_cast<int32_t>(units_.size());
    const std::u16string text = toUtf16(utf8);
    units_.insert(units_.end(), text.begin(), text.end());
    units_.push_back(0);
    return offset;
  }
  const std::vector<char16_t>& units() const { return units_; }

 private:
  std::vector<char16_t> units_;
};

// Copies the object's raw bytes with no alignment padding between items, so T must be trivially
// copyable and hold no pointers.
template <typename T>
void append(std::vector<uint8_t>& block, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  block.insert(block.end(), bytes, bytes + sizeof(T));
}

// Writes four floats from `rgba` on, so the record's field passed in must be the first of four
// adjacent floats.
void setColor(float* rgba, const Color& c) { std::memcpy(rgba, c.data(), sizeof(float) * 4); }

}  // namespace

std::vector<uint8_t> buildTableBlock(const TableLayer& t) {
  StringPool pool;
  // Pooled once; the caption and every cell share this offset.
  const int32_t font = pool.add(t.font);
  TableLayerRecord head{};
  head.x = t.x;
  head.y = t.y;
  head.columnCount = static_cast<int32_t>(t.columnWidths.size());
  head.rowCount = static_cast<int32_t>(t.rowHeights.size());
  setColor(&head.gridR, t.grid);
  head.gridWidth = t.gridWidth;
  head.gridLineJoin = 0;
  head.opacity = t.opacity;
  head.captionText = pool.add(t.caption);
  head.captionFont = font;
  head.captionFontSize = t.fontSize;
  head.captionFontWeight = 700;
  setColor(&head.captionR, t.text);
  setColor(&head.captionBackR, t.header);
  head.captionAlign = 0;
  head.captionPosition = 0;

  std::vector<TableCellRecord> cells;
  // Cells beyond the declared rows or columns are dropped, and short rows simply yield fewer
  // records. Each record carries its own row and column, so gaps do no harm.
  for (size_t r = 0; r < t.cells.size() && r < t.rowHeights.size(); ++r) {
    for (size_t c = 0; c < t.cells[r].size() && c < t.columnWidths.size(); ++c) {
      TableCellRecord cell{};
      cell.row = static_cast<int32_t>(r);
      cell.column = static_cast<int32_t>(c);
      cell.text = pool.add(t.cells[r][c]);
      cell.font = font;
      cell.fontSize = t.fontSize;
      cell.fontWeight = r == 0 ? 700 : 400;
      setColor(&cell.textR, t.text);
      setColor(&cell.backR, r == 0 ? t.header : t.back);
      cell.alignH = c == 0 ? 0 : 2;
      cell.alignV = 1;
      cell.offsetX = c == 0 ? 10.0f : 0.0f;
      cells.push_back(cell);
    }
  }
  // Known only now, as it counts the records really made rather than rows times columns.
  head.cellCount = static_cast<int32_t>(cells.size());

  // The order is part of the format: header, widths, heights, cells, then strings. All pool.add()
  // calls must come before this point.
  std::vector<uint8_t> block;
  append(block, head);
  for (float w : t.columnWidths) append(block, w);
  for (float h : t.rowHeights) append(block, h);
  for (const TableCellRecord& cell : cells) append(block, cell);
  for (char16_t unit : pool.units()) append(block, unit);
  return block;
}

}  // namespace ostrel::host
