// The export configuration with a canvas of any size (InitExportCanvas):
// its codes, the same bytes as InitMainBuf's fixed canvas at 1920 x 1080,
// every layer drawn correctly up to the right and bottom edges of portrait,
// square and 4K canvases, SubmitFrame fitting a canvas of any shape, and
// the second frame of SwapExportCanvas.
#include <gtest/gtest.h>
#include <ostrel/render.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/table_block_builder.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::TableBuilder;
using ostrel::test::TempDir;

class ExportCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseRenderEngine();
    ClearCache();
    ASSERT_EQ(InitRenderEngine(), 0);
  }
  void TearDown() override {
    EndFrame();
    ReleaseRenderEngine();
    ClearCache();
  }
};

std::vector<uint8_t> readCanvas(int width, int height) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  EXPECT_EQ(GetFramePixels(bytes.data(), int32_t(bytes.size())), 0);
  return bytes;
}

TEST_F(ExportCanvasTest, RefusesSidesOutOfRangeAndKeepsTheCanvas) {
  ASSERT_EQ(InitExportCanvas(1080, 1920, 1080, 1920), 0);
  const InteropSurface* surface = GetInteropSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->width, 1080);
  EXPECT_EQ(surface->height, 1920);
  EXPECT_EQ(surface->rowPitch, 1080 * 4);
  EXPECT_GE(surface->fd, 0);
  const struct {
    int width, height;
  } refused[] = {{15, 1080}, {1920, 15}, {0, 0}, {-16, 1080}, {7681, 1080}, {1920, 4321}};
  for (const auto& r : refused) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    EXPECT_EQ(InitExportCanvas(r.width, r.height, 1280, 720), OSTREL_E_INVALIDARG);
    EXPECT_EQ(GetInteropSurface(), surface);  // nothing changed
  }
  // The corners of the range are taken.
  for (const auto& size : {std::pair{16, 16}, std::pair{7680, 16}, std::pair{16, 4320}}) {
    EXPECT_EQ(InitExportCanvas(size.first, size.second, size.first, size.second), 0);
    ASSERT_NE(GetInteropSurface(), nullptr);
    EXPECT_EQ(GetInteropSurface()->width, size.first);
    EXPECT_EQ(GetInteropSurface()->height, size.second);
  }
  // An export size out of range is the export surface's step, as in
  // InitMainBuf; drawing then has no target.
  EXPECT_EQ(InitExportCanvas(1080, 1080, 0, 1080), -5);
  EXPECT_EQ(InitExportCanvas(1080, 1080, 1080, 16385), -5);
  BeginFrame(1, 0, 0, 1);
  EXPECT_NE(EndFrame(), 0);
  ReleaseRenderEngine();
  EXPECT_EQ(InitExportCanvas(1080, 1080, 1080, 1080), -1);  // not started
}

TEST_F(ExportCanvasTest, ReadbackNeedsTheExportSizeToBeTheCanvas) {
  ASSERT_EQ(InitExportCanvas(320, 480, 320, 480), 0);
  BeginFrame(0, 0, 1, 1);
  EndFrame();
  const std::vector<uint8_t> pixels = readCanvas(320, 480);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[pixels.size() - 4], 255);  // the last pixel: the whole canvas was read
  ASSERT_EQ(InitExportCanvas(320, 480, 640, 360), 0);
  std::vector<uint8_t> other(640 * 360 * 4);
  EXPECT_EQ(GetFramePixels(other.data(), int32_t(other.size())), OSTREL_E_FAIL);
}

// Pixels of a test picture: colour ramps with partial alpha, premultiplied.
std::vector<uint8_t> picture(int width, int height, int seed) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      const int a = 128 + (x * 5 + y * 3 + seed * 40) % 128;
      p[0] = uint8_t((x * 7 + seed) % 256 * a / 255);
      p[1] = uint8_t((y * 11) % 256 * a / 255);
      p[2] = uint8_t((x + y) % 256 * a / 255);
      p[3] = uint8_t(a);
    }
  return pixels;
}

