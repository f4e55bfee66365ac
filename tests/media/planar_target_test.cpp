// A frame target set to 4:2:0 receives the decoded planes themselves: the
// bytes the ffmpeg program's decoder gives (it decodes bit-exactly), by
// every frame-access path, and a stream whose pictures cannot be handed
// over so is refused and keeps its BGRA target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "common/yuv_matrix.h"
#include "media_session.h"
#include "support/fixtures.h"
#include "support/frame_number.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::frameNumberIn;
using ostrel::test::MediaSession;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

// Every frame of `file` as the ffmpeg program decodes it into 4:2:0 planes,
// back to back.
std::string ffmpegPlanes(const std::string& file) {
  return commandOutput("ffmpeg -v error -nostdin -i " + file +
                       " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
}

size_t planeBytes(const MediaSession& s) { return size_t(s.width) * s.height * 3 / 2; }

// Frame `n` of an ffmpegPlanes() result.
std::string referenceFrame(const std::string& all, const MediaSession& s, int64_t n) {
  return size_t(n) * planeBytes(s) < all.size() ? all.substr(size_t(n) * planeBytes(s), planeBytes(s)) : "";
}

// Reads the whole file from frame 0 (ExportSeek, then GetNextFrameSequential)
// and calls check(n) with frame n in the target; the frames read, or -1
// when a read failed.
int64_t readEveryFrame(MediaSession& s, const std::function<void(int64_t)>& check) {
  int32_t step = 0;
  while ((step = ExportSeek(s.ctx, 0, 0, 0, nullptr)) == 0) {
  }
  int64_t n = 0;
  for (; step == 1 && n < 1000; ++n) {
    check(n);
    while ((step = GetNextFrameSequential(s.ctx, 0, 0, nullptr)) == 0) {
    }
  }
  return step == 2 ? n : -1;
}

std::string targetPlanes(const MediaSession& s) {
  return std::string(reinterpret_cast<const char*>(s.pixels.data()), planeBytes(s));
}

// The frame number painted into the luma plane of the target's planes.
int64_t planesFrameNumber(const MediaSession& s) {
  std::vector<uint8_t> grey(size_t(s.width) * s.height * 4);
  for (size_t p = 0; p < size_t(s.width) * s.height; ++p) {
    std::fill_n(grey.begin() + p * 4, 3, s.pixels[p]);
    grey[p * 4 + 3] = 255;
  }
  return frameNumberIn(grey.data(), s.width, s.height, s.width * 4);
}

struct SequentialCase {
  const char* fixture;
  int32_t matrix;  // the one the BGRA conversion reads the file with
};

const SequentialCase kSequentialCases[] = {
    {"bars_bt709.mp4", 1},    // tagged BT.709
    {"bars_untagged.mp4", 6}, // untagged SD: BT.601
    {"fullhd.mp4", 6},        // 1080p, coded 1088 rows and cropped; untagged
    {"h264_aac.mp4", 6},      // B-frames: the decoder's order is not the file's
};

TEST(PlanarTarget, SequentialReadGivesTheDecodedPlanes) {
  for (const SequentialCase& c : kSequentialCases) {
    SCOPED_TRACE(c.fixture);
    MediaSession session(c.fixture);
    ASSERT_NE(session.ctx, nullptr);
    const std::string reference = ffmpegPlanes(fixturePath(c.fixture));
    ASSERT_GT(reference.size(), 0u);
    ASSERT_EQ(reference.size() % planeBytes(session), 0u);
    const int64_t frames = int64_t(reference.size() / planeBytes(session));

    int32_t matrix = 0;  // the pictures' own
    ASSERT_EQ(SetVideoTargetFormat(session.ctx, OSTREL_TARGET_YUV420P, &matrix), 0);
    EXPECT_EQ(matrix, c.matrix);
    const int64_t read = readEveryFrame(session, [&](int64_t n) {
      EXPECT_TRUE(targetPlanes(session) == referenceFrame(reference, session, n)) << "frame " << n;
      // Everything beyond the planes stays as it was.
      EXPECT_TRUE(std::all_of(session.pixels.begin() + planeBytes(session), session.pixels.end(),
                              [](uint8_t b) { return b == 0; }));
    });
    EXPECT_EQ(read, frames);
  }
}

// Planes asked for in the other matrix are the decoded ones re-expressed in
// it, every frame; a matrix that is neither is refused.
TEST(PlanarTarget, PlanesAskedForInTheOtherMatrixAreReexpressed) {
  const struct {
    const char* fixture;
    int32_t asked;
    double kr, kb, kr2, kb2;  // the file's luma weights, the asked matrix's
  } cases[] = {
      {"bars_untagged.mp4", 1, 0.299, 0.114, 0.2126, 0.0722},
      {"bars_bt709.mp4", 6, 0.2126, 0.0722, 0.299, 0.114},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    MediaSession session(c.fixture);
    ASSERT_NE(session.ctx, nullptr);
    int32_t matrix = 9;  // FCC: not one the planes come in
    EXPECT_EQ(SetVideoTargetFormat(session.ctx, OSTREL_TARGET_YUV420P, &matrix), -2);
    matrix = c.asked;
    ASSERT_EQ(SetVideoTargetFormat(session.ctx, OSTREL_TARGET_YUV420P, &matrix), 0);
    EXPECT_EQ(matrix, c.asked);
    const std::string reference = ffmpegPlanes(fixturePath(c.fixture));
    ASSERT_GT(reference.size(), 0u);
    const int w = session.width, h = session.height;
    const auto change = ostrel::common::yuvMatrixChange(c.kr, c.kb, c.kr2, c.kb2);
    ASSERT_EQ(ExportSeek(session.ctx, 0, 0, 0, nullptr), 1);
    for (int64_t n = 0; n * planeBytes(session) < reference.size(); ++n) {
      const std::string decoded = referenceFrame(reference, session, n);
      std::string want(decoded.size(), '\0');
      auto* in = reinterpret_cast<const uint8_t*>(decoded.data());
      auto* out = reinterpret_cast<uint8_t*>(want.data());
      const size_t luma = size_t(w) * h, chroma = luma / 4;
      ostrel::common::changeYuvMatrixRows(change, in, in + luma, in + luma + chroma, w, w / 2, out, out + luma,
                                          out + luma + chroma, w, w / 2, w, 0, h / 2);
      ASSERT_FALSE(decoded == want) << "frame " << n << ": the matrices should differ";
      ASSERT_TRUE(targetPlanes(session) == want) << "frame " << n;
      int32_t step = 0;
      while ((step = GetNextFrameSequential(session.ctx, 0, 0, nullptr)) == 0) {
      }
      if (step == 2) break;
      ASSERT_EQ(step, 1);
    }
  }
}

// Random access and the seeks give the frames the sequential read gives,
// and switching back to BGRA gives BGRA again.
TEST(PlanarTarget, FetchesAndSeeksGiveTheSameFrames) {
  MediaSession session("h264_aac.mp4");  // 50 frames, key frames 12 apart, B-frames
  ASSERT_NE(session.ctx, nullptr);
  const std::string reference = ffmpegPlanes(fixturePath("h264_aac.mp4"));
  ASSERT_EQ(reference.size(), planeBytes(session) * 50);
  ASSERT_EQ(SetVideoTargetFormat(session.ctx, OSTREL_TARGET_YUV420P, nullptr), 0);

  for (const int64_t n : {7, 0, 13, 49, 24, 25}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(GetFrameAt(session.ctx, n, 0, 0, nullptr), 0);
    EXPECT_TRUE(targetPlanes(session) == referenceFrame(reference, session, n));
  }
  ASSERT_EQ(SeekAndPrepare(session.ctx, 30, 0, 0, nullptr), 0);
  EXPECT_TRUE(targetPlanes(session) == referenceFrame(reference, session, 30));
  ASSERT_EQ(ExportSeek(session.ctx, 10, 0, 0, nullptr), 1);
  EXPECT_TRUE(targetPlanes(session) == referenceFrame(reference, session, 10));
  ASSERT_EQ(GetFrameFastForward(session.ctx, 20, 0, 0, nullptr), 1);
  EXPECT_TRUE(targetPlanes(session) == referenceFrame(reference, session, 20));

  ASSERT_EQ(SetVideoTargetFormat(session.ctx, OSTREL_TARGET_BGRA, nullptr), 0);
  ASSERT_EQ(GetFrameAt(session.ctx, 17, 0, 0, nullptr), 0);
  EXPECT_EQ(session.targetFrame(), 17);
}

// A stream that changes size on the way keeps giving planes of the size it
// opened with: the later pictures are scaled into them, not dropped.
TEST(PlanarTarget, PicturesThatChangeOnTheWayAreConverted) {
  MediaSession session("size_change.mkv");  // frames 0-24 at 320 x 240, 25-49 at 160 x 120
  ASSERT_NE(session.ctx, nullptr);
  ASSERT_EQ(session.width, 320);
  const std::string reference = ffmpegPlanes(fixturePath("size_change.mkv"));
  ASSERT_GE(reference.size(), planeBytes(session) * 25);
  ASSERT_EQ(SetVideoTargetFormat(session.ctx, OSTREL_TARGET_YUV420P, nullptr), 0);
  const int64_t read = readEveryFrame(session, [&](int64_t n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(planesFrameNumber(session), n);
    if (n < 25) {
      EXPECT_TRUE(targetPlanes(session) == referenceFrame(reference, session, n));
    } else {
      // The stripes are grey: both chroma planes stay at the middle.
      const auto chroma = session.pixels.begin() + session.width * session.height;
      const auto [low, high] = std::minmax_element(chroma, chroma + session.width * session.height / 2);
      EXPECT_GE(*low, 126);
      EXPECT_LE(*high, 130);
    }
  });
  EXPECT_EQ(read, 50);
}

// The largest difference of two pictures' bytes (of equal size).
int worstDifference(const std::string& a, const std::string& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(uint8_t(a[i]) - uint8_t(b[i])));
  return worst;
}

