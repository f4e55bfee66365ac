// MP4 edit lists: a file counts, fetches and reads the pictures its edit
// list shows. A cut made with `-ss 1.5 -c copy` holds the packets from the
// key frame before the cut, which are not the video's; a variable-rate MP4
// whose muxer gave the last sample no duration ends its edit list where the
// last picture starts, and that picture is the video's all the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media_session.h"

namespace {

using ostrel::test::MediaSession;

struct EditListCase {
  const char* fixture;
  int64_t frames;         // pictures shown
  int64_t firstPicture;   // the number painted into frame 0
  int64_t lastPicture;    // the number painted into the last picture
  // The picture the last frame number shows. Numbers count at the average
  // rate: on the variable-rate file number 107's instant (3.946 s) lies
  // nearer picture 106 (3.933 s) than picture 107 (3.967 s), which is read
  // in order all the same.
  int64_t lastNumberShows;
  bool pastTheCountEnds;  // the number after the last is past the end
};

TEST(EditList, CountsFetchesAndReadsThePicturesItShows) {
  for (const EditListCase& c : {EditListCase{"edit_list_cut.mp4", 75, 45, 119, 119, true},
                                EditListCase{"vfr_last_frame.mp4", 108, 0, 107, 106, false}}) {
    SCOPED_TRACE(c.fixture);
    MediaSession s(c.fixture, ostrel::test::Target::Yes, 5, ostrel::test::acceptNoAudio());
    ASSERT_NE(s.ctx, nullptr);
    EXPECT_EQ(s.frames, c.frames);
    ASSERT_EQ(GetFrameAt(s.ctx, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(s.targetFrame(), c.firstPicture);
    ASSERT_EQ(GetFrameAt(s.ctx, c.frames - 1, 0, 0, nullptr), 0);
    EXPECT_EQ(s.targetFrame(), c.lastNumberShows);
    if (c.pastTheCountEnds) EXPECT_EQ(GetFrameAt(s.ctx, c.frames, 0, 0, nullptr), 1);
    // Read in order from frame 0, as an export reads: every shown picture
    // once, the last one included, then the end.
    std::vector<int64_t> read;
    double seconds = 0;
    for (int32_t rc = ExportSeek(s.ctx, 0, 0, 0, &seconds); rc != 2 && read.size() < 1000;
         rc = GetNextFrameSequential(s.ctx, 0, 0, &seconds)) {
      ASSERT_GE(rc, 0);
      if (rc == 1) read.push_back(s.targetFrame());
    }
    ASSERT_EQ(static_cast<int64_t>(read.size()), c.frames);
    EXPECT_EQ(read.front(), c.firstPicture);
    EXPECT_EQ(read.back(), c.lastPicture);
  }
}

}  // namespace
