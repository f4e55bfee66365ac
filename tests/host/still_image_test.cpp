// Stills for image clips: JPEG, PNG and WebP decoded whole, a JPEG turned
// by its EXIF orientation, a camera-sized photo, and files that are no
// still refused with their name.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "timeline/still_image.h"

namespace ostrel::host {
namespace {

using ostrel::test::runCommand;
using ostrel::test::TempDir;

// A picture of four coloured quarters (red top left, green top right, blue
// bottom left, white bottom right) made by the ffmpeg program.
std::string quarters(const TempDir& dir, const std::string& name, int width, int height,
                     const std::string& extra = "") {
  const std::string out = dir.file(name);
  const std::string size = std::to_string(width / 2) + "x" + std::to_string(height / 2);
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=red:s=" + size +
      " -f lavfi -i color=lime:s=" + size + " -f lavfi -i color=blue:s=" + size + " -f lavfi -i color=white:s=" +
      size + " -filter_complex '[0][1]hstack[t];[2][3]hstack[b];[t][b]vstack" + extra + "' -frames:v 1 '" + out + "'";
  EXPECT_EQ(runCommand(command), 0) << command;
  return out;
}

// Puts an EXIF block naming `orientation` after the JPEG's start marker.
void tagOrientation(const std::string& path, int orientation) {
  ExifData* exif = exif_data_new();
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
  ExifEntry* entry = exif_entry_new();
  exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
  exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
  exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(exif, &block, &size);
  exif_entry_unref(entry);
  exif_data_unref(exif);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const unsigned length = size + 2;
  std::vector<char> out(jpeg.begin(), jpeg.begin() + 2);  // SOI
  for (int b : {0xff, 0xe1, static_cast<int>(length >> 8), static_cast<int>(length & 0xff)}) out.push_back(static_cast<char>(b));
  out.insert(out.end(), block, block + size);  // "Exif\0\0" and the TIFF block
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  free(block);
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The colour at (x, y) as a letter: r, g, b, w, or ? for anything else.
char colourAt(const BgraImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  const bool b = p[0] > 200, g = p[1] > 200, r = p[2] > 200;
  const bool nb = p[0] < 60, ng = p[1] < 60, nr = p[2] < 60;
  if (r && ng && nb) return 'r';
  if (g && nr && nb) return 'g';
  if (b && nr && ng) return 'b';
  if (r && g && b) return 'w';
  return '?';
}

// The four corners, top left, top right, bottom left, bottom right.
std::string corners(const BgraImage& image) {
  const int w = image.width - 2, h = image.height - 2;
  return {colourAt(image, 1, 1), colourAt(image, w, 1), colourAt(image, 1, h), colourAt(image, w, h)};
}

TEST(StillImage, JpegPngAndWebpDecodeWholeAndJpegsTurnByTheirOrientation) {
  TempDir dir;
  BgraImage image;
  std::string error;
  std::string jpeg;
  for (const char* name : {"plain.jpg", "plain.png", "plain.webp"}) {
    const std::string path = quarters(dir, name, 64, 32);
    if (jpeg.empty()) jpeg = path;
    ASSERT_TRUE(loadStill(path, image, error)) << error;
    EXPECT_EQ(image.width, 64) << name;
    EXPECT_EQ(image.height, 32) << name;
    EXPECT_EQ(corners(image), "rgbw") << name;
  }
  const struct {
    int orientation;
    int width, height;
    const char* corners;
  } cases[] = {
      {1, 64, 32, "rgbw"}, {2, 64, 32, "grwb"}, {3, 64, 32, "wbgr"}, {4, 64, 32, "bwrg"},
      {5, 32, 64, "rbgw"}, {6, 32, 64, "brwg"}, {7, 32, 64, "wgbr"}, {8, 32, 64, "gwrb"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("turned" + std::to_string(c.orientation) + ".jpg");
    std::filesystem::copy_file(jpeg, path);
    tagOrientation(path, c.orientation);
    ASSERT_TRUE(loadStill(path, image, error)) << error;
    EXPECT_EQ(image.width, c.width) << "orientation " << c.orientation;
    EXPECT_EQ(image.height, c.height) << "orientation " << c.orientation;
    EXPECT_EQ(corners(image), c.corners) << "orientation " << c.orientation;
  }
}

TEST(StillImage, WebpAlphaIsPremultipliedAndACameraSizedPhotoDecodes) {
  TempDir dir;
  BgraImage image;
  std::string error;
  // Half-transparent red: premultiplied, red is about half.
  const std::string webp = dir.file("alpha.webp");
  ASSERT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=red@0.5:s=16x16,format=rgba "
                       "-c:v libwebp -lossless 1 -frames:v 1 '" + webp + "'"),
            0);
  ASSERT_TRUE(loadStill(webp, image, error)) << error;
  EXPECT_NEAR(image.pixels[3], 128, 2);
  EXPECT_NEAR(image.pixels[2], 128, 2);
  // 24 megapixels, turned upright.
  const std::string photo = quarters(dir, "photo.jpg", 6000, 4000);
  tagOrientation(photo, 6);
  ASSERT_TRUE(loadStill(photo, image, error)) << error;
  EXPECT_EQ(image.width, 4000);
  EXPECT_EQ(image.height, 6000);
  EXPECT_EQ(corners(image), "brwg");
}

TEST(StillImage, RefusesWhatIsNoStillNamingTheFile) {
  TempDir dir;
  const std::string text = dir.file("notes.jpg"), cut = dir.file("cut.jpg");
  std::ofstream(text) << "not a picture";
  const std::string whole = quarters(dir, "whole.jpg", 64, 32);
  {
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary).write(bytes.data(), 40);
  }
  const struct {
    std::string path, message;
  } cases[] = {
      {dir.file("missing.png"), "cannot open the still"},
      {text, "not a PNG, JPEG or WebP still"},
      {cut, "JPEG"},
  };
  for (const auto& c : cases) {
    BgraImage image;
    std::string error;
    EXPECT_FALSE(loadStill(c.path, image, error)) << c.path;
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace ostrel::host
