// Upload slots through the exports.
#include <ostrel/render.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test drives the exported slot calls against engine state shared by the whole process, so
// the fixture releases and restarts the engine before every test. InitBuf decides how many slots
// exist, GetVramPtr reads a slot's address, PrepareSlot must keep that address and SwapSlotMemory
// must change it.
class UploadSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseRenderEngine();
    ASSERT_EQ(InitRenderEngine(), 0);
    ASSERT_EQ(SetCanvasSize(16, 16), 0);
  }
  void TearDown() override {
    ReleaseRenderEngine();
    // Slot memory outlives the engine's release, so a count of zero is passed here to leave no
    // slots for the next test.
    InitBuf(1, 1, 0);
  }
};

TEST_F(UploadSlotsTest, SlotNumbersOutOfRangeGiveNull) {
  ASSERT_EQ(InitBuf(8, 8, 32), 32);
  // With 32 slots the valid numbers are 0 to 31, so 32 is the nearest miss above and -1 the
  // nearest below.
  for (int slot : {-1, 32, 1000, INT32_MIN}) {
    EXPECT_EQ(GetVramPtr(slot), nullptr) << slot;
    EXPECT_EQ(PrepareSlot(slot), nullptr) << slot;
    EXPECT_EQ(SwapSlotMemory(slot), nullptr) << slot;
  }
}

TEST_F(UploadSlotsTest, InitBufCreatesTheCountedSlots) {
  ASSERT_EQ(InitBuf(1920, 1080, 4), 4);
  for (int slot = 0; slot < 4; ++slot) {
    auto* p = static_cast<uint8_t*>(GetVramPtr(slot));
    ASSERT_NE(p, nullptr);
    // The whole frame at width x 4 bytes a row is writable.
    std::memset(p, 0x7F, size_t(1920) * 1080 * 4);
  }
  EXPECT_EQ(GetVramPtr(4), nullptr);
  EXPECT_EQ(PrepareSlot(4), nullptr);
  EXPECT_EQ(SwapSlotMemory(4), nullptr);
}

TEST_F(UploadSlotsTest, CountsOfNoneNegativeAndTooMany) {
  ASSERT_EQ(InitBuf(8, 8, 2), 2);
  EXPECT_EQ(InitBuf(8, 8, 0), 0);
  EXPECT_EQ(GetVramPtr(0), nullptr);
  // A negative count comes back unchanged and leaves no slots, whereas 40 is cut to 32, making 31
  // the last valid slot.
  EXPECT_EQ(InitBuf(8, 8, -3), -3);
  EXPECT_EQ(GetVramPtr(0), nullptr);
  EXPECT_EQ(InitBuf(8, 8, 40), 32);
  EXPECT_NE(GetVramPtr(31), nullptr);
}

TEST_F(UploadSlotsTest, SizesOutOfRangeAndNoEngineFailAtTheFirstSlot) {
  EXPECT_EQ(InitBuf(0, 8, 2), -1);
  EXPECT_EQ(InitBuf(8, 20000, 2), -1);
  EXPECT_EQ(GetVramPtr(0), nullptr);
  ReleaseRenderEngine();
  EXPECT_EQ(InitBuf(8, 8, 2), -1);
}

TEST_F(UploadSlotsTest, PrepareSlotKeepsThePointer) {
  ASSERT_EQ(InitBuf(8, 8, 2), 2);
  void* before = GetVramPtr(1);
  ASSERT_NE(before, nullptr);
  for (int i = 0; i < 3; ++i) {
    void* after = PrepareSlot(1);
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetVramPtr(1), after);
  }
}

TEST_F(UploadSlotsTest, SecondInitBufReplacesEverySlot) {
  ASSERT_EQ(InitBuf(8, 8, 3), 3);
  ASSERT_EQ(InitBuf(16, 4, 1), 1);
  EXPECT_NE(GetVramPtr(0), nullptr);
  EXPECT_EQ(GetVramPtr(1), nullptr);
  EXPECT_EQ(GetVramPtr(2), nullptr);
  EXPECT_EQ(PrepareSlot(2), nullptr);
  // The new slot holds 16 x 4 pixels of 4 bytes, 256 bytes in all.
  std::memset(GetVramPtr(0), 1, 16 * 4 * 4);
}

TEST_F(UploadSlotsTest, SlotMemoryOutlivesRelease) {
  ASSERT_EQ(InitBuf(8, 8, 1), 1);
  auto* p = static_cast<uint8_t*>(GetVramPtr(0));
  ReleaseRenderEngine();
  // A repeated release must leave the slot memory alone too.
  ReleaseRenderEngine();
  // A writer that still holds the pointer writes into live memory.
  std::memset(p, 0x55, 8 * 8 * 4);
  EXPECT_EQ(GetVramPtr(0), p);
  EXPECT_EQ(PrepareSlot(0), p);
  // Swapping needs no device either; the memory it gives is writable.
  auto* q = static_cast<uint8_t*>(SwapSlotMemory(0));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_EQ(GetVramPtr(0), q);
  std::memset(q, 0x66, 8 * 8 * 4);
}

}  // namespace
