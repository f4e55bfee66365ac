// Reading a host's table block (TableLayerRecord, its size arrays, cell records
// and UTF-16 string pool) with every count, index and offset checked, so that a
// damaged record is drawn in part instead of being read out of bounds.
#pragma once

#include <ostrel/render.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace ostrel::render {

// The block reader copies everything it hands out: the host's block needs no
// alignment and is not referenced after the call.
class TableBlock {
 public:
  // How many bytes from the block's start may be read; the export cannot know
  // the block's size and relies on the host's layout and the pool limit.
  static constexpr size_t kUnknownSize = std::numeric_limits<size_t>::max();

  // Null when the block is null, a count is absurd, or the fixed parts (head,
  // size arrays, cells) do not fit into `available` bytes.
  static std::optional<TableBlock> read(const void* block, size_t available = kUnknownSize);

  // The head with its floats made safe (see saneCoordinate and friends) and
  // its counts replaced by the checked ones.
  const TableLayerRecord& head() const { return head_; }
  int32_t columnCount() const { return head_.columnCount; }
  int32_t rowCount() const { return head_.rowCount; }
  int32_t cellCount() const { return head_.cellCount; }

  float columnWidth(int32_t i) const;  // i in 0..columnCount-1
  float rowHeight(int32_t i) const;    // i in 0..rowCount-1

  // The cell record i (0..cellCount-1) with safe floats; none when its row or
  // column lies outside the table.
  std::optional<TableCellRecord> cell(int32_t i) const;

  // The NUL-terminated string at a pool offset, without its terminator; none
  // when the offset is out of range or no terminator comes within
  // OSTREL_TABLE_MAX_STRING_UNITS code units before the pool's limit.
  std::optional<std::u16string> string(int32_t offset) const;

 private:
  TableBlock() = default;

  const unsigned char* bytes_ = nullptr;
  TableLayerRecord head_{};
  size_t columnWidthsAt_ = 0;
  size_t rowHeightsAt_ = 0;
  size_t cellsAt_ = 0;
  size_t poolAt_ = 0;
  size_t poolUnits_ = 0;  // readable code units of the pool
};

// Record floats made safe for drawing: not finite -> 0, then clamped.
float saneCoordinate(float v);  // +-OSTREL_TABLE_MAX_COORDINATE
float saneUnit(float v);        // 0..1 (colours)
float saneFontSize(float v);    // 0..OSTREL_TABLE_MAX_FONT_SIZE

}  // namespace ostrel::render
