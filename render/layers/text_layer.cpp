#include "text_layer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../engine/render_engine.h"
#include "../draw/command_list.h"
#include "../draw/shadow.h"
#include "../draw/text_format.h"
#include "../draw/text_layout.h"
#include "cache_key.h"
#include "glyph_mask_cache.h"
#include "text_outline_builder.h"
#include "text_layer_cache.h"
#include "text_plate.h"

namespace ostrel::render {

namespace {

// One-character layouts are laid out in a box this large: no glyph wraps.
constexpr float kCharLayoutExtent = 10000.0f;

// Widest edge stroke drawn (pixels); see strokeGeometry.
constexpr float kMaxStrokeWidth = 65536.0f;

// Degrees to radians for the shadow direction, as hosts have always seen it.
constexpr float kShadowDegreesToRadians = 0.01745328f;

struct GlyphOutline {
  GeometryPtr geometry;  // in canvas space before the layer rotation
  int charIndex;
  std::string glyph;  // what decides the outline's shape (glyphIdentity)
};

// The fields of a character that decide its outline's shape before its
// matrix: the code and the font, the family by its text.
std::string glyphIdentity(const TextCharRecord& c) {
  std::string key;
  appendBytes(key, c.code);
  appendBytes(key, c.fontSize);
  appendBytes(key, c.fontWeight);
  appendBytes(key, c.fontStyle);
  appendFamily(key, c.fontFamily);
  return key;
}

// The edge stroke style: round caps and joins, so bands follow the glyph's
// curves at a constant distance.
const StrokeStyle& edgeStrokeStyle() {
  static const StrokeStyle style{CapStyle::Round, CapStyle::Round, CapStyle::Round, LineJoin::Round, 10.0f};
  return style;
}

cairo_line_cap_t cairoCap(CapStyle cap) {
  switch (cap) {
    case CapStyle::Round: return CAIRO_LINE_CAP_ROUND;
    case CapStyle::Square: return CAIRO_LINE_CAP_SQUARE;
    default: return CAIRO_LINE_CAP_BUTT;
  }
}

// Strokes every figure of `geometry` with cr's source, centred on the
// outline, `width` wide in cr's user space.
void strokeGeometry(cairo_t* cr, const GeometryPtr& geometry, float width, const StrokeStyle& style) {
  if (cr == nullptr || geometry == nullptr || !(width > 0.0f)) return;
  // A band this wide covers any canvas; wider ones would overflow Cairo's
  // fixed-point coordinates and stop all further drawing of the frame.
  width = std::min(width, kMaxStrokeWidth);
  cairo_matrix_t cm;
  cairo_get_matrix(cr, &cm);
  Affine ctm{float(cm.xx), float(cm.yx), float(cm.xy), float(cm.yy), float(cm.x0), float(cm.y0)};
  // Flattened in device space at the layers' tolerance, then stroked in user
  // space.
  FlatGeometry flat = flatten(*geometry, ctm, kLayerFlatteningTolerance);
  if (!flat.valid || flat.figures.empty()) return;
  // Cairo's coordinates are 24.8 fixed point: an outline (with its stroke)
  // far beyond any canvas is left out instead of wrapping around.
  constexpr double kGuard = 4194304.0;  // 2^22 pixels
  for (const FlatFigure& f : flat.figures)
    for (const PointD& p : f.points)
      if (std::fabs(p.x) + width > kGuard || std::fabs(p.y) + width > kGuard) return;
  cairo_matrix_t inverse = cm;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  cairo_save(cr);
  cairo_new_path(cr);
  for (const FlatFigure& f : flat.figures) {
    if (f.points.empty()) continue;
    for (size_t i = 0; i < f.points.size(); ++i) {
      double x = f.points[i].x, y = f.points[i].y;
      cairo_matrix_transform_point(&inverse, &x, &y);
      if (i == 0) cairo_move_to(cr, x, y);
      else cairo_line_to(cr, x, y);
    }
    if (f.closed) cairo_close_path(cr);
  }
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, cairoCap(style.startCap));
  cairo_set_line_join(cr, style.lineJoin == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : style.lineJoin == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, style.miterLimit);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// One character's edge band (strokeWidth > 0) or fill (0) with cr's source,
// through its kept coverage mask where one can stand for it.
// Draws one character's edge band (strokeWidth > 0, at most
// kMaxStrokeWidth) or fill (0) straight into a context.
CoverageDrawer coverageDrawer(const GlyphOutline& o, float strokeWidth) {
  return [&o, strokeWidth](cairo_t* target) {
    if (strokeWidth > 0.0f) strokeGeometry(target, o.geometry, strokeWidth, edgeStrokeStyle());
    else fillGeometry(target, o.geometry);
  };
}

void drawCharacterCoverage(cairo_t* cr, const GlyphOutline& o, const TextCharRecord& c, float strokeWidth) {
  if (strokeWidth < 0.0f || std::isnan(strokeWidth)) return;  // a band that draws nothing
  strokeWidth = std::min(strokeWidth, kMaxStrokeWidth);
  const CoverageDrawer draw = coverageDrawer(o, strokeWidth);
  const Affine character = characterMatrix(c);
  if (!drawGlyphCoverage(cr, GlyphCoverage{o.glyph, character, strokeWidth, o.geometry, strokeWidth * 0.5f}, draw))
    draw(cr);
}

// The outline of one character in its glyph space, or null when its
// format, layout or outline cannot be made.
GeometryPtr glyphOutline(const TextCharRecord& c) {
  const char16_t* family = reinterpret_cast<const char16_t*>(c.fontFamily);
  std::unique_ptr<TextFormat> format =
      TextFormat::create(family, c.fontWeight, c.fontStyle, kFontStretchNormal, c.fontSize);
  if (format == nullptr) return nullptr;
  const char16_t code = static_cast<char16_t>(c.code);
  std::unique_ptr<TextLayout> layout = TextLayout::create(&code, 1, format.get(), kCharLayoutExtent, kCharLayoutExtent);
  if (layout == nullptr) return nullptr;
  TextOutlineBuilder outline;
  if (!outline.openPath()) return nullptr;
  layout->forEachGlyphRun(&outline, 0.0f, 0.0f);
  if (outline.pathOpen()) outline.closePath();
  return outline.pathGeometry();
}

// The outline of one character in canvas space (its glyph's kept outline
// through the character matrix), or null.
GeometryPtr outlineCharacter(const TextCharRecord& c, const std::string& glyph) {
  GeometryPtr path = keptGlyphOutline(glyph, [&] { return glyphOutline(c); });
  if (path == nullptr) return nullptr;
  return createTransformedGeometry(path, characterMatrix(c));
}

// A rectangle that grows to enclose others; `unbounded` once a non-finite
// value took part (then no bounds are used at all).
struct Extent {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  bool unbounded = false;

