// The overlay blend against a plain double-precision blend of every pixel
// and every 2 x 2 block: transparent pixels keep the picture's bytes,
// opaque ones get the canvas converter's own values, the rest lie within
// one level of the exact blend. The overlay outside the search and in the
// rows' padding holds ink that must be ignored, the planes' padding must
// keep its marker, bands write their own rows as one pass does and no
// others, and the returned bounds are those of the ink inside the search
// among the rows done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "export/overlay_blend.h"

namespace {

using ostrel::common::kBt601;
using ostrel::common::kBt709;
using ostrel::common::YuvCoefficients;
using ostrel::host::blendOverlay420;
using ostrel::host::ConstYuv420Planes;
using ostrel::host::PixelRect;
using ostrel::host::united;
using ostrel::host::Yuv420Planes;

constexpr uint8_t kUntouched = 0xA5;

struct Random {
  uint32_t state;
  uint32_t next(uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  }
};

// A 4:2:0 picture with `padding` bytes after every row of each plane.
struct Picture {
  Picture(int width, int height, size_t padding)
      : yPitch(size_t(width) + padding), chromaPitch(size_t(width / 2) + padding),
        y(yPitch * size_t(height), kUntouched), u(chromaPitch * size_t(height / 2), kUntouched),
        v(u.size(), kUntouched) {}
  Yuv420Planes view() { return {y.data(), u.data(), v.data(), yPitch, chromaPitch}; }
  ConstYuv420Planes constView() const { return {y.data(), u.data(), v.data(), yPitch, chromaPitch}; }
  size_t yPitch, chromaPitch;
  std::vector<uint8_t> y, u, v;
};

// Every sample of every value, the padding left as it is.
Picture randomPicture(int width, int height, size_t padding, Random& random) {
  Picture p(width, height, padding);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) p.y[size_t(row) * p.yPitch + size_t(x)] = uint8_t(random.next(256));
  for (int row = 0; row < height / 2; ++row)
    for (int x = 0; x < width / 2; ++x) {
      p.u[size_t(row) * p.chromaPitch + size_t(x)] = uint8_t(random.next(256));
      p.v[size_t(row) * p.chromaPitch + size_t(x)] = uint8_t(random.next(256));
    }
  return p;
}

enum class Ink {
  None,    // A = 0 everywhere
  Opaque,  // A = 255
  Half,    // A = 128
  Mixed,   // a third transparent, a third opaque, a third any alpha
  Stray,   // as Mixed, with colour bytes that are not 0 where A = 0 (not premultiplied)
};

// A premultiplied canvas with `ink` in `area` and nothing elsewhere; each
// row's padding holds opaque white, which the blend must never take for
// ink.
struct Canvas {
  Canvas(int width, int height, size_t padding, Ink ink, const PixelRect& area, Random& random)
      : width(width), height(height), pitch(size_t(width) * 4 + padding), bytes(pitch * size_t(height), 0) {
    for (int row = 0; row < height; ++row) {
      std::fill_n(&bytes[size_t(row) * pitch + size_t(width) * 4], padding, uint8_t(0xFF));
      for (int x = 0; x < width; ++x) {
        if (x < area.x0 || x >= area.x1 || row < area.y0 || row >= area.y1) continue;
        uint8_t* p = at(x, row);
        p[3] = alphaOf(ink, random);
        const bool stray = ink == Ink::Stray && p[3] == 0;
        for (int i = 0; i < 3; ++i) p[i] = uint8_t(stray ? 1 + random.next(255) : random.next(p[3] + 1u));
      }
    }
  }
  static uint8_t alphaOf(Ink ink, Random& random) {
    switch (ink) {
      case Ink::None:
        return 0;
      case Ink::Opaque:
        return 255;
      case Ink::Half:
        return 128;
      case Ink::Mixed:
      case Ink::Stray:
        switch (random.next(3)) {
          case 0:
            return 0;
          case 1:
            return 255;
          default:
            return uint8_t(1 + random.next(254));
        }
    }
    return 0;
  }
  uint8_t* at(int x, int y) { return &bytes[size_t(y) * pitch + size_t(x) * 4]; }
  const uint8_t* at(int x, int y) const { return &bytes[size_t(y) * pitch + size_t(x) * 4]; }
  int width, height;
  size_t pitch;
  std::vector<uint8_t> bytes;
};

bool inside(const PixelRect& r, int x, int y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; }