// One of every layer, placed about (x, y) on the canvas, some of them
// crossing that point so that an edge there cuts them: the video slot drawn
// one to one at a whole-pixel offset (the unscaled fast path) and turned, a
// cached image scaled, a solid box, a stroked star, a title with two edges,
// a blurred shadow and a plate, and a table with a caption.
struct LayerSet {
  static constexpr int kSlotWidth = 200, kSlotHeight = 120;
  std::vector<uint8_t> still = picture(64, 48, 2);
  std::u16string family = u"DejaVu Sans";
  std::vector<TextCharRecord> chars;
  TextLayerRecord title{};
  std::vector<unsigned char> table;

  LayerSet(float x, float y) {
    title.opacity = 0.9f;
    title.centerX = x;
    title.centerY = y;
    title.edges[0] = TextEdgeRecord{1, 0, 0, 0, 1, 4};
    title.edges[1] = TextEdgeRecord{1, 1, 1, 1, 1, 2};
    title.shadow = TextShadowRecord{1, 0, 0, 0, 0.7f, 8, 315, 8};
    title.plate.enabled = 1;
    title.plate.alpha = 1;
    title.plate.fillB = 0.6f;
    title.plate.fillOpacity = 0.7f;
    title.plate.borderR = 1;
    title.plate.borderWidth = 3;
    title.plate.x = x - 250;
    title.plate.y = y - 60;
    title.plate.width = 420;
    title.plate.height = 90;
    const char16_t text[] = u"Edge title";
    for (int i = 0; text[i]; ++i) {
      TextCharRecord c{};
      c.code = uint16_t(text[i]);
      c.fontFamily = family.c_str();
      c.fontSize = 56;
      c.fontWeight = 700;
      c.r = 1, c.g = 0.85f, c.b = 0.2f, c.a = 1;
      c.x = x - 230 + 36.5f * i;
      c.y = y + 15;
      c.scaleX = c.scaleY = 1;
      chars.push_back(c);
    }
    title.charCount = int32_t(chars.size());

    TableBuilder t;
    t.head.x = x - 150;
    t.head.y = y + 40;
    t.head.gridR = t.head.gridG = t.head.gridB = t.head.gridA = 1;
    t.head.gridWidth = 2;
    t.head.captionText = t.string(u"Caption");
    t.head.captionFont = t.string(family);
    t.head.captionFontSize = 22;
    t.head.captionA = 1, t.head.captionR = 1;
    t.columnWidths = {140, 120};
    t.rowHeights = {40, 36};
    const int32_t font = t.string(family);
    const char16_t* texts[2][2] = {{u"Name", u"Value"}, {u"Width", u"1080"}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        TableCellRecord& cell = t.cell(r, c);
        cell.text = t.string(texts[r][c]);
        cell.font = font;
        cell.fontSize = 22;
        cell.textR = cell.textG = cell.textB = cell.textA = 1;
        cell.backB = 0.4f, cell.backA = 0.6f;
      }
    table = t.build();
  }

  // The vector shapes apart: Cairo cuts a path's edges at the canvas's
  // bounds before it rasterises them, and a row in which an edge then ends
  // is sampled in finer steps than a row all edges cross, so the pixels of
  // such rows move by up to 10 levels (on the fixed canvas's edges too).
  enum class Kinds { AllButShapes, Shapes };

