/*
 * Parses a packed table block in two stages. The static read copies the head, limits the counts
 * and turns them into byte offsets for the widths, heights, cells and string pool; the accessors
 * then decode one item per call from the host's bytes at those offsets. The object keeps a pointer
 * into the block, not a copy, so the block has to outlive the accessor calls. Item indices passed
 * in are not checked here, while a cell's row and column and a string's offset are.
 */
#include "table_layer_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel::render {
namespace {

template <typename T>
T readAt(const unsigned char* bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

// Runs before each clamp because std::clamp lets NaN through, its comparisons being false.
// Infinities become 0 too, not the nearest limit.
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// A negative count means "none"; an absurd one means the block is damaged.
std::optional<int32_t> checkedCount(int32_t count, int32_t limit) {
  if (count < 0) return 0;
  if (count > limit) return std::nullopt;
  return count;
}

void saneColour(float& r, float& g, float& b, float& a) {
  r = saneUnit(r);
  g = saneUnit(g);
  b = saneUnit(b);
  a = saneUnit(a);
}

}  // namespace

float saneCoordinate(float v) {
  return std::clamp(finiteOrZero(v), -OSTREL_TABLE_MAX_COORDINATE, OSTREL_TABLE_MAX_COORDINATE);
}

float saneUnit(float v) { return std::clamp(finiteOrZero(v), 0.0f, 1.0f); }

float saneFontSize(float v) { return std::clamp(finiteOrZero(v), 0.0f, OSTREL_TABLE_MAX_FONT_SIZE); }

std::optional<TableBlock> TableBlock::read(const void* block, size_t available) {
  if (block == nullptr || available < sizeof(TableLayerRecord)) return std::nullopt;
  TableBlock table;
  table.bytes_ = static_cast<const unsigned char*>(block);
  TableLayerRecord& h = table.head_;
  std::memcpy(&h, block, sizeof h);

  auto columns = checkedCount(h.columnCount, OSTREL_TABLE_MAX_COLUMNS);
  auto rows = checkedCount(h.rowCount, OSTREL_TABLE_MAX_ROWS);
  auto cells = checkedCount(h.cellCount, OSTREL_TABLE_MAX_CELLS);
  if (!columns || !rows || !cells) return std::nullopt;
  h.columnCount = *columns;
  h.rowCount = *rows;
  h.cellCount = *cells;

  // The limits keep these sums far below SIZE_MAX.
  table.columnWidthsAt_ = sizeof(TableLayerRecord);
  // Each section starts where the previous one ends, without padding. With 3 columns and 2 rows
  // the heights start 12 bytes after the widths and the cells 8 bytes after the heights.
  table.rowHeightsAt_ = table.columnWidthsAt_ + 4 * size_t(h.columnCount);
  table.cellsAt_ = table.rowHeightsAt_ + 4 * size_t(h.rowCount);
  table.poolAt_ = table.cellsAt_ + sizeof(TableCellRecord) * size_t(h.cellCount);
  if (available < table.poolAt_) return std::nullopt;
  // The unknown size stays at its maximum, so the pool limit alone decides poolUnits_. Halving a
  // known odd byte count drops the last byte: 7 bytes hold 3 whole units.
  size_t poolBytes = available == kUnknownSize ? kUnknownSize : available - table.poolAt_;
  table.poolUnits_ = std::min<size_t>(poolBytes / 2, OSTREL_TABLE_MAX_POOL_UNITS);

  h.x = saneCoordinate(h.x);
  h.y = saneCoordinate(h.y);
  saneColour(h.gridR, h.gridG, h.gridB, h.gridA);
  h.gridWidth = saneCoordinate(h.gridWidth);
  // Not clamped: alphas are divided by it as given, and the group's opacity
  // is limited to 0..1 only where the group is composed (as in the text
  // layer).
  h.opacity = finiteOrZero(h.opacity);
  h.captionFontSize = saneFontSize(h.captionFontSize);
  saneColour(h.captionR, h.captionG, h.captionB, h.captionA);
  saneColour(h.captionBackR, h.captionBackG, h.captionBackB, h.captionBackA);
  h.captionOffsetX = saneCoordinate(h.captionOffsetX);
  h.captionOffsetY = saneCoordinate(h.captionOffsetY);
  return table;
}

float TableBlock::columnWidth(int32_t i) const {
  return saneCoordinate(readAt<float>(bytes_, columnWidthsAt_ + 4 * size_t(i)));
}

float TableBlock::rowHeight(int32_t i) const {
  return saneCoordinate(readAt<float>(bytes_, rowHeightsAt_ + 4 * size_t(i)));
}

std::optional<TableCellRecord> TableBlock::cell(int32_t i) const {
  auto c = readAt<TableCellRecord>(bytes_, cellsAt_ + sizeof(TableCellRecord) * size_t(i));
  // The geometry functions index the edge arrays with these two values and do no bounds check of
  // their own.
  if (c.row < 0 || c.row >= head_.rowCount || c.column < 0 || c.column >= head_.columnCount) {
    return std::nullopt;
  }
  c.fontSize = saneFontSize(c.fontSize);
  saneColour(c.textR, c.textG, c.textB, c.textA);
  saneColour(c.backR, c.backG, c.backB, c.backA);
  c.offsetX = saneCoordinate(c.offsetX);
  c.offsetY = saneCoordinate(c.offsetY);
  return c;
}

std::optional<std::u16string> TableBlock::string(int32_t offset) const {
  if (offset < 0 || size_t(offset) >= poolUnits_) return std::nullopt;
  size_t end = std::min(poolUnits_, size_t(offset) + OSTREL_TABLE_MAX_STRING_UNITS);
  const unsigned char* pool = bytes_ + poolAt_;
  for (size_t at = size_t(offset); at < end; ++at) {
    if (readAt<char16_t>(pool, 2 * at) == u'\0') {
      // A terminator right at the offset yields an empty string, which is a different result from
      // no string.
      std::u16string text(at - size_t(offset), u'\0');
      std::memcpy(text.data(), pool + 2 * size_t(offset), 2 * text.size());
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::render
