// Engine start-up, the two canvas configurations and release, checked on the
// engine's own members.
#include "render/engine/render_engine.h"

#include <gtest/gtest.h>
#include <ostrel/render.h>

#include "render/engine/upload_slots.h"

namespace ostrel::render {
namespace {

void expectSize(const std::shared_ptr<Texture>& texture, int w, int h, const char* what) {
  ASSERT_NE(texture, nullptr) << what;
  EXPECT_EQ(texture->width(), w) << what;
  EXPECT_EQ(texture->height(), h) << what;
}

class RenderEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { releaseRenderEngine(); }
  void TearDown() override { releaseRenderEngine(); }
  RenderEngine& e = renderEngine();
};

TEST_F(RenderEngineTest, StartsOnceUntilReleased) {
  EXPECT_EQ(setCanvasSize(64, 64), OSTREL_E_FAIL);
  ASSERT_EQ(initRenderEngine(), 0);
  auto device = e.d3dDevice;
  EXPECT_NE(e.d2dContext, nullptr);
  EXPECT_NE(e.d3d9Device, nullptr);
  EXPECT_EQ(initRenderEngine(), 1);
  EXPECT_EQ(e.d3dDevice, device);  // nothing made again
  releaseRenderEngine();
  EXPECT_EQ(e.d3dDevice, nullptr);
  EXPECT_EQ(initRenderEngine(), 0);
}

TEST_F(RenderEngineTest, ReleaseEmptiesEveryMemberAndMayRepeat) {
  releaseRenderEngine();  // never started
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  e.imageCache.store(7, Bitmap::create(2, 2));
  ASSERT_EQ(initBuf(4, 4, 1), 1);
  e.slots[0].bitmap = Bitmap::overTexture(e.slots[0].gpuTexture);
  e.slots[0].bitmapKey = 3;
  e.frameOpen = true;
  for (int round = 0; round < 2; ++round) {
    releaseRenderEngine();
    EXPECT_EQ(e.d3dDevice, nullptr);
    EXPECT_EQ(e.d3dContext, nullptr);
    EXPECT_EQ(e.d2dFactory, nullptr);
    EXPECT_EQ(e.d2dDevice, nullptr);
    EXPECT_EQ(e.d2dContext, nullptr);
    EXPECT_EQ(e.d3d9Device, nullptr);
    EXPECT_EQ(e.canvasTexture, nullptr);
    EXPECT_EQ(e.canvasBitmap, nullptr);
    EXPECT_EQ(e.interopTexture, nullptr);
    EXPECT_EQ(e.readbackTexture, nullptr);
    EXPECT_EQ(e.exportTexture, nullptr);
    EXPECT_EQ(e.exportContext, nullptr);
    EXPECT_EQ(e.sharedHandle, -1);
    EXPECT_FALSE(e.frameOpen);
    EXPECT_EQ(e.imageCache.size(), 0u);
    EXPECT_EQ(e.slots[0].bitmap, nullptr);
    // The slot keeps its key, and its memory for writers still holding it.
    EXPECT_EQ(e.slots[0].bitmapKey, 3);
    EXPECT_NE(e.slots[0].mappedPixels, nullptr);
  }
}

TEST_F(RenderEngineTest, MainBufferIsTheExportConfiguration) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  expectSize(e.canvasTexture, 1920, 1080, "canvas");
  EXPECT_EQ(e.canvasTexture, e.mainCanvasTexture);
  expectSize(e.spareTexture1, 1920, 1080, "spare 1");
  expectSize(e.spareTexture2, 1920, 1080, "spare 2");
  expectSize(e.exportTexture, 1280, 720, "export");
  expectSize(e.readbackTexture, 1280, 720, "readback");
  ASSERT_NE(e.interopTexture, nullptr);
  EXPECT_EQ(e.interopTexture->surfaceLevel0()->width, 1920);
  EXPECT_EQ(e.interopTexture->surfaceLevel0()->height, 1080);
  ASSERT_NE(e.canvasBitmap, nullptr);
  EXPECT_EQ(e.canvasBitmap->texture(), e.canvasTexture);
  EXPECT_EQ(e.d2dContext->target(), e.canvasBitmap);
  ASSERT_NE(e.exportContext, nullptr);
  ASSERT_NE(e.exportContext->target(), nullptr);
  EXPECT_EQ(e.exportContext->target()->texture(), e.exportTexture);
  EXPECT_EQ(e.sharedHandle, e.canvasTexture->sharedHandle());
}

TEST_F(RenderEngineTest, CanvasSizeAfterMainBufferKeepsTheExportCanvas) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  auto mainCanvas = e.mainCanvasTexture;
  ASSERT_EQ(setCanvasSize(800, 600), 0);
  expectSize(e.canvasTexture, 800, 600, "canvas");
  expectSize(e.readbackTexture, 800, 600, "readback");
  EXPECT_EQ(e.interopTexture->surfaceLevel0()->width, 800);
  // The layers draw on the new canvas...
  ASSERT_NE(e.d2dContext->target(), nullptr);
  EXPECT_EQ(e.d2dContext->target()->texture(), e.canvasTexture);
  // ...while SubmitFrame's source stays the 1920 x 1080 canvas.
  EXPECT_EQ(e.mainCanvasTexture, mainCanvas);
  ASSERT_NE(e.canvasBitmap, nullptr);
  EXPECT_EQ(e.canvasBitmap->texture(), mainCanvas);
  expectSize(e.exportTexture, 1280, 720, "export");
}

TEST_F(RenderEngineTest, MainBufferStepCodes) {
  EXPECT_EQ(initMainBuf(1280, 720), -1);  // not started
  ASSERT_EQ(initRenderEngine(), 0);
  struct Case {
    int w, h, result;
  } cases[] = {{0, 720, -5}, {1280, -1, -5}, {20000, 720, -5}, {1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(initMainBuf(c.w, c.h), c.result) << c.w << " x " << c.h;
    if (c.result != 0) {
      // What came before the failing step stays; drawing has no target.
      EXPECT_NE(e.spareTexture2, nullptr);
      EXPECT_EQ(e.d2dContext->target(), nullptr);
    }
  }
}

TEST_F(RenderEngineTest, CanvasSizeOutOfRangeChangesNothing) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(setCanvasSize(32, 16), 0);
  auto canvas = e.canvasTexture;
  for (auto [w, h] : {std::pair{0, 16}, {32, -4}, {16385, 16}}) {
    EXPECT_EQ(setCanvasSize(w, h), OSTREL_E_INVALIDARG);
    EXPECT_EQ(e.canvasTexture, canvas);
  }
}

}  // namespace
}  // namespace ostrel::render