  void add(double l, double t, double r, double b) {
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) {
      unbounded = true;
      return;
    }
    left = std::min(left, std::min(l, r));
    top = std::min(top, std::min(t, b));
    right = std::max(right, std::max(l, r));
    bottom = std::max(bottom, std::max(t, b));
  }
  void add(const Extent& e, double grow, double dx = 0, double dy = 0) {
    if (e.unbounded) unbounded = true;
    else if (!e.empty()) add(e.left - grow + dx, e.top - grow + dy, e.right + grow + dx, e.bottom + grow + dy);
  }
  bool empty() const { return left > right; }
};

Extent outlineExtent(const std::vector<GlyphOutline>& outlines) {
  Extent e;
  for (const GlyphOutline& o : outlines) {
    Rect b = geometryBounds(o.geometry, nullptr);
    if (b.right > b.left || b.bottom > b.top) e.add(b.left, b.top, b.right, b.bottom);
  }
  return e;
}

// Everything the plate can touch: its box with the border outside it, the
// slant of the slanted styles and the brackets 15 px beside the box.
Extent plateExtent(const TextPlateRecord& p) {
  Extent e;
  if (p.enabled == 0) return e;
  const double l = std::round(p.x), t = std::round(p.y);
  const double r = l + std::round(p.width), b = t + std::round(p.height);
  const double h = std::fabs(std::round(p.height));
  const double bw = std::fabs(std::round(p.borderWidth));
  const double slant = std::fabs(std::round(p.radius));
  const double outerSlant = h > 0 ? (2 * bw + h) * slant / h : slant;
  const double marginX = 15 + slant + bw + outerSlant + 2, marginY = bw + 2;
  e.add(l - marginX, t - marginY, r + marginX, b + marginY);
  return e;
}

// x * y / 255 rounded, as pixman multiplies 8-bit values.
inline uint32_t multiplyUnit(uint32_t x, uint32_t y) {
  const uint32_t t = x * y + 0x80;
  return ((t >> 8) + t) >> 8;
}

// An opaque source through `mask` over an 8-bit alpha surface, as Cairo
// composites it there (source-over: d = m + d (255 - m) / 255), without
// Cairo's set-up for each of many small masks. False when the target is not
// such a surface seen through a whole-pixel translation: then Cairo does it.
bool blendMaskOntoAlpha(cairo_t* cr, const PlacedMask& placed) {
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_A8 || target != cairo_get_target(cr))
    return false;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  if (ox != 0 || oy != 0) return false;
  if (placed.surface == nullptr) return true;
  cairo_surface_flush(target);
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const int mw = cairo_image_surface_get_width(placed.surface), mh = cairo_image_surface_get_height(placed.surface);
  const int tStride = cairo_image_surface_get_stride(target), mStride = cairo_image_surface_get_stride(placed.surface);
  uint8_t* to = cairo_image_surface_get_data(target);
  const uint8_t* from = cairo_image_surface_get_data(placed.surface);
  const int x0 = std::max(0, placed.x), x1 = std::min(tw, placed.x + mw);
  const int y0 = std::max(0, placed.y), y1 = std::min(th, placed.y + mh);
  for (int y = y0; y < y1; ++y) {
    uint8_t* d = to + ptrdiff_t(y) * tStride;
    const uint8_t* m = from + ptrdiff_t(y - placed.y) * mStride - placed.x;
    int x = x0;
#if defined(__SSE2__)
    // Sixteen at a time in 16-bit lanes, with the same rounding; where the
    // mask is 0 the sum gives d back (d * 255 / 255 is exact).
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), bias = _mm_set1_epi16(0x80);
    auto over = [&](__m128i a, __m128i b) {
      const __m128i t = _mm_add_epi16(_mm_mullo_epi16(b, _mm_sub_epi16(full, a)), bias);
      return _mm_add_epi16(a, _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(t, 8), t), 8));
    };
    for (; x + 16 <= x1; x += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) == 0xFFFF) continue;
      __m128i* at = reinterpret_cast<__m128i*>(d + x);
      const __m128i b = _mm_loadu_si128(at);
      _mm_storeu_si128(at, _mm_packus_epi16(over(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                            over(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))));
    }
