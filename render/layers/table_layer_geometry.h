// Where the parts of a table go: column and row edges, cell rectangles with
// and without the background overlap, fitted images, text clips and the
// caption's position. Table coordinates (origin at the table's corner).
#pragma once

#include <cstdint>
#include <vector>

#include "draw/geometry.h"
#include "table_layer_block.h"

namespace ostrel::render {

// columnLeft[i] is the sum of the first i column widths, rowTop[i] the same
// over the row heights; the last entries are the table's width and height.
struct TableEdges {
  std::vector<float> columnWidth;
  std::vector<float> rowHeight;
  std::vector<float> columnLeft;
  std::vector<float> rowTop;
  float totalWidth() const { return columnLeft.back(); }
  float totalHeight() const { return rowTop.back(); }
};

TableEdges tableEdges(const TableBlock& table);

// The cell's rounded rectangle grown by one pixel on every side, so that
// adjacent backgrounds leave no seam.
Rect cellBackgroundRect(const TableEdges& e, int32_t row, int32_t column);

// The cell's rounded rectangle (the selection highlight).
Rect cellRect(const TableEdges& e, int32_t row, int32_t column);

// An image of imageWidth x imageHeight scaled to fit the cell keeping its
// aspect, centred, then moved by the cell's content offset. Not clipped.
Rect fittedImageRect(const TableEdges& e, const TableCellRecord& cell);

// The clip of a cell's text and the layout's origin inside it.
Rect cellTextClip(const TableEdges& e, int32_t row, int32_t column);
Point cellTextOrigin(const TableEdges& e, const TableCellRecord& cell);

// The caption's top-left corner for a caption of textWidth x textHeight.
Point captionOrigin(const TableLayerRecord& head, const TableEdges& e, float textWidth,
                         float textHeight);

}  // namespace ostrel::render
