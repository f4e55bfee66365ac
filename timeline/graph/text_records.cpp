/*
 * Turns one text layer into a layer record plus a record per visible character, all held in the
 * caller's TextRecords. placeText measures the whole string first, and the layer's centre, the
 * plate and the character positions all derive from that one placement. The family name is stored
 * before the character loop because each character record keeps a pointer into it.
 */
#include "graph/text_records.h"

#include <algorithm>

#include "graph/text_layout.h"

namespace ostrel::host {

void buildTextRecords(const TextLayer& t, int visibleChars, TextRecords& out) {
  const TextPlacement placed = placeText(t);
  out.family = toUtf16(t.font);
  out.chars.clear();

  TextLayerRecord& layer = out.layer;
  layer = TextLayerRecord{};
  layer.rotation = t.rotation;
  layer.centerX = placed.left + placed.width * 0.5f;
  // The middle of the box from y - ascent to y + descent: with y 100, ascent 30 and descent 10 it
  // spans 70 to 110, so the centre is 90.
  layer.centerY = t.y - (placed.ascent - placed.descent) * 0.5f;
  layer.opacity = t.opacity;
  // Edges past the fifth are dropped.
  for (size_t i = 0; i < t.edges.size() && i < 5; ++i) {
    TextEdgeRecord& e = layer.edges[i];
    e.enabled = 1;
    e.r = t.edges[i].color[0], e.g = t.edges[i].color[1], e.b = t.edges[i].color[2], e.a = t.edges[i].color[3];
    e.width = t.edges[i].width;
  }
  if (t.shadow.enabled) {
    TextShadowRecord& s = layer.shadow;
    s.enabled = 1;
    s.r = t.shadow.color[0], s.g = t.shadow.color[1], s.b = t.shadow.color[2], s.a = t.shadow.color[3];
    s.distance = t.shadow.distance;
    s.angle = t.shadow.angle;
    s.blur = t.shadow.blur;
  }
  if (t.plate.enabled) {
    TextPlateRecord& p = layer.plate;
    p.enabled = 1;
    p.alpha = 1;
    p.fillR = t.plate.fill[0], p.fillG = t.plate.fill[1], p.fillB = t.plate.fill[2];
    p.fillOpacity = t.plate.fill[3];
    p.borderR = t.plate.border[0], p.borderG = t.plate.border[1], p.borderB = t.plate.border[2];
    p.borderWidth = t.plate.borderWidth;
    p.style = t.plate.style;
    p.radius = t.plate.radius;
    p.x = placed.left - t.plate.padding;
    p.y = t.y - placed.ascent - t.plate.padding;
    p.width = placed.width + 2 * t.plate.padding;
    p.height = placed.ascent + placed.descent + 2 * t.plate.padding;
  }

  // A negative count must be caught before the cast, which would turn it into a huge size_t.
  const size_t count = visibleChars < 0 ? placed.chars.size()
                                        : std::min(placed.chars.size(), static_cast<size_t>(visibleChars));
  for (size_t i = 0; i < count; ++i) {
    const PlacedChar& pc = placed.chars[i];
    TextCharRecord c{};
    c.code = static_cast<uint16_t>(pc.code);
    // Reassigning, moving or destroying out.family can leave this pointer dangling.
    c.fontFamily = out.family.c_str();
    c.fontSize = t.size;
    c.fontWeight = t.weight;
    c.fontStyle = t.style;
    c.r = t.color[0], c.g = t.color[1], c.b = t.color[2], c.a = t.color[3];
    c.x = pc.x;
    c.y = pc.y;
    c.pivotX = pc.advance * 0.5f;
    c.pivotY = -t.size * 0.35f;
    c.scaleX = c.scaleY = 1;
    out.chars.push_back(c);
  }
  layer.charCount = static_cast<int32_t>(out.chars.size());
}

}  // namespace ostrel::host
