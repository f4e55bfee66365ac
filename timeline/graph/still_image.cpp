#include "graph/still_image.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace ostrel::host {
namespace {

enum class StillFormat { Unknown, Png, Jpeg, Webp };

StillFormat formatOf(const std::vector<uint8_t>& bytes) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0) return StillFormat::Png;
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return StillFormat::Jpeg;
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
    return StillFormat::Webp;
  return StillFormat::Unknown;
}

bool sizeAllowed(int width, int height, const std::string& path, std::string& error) {
  if (width <= 0 || height <= 0 || width > kMostStillSide || height > kMostStillSide ||
      static_cast<int64_t>(width) * height > kMostStillPixels) {
    error = path + ": a still of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is larger than 100 megapixels or 30000 pixels a side";
    return false;
  }
  return true;
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t littleEndian32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// A PNG's size as its header chunk (after the signature and the chunk's
// length and type) names it, checked before Cairo decodes the rows; a
// header too short or of no size is left for Cairo to refuse.
bool pngSizeAllowed(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error) {
  if (bytes.size() < 24) return true;
  const uint32_t width = bigEndian32(&bytes[16]), height = bigEndian32(&bytes[20]);
  if (width == 0 || height == 0) return true;
  return sizeAllowed(static_cast<int>(std::min<uint32_t>(width, INT32_MAX)),
                     static_cast<int>(std::min<uint32_t>(height, INT32_MAX)), path, error);
}

// The orientation an EXIF block names (1 when it names none). libexif
// takes a JPEG's bytes (it finds the APP1 segment) or a block that starts
// with the "Exif\0\0" header.
int exifOrientation(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0xffffffffu) return 1;
  std::unique_ptr<ExifData, void (*)(ExifData*)> exif(exif_data_new_from_data(data, static_cast<unsigned>(size)),
                                                       exif_data_unref);
  if (!exif) return 1;
  ExifEntry* entry = exif_data_get_entry(exif.get(), EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->size < 2) return 1;
  return exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
}

// PNG's eXIf chunk and WebP's EXIF chunk hold the TIFF block alone (some
// WebP writers keep the "Exif\0\0" header): the header is put back in
// front for libexif.
int tiffOrientation(const uint8_t* data, size_t size) {
  static const uint8_t header[] = {'E', 'x', 'i', 'f', 0, 0};
  if (size >= 6 && std::memcmp(data, header, 6) == 0) return exifOrientation(data, size);
  std::vector<uint8_t> block(header, header + 6);
  block.insert(block.end(), data, data + size);
  return exifOrientation(block.data(), block.size());
}

// A PNG's chunks (length, type, data, CRC) after its 8-byte signature, up
// to the eXIf chunk or the end.
int pngOrientation(const std::vector<uint8_t>& bytes) {
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const size_t length = bigEndian32(&bytes[at]);
    if (length > bytes.size() - at - 12) break;  // damaged: no orientation
    const uint8_t* type = &bytes[at + 4];
    if (std::memcmp(type, "eXIf", 4) == 0) return tiffOrientation(&bytes[at + 8], length);
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return 1;
}

// A WebP's RIFF chunks (FourCC, little-endian size, data padded to an even
// length) after "RIFF", the file's size and "WEBP".
int webpOrientation(const std::vector<uint8_t>& bytes) {
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const size_t length = littleEndian32(&bytes[at + 4]);
    if (length > bytes.size() - at - 8) break;
    if (std::memcmp(&bytes[at], "EXIF", 4) == 0) return tiffOrientation(&bytes[at + 8], length);
    at += 8 + length + (length & 1);
  }
  return 1;
}

