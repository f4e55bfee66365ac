/*
 * Has the ffmpeg program decode a file to raw bytes on its standard output, takes them in whole
 * and scans them for painted frame numbers or a first loud sample.
 */
#include "support/decoded_media.h"

#include <cstdlib>
#include <cstring>

#include "support/fixtures.h"
#include "support/frame_number.h"

namespace ostrel::test {

std::vector<int64_t> paintedNumbers(const std::string& file, int width, int height,
                                    const std::string& outputOptions) {
  const std::string raw = commandOutput("ffmpeg -v error -nostdin -i '" + file + "' " + outputOptions +
                                        " -f rawvideo -pix_fmt bgra - 2>/dev/null");
  const size_t frameBytes = size_t(width) * height * 4;
  std::vector<int64_t> numbers;
  // Bytes after the last whole frame are left out; output shorter than one frame gives an empty
  // list.
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes)
    numbers.push_back(frameNumberIn(reinterpret_cast<const uint8_t*>(raw.data() + at), width, height, width * 4));
  return numbers;
}

double toneOnset(const std::string& file) {
  const std::string pcm =
      commandOutput("ffmpeg -v error -nostdin -i '" + file + "' -f s16le -ac 1 -ar 48000 - 2>/dev/null");
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    int16_t sample;
    std::memcpy(&sample, pcm.data() + i, 2);
    // `i` counts bytes, two a sample: byte 96000 is sample 48000, which gives 1.0 s.
    if (std::abs(sample) > 3000) return static_cast<double>(i / 2) / 48000.0;
  }
  return -1;
}

}  // namespace ostrel::test
