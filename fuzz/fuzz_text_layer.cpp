// DrawTextLayer on mutated records: the input is one TextLayerRecord (348
// bytes) followed by TextCharRecords (84 bytes each). charCount is bounded
// by the records present, and every fontFamily pointer is replaced by one of
// a fixed table chosen by its low byte; every other byte reaches the layer as
// the host would send it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ostrel/render.h>

#include "fuzz_records.h"

namespace {

constexpr int32_t kMaxChars = 12;

void writeSeeds() {
  TextLayerRecord layer;
  std::memset(&layer, 0, sizeof layer);
  layer.charCount = 3;
  layer.opacity = 0.8f;
  layer.centerX = 80;
  layer.centerY = 45;
  layer.rotation = 10;
  layer.edges[0] = {1, 1, 1, 1, 1, 3};
  layer.edges[1] = {1, 0, 0, 0, 1, 2};
  layer.shadow = {1, 0, 0, 0, 0.5f, 4, 45, 3};
  layer.plate.enabled = 1;
  layer.plate.alpha = 1;
  layer.plate.fillOpacity = 0.5f;
  layer.plate.borderWidth = 2;
  layer.plate.style = 2;
  layer.plate.radius = 6;
  layer.plate.x = 10;
  layer.plate.y = 10;
  layer.plate.width = 140;
  layer.plate.height = 60;
  std::vector<uint8_t> seed(sizeof layer + 3 * sizeof(TextCharRecord));
  std::memcpy(seed.data(), &layer, sizeof layer);
  const char16_t codes[] = {u'A', u'\x3042', u'g'};
  for (int i = 0; i < 3; ++i) {
    TextCharRecord ch;
    std::memset(&ch, 0, sizeof ch);
    ch.code = codes[i];
    ch.fontFamily = reinterpret_cast<const OstrelChar16*>(uintptr_t(i));
    ch.fontSize = 30;
    ch.fontWeight = 400 + 300 * (i == 1);
    ch.fontStyle = i;
    ch.r = 1;
    ch.a = 1;
    ch.x = 20 + 40 * i;
    ch.y = 60;
    ch.pivotX = 10;
    ch.pivotY = -10;
    ch.rotation = 15.0f * i;
    ch.skew = 10;
    ch.scaleX = 1;
    ch.scaleY = 1.5f;
    std::memcpy(seed.data() + sizeof layer + i * sizeof ch, &ch, sizeof ch);
  }
  ostrel::fuzz::writeSeed("layer_three_chars", seed.data(), seed.size());
  ostrel::fuzz::writeSeed("layer_plate_only", seed.data(), sizeof layer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ostrel::fuzz::startLayerHarness(writeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ostrel::fuzz::takeBlock;
  std::vector<uint8_t> layerBytes = takeBlock(data, size, 0, sizeof(TextLayerRecord));
  TextLayerRecord* layer = reinterpret_cast<TextLayerRecord*>(layerBytes.data());
  const size_t present = size > sizeof(TextLayerRecord)
                             ? (size - sizeof(TextLayerRecord)) / sizeof(TextCharRecord) : 0;
  if (layer->charCount > 0)
    layer->charCount = std::min<int32_t>({layer->charCount, int32_t(present), kMaxChars});
  const size_t count = layer->charCount > 0 ? size_t(layer->charCount) : 0;

  // The character array in a block of exactly count records (one spare
  // record when there are none, as a host passes some valid pointer).
  std::vector<uint8_t> charBytes =
      takeBlock(data, size, sizeof(TextLayerRecord), std::max<size_t>(count, 1) * sizeof(TextCharRecord));
  TextCharRecord* chars = reinterpret_cast<TextCharRecord*>(charBytes.data());
  for (size_t i = 0; i < std::max<size_t>(count, 1); ++i) {
    uintptr_t pick;
    std::memcpy(&pick, &chars[i].fontFamily, sizeof pick);
    chars[i].fontFamily = ostrel::fuzz::familyFor(uint8_t(pick));
  }

  BeginFrame(0, 0, 0, 0);
  DrawTextLayer(layer, chars);
  EndFrame();
  return 0;
}
