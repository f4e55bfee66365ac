// Helpers of the record harnesses: the input split into records that live
// in heap blocks of exactly their size (so AddressSanitizer sees any read
// past them), text pointers replaced by ones into a fixed table, and seed
// records written on request.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel/render.h>

namespace ostrel::fuzz {

// Family names a record may point to: Windows names the host sends, one that
// no machine has, an empty one and one of a single character.
inline const OstrelChar16* familyFor(uint8_t pick) {
  static const char16_t* const kFamilies[] = {u"Arial", u"Meiryo", u"Yu Gothic", u"MS Gothic",
                                              u"Segoe UI", u"No Such Family 123", u"", u"A"};
  return reinterpret_cast<const OstrelChar16*>(kFamilies[pick % 8]);
}

// A block of exactly `size` bytes holding the input from `offset` on
// (zero-filled past its end).
inline std::vector<uint8_t> takeBlock(const uint8_t* data, size_t size, size_t offset, size_t bytes) {
  std::vector<uint8_t> block(bytes, 0);
  if (offset < size) std::memcpy(block.data(), data + offset, std::min(bytes, size - offset));
  return block;
}

// When OSTREL_FUZZ_SEEDS names a folder, writes `seed` there as file `name`.
inline void writeSeed(const std::string& name, const void* bytes, size_t size) {
  const char* folder = std::getenv("OSTREL_FUZZ_SEEDS");
  if (!folder) return;
  const std::string path = std::string(folder) + "/" + name;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  std::fwrite(bytes, 1, size, out);
  std::fclose(out);
}

// The start-up of every layer harness: with OSTREL_FUZZ_SEEDS set, write the
// seed records and exit; otherwise start the engine on a small canvas (the
// records' damage, not the canvas size, is what is being tested).
inline void startLayerHarness(void (*writeSeeds)()) {
  if (std::getenv("OSTREL_FUZZ_SEEDS")) {
    writeSeeds();
    std::exit(0);
  }
  if (InitRenderEngine() != 0 || SetCanvasSize(160, 90) != 0) std::abort();
}

}  // namespace ostrel::fuzz
