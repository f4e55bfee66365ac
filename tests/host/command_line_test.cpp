// The host quotes each encoder argument so that the render library's
// command-line splitter gives it back unchanged: paths with spaces, quotes,
// backslashes and shell metacharacters reach the encoder literally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/command_line.cpp"
#include "render/os/command_line.cpp"

namespace {

TEST(EncoderCommandLine, EveryArgumentSurvivesQuotingAndSplitting) {
  const std::vector<std::string> args = {
      "ffmpeg",
      "plain",
      "with space",
      "",
      "say \"hi\"",
      "trailing\\",
      "trailing space\\",
      "C:\\path with\\backslashes\\",
      "back\\\\\"slash quote",
      "$(rm -rf ~); `id` | cat > /tmp/x & echo *",
      "tab\there",
      "unicode \xc3\xa9\xe6\x97\xa5",
  };
  const std::string line = ostrel::host::joinCommandLine(args);
  EXPECT_EQ(ostrel::render::splitCommandLine(line), args) << line;
}

}  // namespace
