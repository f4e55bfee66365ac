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

void expectSize(const std::shared_ptr<Surface>& surface, int w, int h, const char* what) {
  // A null surface ends this helper before it is dereferenced, but the calling test goes on.
  // `what` tells in the output which member failed.
  ASSERT_NE(surface, nullptr) << what;
  EXPECT_EQ(surface->width(), w) << what;
  EXPECT_EQ(surface->height(), h) << what;
}

// The tests share one engine object, so it is released before and after each of them, even when an
// ASSERT ends a test early. `e` stays usable across a release because the members are reset in
// place. What a release keeps, such as a slot's key, can carry over to a later test in the same
// process.
class RenderEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { releaseRenderEngine(); }
  void TearDown() override { releaseRenderEngine(); }
  RenderEngine& e = renderEngine();
};

TEST_F(RenderEngineTest, StartsOnceUntilReleased) {
  // Setting a canvas size needs a started engine.
  EXPECT_EQ(setCanvasSize(64, 64), OSTREL_E_FAIL);
  ASSERT_EQ(initRenderEngine(), 0);
  EXPECT_TRUE(e.started);
  auto context = e.drawingContext;
  EXPECT_NE(context, nullptr);
  // A second start returns 1, not 0: the engine is running already and keeps its context. After a
  // release the next start returns 0 again.
  EXPECT_EQ(initRenderEngine(), 1);
  EXPECT_EQ(e.drawingContext, context);  // nothing made again
  releaseRenderEngine();
  EXPECT_FALSE(e.started);
  EXPECT_EQ(e.drawingContext, nullptr);
  EXPECT_EQ(initRenderEngine(), 0);
}

TEST_F(RenderEngineTest, ReleaseEmptiesEveryMemberAndMayRepeat) {
  releaseRenderEngine();  // never started
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  // The cache, a slot's bitmap and key, and the open frame are filled in by hand, so that the
  // release below has something to clear without a real draw.
  e.imageCache.store(7, Bitmap::create(2, 2));
  ASSERT_EQ(initBuf(4, 4, 1), 1);
  e.slots[0].bitmap = Bitmap::overSurface(e.slots[0].drawSurface);
  e.slots[0].bitmapKey = 3;
  e.frameOpen = true;
  // The second round releases an engine that is already released and must find the same state.
  for (int round = 0; round < 2; ++round) {
    releaseRenderEngine();
    EXPECT_FALSE(e.started);
    EXPECT_EQ(e.drawingContext, nullptr);
    EXPECT_EQ(e.canvasSurface, nullptr);
    EXPECT_EQ(e.canvasBitmap, nullptr);
    EXPECT_EQ(e.hostView, nullptr);
    EXPECT_EQ(e.readbackSurface, nullptr);
    EXPECT_EQ(e.exportSurface, nullptr);
    EXPECT_EQ(e.exportContext, nullptr);
    // -1 stands for no shared handle.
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
  // The arguments size the export and readback surfaces. The canvas and the two spares are 1920 x
  // 1080 whatever is passed.
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  expectSize(e.canvasSurface, 1920, 1080, "canvas");
  EXPECT_EQ(e.canvasSurface, e.mainCanvasSurface);
  expectSize(e.spareSurface1, 1920, 1080, "spare 1");
  expectSize(e.spareSurface2, 1920, 1080, "spare 2");
  expectSize(e.exportSurface, 1280, 720, "export");
  expectSize(e.readbackSurface, 1280, 720, "readback");
  ASSERT_NE(e.hostView, nullptr);
  // The host sees the canvas at its full size, not at the export size.
  EXPECT_EQ(e.hostView->description()->width, 1920);
  EXPECT_EQ(e.hostView->description()->height, 1080);
  ASSERT_NE(e.canvasBitmap, nullptr);
  // The bitmap lies over the canvas surface's own memory and is the drawing context's target, so
  // what the layers draw lands in the canvas with no copy between. The export context is tied to
  // the export surface in the same way.
  EXPECT_EQ(e.canvasBitmap->memory(), e.canvasSurface);
  EXPECT_EQ(e.drawingContext->target(), e.canvasBitmap);
  ASSERT_NE(e.exportContext, nullptr);
  ASSERT_NE(e.exportContext->target(), nullptr);
  EXPECT_EQ(e.exportContext->target()->memory(), e.exportSurface);
  EXPECT_EQ(e.sharedHandle, e.canvasSurface->sharedHandle());
}

// The canvas of any size takes the fixed canvas's place in every member,
// without the spare surfaces; a later InitMainBuf makes them again.
TEST_F(RenderEngineTest, ExportCanvasIsTheExportConfigurationAtItsSize) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  // Canvas size first, then export size. Both are upright, so a swapped width and height would
  // show. It runs on top of the main buffer with no release between, so the old members must be
  // replaced and the spares dropped.
  ASSERT_EQ(initExportCanvas(1080, 1920, 720, 1280), 0);
  expectSize(e.canvasSurface, 1080, 1920, "canvas");
  EXPECT_EQ(e.canvasSurface, e.mainCanvasSurface);
  EXPECT_EQ(e.spareSurface1, nullptr);
  EXPECT_EQ(e.spareSurface2, nullptr);
  expectSize(e.exportSurface, 720, 1280, "export");
  expectSize(e.readbackSurface, 720, 1280, "readback");
  ASSERT_NE(e.hostView, nullptr);
  EXPECT_EQ(e.hostView->description()->width, 1080);
  EXPECT_EQ(e.hostView->description()->height, 1920);
  ASSERT_NE(e.canvasBitmap, nullptr);
  EXPECT_EQ(e.canvasBitmap->memory(), e.canvasSurface);
  EXPECT_EQ(e.drawingContext->target(), e.canvasBitmap);
  ASSERT_NE(e.exportContext, nullptr);
  EXPECT_EQ(e.exportContext->target()->memory(), e.exportSurface);
  EXPECT_EQ(e.sharedHandle, e.canvasSurface->sharedHandle());
  // Switching back also needs no release, and the spares return with the fixed canvas.
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  expectSize(e.canvasSurface, 1920, 1080, "canvas");
  expectSize(e.spareSurface1, 1920, 1080, "spare 1");
}

