// Builds table blocks (head, size arrays, cell records, UTF-16 pool) the way a
// host lays them out, for the table layer's tests.
#pragma once

#include <ostrel/render.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

struct TableBuilder {
  TableLayerRecord head{};
  std::vector<float> columnWidths;
  std::vector<float> rowHeights;
  std::vector<TableCellRecord> cells;
  std::u16string pool = std::u16string(1, u'\0');  // offset 0: the empty string

  TableBuilder() {
    head.opacity = 1.0f;
    head.captionFontWeight = 400;
  }

  // Adds a NUL-terminated string to the pool and returns its offset.
  int32_t string(std::u16string_view text) {
    auto offset = static_cast<int32_t>(pool.size());
    pool.append(text);
    pool.push_back(u'\0');
    return offset;
  }

  // A cell at (row, column) with nothing to draw yet.
  TableCellRecord& cell(int32_t row, int32_t column) {
    TableCellRecord c{};
    c.row = row;
    c.column = column;
    c.fontWeight = 400;
    cells.push_back(c);
    return cells.back();
  }

  static size_t headSize() { return sizeof(TableLayerRecord); }
  size_t poolOffset() const {
    return headSize() + 4 * (columnWidths.size() + rowHeights.size()) +
           sizeof(TableCellRecord) * cells.size();
  }

  // The block with the counts taken from the arrays.
  std::vector<unsigned char> build() const {
    TableLayerRecord h = head;
    h.columnCount = static_cast<int32_t>(columnWidths.size());
    h.rowCount = static_cast<int32_t>(rowHeights.size());
    h.cellCount = static_cast<int32_t>(cells.size());
    std::vector<unsigned char> block(poolOffset() + 2 * pool.size());
    size_t at = 0;
    auto put = [&](const void* data, size_t size) {
      if (size != 0) std::memcpy(block.data() + at, data, size);
      at += size;
    };
    put(&h, sizeof h);
    put(columnWidths.data(), 4 * columnWidths.size());
    put(rowHeights.data(), 4 * rowHeights.size());
    put(cells.data(), sizeof(TableCellRecord) * cells.size());
    put(pool.data(), 2 * pool.size());
    return block;
  }
};

// Overwrites a 32-bit field of a built block (for damaged records).
inline void patchInt(std::vector<unsigned char>& block, size_t at, int32_t value) {
  std::memcpy(block.data() + at, &value, sizeof value);
}

}  // namespace ostrel::test