// A stream whose matrix changes on the way (BT.601, then BT.709, one colour
// throughout) gives every picture in the planes' one matrix.
TEST(PlanarTarget, PicturesInAnotherMatrixAreConvertedIntoThePlanesMatrix) {
  TempDir dir;
  const std::string colour = "-f lavfi -i color=c=0x30C040:s=64x48:r=25:d=0.2,format=rgb24 ";
  const std::string h264 = " -c:v libx264 -bf 0 -preset ultrafast -g 5 ";
  const std::string ff = "ffmpeg -v error -nostdin -y ";
  ASSERT_EQ(runCommand(ff + colour + "-vf scale=out_color_matrix=bt601,format=yuv420p" + h264 +
                       "-colorspace smpte170m " + dir.file("601.ts")),
            0);
  ASSERT_EQ(runCommand(ff + colour + "-vf scale=out_color_matrix=bt709,format=yuv420p" + h264 + "-colorspace bt709 " +
                       dir.file("709.ts")),
            0);
  ASSERT_EQ(runCommand("printf \"file '%s'\\nfile '%s'\\n\" " + dir.file("601.ts") + " " + dir.file("709.ts") +
                       " > " + dir.file("parts.txt")),
            0);
  const std::string file = dir.file("both.mkv");
  ASSERT_EQ(runCommand(ff + "-f concat -safe 0 -i " + dir.file("parts.txt") + " -c copy -bsf:v setts=ts=N*40 " + file),
            0);

  MediaSession session(file, ostrel::test::Target::Yes, 5, ostrel::test::acceptNoAudio());
  ASSERT_NE(session.ctx, nullptr);
  const std::string decoded = ffmpegPlanes(file);
  ASSERT_EQ(decoded.size(), planeBytes(session) * 10);
  // The file does hold two matrices: its first and last pictures differ.
  ASSERT_GT(worstDifference(referenceFrame(decoded, session, 0), referenceFrame(decoded, session, 9)), 10);

  int32_t matrix = 0;
  ASSERT_EQ(SetVideoTargetFormat(session.ctx, OSTREL_TARGET_YUV420P, &matrix), 0);
  ASSERT_TRUE(matrix == 1 || matrix == 6) << matrix;
  const std::string wanted = commandOutput(ff + colour + "-vf scale=out_color_matrix=" +
                                           (matrix == 1 ? "bt709" : "bt601") +
                                           ",format=yuv420p -frames:v 1 -f rawvideo - 2>/dev/null");
  ASSERT_EQ(wanted.size(), planeBytes(session));
  const int64_t read = readEveryFrame(session, [&](int64_t n) {
    // Within the rounding of the 8-bit RGB step between the two matrices
    // (they differ by 16 levels here).
    EXPECT_LE(worstDifference(targetPlanes(session), wanted), 4) << "frame " << n;
  });
  EXPECT_EQ(read, 10);
}