// The alpha the blend sees: none outside the search.
int seenAlpha(const Canvas& canvas, const PixelRect& search, int x, int y) {
  return inside(search, x, y) ? canvas.at(x, y)[3] : 0;
}

uint8_t rounded(double v) { return uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

// What the blend must write, sample by sample, and the first sample it got
// wrong ("" when none): exact where the pixel or block is transparent or
// opaque, within one level elsewhere.
std::string firstWrongSample(const YuvCoefficients& k, const Canvas& canvas, const PixelRect& search,
                             const Picture& under, const Picture& got) {
  // Rounding may differ by a level now and then, but not so often that the
  // picture shifts: at most kOffByOneShare of the blended samples.
  constexpr double kOffByOneShare = 0.02;
  size_t blended = 0, offByOne = 0;
  auto differs = [&](int want, int written, bool exact) {
    if (exact) return want != written;
    ++blended;
    offByOne += want != written;
    return std::abs(want - written) > 1;
  };
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      const uint8_t* p = canvas.at(x, y);
      const int a = seenAlpha(canvas, search, x, y);
      const int yUnder = under.y[size_t(y) * under.yPitch + size_t(x)];
      int want = yUnder;
      if (a == 255) want = ostrel::common::lumaOf(k, p);
      else if (a != 0)
        want = rounded(16 + (yUnder - 16) * (255 - a) / 255.0 + (k.yb * p[0] + k.yg * p[1] + k.yr * p[2]) / 32768.0);
      const int written = got.y[size_t(y) * got.yPitch + size_t(x)];
      if (differs(want, written, a == 0 || a == 255))
        return "Y at " + std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(want) + " wanted, " +
               std::to_string(written) + " written (A " + std::to_string(a) + ")";
    }
  for (int c = 0; c < canvas.height / 2; ++c)
    for (int i = 0; i < canvas.width / 2; ++i) {
      int alphaSum = 0, b = 0, g = 0, r = 0;
      for (int y = 2 * c; y < 2 * c + 2; ++y)
        for (int x = 2 * i; x < 2 * i + 2; ++x) {
          if (seenAlpha(canvas, search, x, y) == 0) continue;
          const uint8_t* p = canvas.at(x, y);
          alphaSum += p[3];
          b += p[0];
          g += p[1];
          r += p[2];
        }
      uint8_t opaqueU = 0, opaqueV = 0;
      if (alphaSum == 1020)
        ostrel::common::chromaOf(k, &opaqueU, &opaqueV, canvas.at(2 * i, 2 * c), canvas.at(2 * i, 2 * c + 1), 2, 0);
      const size_t at = size_t(c) * under.chromaPitch + size_t(i);
      const struct {
        const char* name;
        int under, written, opaque;
        double ink;
      } planes[] = {{"Cb", under.u[at], got.u[at], opaqueU, double(k.ub * b + k.ug * g + k.ur * r)},
                    {"Cr", under.v[at], got.v[at], opaqueV, double(k.vb * b + k.vg * g + k.vr * r)}};
      for (const auto& plane : planes) {
        int want = plane.under;
        if (alphaSum == 1020) want = plane.opaque;
        else if (alphaSum != 0)
          want = rounded(128 + (plane.under - 128) * (1020 - alphaSum) / 1020.0 + plane.ink / 131072.0);
        if (differs(want, plane.written, alphaSum == 0 || alphaSum == 1020))
          return std::string(plane.name) + " at " + std::to_string(i) + ", " + std::to_string(c) + ": " +
                 std::to_string(want) + " wanted, " + std::to_string(plane.written) + " written (alpha sum " +
                 std::to_string(alphaSum) + ")";
      }
    }
  if (blended >= 100 && double(offByOne) > kOffByOneShare * double(blended))
    return std::to_string(offByOne) + " of " + std::to_string(blended) + " blended samples a level off";
  return "";
}

// The bounds of the ink the blend sees in luma rows [firstRow, endRow).
PixelRect inkBounds(const Canvas& canvas, const PixelRect& search, int firstRow, int endRow) {
  PixelRect bounds;
  for (int y = firstRow; y < endRow; ++y)
    for (int x = 0; x < canvas.width; ++x)
      if (seenAlpha(canvas, search, x, y) != 0) bounds = united(bounds, {x, y, x + 1, y + 1});
  return bounds;
}

// The padding after each row's samples, which must keep its marker.
bool paddingUntouched(const std::vector<uint8_t>& plane, size_t pitch, size_t samples) {
  for (size_t i = 0; i < plane.size(); ++i)
    if (i % pitch >= samples && plane[i] != kUntouched) return false;
  return true;
}