  void draw(float x, float y, Kinds kinds) const {
    if (kinds == Kinds::Shapes) {
      DrawShapeFrame(0, OSTREL_SHAPE_STAR, 1, 0.8f, 0.2f, 1, 0.1f, 0.1f, 0.1f, 6, OSTREL_LINE_JOIN_ROUND, x + 20,
                     y + 20, 180, 180, 10, 1, 1, 5, 45, 0, 0);
      DrawShapeFrame(0, OSTREL_SHAPE_RING, 0.2f, 0.9f, 0.4f, 1, 1, 1, 1, 3, OSTREL_LINE_JOIN_MITER, x - 100,
                     y - 40, 260, 140, 0, 1, 0.8f, 20, 0, 0, 0);
      return;
    }
    // One to one at a whole-pixel offset, crossing (x, y).
    DrawImageFrame(0, 0, 1, 1, kSlotWidth, kSlotHeight, kSlotWidth, kSlotHeight, x - 40, y - 20, 0, 1, 1, 4, 0,
                   0, kSlotWidth, kSlotHeight);
    // Turned and scaled: bilinear sampling.
    DrawImageFrame(0, 0, 1, 1, kSlotWidth, kSlotHeight, 150, 90, x - 300, y - 150, 17, 1, 0.8f, 4, 0, 0,
                   kSlotWidth, kSlotHeight);
    DrawImageFrame(0, reinterpret_cast<intptr_t>(still.data()), 77, 0, 64, 48, 130, 96, x + 10, y - 140, -8, 1,
                   1, 4, 0, 0, 64, 48);
    DrawImageFrame(0, 0x3080C0, 0, -1, 1, 1, 90, 300, x - 10, y + 60, 0, 1, 0.5f, 4, 0, 0, 1, 1);
    DrawTextLayer(&title, chars.data());
    DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(table.data()));
  }
};

// Draws the layer set about (x, y) on the current canvas over a dark clear.
void drawFrame(const LayerSet& layers, float x, float y, LayerSet::Kinds kinds) {
  BeginFrame(0.05f, 0.05f, 0.1f, 1);
  layers.draw(x, y, kinds);
  ASSERT_EQ(EndFrame(), 0);
}

void fillSlot() {
  ASSERT_EQ(InitBuf(LayerSet::kSlotWidth, LayerSet::kSlotHeight, 1), 1);
  const std::vector<uint8_t> frame = picture(LayerSet::kSlotWidth, LayerSet::kSlotHeight, 1);
  std::memcpy(GetVramPtr(0), frame.data(), frame.size());
  ASSERT_NE(PrepareSlot(0), nullptr);
}

// The largest difference of any byte of two canvases of width w, the second
// `pitch` pixels wide, over the first one's area; where it first occurs.
struct Difference {
  int most = 0, x = -1, y = -1;
};
Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                   int pitchB) {
  Difference d;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int i = 0; i < 4; ++i) {
        const int diff = std::abs(int(a[(size_t(y) * width + x) * 4 + i]) - int(b[(size_t(y) * pitchB + x) * 4 + i]));
        if (diff > d.most) d = {diff, x, y};
      }
  return d;
}

TEST_F(ExportCanvasTest, FullHdCanvasDrawsTheBytesOfTheFixedCanvas) {
  const LayerSet layers(900, 500);
  for (auto kinds : {LayerSet::Kinds::AllButShapes, LayerSet::Kinds::Shapes}) {
    ASSERT_EQ(InitMainBuf(1920, 1080), 0);
    fillSlot();
    drawFrame(layers, 900, 500, kinds);
    const std::vector<uint8_t> fixed = readCanvas(1920, 1080);
    // Kept text layers and cached bitmaps stay: they must not make the two
    // differ either.
    ASSERT_EQ(InitExportCanvas(1920, 1080, 1920, 1080), 0);
    fillSlot();
    drawFrame(layers, 900, 500, kinds);
    const std::vector<uint8_t> any = readCanvas(1920, 1080);
    const Difference d = compare(fixed, any, 1920, 1080, 1920);
    EXPECT_EQ(d.most, 0) << "at " << d.x << ", " << d.y;
    // Something was drawn there: not a blank comparison.
    EXPECT_NE(std::memcmp(&fixed[(size_t(520) * 1920 + 920) * 4], &fixed[0], 4), 0);
  }
}

