// The render log's file rules, with WriteLog called as the encoder pipe
// calls it.
#include "render/os/render_log.h"

#include <gtest/gtest.h>
#include <ostrel/render.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace ostrel::render {
namespace {

// Reads the whole file in binary mode, so line ends are compared byte for byte. A file that cannot
// be opened gives an empty string. The tests call this while the log is still open, so they also
// rely on each message having reached the file by the time WriteLog returns.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RenderLogTest : public ::testing::Test {
 protected:
  // The log path outlives a single test. Resetting it here also comes before the fixture's
  // destructor destroys dir.
  void TearDown() override { setLogPath(nullptr); }
  test::TempDir dir;
};

TEST_F(RenderLogTest, NothingIsWrittenBeforeAPathIsSet) {
  setLogPath(nullptr);
  EXPECT_EQ(logFileDescriptor(), -1);
  WriteLog("[SubmitFrame] Start\n");  // must not fail
}

TEST_F(RenderLogTest, MessagesFollowTheStartLineAsFormatted) {
  const std::string path = dir.file("render.log");
  setLogPath(path.c_str());
  WriteLog("[SubmitFrame] Start\n");
  WriteLog("[WorkerThread] Write Success (%lu bytes)\n", 8294400ul);
  WriteLog("[SubmitFrame] Memcpy Done (%llu bytes)\n", 6220800ull);
  EXPECT_EQ(contents(path),
            "--- LOG START ---\n[SubmitFrame] Start\n[WorkerThread] Write Success (8294400 bytes)\n"
            "[SubmitFrame] Memcpy Done (6220800 bytes)\n");
}

TEST_F(RenderLogTest, SettingThePathAgainStartsTheFileAfresh) {
  const std::string path = dir.file("render.log");
  setLogPath(path.c_str());
  WriteLog("first\n");
  setLogPath(path.c_str());
  WriteLog("second\n");
  EXPECT_EQ(contents(path), "--- LOG START ---\nsecond\n");
}

TEST_F(RenderLogTest, LongMessagesAreCutAt511Characters) {
  const std::string path = dir.file("render.log");
  setLogPath(path.c_str());
  // Of the 700 characters 511 remain and 189 are dropped; the expected text also shows that no
  // newline is added after the cut.
  const std::string longText(700, 'x');
  WriteLog("%s", longText.c_str());
  EXPECT_EQ(contents(path), "--- LOG START ---\n" + std::string(511, 'x'));
}

TEST_F(RenderLogTest, UnopenablePathClosesTheEarlierFile) {
  const std::string first = dir.file("first.log");
  setLogPath(first.c_str());
  WriteLog("kept\n");
  // The missing parent directories make the open fail. The path string is a temporary that lives
  // only until this statement ends.
  setLogPath(dir.file("no/such/dir/render.log").c_str());
  EXPECT_EQ(logFileDescriptor(), -1);
  WriteLog("lost\n");
  // Had the earlier file stayed open, "lost" would show up here.
  EXPECT_EQ(contents(first), "--- LOG START ---\nkept\n");
}

TEST_F(RenderLogTest, TheExportOpensTheSameLog) {
  const std::string path = dir.file("export.log");
  SetLogPath(path.c_str());
  EXPECT_EQ(contents(path), "--- LOG START ---\n");
  SetLogPath(nullptr);
}

}  // namespace
}  // namespace ostrel::render