// The first row of `band` that is not as it should be ("" when none): the
// rows [first, end) as in `whole`, every other row untouched.
std::string firstRowOutsideTheBand(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& band, size_t pitch,
                                   int first, int end) {
  for (size_t row = 0; row < band.size() / pitch; ++row) {
    const auto from = band.begin() + std::ptrdiff_t(row * pitch), to = from + std::ptrdiff_t(pitch);
    const bool ours = int(row) >= first && int(row) < end;
    if (ours ? !std::equal(from, to, whole.begin() + std::ptrdiff_t(row * pitch))
             : std::any_of(from, to, [](uint8_t b) { return b != kUntouched; }))
      return "row " + std::to_string(row) + (ours ? " differs from one pass's" : " written");
  }
  return "";
}

std::string describe(const PixelRect& r) {
  if (r.empty()) return "empty";
  return "[" + std::to_string(r.x0) + ", " + std::to_string(r.x1) + ") x [" + std::to_string(r.y0) + ", " +
         std::to_string(r.y1) + ")";
}

struct BlendCase {
  const char* name;
  int width, height;
  size_t padding;  // bytes after each row of the canvas and of every plane
  Ink ink;
  PixelRect inkArea;
  PixelRect search;  // may reach past the canvas
  int bands;         // the same picture blended again in this many bands
};

constexpr PixelRect kAll{-1000, -1000, 100000, 100000};

const BlendCase kCases[] = {
    {"no ink anywhere", 64, 32, 0, Ink::None, kAll, kAll, 3},
    {"colour bytes where A = 0 among ink", 64, 32, 0, Ink::Stray, kAll, kAll, 2},
    {"opaque ink over the whole canvas", 48, 20, 0, Ink::Opaque, kAll, kAll, 2},
    {"opaque ink in a block-aligned rectangle", 64, 24, 0, Ink::Opaque, {16, 4, 40, 18}, kAll, 1},
    {"opaque ink on odd edges (blocks half inked)", 64, 24, 0, Ink::Opaque, {5, 3, 37, 21}, kAll, 1},
    {"half-transparent ink", 64, 24, 0, Ink::Half, {2, 2, 60, 22}, kAll, 1},
    {"ink in one pixel of a block", 40, 16, 0, Ink::Half, {21, 9, 22, 10}, kAll, 1},
    {"one opaque pixel in a run of an otherwise empty row", 40, 16, 0, Ink::Opaque, {33, 6, 34, 7}, kAll, 1},
    {"mixed alpha everywhere", 70, 30, 0, Ink::Mixed, kAll, kAll, 4},
    {"ink touching the right and bottom edges", 66, 26, 0, Ink::Mixed, {47, 13, 66, 26}, kAll, 2},
    {"ink outside the search is ignored", 64, 32, 0, Ink::Mixed, kAll, {3, 5, 45, 22}, 3},
    {"search one column wide, on an odd column", 32, 16, 0, Ink::Opaque, kAll, {9, 2, 10, 14}, 1},
    {"search without ink", 64, 16, 0, Ink::Opaque, {0, 0, 10, 16}, {20, 0, 64, 16}, 1},
    {"empty search", 32, 16, 0, Ink::Opaque, kAll, {10, 10, 10, 12}, 1},
    {"padded rows", 50, 18, 13, Ink::Mixed, {7, 1, 50, 18}, kAll, 3},
    {"title on a 1080p picture", 1920, 1080, 0, Ink::Mixed, {210, 801, 1711, 1000}, kAll, 4},
};

