// The frame target table and the write rule: what SetGlobalVideoTargetPointer
// stores and returns, what a context captures at open, the row pitch, and
// that nothing is ever written outside a registered block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/frame_number.h"

namespace {

using ostrel::test::fixturePath;
using ostrel::test::frameNumberIn;

// Blocks are filled with this value before a fetch, and bytes that still hold it count as
// unwritten. It differs from the alpha of 255 and the grey of about 128 that a written picture
// leaves.
constexpr uint8_t kCanary = 0x5A;
// h264_aac.mp4 converts to 320 x 240.
constexpr int32_t kWidth = 320, kHeight = 240;

// The slot must be registered before this call, because the context takes its block when it opens.
// The caller closes the context.
MediaContext* openOnSlot(int32_t slot) {
  MediaContext* ctx = nullptr;
  EXPECT_EQ(OpenMedia(fixturePath("h264_aac.mp4").c_str(), &ctx, 0, 1, slot), 0);
  return ctx;
}

TEST(SetGlobalVideoTargetPointer, SlotRangeAndResult) {
  uint8_t block[16];
  struct Case {
    int32_t slot;
    void* expected;
  };
  // Slots 0 and 31 are the two ends of the valid range, and 32 and -1 are the first values outside
  // it.
  for (const Case& c : {Case{0, block}, Case{31, block}, Case{32, nullptr}, Case{-1, nullptr},
                        Case{INT32_MIN, nullptr}, Case{1000, nullptr}}) {
    EXPECT_EQ(SetGlobalVideoTargetPointer(c.slot, block, 4, 1), c.expected) << c.slot;
  }
  // Nothing else is validated: null and odd sizes are stored and returned.
  EXPECT_EQ(SetGlobalVideoTargetPointer(3, nullptr, -5, 0), nullptr);
  // The result is the stored pointer and no verdict on the size. A null result can therefore mean
  // a refused slot or a null that was stored.
  EXPECT_EQ(SetGlobalVideoTargetPointer(3, block, 0, -1), block);
}

TEST(FrameTarget, SlotsOutOfRangeDoNotTouchTheTable) {
  std::vector<uint8_t> kept(size_t(kWidth) * kHeight * 4, kCanary);
  std::vector<uint8_t> intruder(kept.size(), kCanary);
  ASSERT_EQ(SetGlobalVideoTargetPointer(31, kept.data(), kWidth, kHeight), kept.data());
  // Were a bad slot wrapped into the table, -1 would land on 31 and the context opened below would
  // write into the intruder.
  EXPECT_EQ(SetGlobalVideoTargetPointer(32, intruder.data(), kWidth, kHeight), nullptr);
  EXPECT_EQ(SetGlobalVideoTargetPointer(-1, intruder.data(), kWidth, kHeight), nullptr);
  MediaContext* ctx = openOnSlot(31);
  ASSERT_EQ(GetFrameAt(ctx, 5, 0, 0, nullptr), 0);
  EXPECT_EQ(frameNumberIn(kept.data(), kWidth, kHeight, kWidth * 4), 5);
  EXPECT_EQ(intruder, std::vector<uint8_t>(kept.size(), kCanary));
  CloseMedia(ctx);
}

TEST(FrameTarget, ContextKeepsTheBlockItCapturedAtOpen) {
  std::vector<uint8_t> first(size_t(kWidth) * kHeight * 4, kCanary);
  std::vector<uint8_t> second(first.size(), kCanary);
  SetGlobalVideoTargetPointer(4, first.data(), kWidth, kHeight);
  MediaContext* ctx = openOnSlot(4);
  // Registering again between the open and the first fetch separates a block captured at open from
  // one looked up at each write.
  SetGlobalVideoTargetPointer(4, second.data(), kWidth, kHeight);
  ASSERT_EQ(GetFrameAt(ctx, 8, 0, 0, nullptr), 0);
  EXPECT_EQ(frameNumberIn(first.data(), kWidth, kHeight, kWidth * 4), 8);
  EXPECT_EQ(second, std::vector<uint8_t>(first.size(), kCanary));

  // A context opened now writes into the new block.
  MediaContext* later = openOnSlot(4);
  ASSERT_EQ(GetFrameAt(later, 9, 0, 0, nullptr), 0);
  EXPECT_EQ(frameNumberIn(second.data(), kWidth, kHeight, kWidth * 4), 9);
  // The first block still shows frame 8, so the later context did not write into it.
  EXPECT_EQ(frameNumberIn(first.data(), kWidth, kHeight, kWidth * 4), 8);
  CloseMedia(later);
  CloseMedia(ctx);
}

TEST(FrameTarget, RetargetedContextWritesOnlyTheNewBlock) {
  EXPECT_EQ(SetVideoTargetPointer(nullptr, nullptr), -1);
  std::vector<uint8_t> first(size_t(kWidth) * kHeight * 4, kCanary);
  std::vector<uint8_t> second(first.size(), kCanary);
  SetGlobalVideoTargetPointer(7, first.data(), kWidth, kHeight);
  MediaContext* ctx = openOnSlot(7);
  ASSERT_EQ(GetFrameAt(ctx, 3, 0, 0, nullptr), 0);
  // Only a pointer is passed, with no width or height, so the new block is made as large as the
  // one registered for the slot.
  ASSERT_EQ(SetVideoTargetPointer(ctx, second.data()), 0);
  const std::vector<uint8_t> firstBefore = first;
  // A result of 0 means that this read gave no picture, as with a packet of the sound, so reading
  // goes on. The limit of 50 keeps a reader that never delivers from looping forever; the 0 then
  // fails the caller's assertion.
  auto nextFrame = [ctx] {
    int32_t r = 0;
    for (int i = 0; i < 50 && r == 0; ++i) r = GetNextFrameSequential(ctx, 0, 0, nullptr);
    return r;
  };
  // Random access and the sequential reader both follow the new block.
  ASSERT_EQ(GetFrameAt(ctx, 12, 0, 0, nullptr), 0);
  EXPECT_EQ(frameNumberIn(second.data(), kWidth, kHeight, kWidth * 4), 12);
  ASSERT_EQ(ExportSeek(ctx, 20, 0, 0, nullptr), 1);
  EXPECT_EQ(frameNumberIn(second.data(), kWidth, kHeight, kWidth * 4), 20);
  // Sequential reading goes on from the export seek, so 21 follows 20. Changing the block does not
  // move that place: the next read, into the first block, gives 22.
  ASSERT_EQ(nextFrame(), 1);
  EXPECT_EQ(frameNumberIn(second.data(), kWidth, kHeight, kWidth * 4), 21);
  EXPECT_EQ(first, firstBefore);
  // Back to the first block; then no block at all writes nothing.
  ASSERT_EQ(SetVideoTargetPointer(ctx, first.data()), 0);
  ASSERT_EQ(nextFrame(), 1);
  EXPECT_EQ(frameNumberIn(first.data(), kWidth, kHeight, kWidth * 4), 22);
  EXPECT_EQ(frameNumberIn(second.data(), kWidth, kHeight, kWidth * 4), 21);
  ASSERT_EQ(SetVideoTargetPointer(ctx, nullptr), 0);
  const std::vector<uint8_t> secondBefore = second;
  // Either result is accepted, as long as it is not the 0 that reports a delivered frame.
  const int32_t result = GetFrameAt(ctx, 2, 0, 0, nullptr);
  EXPECT_TRUE(result == 1 || result == -1) << result;
  EXPECT_EQ(second, secondBefore);
  EXPECT_EQ(frameNumberIn(first.data(), kWidth, kHeight, kWidth * 4), 22);
  CloseMedia(ctx);
}

// Here the block is null already at open, whereas the test above takes it away from a context that
// has been writing.
TEST(FrameTarget, NullBlockMakesLaterContextsWriteNothing) {
  SetGlobalVideoTargetPointer(6, nullptr, kWidth, kHeight);
  MediaContext* ctx = openOnSlot(6);
  const int32_t result = GetFrameAt(ctx, 2, 0, 0, nullptr);
  EXPECT_TRUE(result == 1 || result == -1) << result;
  CloseMedia(ctx);
}

TEST(FrameTarget, RowsUseThePitchOfTheRegisteredWidthAndLeaveTheRestUntouched) {
  // A block wider and taller than the picture: 336 pixels per row (pitch
  // 1344 bytes) and 250 rows.
  constexpr int32_t wide = kWidth + 16, tall = kHeight + 10;
  std::vector<uint8_t> block(size_t(wide) * tall * 4, kCanary);
  SetGlobalVideoTargetPointer(9, block.data(), wide, tall);
  MediaContext* ctx = openOnSlot(9);
  ASSERT_EQ(GetFrameAt(ctx, 21, 0, 0, nullptr), 0);
  // Reading with the wide pitch is itself a check: rows written 1280 bytes apart instead of 1344
  // would each be off by another 64 bytes and spoil the number.
  EXPECT_EQ(frameNumberIn(block.data(), kWidth, kHeight, wide * 4), 21);
  for (int y = 0; y < tall; ++y) {
    const uint8_t* row = &block[size_t(y) * wide * 4];
    // In picture rows the 64 bytes after byte 1280 must be untouched, and in the ten rows below
    // the picture every byte.
    const int firstUntouched = y < kHeight ? kWidth * 4 : 0;
    for (int x = firstUntouched; x < wide * 4; ++x) {
      ASSERT_EQ(row[x], kCanary) << "row " << y << " byte " << x;
    }
    if (y < kHeight) {
      EXPECT_EQ(row[3], 255) << "BGRA alpha in row " << y;
    }
  }
  // The bottom grey half proves the last row was written.
  const uint8_t* last = &block[size_t(kHeight - 1) * wide * 4];
  // The tolerance allows for lossy coding and colour conversion, yet the canary, 90 in decimal,
  // lies well outside 120 to 136.
  EXPECT_NEAR(last[0], 128, 8);
  CloseMedia(ctx);
}

TEST(FrameTarget, TooSmallBlockIsNeverWritten) {
  struct Case {
    int32_t width, height;
  };
  // The cases are two pixels too narrow, one row too short, empty, and a negative width, which
  // must not pass a size check through its sign.
  for (const Case& c : {Case{kWidth - 2, kHeight}, Case{kWidth, kHeight - 1}, Case{0, 0},
                        Case{-kWidth, kHeight}}) {
    // Room for the whole block as registered plus a guard area after it.
    const size_t registered = c.width > 0 && c.height > 0 ? size_t(c.width) * c.height * 4 : 0;
    // The guard is one full picture long. For 318 x 240 that is 305280 registered bytes plus
    // 307200, so a whole picture written by mistake still lands inside the vector and is seen by
    // the comparison.
    std::vector<uint8_t> block(registered + size_t(kWidth) * kHeight * 4, kCanary);
    SetGlobalVideoTargetPointer(10, block.data(), c.width, c.height);
    // Every writer of the frame target, with the results that say "not
    // written": none reports a frame it did not write.
    struct Writer {
      const char* name;
      std::function<int32_t(MediaContext*, double*)> call;
      std::vector<int32_t> results;
    };
    // The codes differ by function: 0 is success for GetFrameAt and SeekAndPrepare, but for
    // ExportSeek the delivered frame is 1, so 0 and 2 are the accepted results there.
    const std::vector<Writer> writers = {
        {"GetFrameAt", [](MediaContext* m, double* t) { return GetFrameAt(m, 1, 0, 0, t); }, {1, -1}},
        {"SeekAndPrepare", [](MediaContext* m, double* t) { return SeekAndPrepare(m, 1, 0, 0, t); }, {1}},
        {"ExportSeek", [](MediaContext* m, double* t) { return ExportSeek(m, 1, 0, 0, t); }, {0, 2}},
        {"GetNextFrameSequential",
         [](MediaContext* m, double* t) {
           int32_t r = 0;
           for (int i = 0; i < 50 && r == 0; ++i) r = GetNextFrameSequential(m, 0, 0, t);
           return r;
         },
         {-4}},
        {"GetFrameFastForward", [](MediaContext* m, double* t) { return GetFrameFastForward(m, 1, 0, 0, t); }, {-4}},
    };
    for (const Writer& w : writers) {
      // Each writer gets a context of its own, so the place or error state left by one cannot
      // affect the next.
      MediaContext* ctx = openOnSlot(10);
      double seconds = -7.0;
      const int32_t result = w.call(ctx, &seconds);
      EXPECT_NE(std::find(w.results.begin(), w.results.end(), result), w.results.end())
          << w.name << " " << c.width << "x" << c.height << ": " << result;
      // The time must stay unset as well, so a caller never gets a time for a picture that was not
      // written.
      EXPECT_EQ(seconds, -7.0) << w.name;
      EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kCanary)) << w.name << " " << c.width << "x" << c.height;
      CloseMedia(ctx);
    }
  }
}

}  // namespace