#endif
    for (; x < x1; ++x)
      if (const uint32_t a = m[x]) d[x] = uint8_t(std::min<uint32_t>(255, a + multiplyUnit(d[x], 255 - a)));
  }
  cairo_surface_mark_dirty(target);
  return true;
}

// One character's coverage onto the silhouette: blended straight into an
// alpha surface where it can be, else as any other coverage.
void drawSilhouetteCoverage(cairo_t* cr, const GlyphOutline& o, const TextCharRecord& c, float strokeWidth) {
  cairo_matrix_t device;
  cairo_get_matrix(cr, &device);
  const bool wholePixels = device.xx == 1 && device.yy == 1 && device.xy == 0 && device.yx == 0 &&
                           device.x0 == std::floor(device.x0) && device.y0 == std::floor(device.y0);
  if (wholePixels && strokeWidth >= 0.0f) {
    strokeWidth = std::min(strokeWidth, kMaxStrokeWidth);
    const Affine character = characterMatrix(c);
    PlacedMask placed{};
    if (placedGlyphMask(device, GlyphCoverage{o.glyph, character, strokeWidth, o.geometry, strokeWidth * 0.5f},
                        coverageDrawer(o, strokeWidth), placed) &&
        blendMaskOntoAlpha(cr, placed))
      return;
  }
  drawCharacterCoverage(cr, o, c, strokeWidth);
}