TEST(OverlayBlend, BlendsEverySampleAndFindsTheInksBoundsAtEveryBandSplit) {
  uint32_t seed = 7;
  for (const YuvCoefficients* k : {&kBt601, &kBt709}) {
    for (const BlendCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + (k == &kBt601 ? "BT.601" : "BT.709"));
      Random random{seed++};
      const Canvas canvas(c.width, c.height, c.padding, c.ink, c.inkArea, random);
      const Picture under = randomPicture(c.width, c.height, c.padding, random);
      const int chromaRows = c.height / 2;
      const PixelRect search{std::max(c.search.x0, 0), std::max(c.search.y0, 0), std::min(c.search.x1, c.width),
                             std::min(c.search.y1, c.height)};

      Picture whole(c.width, c.height, c.padding);
      const PixelRect bounds = blendOverlay420(*k, canvas.bytes.data(), canvas.pitch, c.width, c.height, c.search,
                                               under.constView(), whole.view(), 0, chromaRows);
      EXPECT_EQ(firstWrongSample(*k, canvas, search, under, whole), "");
      EXPECT_EQ(describe(bounds), describe(inkBounds(canvas, search, 0, c.height)));
      EXPECT_TRUE(paddingUntouched(whole.y, whole.yPitch, size_t(c.width)));
      EXPECT_TRUE(paddingUntouched(whole.u, whole.chromaPitch, size_t(c.width / 2)));
      EXPECT_TRUE(paddingUntouched(whole.v, whole.chromaPitch, size_t(c.width / 2)));

      // Uneven bands, each on its own picture: a band writes its rows as
      // one pass does, nothing else, and reports its own rows' ink.
      for (int b = 0; b < c.bands; ++b) {
        SCOPED_TRACE("band " + std::to_string(b) + " of " + std::to_string(c.bands));
        const int first = chromaRows * b / c.bands, end = chromaRows * (b + 1) / c.bands;
        Picture banded(c.width, c.height, c.padding);
        const PixelRect band = blendOverlay420(*k, canvas.bytes.data(), canvas.pitch, c.width, c.height, c.search,
                                               under.constView(), banded.view(), first, end);
        EXPECT_EQ(describe(band), describe(inkBounds(canvas, search, 2 * first, 2 * end)));
        EXPECT_EQ(firstRowOutsideTheBand(whole.y, banded.y, whole.yPitch, 2 * first, 2 * end), "") << "Y";
        EXPECT_EQ(firstRowOutsideTheBand(whole.u, banded.u, whole.chromaPitch, first, end), "") << "Cb";
        EXPECT_EQ(firstRowOutsideTheBand(whole.v, banded.v, whole.chromaPitch, first, end), "") << "Cr";
      }
    }
  }
}

}  // namespace

namespace {

// An overlay placed inside the picture (its own rows, its top left at an
// odd spot) blended in place over a copy of the picture gives the bytes the
// whole canvas gives blended from the picture, also on top of an earlier
// blend, as a stack of still layers is laid one after the other.
TEST(OverlayBlend, PlacedOverlaysBlendedInPlaceGiveWhatTheCanvasGives) {
  constexpr int kWidth = 96, kHeight = 40;
  const struct {
    const char* name;
    PixelRect area;  // where the overlay lies on the canvas
  } cases[] = {{"aligned", {16, 8, 80, 24}}, {"odd corners", {5, 3, 71, 37}}, {"touching the edges", {0, 0, 96, 40}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Random random{7};
    const Picture picture = randomPicture(kWidth, kHeight, 0, random);
    // Two layers over each other: the second one's ink where it has any.
    const Canvas lower(kWidth, kHeight, 0, Ink::Mixed, {0, 0, kWidth, kHeight}, random);
    const Canvas upper(kWidth, kHeight, 0, Ink::Mixed, c.area, random);
    Picture viaCanvas(kWidth, kHeight, 0), step(kWidth, kHeight, 0), placed(kWidth, kHeight, 0);
    const PixelRect whole{0, 0, kWidth, kHeight};
    for (const YuvCoefficients* k : {&kBt601, &kBt709}) {
      blendOverlay420(*k, lower.bytes.data(), lower.pitch, kWidth, kHeight, whole, picture.constView(), step.view(), 0,
                      kHeight / 2);
      blendOverlay420(*k, upper.bytes.data(), upper.pitch, kWidth, kHeight, whole, step.constView(),
                      viaCanvas.view(), 0, kHeight / 2);
      // The same, the upper one given as its own pixels only and laid in place.
      blendOverlay420(*k, lower.bytes.data(), lower.pitch, kWidth, kHeight, whole, picture.constView(),
                      placed.view(), 0, kHeight / 2);
      const std::vector<uint8_t> own(upper.bytes.begin() + ptrdiff_t(c.area.y0) * ptrdiff_t(upper.pitch) +
                                         c.area.x0 * 4,
                                     upper.bytes.end());
      blendOverlay420(*k, own.data(), upper.pitch, kWidth, kHeight, c.area, placed.constView(), placed.view(), 0,
                      kHeight / 2, c.area.x0, c.area.y0);
      EXPECT_TRUE(placed.y == viaCanvas.y);
      EXPECT_TRUE(placed.u == viaCanvas.u);
      EXPECT_TRUE(placed.v == viaCanvas.v);
    }
  }
}

}  // namespace