struct RefusalCase {
  const char* name;
  const char* fixture;  // a generated fixture, or null for `made`
  const char* made;     // the ffmpeg program's output options for a clip of test bars
};

const RefusalCase kRefusals[] = {
    {"full range by format", "bars_bt709_full.mp4", nullptr},
    {"full range by tag", "bars_bt709_full.webm", nullptr},
    {"10-bit 4:2:0", "edges_hevc10.mp4", nullptr},
    {"alpha plane", "alpha_vp9.webm", nullptr},
    {"odd width and height", "narrow_3.mkv", nullptr},
    {"4:2:2", nullptr, "-c:v libx264 -pix_fmt yuv422p -preset ultrafast"},
    {"odd height", nullptr, "-vf format=yuv444p,crop=64:47:0:0 -c:v ffv1 -pix_fmt yuv420p"},
    {"odd width", nullptr, "-vf format=yuv444p,crop=63:48:0:0 -c:v ffv1 -pix_fmt yuv420p"},
    {"BT.2020 matrix", nullptr, "-c:v libx264 -pix_fmt yuv420p -preset ultrafast -colorspace bt2020nc"},
};

TEST(PlanarTarget, PicturesThatCannotBeHandedOverAreRefused) {
  TempDir dir;
  int made = 0;
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    const std::string path = c.fixture ? c.fixture : dir.file("clip" + std::to_string(made++) + ".mkv");
    if (!c.fixture) {
      ASSERT_EQ(runCommand("ffmpeg -v error -nostdin -y -f lavfi -i smptebars=s=64x48:d=0.2:r=25 " +
                           std::string(c.made) + " " + path),
                0);
    }
    // The same file opened twice: once left alone, once refused.
    MediaSession plain(path, ostrel::test::Target::Yes, 6, ostrel::test::acceptNoAudio());
    MediaSession refused(path, ostrel::test::Target::Yes, 7, ostrel::test::acceptNoAudio());
    ASSERT_NE(plain.ctx, nullptr);
    ASSERT_NE(refused.ctx, nullptr);
    int32_t matrix = 1;
    EXPECT_EQ(SetVideoTargetFormat(refused.ctx, OSTREL_TARGET_YUV420P, &matrix), -3);
    EXPECT_EQ(matrix, 1);
    ASSERT_EQ(GetFrameAt(plain.ctx, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(GetFrameAt(refused.ctx, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(refused.pixels == plain.pixels);
  }
}

TEST(PlanarTarget, ArgumentsAndScaledOutput) {
  EXPECT_EQ(SetVideoTargetFormat(nullptr, OSTREL_TARGET_YUV420P, nullptr), -1);
  MediaSession session("bars_bt709.mp4");
  ASSERT_NE(session.ctx, nullptr);
  for (const int32_t unknown : {-1, 2, 0x7fffffff}) {
    EXPECT_EQ(SetVideoTargetFormat(session.ctx, unknown, nullptr), -2) << unknown;
  }
  // The planes are the stored size: an output divided at open is refused.
  MediaContext* halved = nullptr;
  ASSERT_EQ(OpenMedia(fixturePath("bars_bt709.mp4").c_str(), &halved, 0, 2, -1), 0);
  EXPECT_EQ(SetVideoTargetFormat(halved, OSTREL_TARGET_YUV420P, nullptr), -3);
  EXPECT_EQ(SetVideoTargetFormat(halved, OSTREL_TARGET_BGRA, nullptr), 0);
  CloseMedia(halved);
}

}  // namespace