TEST_F(RenderEngineTest, CanvasSizeAfterMainBufferKeepsTheExportCanvas) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(initMainBuf(1280, 720), 0);
  auto mainCanvas = e.mainCanvasSurface;
  ASSERT_EQ(setCanvasSize(800, 600), 0);
  expectSize(e.canvasSurface, 800, 600, "canvas");
  // Readback follows the new canvas, while the export surface checked at the end keeps its 1280 x
  // 720.
  expectSize(e.readbackSurface, 800, 600, "readback");
  EXPECT_EQ(e.hostView->description()->width, 800);
  // The layers draw on the new canvas...
  ASSERT_NE(e.drawingContext->target(), nullptr);
  EXPECT_EQ(e.drawingContext->target()->memory(), e.canvasSurface);
  // ...while SubmitFrame's source stays the 1920 x 1080 canvas.
  EXPECT_EQ(e.mainCanvasSurface, mainCanvas);
  ASSERT_NE(e.canvasBitmap, nullptr);
  // From here on canvasBitmap and the drawing target are different bitmaps: the first still wraps
  // the main canvas, the second the 800 x 600 one. Code that takes them for the same would read or
  // draw on the wrong canvas.
  EXPECT_EQ(e.canvasBitmap->memory(), mainCanvas);
  expectSize(e.exportSurface, 1280, 720, "export");
}

TEST_F(RenderEngineTest, MainBufferStepCodes) {
  EXPECT_EQ(initMainBuf(1280, 720), -1);  // not started
  ASSERT_EQ(initRenderEngine(), 0);
  // A size of 0, a negative one and one that is too large fail at the same step, -5. The valid 1 x
  // 1 comes last, to show that the engine can still be set up after three failures without a
  // release.
  struct Case {
    int w, h, result;
  } cases[] = {{0, 720, -5}, {1280, -1, -5}, {20000, 720, -5}, {1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(initMainBuf(c.w, c.h), c.result) << c.w << " x " << c.h;
    if (c.result != 0) {
      // What came before the failing step stays; drawing has no target.
      EXPECT_NE(e.spareSurface2, nullptr);
      EXPECT_EQ(e.drawingContext->target(), nullptr);
    }
  }
}

TEST_F(RenderEngineTest, CanvasSizeOutOfRangeChangesNothing) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(setCanvasSize(32, 16), 0);
  auto canvas = e.canvasSurface;
  // Each pair breaks one side and keeps the other valid. The surface must be the same object
  // afterwards, not a new one of equal size.
  for (auto [w, h] : {std::pair{0, 16}, {32, -4}, {16385, 16}}) {
    EXPECT_EQ(setCanvasSize(w, h), OSTREL_E_INVALIDARG);
    EXPECT_EQ(e.canvasSurface, canvas);
  }
}

