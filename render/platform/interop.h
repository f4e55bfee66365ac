// What stands in for the Direct3D 9Ex device and the interop texture: a
// second mapping of a shared texture's memfd, described to the host by an
// InteropSurface (include/ostrel/render.h). Drawing into the texture shows in
// the interop mapping with no copy, since both are the same pages.
#pragma once

#include <ostrel/render.h>

#include <cstdint>
#include <memory>

namespace ostrel::render {

class InteropTexture {
 public:
  // Opens width x height B, G, R, A pixels over `sharedHandle` (a shared
  // texture's memfd). Null when the handle is not valid or not that large.
  static std::shared_ptr<InteropTexture> open(int sharedHandle, int32_t width, int32_t height);
  ~InteropTexture();
  InteropTexture(const InteropTexture&) = delete;
  InteropTexture& operator=(const InteropTexture&) = delete;

  // GetSurfaceLevel(0): valid while this texture lives.
  const InteropSurface* surfaceLevel0() const { return &surface_; }

 private:
  InteropTexture() = default;
  InteropSurface surface_{};
  size_t bytes_ = 0;
};

class InteropDevice {
 public:
  std::shared_ptr<InteropTexture> createTexture(int32_t width, int32_t height, int sharedHandle) {
    return InteropTexture::open(sharedHandle, width, height);
  }
};

}  // namespace ostrel::render