// A canvas shows the top-left part of what a larger canvas shows of the same
// layers: drawn across its right and bottom edges and its corner, every layer
// must be cut there, neither stopped short nor drawn wrong by the band
// workers, the shadow, the table or the one-to-one path at the edge. Each
// canvas starts on a fresh engine, so no kept text layer or glyph mask is
// shared between the two.
TEST_F(ExportCanvasTest, LayersAtTheCanvasEdgesAreThoseOfALargerCanvasCut) {
  const struct {
    int width, height;
  } canvases[] = {{1080, 1920}, {1080, 1080}, {3840, 2160}};
  auto drawOnCanvas = [](int width, int height, const LayerSet& layers, float x, float y, LayerSet::Kinds kinds) {
    ReleaseRenderEngine();
    ClearCache();
    EXPECT_EQ(InitRenderEngine(), 0);
    EXPECT_EQ(InitExportCanvas(width, height, width, height), 0);
    fillSlot();
    drawFrame(layers, x, y, kinds);
    return readCanvas(width, height);
  };
  for (const auto& c : canvases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // About the right edge, the bottom edge and the bottom-right corner.
    const struct {
      float x, y;
    } places[] = {{float(c.width) - 30, c.height * 0.4f}, {c.width * 0.5f, float(c.height) - 25},
                  {float(c.width) - 60, float(c.height) - 50}};
    for (const auto& at : places) {
      SCOPED_TRACE("about " + std::to_string(int(at.x)) + ", " + std::to_string(int(at.y)));
      const LayerSet layers(at.x, at.y);
      for (auto kinds : {LayerSet::Kinds::AllButShapes, LayerSet::Kinds::Shapes}) {
        const int tolerance = kinds == LayerSet::Kinds::Shapes ? 12 : 0;
        const std::vector<uint8_t> small = drawOnCanvas(c.width, c.height, layers, at.x, at.y, kinds);
        const int bigWidth = c.width + 512, bigHeight = c.height + 512;
        const std::vector<uint8_t> big = drawOnCanvas(bigWidth, bigHeight, layers, at.x, at.y, kinds);
        const Difference d = compare(small, big, c.width, c.height, bigWidth);
        EXPECT_LE(d.most, tolerance) << "at " << d.x << ", " << d.y;
        // The larger canvas shows ink beyond the smaller one's edge: the
        // layers did cross it.
        const std::vector<uint8_t> clear = {big[0], big[1], big[2], big[3]};
        bool inkBeyond = false;
        for (int y = 0; y < bigHeight && !inkBeyond; ++y)
          for (int x = y < c.height ? c.width : 0; x < bigWidth && !inkBeyond; ++x)
            inkBeyond = std::memcmp(&big[(size_t(y) * bigWidth + x) * 4], clear.data(), 4) != 0;
        EXPECT_TRUE(inkBeyond);
      }
    }
  }
}

// What the encoder receives from a canvas of its own shape: a portrait
// canvas sent one to one, and fitted by height or width into a landscape
// frame (bars at the sides) and into a smaller portrait frame.
TEST_F(ExportCanvasTest, SubmitFrameFitsACanvasOfAnyShape) {
  constexpr int kCanvasW = 270, kCanvasH = 480;
  const struct {
    const char* label;
    int frameW, frameH, fit;
    int redLeft, redRight;  // columns of the frame that show the canvas (row in the middle)
  } cases[] = {
      {"one to one", kCanvasW, kCanvasH, OSTREL_FIT_STRETCH, 0, kCanvasW},
      // 480 high: 270 wide, centred in 640: columns 185 to 455.
      {"fit height into landscape", 640, 480, OSTREL_FIT_HEIGHT, 185, 455},
      // Fit width of a portrait canvas into 640 x 480: 853 high, cut above
      // and below; every column shows it.
      {"fit width into landscape", 640, 480, OSTREL_FIT_WIDTH, 0, 640},
      {"stretch into half size", 136, 240, OSTREL_FIT_STRETCH, 0, 136},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string out = dir.file("frames.bgra");
    ASSERT_EQ(InitExportCanvas(kCanvasW, kCanvasH, c.frameW, c.frameH), 0);
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s " +
                                std::to_string(c.frameW) + "x" + std::to_string(c.frameH) +
                                " -i - -f rawvideo -pix_fmt bgra \"" + out + "\"";
    ASSERT_EQ(StartEncoderWithFormat(command.c_str(), c.frameW, c.frameH, c.fit, OSTREL_ENCODER_BGRA), 0);
    BeginFrame(1, 0, 0, 1);
    // A green band across the canvas's top tenth: fit width cuts it off.
    DrawImageFrame(0, 0x00FF00, 0, -1, 1, 1, kCanvasW, kCanvasH / 10.0f, kCanvasW / 2.0f, kCanvasH / 20.0f, 0, 1,
                   1, 4, 0, 0, 1, 1);
    ASSERT_EQ(EndFrame(), 0);
    ASSERT_EQ(SubmitFrame(), 0);
    StopEncoder();
    const std::string frame = ostrel::test::readFile(out);
    ASSERT_EQ(frame.size(), size_t(c.frameW) * c.frameH * 4);
    auto pixel = [&](int x, int y) {
      const auto* p = reinterpret_cast<const uint8_t*>(frame.data()) + (size_t(y) * c.frameW + x) * 4;
      return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
             std::to_string(p[3]);
    };
    const int y = c.frameH / 2;
    for (int x = 0; x < c.frameW; ++x) {
      const bool inside = x >= c.redLeft && x < c.redRight;
      // The edge columns of a fitted canvas are blends; skip them.
      if (x == c.redLeft - 1 || x == c.redLeft || x == c.redRight - 1 || x == c.redRight) continue;
      ASSERT_EQ(pixel(x, y), inside ? "0,0,255,255" : "0,0,0,255") << "column " << x;
    }
    // The top row: green where the whole canvas shows, red where fit width
    // has cut its top off.
    const bool cut = c.fit == OSTREL_FIT_WIDTH;
    EXPECT_EQ(pixel(c.frameW / 2, 1), cut ? "0,0,255,255" : "0,255,0,255");
  }
}

}  // namespace