bool wantsShadow(const TextShadowRecord& shadow) {
  return shadow.enabled > 0 && (shadow.distance > 0.0f || shadow.blur > 0.0f);
}

// Paints the silhouette the shadow is cast from: every outline stroked to
// the outermost edge and filled, opaque.
void paintSilhouette(cairo_t* cr, const std::vector<GlyphOutline>& outlines, const EdgeWalk& edges,
                     const TextShadowRecord& shadow, const TextCharRecord* chars) {
  cairo_set_source_rgba(cr, shadow.r, shadow.g, shadow.b, 1.0);
  // Full antialiasing also under a wide blur: coarser coverage moves the
  // silhouette's edges by up to an eighth of a pixel (more on the shadow's
  // coarse grid), which a blur turns into visible steps of several levels.
  if (edges.lastEdge >= 0) {
    const float width = 2.0f * edges.edgeReach[edges.lastEdge];
    if (width > 0.0f)
      for (const GlyphOutline& o : outlines) drawSilhouetteCoverage(cr, o, chars[o.charIndex], width);
  }
  for (const GlyphOutline& o : outlines) drawSilhouetteCoverage(cr, o, chars[o.charIndex], 0.0f);
}

// The silhouette recorded, for a shadow whose bounds are not known in
// whole pixels (the shadow then measures the recording); null when Cairo
// cannot record.
std::unique_ptr<CommandList> recordSilhouette(const std::vector<GlyphOutline>& outlines, const EdgeWalk& edges,
                                              const TextShadowRecord& shadow, const TextCharRecord* chars) {
  std::unique_ptr<CommandList> list = CommandList::create();
  if (list == nullptr) return nullptr;
  paintSilhouette(list->recorder(), outlines, edges, shadow, chars);
  list->close();
  return list;
}

// What decides a shadow's mask (paintSilhouette's input, the blur, the
// offset and the transform it is drawn under), not its colour.
std::string shadowKey(cairo_t* cr, const std::vector<GlyphOutline>& outlines, const EdgeWalk& edges,
                      const TextCharRecord* chars, const IntRect& silhouette, float sigma, float dx, float dy) {
  std::string key;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  for (double v : {ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0}) appendBytes(key, v);
  for (int v : {silhouette.x, silhouette.y, silhouette.width, silhouette.height}) appendBytes(key, v);
  for (float v : {sigma, dx, dy}) appendBytes(key, v);
  appendBytes(key, edges.lastEdge);
  if (edges.lastEdge >= 0) appendBytes(key, edges.edgeReach[edges.lastEdge]);
  for (const GlyphOutline& o : outlines) {
    appendBytes(key, o.glyph.size());
    key += o.glyph;
    const Affine m = characterMatrix(chars[o.charIndex]);
    for (float v : {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}) appendBytes(key, v);
  }
  return key;
}

// How far the edges reach out of the glyphs (at least nothing): the widest
// band of any walked edge, not the last one's, since a negative width makes
// a later band narrower than an earlier one that is still drawn.
double edgeGrowth(const EdgeWalk& edges) {
  float widest = 0.0f;
  // Strokes are never wider than kMaxStrokeWidth (NaN: none).
  for (int k = 0; k <= edges.lastEdge; ++k)
    if (edges.edgeReach[k] > widest) widest = std::min(edges.edgeReach[k], kMaxStrokeWidth * 0.5f);
  return widest;
}

}  // namespace