bool decodeJpeg(const std::vector<uint8_t>& bytes, const std::string& path, BgraImage& image, std::string& error) {
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (!tj || tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &width, &height, &subsampling, &colourspace) != 0) {
    error = path + ": not a readable JPEG (" + std::string(tjGetErrorStr2(tj.get())) + ")";
    return false;
  }
  if (!sizeAllowed(width, height, path, error)) return false;
  const std::string claimed = std::to_string(width) + " x " + std::to_string(height);
  // Huffman-coded data spends at least a bit on each 8 x 8 block's DC
  // value: fewer bytes than that cannot hold the size the header claims
  // (a damaged header, or a few bytes claiming a 100-megapixel picture).
  // Only arithmetic coding can go below, so such a file is decoded first at
  // an eighth of its size (in a 64th of the memory), which reads all its
  // data and finds out.
  const uint64_t blocks = uint64_t(width + 7) / 8 * (uint64_t(height + 7) / 8);
  if (uint64_t(bytes.size()) * 8 < blocks) {
    const tjscalingfactor eighth{1, 8};
    const int smallWidth = TJSCALED(width, eighth), smallHeight = TJSCALED(height, eighth);
    std::vector<uint8_t> small(size_t(smallWidth) * smallHeight * 4);
    if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), small.data(), smallWidth, smallWidth * 4, smallHeight,
                      TJPF_BGRA, 0) != 0) {
      error = path + ": the JPEG's " + std::to_string(bytes.size()) + " bytes cannot hold the " + claimed +
              " pixels its header claims (" + tjGetErrorStr2(tj.get()) + ")";
      return false;
    }
  }
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  // TJPF_BGRA writes A = 255: opaque, so already premultiplied. A warning
  // (corrupt data, a file cut short: libjpeg fills what is missing with
  // grey) refuses the still as an error does, rather than showing a picture
  // that is partly not the file's.
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), image.pixels.data(), width, width * 4, height, TJPF_BGRA,
                    TJFLAG_ACCURATEDCT) != 0) {
    const bool damaged = tjGetErrorCode(tj.get()) == TJERR_WARNING;
    error = path + (damaged ? ": the JPEG is damaged or cut short (" : ": the JPEG cannot be decoded (") +
            std::string(tjGetErrorStr2(tj.get())) + ")";
    image = BgraImage{};
    return false;
  }
  return true;
}

bool decodeWebp(const std::vector<uint8_t>& bytes, const std::string& path, BgraImage& image, std::string& error) {
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) {
    error = path + ": not a readable WebP";
    return false;
  }
  if (!sizeAllowed(width, height, path, error)) return false;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 4);
  if (!WebPDecodeBGRAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(), width * 4)) {
    error = path + ": the WebP cannot be decoded";
    return false;
  }
  // WebP gives straight alpha; the canvas takes it premultiplied.
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const unsigned a = image.pixels[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) image.pixels[i + c] = static_cast<uint8_t>((image.pixels[i + c] * a + 127) / 255);
  }
  return true;
}

}  // namespace

BgraImage orientedImage(BgraImage image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  // Orientations 5-8 swap the sides. For each output pixel (x, y) the
  // source pixel it comes from.
  const int w = image.width, h = image.height;
  const bool swap = orientation >= 5;
  BgraImage out;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.pixels.resize(image.pixels.size());
  const auto* src = reinterpret_cast<const uint32_t*>(image.pixels.data());
  auto* dst = reinterpret_cast<uint32_t*>(out.pixels.data());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                  // mirrored
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;  // turned 180
        case 4: sy = h - 1 - y; break;                  // mirrored vertically
        case 5: sx = y; sy = x; break;                  // transposed
        case 6: sx = y; sy = h - 1 - x; break;          // turned 90 clockwise
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;  // transversed
        case 8: sx = w - 1 - y; sy = x; break;          // turned 90 anticlockwise
      }
      dst[static_cast<size_t>(y) * out.width + x] = src[static_cast<size_t>(sy) * w + sx];
    }
  }
  return out;
}

bool loadStill(const std::string& path, BgraImage& image, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the still";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int orientation = 1;
  switch (formatOf(bytes)) {
    case StillFormat::Png:
      if (!pngSizeAllowed(bytes, path, error)) return false;
      if (!loadPng(path, image, error)) return false;
      orientation = pngOrientation(bytes);
      break;
    case StillFormat::Jpeg:
      if (!decodeJpeg(bytes, path, image, error)) return false;
      orientation = exifOrientation(bytes.data(), bytes.size());
      break;
    case StillFormat::Webp:
      if (!decodeWebp(bytes, path, image, error)) return false;
      orientation = webpOrientation(bytes);
      break;
    case StillFormat::Unknown:
      error = path + ": not a PNG, JPEG or WebP still";
      return false;
  }
  image = orientedImage(std::move(image), orientation);
  return true;
}

}  // namespace ostrel::host
