// The table layer tests' fixture: an engine with a 240 x 200 preview canvas,
// frames drawn from table blocks and read back, and record helpers.
#pragma once

#include <gtest/gtest.h>
#include <ostrel/render.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/render_canvas.h"
#include "render/table_block_builder.h"

namespace ostrel::test::table {

using Pixel = Bgra;

// Also the row stride in Canvas::at, so SetCanvasSize and the read-back buffer must use the same
// value.
constexpr int kWidth = 240;
constexpr int kHeight = 200;

// An own copy of the read-back, rows tightly packed with 4 bytes a pixel, so it stays valid when
// later frames are drawn.
struct Canvas {
  std::vector<uint8_t> bytes;
  // Does no range check: x must be 0 to 239 and y 0 to 199. Pixel (10, 2) starts at byte (2 x 240
  // + 10) x 4 = 1960.
  Pixel at(int x, int y) const {
    const uint8_t* p = &bytes[(size_t(y) * kWidth + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  bool near(int x, int y, Pixel want, int tolerance = 2) const {
    return nearPixel(at(x, y), want, tolerance);
  }
  // Bounding box of pixels for which `pick` holds; empty() when none.
  struct Box {
    // Starts inside out, so the first hit sets all four edges through min and max, and a box
    // without hits keeps right below left.
    int left = kWidth, top = kHeight, right = -1, bottom = -1;  // inclusive
    bool empty() const { return right < left; }
  };
  // The search range excludes x1 and y1 while the resulting edges are inclusive: 60 to 119 is 60
  // pixels wide.
  template <typename Pick>
  Box box(Pick pick, int x0 = 0, int y0 = 0, int x1 = kWidth, int y1 = kHeight) const {
    Box b;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (!pick(at(x, y))) continue;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
    }
    return b;
  }
};

constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kWhite{255, 255, 255, 255};
// The members go blue, green, red, alpha, so red is the third value.
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{255, 0, 0, 255};
constexpr Pixel kYellow{0, 255, 255, 255};

inline bool inked(const Pixel& p) { return p.r + p.g + p.b > 60; }

inline void setBack(TableCellRecord& c, float r, float g, float b, float a = 1.0f) {
  c.backR = r;
  c.backG = g;
  c.backB = b;
  c.backA = a;
}

// One engine serves the whole suite, so tests share its image cache. Without ClearCache before
// each one, a reused image id would show the pixels of an earlier test.
class TableLayer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(InitRenderEngine(), 0);
    ASSERT_EQ(SetCanvasSize(kWidth, kHeight), 0);
  }
  static void TearDownTestSuite() { ReleaseRenderEngine(); }
  void SetUp() override { ClearCache(); }

  static Canvas readBack() {
    Canvas c;
    c.bytes.resize(size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(GetFramePixels(c.bytes.data(), int32_t(c.bytes.size())), 0);
    return c;
  }

  // One frame on an opaque black canvas (or `clear`) with the table.
  static Canvas frame(const std::vector<unsigned char>& block, Pixel clear = kBlack) {
    BeginFrame(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    // The call gets no block size, so the counts in the head must match what the block holds.
    DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(block.data()));
    EXPECT_EQ(EndFrame(), 0);
    return readBack();
  }
};

// Columns 40 and 60, rows 20 and 30, at canvas (20, 30).
inline TableBuilder twoByTwo() {
  // At the rounded origin the table covers x 20 to 120 and y 30 to 80, with the inner boundaries
  // at x 60 and y 50.
  TableBuilder b;
  b.head.x = 20.4f;  // rounded to 20
  b.head.y = 29.6f;  // rounded to 30
  b.columnWidths = {40.0f, 60.0f};
  b.rowHeights = {20.0f, 30.0f};
  return b;
}

inline std::vector<uint8_t> solidPixels(int w, int h, Pixel p) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = uint8_t(p.b);
    px[i + 1] = uint8_t(p.g);
    px[i + 2] = uint8_t(p.r);
    px[i + 3] = uint8_t(p.a);
  }
  return px;
}

// Stores a bare pointer, so the vector must outlive the draw. Null pixels leave only the id, which
// shows an image only if it is already cached. Format 3 means 3 bytes a pixel.
inline void setImage(TableCellRecord& c, int32_t id, const std::vector<uint8_t>* pixels, int32_t w,
              int32_t h, int32_t format = 0) {
  c.imageId = id;
  c.imagePixels = pixels ? pixels->data() : nullptr;
  c.imageWidth = w;
  c.imageHeight = h;
  c.imageFormat = format;
}

// Adding strings leaves the cell array alone, so c stays valid here; a further b.cell() call may
// move the array and leave c dangling.
inline void setText(TableBuilder& b, TableCellRecord& c, std::u16string_view text, float size,
             int32_t alignH = 0, int32_t alignV = 0) {
  c.text = b.string(text);
  c.font = b.string(u"DejaVu Sans");
  c.fontSize = size;
  c.textR = c.textG = c.textB = c.textA = 1.0f;
  c.alignH = alignH;
  c.alignV = alignV;
}

}  // namespace ostrel::test::table