Affine characterMatrix(const TextCharRecord& c) {
  const Point pivot{c.pivotX, c.pivotY};
  return Affine::skew(-c.skew, 0.0f, Point{c.pivotX, 0.0f}) * Affine::scale(c.scaleX, c.scaleY, pivot) *
         Affine::rotation(c.rotation, pivot) * Affine::translation(c.x, c.y);
}

EdgeWalk walkEdges(const TextEdgeRecord (&edges)[5]) {
  EdgeWalk walk{{0, 0, 0, 0, 0}, -1};
  float reach = 0.0f;
  for (int k = 0; k < 5; ++k) {
    if (edges[k].enabled != 1) break;
    reach += edges[k].width;
    walk.edgeReach[k] = reach;
    walk.lastEdge = k;
  }
  return walk;
}

float alphaDivisor(float opacity) { return opacity >= 0.01f ? opacity : 1.0f; }

void drawTextLayer(DrawingContext& context, const TextLayerRecord& layer, const TextCharRecord* chars) {
  // A layer drawn before with the same records composes its kept content.
  // Only straight onto the target: under a clip or another layer the group
  // would take other extents.
  std::string key;
  const bool keep = context.nothingPushed() && context.cairo() != nullptr && context.target() != nullptr;
  if (keep) {
    key = textLayerKey(layer, chars, context.target()->width(), context.target()->height());
    if (drawKeptTextLayer(context, key)) return;
  }
  std::vector<GlyphOutline> outlines;
  for (int i = 0; chars != nullptr && i < layer.charCount; ++i) {
    std::string glyph = glyphIdentity(chars[i]);
    GeometryPtr outline = outlineCharacter(chars[i], glyph);
    if (outline != nullptr) outlines.push_back(GlyphOutline{std::move(outline), i, std::move(glyph)});
  }
  const EdgeWalk edges = walkEdges(layer.edges);
  const bool shadow = wantsShadow(layer.shadow);

  // The group covers what the layer can touch, in device pixels: outlines
  // with their edges, the shadow beside them and the plate. Drawing inside it
  // is the same as in an unbounded group; compositing a caption-sized group
  // instead of the whole canvas is what keeps the layer cheap.
  const Affine rotation = Affine::rotation(layer.rotation, Point{layer.centerX, layer.centerY});
  const Extent glyphs = outlineExtent(outlines);
  const double growth = edgeGrowth(edges) + 1.0;
  Extent user;
  user.add(glyphs, growth);
  user.add(plateExtent(layer.plate), 0.0);
  IntRect silhouette{0, 0, 0, 0};
  if (shadow && !glyphs.empty() && !glyphs.unbounded) {
    // Whole pixels only while they fit an int with room to spare (a huge
    // edge width or position would overflow the conversion); otherwise the
    // shadow measures its source itself.
    constexpr double kPixelLimit = 1 << 24;
    const double left = std::floor(glyphs.left - growth), top = std::floor(glyphs.top - growth);
    const double right = std::ceil(glyphs.right + growth), bottom = std::ceil(glyphs.bottom + growth);
    if (left > -kPixelLimit && top > -kPixelLimit && right < kPixelLimit && bottom < kPixelLimit) {
      silhouette = IntRect{int(left), int(top), int(right - left), int(bottom - top)};
    }
    const TextShadowRecord& s = layer.shadow;
    const double theta = s.angle * kShadowDegreesToRadians;
    const double spread = std::ceil(3.0 * std::max(0.0f, s.blur * 0.5f)) + 2.0;
    user.add(glyphs, growth + spread, s.distance * std::cos(theta), -s.distance * std::sin(theta));
  }
  LayerParameters group;
  group.opacity = std::isnan(layer.opacity) ? 0.0f : layer.opacity;  // NaN shows nothing
  if (!user.unbounded) {
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    if (!user.empty()) {
      for (Point corner : {Point{float(user.left), float(user.top)}, Point{float(user.right), float(user.top)},
                             Point{float(user.left), float(user.bottom)}, Point{float(user.right), float(user.bottom)}}) {
        Point d = rotation.transformPoint(corner);
        l = std::min<double>(l, d.x);
        t = std::min<double>(t, d.y);
        r = std::max<double>(r, d.x);
        b = std::max<double>(b, d.y);
      }
    } else {
      l = t = r = b = 0;
    }
    // Beyond this the numbers are not a picture; leave the group unbounded.
    constexpr double kLimit = 1 << 22;
    if (std::isfinite(l + t + r + b) && l > -kLimit && t > -kLimit && r < kLimit && b < kLimit) {
      group.hasContentBounds = true;
      group.contentBounds = Rect{float(std::floor(l) - 1), float(std::floor(t) - 1), float(std::ceil(r) + 1),
                                  float(std::ceil(b) + 1)};
    }
  }
  // The bounds are in device pixels: pushed under the identity, drawn under
  // the rotation.
  context.setTransform(Affine::identity());
  context.pushLayer(group);
  context.setTransform(rotation);
  const float divisor = alphaDivisor(layer.opacity);

  // Null while the rotation cannot be inverted: then nothing is drawn, but
  // the group still pairs up.
  if (cairo_t* cr = context.cairo()) {
    cairo_save(cr);
    DrawTextPlate(cr, layer.plate);
    if (shadow) {
      const TextShadowRecord& s = layer.shadow;
      const float theta = s.angle * kShadowDegreesToRadians;
      const ShadowColor colour{s.r, s.g, s.b, s.a / divisor};
      const float dx = s.distance * std::cos(theta), dy = -s.distance * std::sin(theta);
      if (!silhouette.empty()) {
        const std::string key = shadowKey(cr, outlines, edges, chars, silhouette, s.blur * 0.5f, dx, dy);
        ShadowMask mask;
        if (!keptTextShadow(key, mask)) {
          mask = makeShadowMask(cr, [&](cairo_t* m) { paintSilhouette(m, outlines, edges, s, chars); }, silhouette,
                                s.blur * 0.5f, dx, dy);
          keepTextShadow(key, mask);
        }
        paintShadowMask(cr, mask, colour);
      } else if (std::unique_ptr<CommandList> recorded = recordSilhouette(outlines, edges, s, chars)) {
        drawShadow(cr, *recorded, s.blur * 0.5f, colour, dx, dy, nullptr);
      }
    }
    for (int k = edges.lastEdge; k >= 0; --k) {
      const TextEdgeRecord& e = layer.edges[k];
      cairo_set_source_rgba(cr, e.r, e.g, e.b, e.a / divisor);
      const float width = 2.0f * edges.edgeReach[k];
      if (width > 0.0f)
        for (const GlyphOutline& o : outlines) drawCharacterCoverage(cr, o, chars[o.charIndex], width);
    }
    for (const GlyphOutline& o : outlines) {
      const TextCharRecord& c = chars[o.charIndex];
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a / divisor);
      drawCharacterCoverage(cr, o, c, 0.0f);
    }
    cairo_restore(cr);
  }

  if (keep) keepTextLayer(key, context.popLayerKeepingContent(), group);
  else context.popLayer();
  context.setTransform(Affine::identity());
}

void drawTextLayerFrame(const TextLayerRecord* layer, const TextCharRecord* chars) {
  RenderEngine& engine = renderEngine();
  if (!engine.frameOpen || engine.drawingContext == nullptr || layer == nullptr || chars == nullptr ||
      engine.textFactory == nullptr) {
    return;
  }
  drawTextLayer(*engine.drawingContext, *layer, chars);
}

}  // namespace ostrel::render
