// Stills for image clips: JPEG, PNG and WebP decoded whole and turned by
// the EXIF orientation each format carries in its own place, camera-sized
// photos, and files that are no still refused with their name.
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
#include "graph/still_image.h"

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

std::vector<char> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void putBigEndian32(std::vector<char>& out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(v >> shift & 0xff));
}

void putLittleEndian32(std::vector<char>& out, uint32_t v) {
  for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<char>(v >> shift & 0xff));
}

// An EXIF block naming `orientation`: "Exif\0\0" and the TIFF block, as
// libexif writes it.
std::vector<char> exifBlock(int orientation) {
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
  std::vector<char> out(block, block + size);
  free(block);
  return out;
}

// Puts an APP1 segment with the EXIF block after the JPEG's start marker.
void tagJpeg(const std::string& path, int orientation) {
  const std::vector<char> jpeg = bytesOf(path), block = exifBlock(orientation);
  const unsigned length = static_cast<unsigned>(block.size()) + 2;
  std::vector<char> out(jpeg.begin(), jpeg.begin() + 2);  // SOI
  for (int b : {0xff, 0xe1, static_cast<int>(length >> 8), static_cast<int>(length & 0xff)}) out.push_back(static_cast<char>(b));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  writeBytes(path, out);
}

// The CRC-32 of a PNG chunk's type and data.
uint32_t pngCrc(const char* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint8_t>(data[i]);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

// Puts an eXIf chunk (the TIFF block, without the "Exif\0\0" header) after
// the PNG's header chunk, whose 25 bytes follow the 8-byte signature.
void tagPng(const std::string& path, int orientation) {
  const std::vector<char> png = bytesOf(path), block = exifBlock(orientation);
  std::vector<char> chunk = {'e', 'X', 'I', 'f'};
  chunk.insert(chunk.end(), block.begin() + 6, block.end());
  std::vector<char> out(png.begin(), png.begin() + 33);
  putBigEndian32(out, static_cast<uint32_t>(chunk.size() - 4));
  out.insert(out.end(), chunk.begin(), chunk.end());
  putBigEndian32(out, pngCrc(chunk.data(), chunk.size()));
  out.insert(out.end(), png.begin() + 33, png.end());
  writeBytes(path, out);
}

// Turns a simple WebP (RIFF, size, "WEBP", one picture chunk) into the
// extended form that carries metadata: a VP8X chunk flagging EXIF, the
// picture chunk, then an EXIF chunk (the TIFF block, or with
// `exifHeader` the whole block as some writers keep it).
void tagWebp(const std::string& path, int orientation, bool exifHeader, int width, int height) {
  const std::vector<char> webp = bytesOf(path), block = exifBlock(orientation);
  const std::vector<char> picture(webp.begin() + 12, webp.end());
  const std::vector<char> tiff(block.begin() + (exifHeader ? 0 : 6), block.end());
  std::vector<char> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  putLittleEndian32(body, 10);
  body.push_back(0x08);  // EXIF
  body.insert(body.end(), 3, 0);
  for (int side : {width, height})
    for (int shift : {0, 8, 16}) body.push_back(static_cast<char>((side - 1) >> shift & 0xff));
  body.insert(body.end(), picture.begin(), picture.end());
  for (char c : {'E', 'X', 'I', 'F'}) body.push_back(c);
  putLittleEndian32(body, static_cast<uint32_t>(tiff.size()));
  body.insert(body.end(), tiff.begin(), tiff.end());
  if (tiff.size() % 2) body.push_back(0);
  std::vector<char> out = {'R', 'I', 'F', 'F'};
  putLittleEndian32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  writeBytes(path, out);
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

TEST(StillImage, JpegPngAndWebpDecodeWholeAndTurnByTheirOrientation) {
  TempDir dir;
  BgraImage image;
  std::string error;
  for (const char* name : {"plain.jpg", "plain.png", "plain.webp"}) {
    const std::string path = quarters(dir, name, 64, 32);
    ASSERT_TRUE(loadStill(path, image, error)) << error;
    EXPECT_EQ(image.width, 64) << name;
    EXPECT_EQ(image.height, 32) << name;
    EXPECT_EQ(corners(image), "rgbw") << name;
  }
  // Each format's place for the EXIF block.
  const struct {
    const char* name;
    void (*tag)(const std::string&, int);
  } formats[] = {
      {"jpg", tagJpeg},
      {"png", tagPng},
      {"webp", [](const std::string& path, int orientation) { tagWebp(path, orientation, false, 64, 32); }},
      {"header.webp", [](const std::string& path, int orientation) { tagWebp(path, orientation, true, 64, 32); }},
  };
  const struct {
    int orientation;
    int width, height;
    const char* corners;
  } cases[] = {
      {1, 64, 32, "rgbw"}, {2, 64, 32, "grwb"}, {3, 64, 32, "wbgr"}, {4, 64, 32, "bwrg"},
      {5, 32, 64, "rbgw"}, {6, 32, 64, "brwg"}, {7, 32, 64, "wgbr"}, {8, 32, 64, "gwrb"},
  };
  for (const auto& format : formats) {
    const std::string plain = dir.file(std::string("plain.") + (std::strchr(format.name, '.') ? "webp" : format.name));
    for (const auto& c : cases) {
      const std::string path = dir.file("turned" + std::to_string(c.orientation) + "." + format.name);
      std::filesystem::copy_file(plain, path);
      format.tag(path, c.orientation);
      const std::string label = std::string(format.name) + " orientation " + std::to_string(c.orientation);
      ASSERT_TRUE(loadStill(path, image, error)) << label << ": " << error;
      EXPECT_EQ(image.width, c.width) << label;
      EXPECT_EQ(image.height, c.height) << label;
      EXPECT_EQ(corners(image), c.corners) << label;
    }
  }
}

TEST(StillImage, WebpAlphaIsPremultipliedAndCameraSizedPhotosDecode) {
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
  // 24 megapixels as JPEG and as PNG, turned upright.
  const struct {
    const char* name;
    void (*tag)(const std::string&, int);
  } photos[] = {
      {"photo.jpg", tagJpeg},
      {"photo.png", tagPng},
  };
  for (const auto& p : photos) {
    const std::string photo = quarters(dir, p.name, 6000, 4000);
    p.tag(photo, 6);
    ASSERT_TRUE(loadStill(photo, image, error)) << error;
    EXPECT_EQ(image.width, 4000) << p.name;
    EXPECT_EQ(image.height, 6000) << p.name;
    EXPECT_EQ(corners(image), "brwg") << p.name;
  }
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
  // A PNG whose header names 40000 pixels across: refused before its rows
  // are decoded.
  const std::string wide = dir.file("wide.png");
  {
    std::vector<char> png = bytesOf(quarters(dir, "small.png", 64, 32));
    png[16] = 0, png[17] = 0, png[18] = static_cast<char>(40000 >> 8), png[19] = static_cast<char>(40000 & 0xff);
    writeBytes(wide, png);
  }
  const struct {
    std::string path, message;
  } cases[] = {
      {dir.file("missing.png"), "cannot open the still"},
      {wide, "a still of 40000 x 32 pixels is larger than"},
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
