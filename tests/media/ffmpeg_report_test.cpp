// GetAvailableEncoders and GetFFmpegVersionInfo: the texts and their
// truncating copies.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel/media.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

#include "support/fixtures.h"

namespace {

using TextExport = void (*)(char*, int32_t);

// Returns the text up to its terminator, so the export has to write one. A text of 4096 bytes or
// more would come back cut to 4095 characters, and the tests would then compare against the cut
// form.
std::string fullText(TextExport get) {
  char buffer[4096];
  get(buffer, sizeof buffer);
  return buffer;
}

// An empty text gives no parts at all, and a separator at the very end adds no empty last part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// The expected numbers are macros fixed when this test is compiled, so it passes only if the
// export reports the same majors as the headers used here.
TEST(FFmpegVersionInfo, ReportsTheMajorVersionsOfTheLibrariesInUse) {
  const std::string expected = "avcodec: " + std::to_string(LIBAVCODEC_VERSION_MAJOR) +
                               ", avformat: " + std::to_string(LIBAVFORMAT_VERSION_MAJOR) +
                               ", avutil: " + std::to_string(LIBAVUTIL_VERSION_MAJOR);
  EXPECT_EQ(fullText(GetFFmpegVersionInfo), expected);
}

TEST(AvailableEncoders, ListsHardwareH264EncodersThenLibx264) {
  const std::vector<std::string> names = split(fullText(GetAvailableEncoders), ',');
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "libx264");

  // Cross-check with the ffmpeg program, which runs on the same libraries:
  // every listed hardware encoder is an H.264 encoder of this build that names
  // at least one hardware device, in the program's (codec) order.
  const std::string encoders = ostrel::test::commandOutput("ffmpeg -hide_banner -encoders 2>/dev/null");
  size_t lastPosition = 0;
  // Stops before the last name, libx264, which was checked above.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(name.rfind("h264_", 0), 0u);
    EXPECT_EQ(name.find(' '), std::string::npos);
    // The spaces on both sides keep a name from matching inside a longer one.
    const size_t position = encoders.find(" " + name + " ");
    ASSERT_NE(position, std::string::npos);
    // Strictly greater, so a name listed twice fails as well as one out of order.
    EXPECT_GT(position, lastPosition);
    lastPosition = position;
    const std::string help = ostrel::test::commandOutput("ffmpeg -hide_banner -h encoder=" + name + " 2>&1");
    EXPECT_NE(help.find("Supported hardware devices:"), std::string::npos);
  }

  // H.264 encoders of this build without any hardware configuration are left out.
  for (const std::string& line : split(encoders, '\n')) {
    std::istringstream fields(line);
    std::string flags, name;
    fields >> flags >> name;
    // Blank lines leave the name empty and are skipped here too.
    if (name.rfind("h264_", 0) != 0) continue;
    const std::string help = ostrel::test::commandOutput("ffmpeg -hide_banner -h encoder=" + name + " 2>&1");
    if (help.find("Supported hardware devices:") == std::string::npos) {
      EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
  }
}

struct TruncationCase {
  const char* label;
  TextExport get;
};

class TextTruncation : public testing::TestWithParam<TruncationCase> {};

TEST_P(TextTruncation, CutsAtSizeMinusOneAndTerminates) {
  // The encoder list may be "libx264" alone (7 bytes): then the 10-byte
  // buffer holds it whole.
  const std::string text = fullText(GetParam().get);
  ASSERT_GT(text.size(), 2u);
  // With a text of 7 characters, size 7 keeps 6 of them and size 8 is the first to hold all 7 plus
  // the terminator.
  for (int32_t size : {1, 2, 10, static_cast<int32_t>(text.size()), static_cast<int32_t>(text.size()) + 1,
                       static_cast<int32_t>(text.size()) + 50}) {
    SCOPED_TRACE(size);
    std::vector<char> buffer(size + 8, '#');
    GetParam().get(buffer.data(), size);
    const size_t kept = std::min<size_t>(text.size(), size - 1);
    EXPECT_EQ(std::string(buffer.data()), text.substr(0, kept));
    EXPECT_EQ(buffer[kept], '\0');
    // Starts right after the terminator, so it covers the unused rest of the buffer as well as the
    // 8 extra bytes: padding with zeros would fail too.
    for (size_t i = kept + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
  }
}

TEST_P(TextTruncation, NullBufferOrNonPositiveSizeWritesNothing) {
  // Nothing is compared for the null buffer; returning without a crash is the check.
  GetParam().get(nullptr, 64);
  for (int32_t size : {0, -1, -100}) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    GetParam().get(buffer, size);
    for (char c : buffer) ASSERT_EQ(c, '#') << "size " << size;
  }
}

// The label becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(BothTexts, TextTruncation,
                         testing::Values(TruncationCase{"Versions", GetFFmpegVersionInfo},
                                         TruncationCase{"Encoders", GetAvailableEncoders}),
                         [](const auto& info) { return std::string(info.param.label); });

// "avcodec: " is nine characters with its space, so the cut falls just before the version number
// and the expected text holds for any version.
TEST(FFmpegVersionInfo, TenByteBufferHoldsTheFirstNineCharacters) {
  char buffer[10];
  GetFFmpegVersionInfo(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "avcodec: ");
}

}  // namespace
