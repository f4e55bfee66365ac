// A fetched video frame travels through an upload slot into a composed frame:
// the media library decodes into the slot's memory, the render library
// uploads it, draws it with the image layer and reads the canvas back.
#include <gtest/gtest.h>
#include <ostrel/media.h>
#include <ostrel/render.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/fixtures.h"
#include "support/frame_number.h"

namespace {

constexpr int32_t kSlot = 3;

TEST(SlotFrameCompose, CanvasEqualsTheDecodedFrame) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  const std::string path = ostrel::test::fixturePath("h264_aac.mp4");
  MediaContext* probe = nullptr;
  ASSERT_EQ(OpenMedia(path.c_str(), &probe, 0, 1, -1), 0);
  int32_t w = 0, h = 0;
  GetVideoInfo(probe, &w, &h, nullptr, nullptr, nullptr);
  CloseMedia(probe);
  ASSERT_GT(w, 0);

  ReleaseRenderEngine();
  ASSERT_EQ(InitRenderEngine(), 0);
  ASSERT_EQ(SetCanvasSize(w, h), 0);
  ASSERT_EQ(InitBuf(w, h, kSlot + 1), kSlot + 1);
  void* slotPixels = GetVramPtr(kSlot);
  ASSERT_NE(slotPixels, nullptr);
  ASSERT_EQ(SetGlobalVideoTargetPointer(kSlot, slotPixels, w, h), slotPixels);
  MediaContext* ctx = nullptr;
  ASSERT_EQ(OpenMedia(path.c_str(), &ctx, 0, 1, kSlot), 0);

  const size_t bytes = size_t(w) * h * 4;
  std::vector<uint8_t> decoded(bytes), canvas(bytes);
  for (int64_t frame : {17, 30, 5}) {
    ASSERT_EQ(GetFrameAt(ctx, frame, 0, 0, nullptr), 0);
    std::memcpy(decoded.data(), slotPixels, bytes);
    ASSERT_EQ(ostrel::test::frameNumberIn(decoded.data(), w, h, w * 4), frame);
    // The pointer stays the one the media library was given.
    ASSERT_EQ(PrepareSlot(kSlot), slotPixels);

    BeginFrame(0, 0, 0, 0);
    // The same key every time: the slot's bitmap shows the newest upload.
    DrawImageFrame(kSlot, 0, 1, 1, w, h, float(w), float(h), w / 2.0f, h / 2.0f, 0, 1, 1, 0, 0, 0,
                   float(w), float(h));
    ASSERT_EQ(EndFrame(), 0);
    ASSERT_EQ(GetFramePixels(canvas.data(), int32_t(bytes)), 0);
    EXPECT_EQ(ostrel::test::frameNumberIn(canvas.data(), w, h, w * 4), frame);
    EXPECT_TRUE(canvas == decoded) << "frame " << frame;
  }
  CloseMedia(ctx);
  SetGlobalVideoTargetPointer(kSlot, nullptr, 0, 0);
  ReleaseRenderEngine();
  InitBuf(1, 1, 0);
}

}  // namespace