namespace {

// The B, G, R bytes in the middle of an export frame.
std::vector<int> middleOf(const uint8_t* pixels, int32_t pitch, int width, int height) {
  const uint8_t* p = pixels + size_t(height / 2) * pitch + size_t(width / 2) * 4;
  return {p[0], p[1], p[2]};
}

}  // namespace

// With a second frame the frame handed out stays as it was while the next
// is composed: the frames alternate between two memories, for a canvas of
// the export size (the canvas itself) and for one fitted into the export
// texture. Open frames and a missing export configuration are refused.
TEST_F(ExportCanvasTest, SwapKeepsTheFrameBeforeWhileTheNextIsDrawn) {
  EXPECT_EQ(SwapExportCanvas(), OSTREL_E_FAIL);  // no export configuration
  const std::vector<int> red = {0, 0, 255}, green = {0, 255, 0}, blue = {255, 0, 0};
  for (const int exportWidth : {320, 160}) {
    SCOPED_TRACE(exportWidth);
    const int exportHeight = exportWidth == 320 ? 180 : 90;
    ASSERT_EQ(InitExportCanvas(320, 180, exportWidth, exportHeight), 0);
    auto compose = [&](float r, float g, float b, int32_t& pitch) {
      const uint8_t* pixels = nullptr;
      BeginFrame(r, g, b, 1.0f);
      EXPECT_EQ(SwapExportCanvas(), OSTREL_E_FAIL);  // a frame is open
      EXPECT_EQ(EndFrame(), 0);
      EXPECT_EQ(GetExportFrame(OSTREL_FIT_WIDTH, &pixels, &pitch), 0);
      return pixels;
    };
    int32_t pitch0 = 0, pitch1 = 0, pitch2 = 0;
    const uint8_t* first = compose(1, 0, 0, pitch0);
    ASSERT_EQ(SwapExportCanvas(), 0);
    const uint8_t* second = compose(0, 1, 0, pitch1);
    ASSERT_NE(second, first);
    EXPECT_EQ(middleOf(first, pitch0, exportWidth, exportHeight), red);
    EXPECT_EQ(middleOf(second, pitch1, exportWidth, exportHeight), green);
    ASSERT_EQ(SwapExportCanvas(), 0);
    const uint8_t* third = compose(0, 0, 1, pitch2);
    EXPECT_EQ(third, first);  // the first frame's memory, drawn into again
    EXPECT_EQ(middleOf(third, pitch2, exportWidth, exportHeight), blue);
    EXPECT_EQ(middleOf(second, pitch1, exportWidth, exportHeight), green);
  }
}
