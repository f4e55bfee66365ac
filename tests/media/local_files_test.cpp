// Media paths are files: FFmpeg's URL forms (concat:, subfile, pipe:,
// network protocols) must not let a path reach other files, descriptors or
// the network.
#include <gtest/gtest.h>

#include <string>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::fixturePath;

TEST(LocalFiles, OnlyPlainFilesOpen) {
  const std::string file = fixturePath("h264_aac.mp4");
  MediaContext* context = nullptr;
  ASSERT_EQ(OpenMedia(file.c_str(), &context, 0, 1, -1), 0);
  CloseMedia(context);

  for (const std::string& path : {"concat:" + file + "|" + file, "subfile,,start,0,end,0,,:" + file,
                                  std::string("pipe:0"), std::string("tcp://127.0.0.1:9")}) {
    SCOPED_TRACE(path);
    context = nullptr;
    EXPECT_EQ(OpenMedia(path.c_str(), &context, 0, 1, -1), -2);
    EXPECT_EQ(context, nullptr);
  }
}

TEST(LocalFiles, ToolsRefuseUrlForms) {
  ostrel::test::TempDir dir;
  const std::string file = fixturePath("h264_aac.mp4");
  const std::string concat = "concat:" + file + "|" + file;
  char error[256] = {};
  EXPECT_EQ(CreateProxyFile(concat.c_str(), dir.file("p.mov").c_str(), "libx264", 0, 1000, 0, error, sizeof error),
            -1);
  EXPECT_STREQ(error, "Failed to open input file.");
  // Without the check this would write the proxy into our standard output.
  EXPECT_EQ(CreateProxyFile(file.c_str(), "pipe:1", "libx264", 0, 1000, 0, error, sizeof error), -1);
  EXPECT_STREQ(error, "Could not open output file.");
}

}  // namespace
