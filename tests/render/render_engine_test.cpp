// Engine start-up, the two canvas configurations and release, checked on the
// engine's own members.
#include "render/engine/render_engine.h"

#include <gtest/gtest.h>
#include <ostrel/render.h>

#include "render/engine/bitmap_cache.h"
#include "render/engine/frame_cycle.h"
#include "render/engine/upload_slots.h"
#include "render/layers/image_layer.h"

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
  auto device = e.gpuDevice;
  EXPECT_NE(e.drawingContext, nullptr);
  EXPECT_NE(e.interopDevice, nullptr);
  EXPECT_EQ(initRenderEngine(), 1);
  EXPECT_EQ(e.gpuDevice, device);  // nothing made again
  releaseRenderEngine();
  EXPECT_EQ(e.gpuDevice, nullptr);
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
    EXPECT_EQ(e.gpuDevice, nullptr);
    EXPECT_EQ(e.gpuContext, nullptr);
    EXPECT_EQ(e.drawingContext, nullptr);
    EXPECT_EQ(e.interopDevice, nullptr);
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
  EXPECT_EQ(e.drawingContext->target(), e.canvasBitmap);
  ASSERT_NE(e.exportContext, nullptr);
  ASSERT_NE(e.exportContext->target(), nullptr);
  EXPECT_EQ(e.exportContext->target()->texture(), e.exportTexture);
  EXPECT_EQ(e.sharedHandle, e.canvasTexture->sharedHandle());
}

// The canvas of any size takes the fixed canvas's place in every member,
// without the spare textures; a later InitMainBuf makes them again.
TEST_F(RenderEngineTest, ExportCanvasIsTheExportConfigurationAtItsSize) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  ASSERT_EQ(initExportCanvas(1080, 1920, 720, 1280), 0);
  expectSize(e.canvasTexture, 1080, 1920, "canvas");
  EXPECT_EQ(e.canvasTexture, e.mainCanvasTexture);
  EXPECT_EQ(e.spareTexture1, nullptr);
  EXPECT_EQ(e.spareTexture2, nullptr);
  expectSize(e.exportTexture, 720, 1280, "export");
  expectSize(e.readbackTexture, 720, 1280, "readback");
  ASSERT_NE(e.interopTexture, nullptr);
  EXPECT_EQ(e.interopTexture->surfaceLevel0()->width, 1080);
  EXPECT_EQ(e.interopTexture->surfaceLevel0()->height, 1920);
  ASSERT_NE(e.canvasBitmap, nullptr);
  EXPECT_EQ(e.canvasBitmap->texture(), e.canvasTexture);
  EXPECT_EQ(e.drawingContext->target(), e.canvasBitmap);
  ASSERT_NE(e.exportContext, nullptr);
  EXPECT_EQ(e.exportContext->target()->texture(), e.exportTexture);
  EXPECT_EQ(e.sharedHandle, e.canvasTexture->sharedHandle());
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  expectSize(e.canvasTexture, 1920, 1080, "canvas");
  expectSize(e.spareTexture1, 1920, 1080, "spare 1");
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
  ASSERT_NE(e.drawingContext->target(), nullptr);
  EXPECT_EQ(e.drawingContext->target()->texture(), e.canvasTexture);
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
      EXPECT_EQ(e.drawingContext->target(), nullptr);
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

// The per-slot bitmap and the shared cache, seen from the engine's members.
TEST_F(RenderEngineTest, ImageLayerKeepsSlotBitmapsAndCacheEntriesByKey) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(setCanvasSize(16, 16), 0);
  ASSERT_EQ(initBuf(4, 4, 2), 2);
  ImageLayerParams slotDraw{0, 0, 5, 1, 4, 4, 16, 16, 8, 8, 0, 1, 1, 0, 0, 0, 4, 4};
  beginFrame(0, 0, 0, 0);
  drawImageFrame(slotDraw);
  const std::shared_ptr<Bitmap> made = e.slots[0].bitmap;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->texture(), e.slots[0].gpuTexture);
  EXPECT_EQ(e.slots[0].bitmapKey, 5);
  drawImageFrame(slotDraw);
  EXPECT_EQ(e.slots[0].bitmap, made);  // same key: made once
  slotDraw.imageKey = 6;
  drawImageFrame(slotDraw);
  EXPECT_NE(e.slots[0].bitmap, made);
  EXPECT_EQ(e.slots[0].bitmapKey, 6);

  // A cached-image draw through slot 0 resets slot 0's key, found or not.
  const uint8_t pixels[4 * 4 * 4] = {};
  ImageLayerParams cachedDraw{0, intptr_t(pixels), 7, 0, 4, 4, 16, 16, 8, 8, 0, 1, 1, 0, 0, 0, 4, 4};
  drawImageFrame(cachedDraw);
  EXPECT_EQ(e.slots[0].bitmapKey, kSlotKeyUnset);
  ASSERT_NE(e.imageCache.find(7), nullptr);  // the key the table layer finds too
  cachedDraw.imageKey = 8;
  cachedDraw.source = 0;
  e.slots[0].bitmapKey = 6;
  drawImageFrame(cachedDraw);
  EXPECT_EQ(e.imageCache.find(8), nullptr);
  EXPECT_EQ(e.slots[0].bitmapKey, kSlotKeyUnset);
  // Other slots keep their keys.
  slotDraw.slot = 1;
  drawImageFrame(slotDraw);
  cachedDraw.slot = 1;
  drawImageFrame(cachedDraw);
  EXPECT_EQ(e.slots[1].bitmapKey, 6);
  endFrame();

  clearCache();
  EXPECT_EQ(e.imageCache.size(), 0u);
  for (const UploadSlot& slot : e.slots) {
    EXPECT_EQ(slot.bitmap, nullptr);
    EXPECT_EQ(slot.bitmapKey, kSlotKeyCleared);
  }
}

}  // namespace
}  // namespace ostrel::render
