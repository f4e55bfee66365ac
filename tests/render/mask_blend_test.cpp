// A colour through an 8-bit mask onto a plain image must give exactly the
// bytes of Cairo's own composite for the same draw (a shadow drawn either
// way looks the same), and refuse every draw it does not handle.
#include "render/platform/mask_blend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace ostrel::test {
namespace {

using render::maskSolidColour;

// Premultiplied noise, some pixels transparent, some opaque.
cairo_surface_t* noiseImage(int w, int h, unsigned seed) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  std::mt19937 random(seed);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = data + y * stride + x * 4;
      const int pick = int(random() % 10);
      const int a = pick == 0 ? 0 : pick < 3 ? 255 : int(random() % 256);
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(a == 0 ? 0 : random() % (a + 1));
      p[3] = uint8_t(a);
    }
  cairo_surface_mark_dirty(s);
  return s;
}

// A mask with runs of zeros (whole groups of four and single ones), full
// bytes and everything between.
cairo_surface_t* noiseMask(int w, int h, unsigned seed) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_surface_flush(s);
  std::mt19937 random(seed);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int pick = int(random() % 8);
      data[y * stride + x] = uint8_t(pick < 2 || (x / 8) % 5 == 0 ? 0 : pick == 2 ? 255 : random() % 256);
    }
  cairo_surface_mark_dirty(s);
  return s;
}

// Large enough for a frame-wide mask to be blended in row bands.
constexpr int kWidth = 720, kHeight = 400;

struct Clip {
  double x, y, w, h;
};

struct MaskCase {
  const char* name;
  int maskW, maskH;
  double x, y;
  double r, g, b, a;
  std::vector<Clip> clip;  // none: unclipped
  bool group;              // drawn into a pushed group (which has a device offset)
  bool turned;             // under a turned transform
  bool done;               // maskSolidColour takes it
};

// The target's bytes after the draw, by maskSolidColour (`ours`) or by
// Cairo; `taken` is maskSolidColour's answer.
std::vector<uint8_t> draw(const MaskCase& c, bool ours, bool& taken) {
  const int w = kWidth, h = kHeight;
  cairo_surface_t* target = noiseImage(w, h, 3);
  cairo_surface_t* mask = noiseMask(c.maskW, c.maskH, 5);
  cairo_t* cr = cairo_create(target);
  for (const Clip& r : c.clip) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  if (!c.clip.empty()) cairo_clip(cr);
  if (c.group) {
    cairo_push_group(cr);
    cairo_surface_t* under = noiseImage(w, h, 11);  // the group's own content below the draw
    cairo_set_source_surface(cr, under, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(under);
  }
  if (c.turned) {
    cairo_translate(cr, 80, 48);
    cairo_rotate(cr, 0.01);
    cairo_translate(cr, -80, -48);
  }
  taken = ours && maskSolidColour(cr, c.r, c.g, c.b, c.a, mask, c.x, c.y);
  if (!ours) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_mask_surface(cr, mask, c.x, c.y);
  }
  cairo_identity_matrix(cr);
  if (c.group) {
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
  }
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  const uint8_t* data = cairo_image_surface_get_data(target);
  std::vector<uint8_t> bytes(data, data + size_t(cairo_image_surface_get_stride(target)) * h);
  cairo_surface_destroy(mask);
  cairo_surface_destroy(target);
  return bytes;
}

TEST(MaskSolidColour, GivesCairosBytesOrRefuses) {
  const Clip whole{0, 0, kWidth, kHeight};
  const MaskCase cases[] = {
      {"frame-wide mask, in bands", 700, 380, 7, 9, 0.1, 0.2, 0.3, 0.7, {whole}, true, false, true},
      {"caption-sized mask in a clipped group", 141, 70, 9, 13, 0, 0, 0, 0.6, {{7, 5, 150, 84}}, true, false, true},
      {"odd width, partly beyond the top left", 37, 21, -5, -3, 0.2, 0.4, 1, 0.8, {whole}, false, false, true},
      {"beyond the bottom right", 64, 40, 120, 70, 0.9, 0.1, 0.3, 0.35, {whole}, false, false, true},
      {"opaque colour", 150, 90, 3, 2, 1, 0.5, 0, 1, {whole}, false, false, true},
      {"channels out of range, clamped", 60, 30, 40, 40, 1.5, -0.2, 0.5, 2, {whole}, true, false, true},
      {"two clip rectangles", 150, 80, 4, 6, 0.3, 0.6, 0.9, 0.5, {{0, 0, 50, 96}, {90, 20, 70, 40}}, false, false, true},
      {"one pixel", 1, 1, 77, 33, 0, 1, 0, 0.7, {whole}, false, false, true},
      {"transparent colour", 50, 50, 10, 10, 1, 1, 1, 0, {whole}, false, false, true},
      {"entirely outside", 20, 20, 200, 10, 0, 0, 0, 1, {whole}, false, false, true},
      {"unclipped", 40, 40, 10, 10, 0, 0, 0, 0.5, {}, false, false, true},
      {"unclipped group", 150, 90, 6, 4, 0.5, 0.5, 0.1, 0.9, {}, true, false, true},
      {"turned", 40, 40, 10, 10, 0, 0, 0, 0.5, {whole}, false, true, false},
      {"fractional place", 40, 40, 10.5, 10, 0, 0, 0, 0.5, {whole}, false, false, false},
      {"fractional clip", 40, 40, 10, 10, 0, 0, 0, 0.5, {{0.5, 0, 100, 96}}, false, false, false},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool taken = false, unused = false;
    const std::vector<uint8_t> ours = draw(c, true, taken);
    EXPECT_EQ(taken, c.done);
    if (!taken) {
      // Nothing drawn: the target is the one Cairo left without the draw.
      MaskCase none = c;
      none.a = 0;
      EXPECT_EQ(ours, draw(none, false, unused));
      continue;
    }
    const std::vector<uint8_t> cairo = draw(c, false, unused);
    size_t first = 0;
    while (first < ours.size() && ours[first] == cairo[first]) ++first;
    EXPECT_EQ(first, ours.size()) << "first different byte";
  }
}

TEST(MaskSolidColour, RefusesTargetsAndMasksOfOtherFormats) {
  cairo_surface_t* alphaTarget = cairo_image_surface_create(CAIRO_FORMAT_A8, 16, 16);
  cairo_surface_t* rgbMask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
  cairo_t* onAlpha = cairo_create(alphaTarget);
  cairo_t* cr = cairo_create(target);
  cairo_rectangle(onAlpha, 0, 0, 16, 16);
  cairo_clip(onAlpha);
  cairo_rectangle(cr, 0, 0, 16, 16);
  cairo_clip(cr);
  EXPECT_FALSE(maskSolidColour(onAlpha, 0, 0, 0, 1, mask, 0, 0));
  EXPECT_FALSE(maskSolidColour(cr, 0, 0, 0, 1, rgbMask, 0, 0));
  EXPECT_FALSE(maskSolidColour(cr, 0, 0, 0, 1, nullptr, 0, 0));
  EXPECT_FALSE(maskSolidColour(nullptr, 0, 0, 0, 1, mask, 0, 0));
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  EXPECT_FALSE(maskSolidColour(cr, 0, 0, 0, 1, mask, 0, 0));
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  EXPECT_TRUE(maskSolidColour(cr, 0, 0, 0, 1, mask, 0, 0));
  cairo_destroy(cr);
  cairo_destroy(onAlpha);
  for (cairo_surface_t* s : {alphaTarget, rgbMask, target, mask}) cairo_surface_destroy(s);
}

}  // namespace
}  // namespace ostrel::test
