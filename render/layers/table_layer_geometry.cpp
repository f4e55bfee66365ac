/*
 * Turns a table's column widths and row heights into pixel positions for drawing. tableEdges runs
 * first and builds the running sums; the other functions only read them, in table coordinates, so
 * the caller's transform places the table. Rows and columns index the vectors unchecked, so
 * callers must pass values inside the table. Results are rounded as the last step or part by part,
 * and that choice decides whether neighbours meet exactly.
 */
#include "table_layer_geometry.h"

#include <cmath>

namespace ostrel::render {
namespace {

// Keeps running sums within the range every later step can take.
float clampedSum(float sum, float add) { return saneCoordinate(sum + add); }

float width(const TableEdges& e, int32_t column) { return e.columnWidth[column]; }
float height(const TableEdges& e, int32_t row) { return e.rowHeight[row]; }

}  // namespace

TableEdges tableEdges(const TableBlock& table) {
  TableEdges e;
  // One entry more than there are columns, starting at 0, so totalWidth() can read back() even for
  // a table without columns.
  e.columnLeft.assign(size_t(table.columnCount()) + 1, 0.0f);
  e.rowTop.assign(size_t(table.rowCount()) + 1, 0.0f);
  for (int32_t i = 0; i < table.columnCount(); ++i) {
    e.columnWidth.push_back(table.columnWidth(i));
    e.columnLeft[i + 1] = clampedSum(e.columnLeft[i], e.columnWidth.back());
  }
  for (int32_t i = 0; i < table.rowCount(); ++i) {
    e.rowHeight.push_back(table.rowHeight(i));
    e.rowTop[i + 1] = clampedSum(e.rowTop[i], e.rowHeight.back());
  }
  return e;
}

Rect cellBackgroundRect(const TableEdges& e, int32_t row, int32_t column) {
  Rect r = cellRect(e, row, column);
  // Neighbours sharing an edge at 10 reach to 11 and start at 9, so the one drawn later lies on
  // top for two pixels.
  return {r.left - 1.0f, r.top - 1.0f, r.right + 1.0f, r.bottom + 1.0f};
}

Rect cellRect(const TableEdges& e, int32_t row, int32_t column) {
  float cl = e.columnLeft[column];
  float rt = e.rowTop[row];
  // The far edge is rounded from the unrounded sum, so it matches the next cell's near edge:
  // widths 10.4 and 10.4 give 0..10 and 10..21.
  return {std::round(cl), std::round(rt), std::round(cl + width(e, column)),
          std::round(rt + height(e, row))};
}

Rect fittedImageRect(const TableEdges& e, const TableCellRecord& cell) {
  float cw = width(e, cell.column);
  float ch = height(e, cell.row);
  float iw = float(cell.imageWidth);
  float ih = float(cell.imageHeight);
  // The smaller ratio makes both sides fit: a 200x200 image in a 100x50 cell gets 0.25, so 50x50
  // with left at 25. The image size must not be zero here.
  float f = std::fmin(cw / iw, ch / ih);
  float dw = f * iw;
  float dh = f * ih;
  float left = (cw - dw) * 0.5f + e.columnLeft[cell.column] + cell.offsetX;
  float top = (ch - dh) * 0.5f + e.rowTop[cell.row] + cell.offsetY;
  return {std::round(left), std::round(top), std::round(left + dw), std::round(top + dh)};
}

Rect cellTextClip(const TableEdges& e, int32_t row, int32_t column) {
  float cl = std::round(e.columnLeft[column]);
  float rt = std::round(e.rowTop[row]);
  // Size and position are rounded apart, unlike in cellRect: the second 10.4 column ends at 20
  // here, not 21.
  return {cl, rt, std::round(width(e, column)) + cl, std::round(height(e, row)) + rt};
}

Point cellTextOrigin(const TableEdges& e, const TableCellRecord& cell) {
  // The content offset moves the text but not its clip, so shifted text is cut at the cell's edge.
  return {std::round(cell.offsetX) + std::round(e.columnLeft[cell.column]),
          std::round(cell.offsetY) + std::round(e.rowTop[cell.row])};
}

Point captionOrigin(const TableLayerRecord& head, const TableEdges& e, float textWidth,
                         float textHeight) {
  float px = 0.0f;
  float py = 0.0f;
  auto along = [&](float span, float size) {
    switch (head.captionAlign) {
      case 1: return span - size;
      // Negative when the caption is longer than the span: 140 over 100 gives -20, an equal
      // overhang at both ends.
      case 2: return (span - size) * 0.5f;
      default: return 0.0f;
    }
  };
  switch (head.captionPosition) {
    case 0:  // above
      py = -textHeight - 5.0f;
      px = along(e.totalWidth(), textWidth);
      break;
    case 2:  // below
      py = e.totalHeight() + 5.0f;
      px = along(e.totalWidth(), textWidth);
      break;
    case 1:  // left
      px = -textWidth - 10.0f;
      py = along(e.totalHeight(), textHeight);
      break;
    // captionAlign has no effect here; only the caption offsets move it.
    default:  // at the origin
      break;
  }
  return {std::round(px + head.captionOffsetX), std::round(py + head.captionOffsetY)};
}

}  // namespace ostrel::render