// The per-slot bitmap and the shared cache, seen from the engine's members.
TEST_F(RenderEngineTest, ImageLayerKeepsSlotBitmapsAndCacheEntriesByKey) {
  ASSERT_EQ(initRenderEngine(), 0);
  ASSERT_EQ(setCanvasSize(16, 16), 0);
  ASSERT_EQ(initBuf(4, 4, 2), 2);
  // The values follow the argument order of DrawImageFrame: slot 0, no source, key 5, mode 1, a 4
  // x 4 source in a 16 x 16 box about (8, 8), then rotation, scale, opacity, format and crop.
  ImageLayerParams slotDraw{0, 0, 5, 1, 4, 4, 16, 16, 8, 8, 0, 1, 1, 0, 0, 0, 4, 4};
  beginFrame(0, 0, 0, 0);
  drawImageFrame(slotDraw);
  // Holding this pointer keeps the first bitmap alive, so a bitmap made later cannot get the same
  // address. The comparison after the key change relies on that.
  const std::shared_ptr<Bitmap> made = e.slots[0].bitmap;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->memory(), e.slots[0].drawSurface);
  EXPECT_EQ(e.slots[0].bitmapKey, 5);
  drawImageFrame(slotDraw);
  EXPECT_EQ(e.slots[0].bitmap, made);  // same key: made once
  // A changed key makes the slot build a new bitmap, although its surface is the same.
  slotDraw.imageKey = 6;
  drawImageFrame(slotDraw);
  EXPECT_NE(e.slots[0].bitmap, made);
  EXPECT_EQ(e.slots[0].bitmapKey, 6);

  // A cached-image draw through slot 0 resets slot 0's key, found or not.
  const uint8_t pixels[4 * 4 * 4] = {};
  // Mode 0 reads the host's pixels and stores them under key 7 in the shared cache, not in the
  // slot.
  ImageLayerParams cachedDraw{0, intptr_t(pixels), 7, 0, 4, 4, 16, 16, 8, 8, 0, 1, 1, 0, 0, 0, 4, 4};
  drawImageFrame(cachedDraw);
  EXPECT_EQ(e.slots[0].bitmapKey, kSlotKeyUnset);
  ASSERT_NE(e.imageCache.find(7), nullptr);  // the key the table layer finds too
  cachedDraw.imageKey = 8;
  cachedDraw.source = 0;
  // The draw before left the key unset, so it is put back by hand; otherwise the check below would
  // pass even if a failed lookup reset nothing.
  e.slots[0].bitmapKey = 6;
  drawImageFrame(cachedDraw);
  EXPECT_EQ(e.imageCache.find(8), nullptr);
  EXPECT_EQ(e.slots[0].bitmapKey, kSlotKeyUnset);
  // Other slots keep their keys.
  slotDraw.slot = 1;
  // imageKey is still 6 from above, so this draw gives slot 1 the key 6. The cached draw through
  // slot 1 that follows must leave it alone, unlike one through slot 0.
  drawImageFrame(slotDraw);
  cachedDraw.slot = 1;
  drawImageFrame(cachedDraw);
  EXPECT_EQ(e.slots[1].bitmapKey, 6);
  endFrame();

  clearCache();
  EXPECT_EQ(e.imageCache.size(), 0u);
  for (const UploadSlot& slot : e.slots) {
    EXPECT_EQ(slot.bitmap, nullptr);
    // Clearing the cache overwrites the keys, in slots that were never set up as well, whereas
    // releasing the engine keeps them. In both cases the slot bitmaps are dropped.
    EXPECT_EQ(slot.bitmapKey, kSlotKeyCleared);
  }
}

}  // namespace
}  // namespace ostrel::render
