// DrawShapeFrame on mutated arguments: the input is read as the export's
// argument list after `reserved` (kind, 8 colour and width floats, lineJoin,
// 11 geometry and parameter floats, seed; 88 bytes, zero-filled when short).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <ostrel/render.h>

#include "fuzz_records.h"

namespace {

#pragma pack(push, 4)
struct ShapeArguments {
  int32_t kind;
  float fillR, fillG, fillB, fillA, strokeR, strokeG, strokeB, strokeWidth;
  int32_t lineJoin;
  float centerX, centerY, width, height, rotation, scale, opacity, param1, param2, param3;
  int32_t seed;
};
#pragma pack(pop)
static_assert(sizeof(ShapeArguments) == 84, "no padding");

void writeSeeds() {
  // One seed per kind with sizes that fit the canvas.
  for (int32_t kind = 0; kind <= 8; ++kind) {
    ShapeArguments a{kind, 1, 0, 0, 1, 0, 0, 1, 3, kind % 4, 80, 45, 100, 60,
                     kind == 8 ? 40.0f : 15.0f, 1, 1, 20, 30, 10, 7};
    if (kind == OSTREL_SHAPE_STAR) a.param1 = 5;
    ostrel::fuzz::writeSeed("shape" + std::to_string(kind), &a, sizeof a);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ostrel::fuzz::startLayerHarness(writeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ShapeArguments a;
  std::memset(&a, 0, sizeof a);
  std::memcpy(&a, data, std::min(size, sizeof a));
  BeginFrame(0, 0, 0, 0);
  DrawShapeFrame(0, a.kind, a.fillR, a.fillG, a.fillB, a.fillA, a.strokeR, a.strokeG, a.strokeB,
                 a.strokeWidth, a.lineJoin, a.centerX, a.centerY, a.width, a.height, a.rotation,
                 a.scale, a.opacity, a.param1, a.param2, a.param3, a.seed);
  EndFrame();
  return 0;
}
