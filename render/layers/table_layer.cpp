#include "table_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/render_engine.h"
#include "draw/drawing_context.h"
#include "draw/text_factory.h"
#include "table_layer_block.h"
#include "table_layer_geometry.h"
#include "text_layer.h"

namespace ostrel::render {
namespace {

// Caption layouts get a box this large: in effect unbounded, so the caption
// keeps to one line unless it holds line breaks.
constexpr float kCaptionLayoutSize = 10000.0f;

// The highlight of the selected cell: a translucent blue.
constexpr Rgba kSelectionColour{0.0f, 0.47f, 1.0f, 0.39f};

// A brush whose alpha is divided by the table's alphaDivisor (capped at 1).
SolidColorBrush dividedBrush(float r, float g, float b, float a, float divisor) {
  return {Rgba{r, g, b, std::min(a / divisor, 1.0f)}, 1.0f};
}

void drawBackgrounds(DrawingContext& dc, const TableBlock& table, const TableEdges& edges,
                     float divisor) {
  for (int32_t i = 0; i < table.cellCount(); ++i) {
    auto cell = table.cell(i);
    if (!cell || !(cell->backA > 0.0f)) continue;
    dc.fillRectangle(cellBackgroundRect(edges, cell->row, cell->column),
                     dividedBrush(cell->backR, cell->backG, cell->backB, cell->backA, divisor));
  }
}

void drawSelection(DrawingContext& dc, const TableLayerRecord& head, const TableEdges& edges) {
  if (head.selectionEnabled == 0) return;
  if (head.selectedRow < 0 || head.selectedRow >= head.rowCount) return;
  if (head.selectedColumn < 0 || head.selectedColumn >= head.columnCount) return;
  // Not divided: the group's opacity dims the highlight a second time on purpose.
  Rgba colour = kSelectionColour;
  colour.a = head.opacity * kSelectionColour.a;
  dc.fillRectangle(cellRect(edges, head.selectedRow, head.selectedColumn), {colour, 1.0f});
}

bool imageSizeUsable(const TableCellRecord& cell) {
  if (cell.imageWidth <= 0 || cell.imageHeight <= 0) return false;
  return int64_t(cell.imageWidth) * cell.imageHeight * 4 <= OSTREL_TABLE_MAX_IMAGE_BYTES;
}

// Three bytes B, G, R per pixel to four with alpha 255, into a buffer of the
// call's own (imageSizeUsable bounds its size).
std::vector<uint8_t> widenBgr(const TableCellRecord& cell) {
  const size_t count = size_t(cell.imageWidth) * size_t(cell.imageHeight);
  std::vector<uint8_t> widened(count * 4);
  const auto* from = static_cast<const uint8_t*>(cell.imagePixels);
  uint8_t* to = widened.data();
  for (size_t i = 0; i < count; ++i, from += 3, to += 4) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = 255;
  }
  return widened;
}

// The cell's bitmap from the image cache, made from the cell's pixels and
// cached under its id the first time.
std::shared_ptr<Bitmap> cellBitmap(RenderEngine& engine, const TableCellRecord& cell) {
  if (auto cached = engine.imageCache.find(cell.imageId)) return cached;
  if (cell.imagePixels == nullptr || !imageSizeUsable(cell)) return nullptr;
  auto bitmap = engine.drawingContext->createBitmap(cell.imageWidth, cell.imageHeight);
  if (!bitmap) return nullptr;
  const size_t pitch = size_t(cell.imageWidth) * 4;
  if (cell.imageFormat == 3) {
    std::vector<uint8_t> widened = widenBgr(cell);
    if (!bitmap->copyFromMemory(widened.data(), pitch)) return nullptr;
  } else if (!bitmap->copyFromMemory(cell.imagePixels, pitch)) {
    return nullptr;
  }
  engine.imageCache.store(cell.imageId, bitmap);
  return bitmap;
}

void drawImages(RenderEngine& engine, const TableBlock& table, const TableEdges& edges) {
  for (int32_t i = 0; i < table.cellCount(); ++i) {
    auto cell = table.cell(i);
    if (!cell || cell->imageId == 0) continue;
    auto bitmap = cellBitmap(engine, *cell);
    // The fit uses the record's size, so it needs one even for a cached image.
    if (!bitmap || cell->imageWidth <= 0 || cell->imageHeight <= 0) continue;
    Rect destination = fittedImageRect(edges, *cell);
    engine.drawingContext->drawBitmap(*bitmap, &destination, 1.0f, InterpolationMode::Linear, nullptr);
  }
}

// Cairo's joins for the host's codes; none for a code the stroke style
// refuses. Cairo's mitre falls back to a bevel beyond the limit, as "miter or
// bevel" does; for the grid's right angles a plain mitre never reaches it.
std::optional<cairo_line_join_t> gridJoin(int32_t code) {
  switch (code) {
    case 0: return CAIRO_LINE_JOIN_MITER;
    case 1: return CAIRO_LINE_JOIN_BEVEL;
    case 2: return CAIRO_LINE_JOIN_ROUND;
    case 3: return CAIRO_LINE_JOIN_MITER;
    default: return std::nullopt;
  }
}

void drawGrid(DrawingContext& dc, const TableLayerRecord& head, const TableEdges& edges,
              float divisor) {
  if (!(head.gridWidth > 0.0f)) return;
  auto join = gridJoin(head.gridLineJoin);
  cairo_t* cr = dc.cairo();
  if (!join || cr == nullptr) return;
  const float width = std::round(edges.totalWidth());
  const float height = std::round(edges.totalHeight());
  cairo_save(cr);
  dc.applyBrush(dividedBrush(head.gridR, head.gridG, head.gridB, head.gridA, divisor));
  cairo_set_line_width(cr, head.gridWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, *join);
  cairo_set_miter_limit(cr, 10.0);
  // Each line is stroked on its own, so translucent lines add up where they cross.
  auto line = [cr](float x0, float y0, float x1, float y1) {
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
  };
  for (size_t i = 1; i + 1 < edges.columnLeft.size(); ++i) {
    float x = std::round(edges.columnLeft[i]);
    line(x, 0.0f, x, height);
  }
  for (size_t i = 1; i + 1 < edges.rowTop.size(); ++i) {
    float y = std::round(edges.rowTop[i]);
    line(0.0f, y, width, y);
  }
  cairo_new_path(cr);
  cairo_rectangle(cr, 0.0, 0.0, width, height);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// An axis-aligned clip popped when the scope ends, also by an exception, so
// that the table's group is the top of the stack again when it is popped.
class ScopedClip {
 public:
  ScopedClip(DrawingContext& dc, const Rect& rect) : dc_(dc) {
    dc_.pushAxisAlignedClip(rect, AntialiasMode::PerPrimitive);
  }
  ~ScopedClip() { dc_.popAxisAlignedClip(); }
  ScopedClip(const ScopedClip&) = delete;
  ScopedClip& operator=(const ScopedClip&) = delete;

 private:
  DrawingContext& dc_;
};

TextAlignment textAlignment(int32_t code) {
  switch (code) {
    case 1: return TextAlignment::Trailing;
    case 2: return TextAlignment::Center;
    case 3: return TextAlignment::Justified;
    default: return TextAlignment::Leading;  // a refused code keeps the default
  }
}

ParagraphAlignment paragraphAlignment(int32_t code) {
  switch (code) {
    case 1: return ParagraphAlignment::Center;
    case 2: return ParagraphAlignment::Far;
    default: return ParagraphAlignment::Near;
  }
}

// Normal style and stretch; null when the family cannot be read or the
// request is refused (a weight outside 1..999, a size of 0).
std::unique_ptr<TextFormat> textFormat(const TextFactory& text, const TableBlock& table,
                                       int32_t font, int32_t weight, float size) {
  auto family = table.string(font);
  if (!family) return nullptr;
  return text.createTextFormat(family->c_str(), weight, 0, kFontStretchNormal, size);
}

void drawCellTexts(DrawingContext& dc, const TextFactory& factory, const TableBlock& table,
                   const TableEdges& edges, float divisor) {
  for (int32_t i = 0; i < table.cellCount(); ++i) {
    auto cell = table.cell(i);
    if (!cell) continue;
    auto text = table.string(cell->text);
    if (!text || text->empty()) continue;
    auto format = textFormat(factory, table, cell->font, cell->fontWeight, cell->fontSize);
    if (!format) continue;
    format->setTextAlignment(textAlignment(cell->alignH));
    format->setParagraphAlignment(paragraphAlignment(cell->alignV));
    format->setWordWrapping(WordWrapping::Wrap);
    // A negative column width or row height makes no layout: the text is left out.
    auto layout = factory.createTextLayout(text->data(), long(text->size()), format.get(),
                                           edges.columnWidth[cell->column],
                                           edges.rowHeight[cell->row]);
    if (!layout) continue;
    auto brush = dividedBrush(cell->textR, cell->textG, cell->textB, cell->textA, divisor);
    Point origin = cellTextOrigin(edges, *cell);
    ScopedClip clip(dc, cellTextClip(edges, cell->row, cell->column));
    drawTextLayout(dc.cairo(), origin.x, origin.y, *layout, brush.color.r, brush.color.g,
                   brush.color.b, brush.color.a, Clip::No);
  }
}

void drawCaption(DrawingContext& dc, const TextFactory& factory, const TableBlock& table,
                 const TableEdges& edges, float divisor) {
  const TableLayerRecord& head = table.head();
  auto text = table.string(head.captionText);
  if (!text || text->empty()) return;
  auto format =
      textFormat(factory, table, head.captionFont, head.captionFontWeight, head.captionFontSize);
  if (!format) return;
  auto layout = factory.createTextLayout(text->data(), long(text->size()), format.get(),
                                         kCaptionLayoutSize, kCaptionLayoutSize);
  if (!layout) return;
  TextMetrics metrics = layout->metrics();
  const float tw = metrics.widthIncludingTrailingWhitespace;
  const float th = metrics.height;
  Point at = captionOrigin(head, edges, tw, th);
  if (head.captionBackA > 0.0f) {
    dc.fillRectangle({at.x, at.y, std::round(tw) + at.x, std::round(th) + at.y},
                     dividedBrush(head.captionBackR, head.captionBackG, head.captionBackB,
                                  head.captionBackA, divisor));
  }
  auto brush = dividedBrush(head.captionR, head.captionG, head.captionB, head.captionA, divisor);
  drawTextLayout(dc.cairo(), at.x, at.y, *layout, brush.color.r, brush.color.g, brush.color.b,
                 brush.color.a, Clip::No);
}

}  // namespace

void drawTableLayer(RenderEngine& engine, const TableLayerRecord* record) {
  if (!engine.frameOpen || !engine.drawingContext || record == nullptr) return;
  auto table = TableBlock::read(record);
  if (!table) return;
  DrawingContext& dc = *engine.drawingContext;
  const TableLayerRecord& head = table->head();
  const TableEdges edges = tableEdges(*table);
  const float divisor = alphaDivisor(head.opacity);

  dc.setTransform(Affine::translation(std::round(head.x), std::round(head.y)));
  LayerParameters group;
  group.opacity = head.opacity;
  dc.pushLayer(group);
  // The group is popped and the transform reset also when a step throws
  // (out of memory), so the frame stays usable.
  struct Restore {
    DrawingContext& dc;
    ~Restore() {
      dc.popLayer();
      dc.setTransform(Affine::identity());
    }
  } restore{dc};

  drawBackgrounds(dc, *table, edges, divisor);
  drawSelection(dc, head, edges);
  drawImages(engine, *table, edges);
  drawGrid(dc, head, edges, divisor);
  // Without the text factory the rest of the table is still drawn.
  if (engine.textFactory) {
    drawCellTexts(dc, *engine.textFactory, *table, edges, divisor);
    drawCaption(dc, *engine.textFactory, *table, edges, divisor);
  }
}

}  // namespace ostrel::render
