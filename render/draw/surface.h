// Surfaces: the pixel memory the engine draws into, uploads through and reads
// back from.
//
// A surface is a block of CPU memory holding width x height pixels of 4 bytes
// (B, G, R, A), rows back to back: the row pitch is always width x 4. Memory
// is page aligned and zero when made. A shared surface lives in a memfd so
// that another mapping (the host's view, or another process) sees the same
// pixels; its descriptor is the shared handle. A host reaches a surface's
// memory only while it holds it locked, and only as its HostAccess allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ostrel::render {

// Largest width or height of a surface or bitmap; it keeps width x height x 4
// below 2^31.
inline constexpr int32_t kMaxSurfaceSide = 16384;

// What a host may do with a surface's memory through lockForHost.
enum class HostAccess { None, Read, Write };
// Whether a surface lives in a memfd that other mappings share.
enum class Sharing { Private, Shared };

struct SurfaceDesc {
  int32_t width = 0;
  int32_t height = 0;
  HostAccess hostAccess = HostAccess::None;
  Sharing sharing = Sharing::Private;
};

class Surface {
 public:
  // Null when the size is out of range (0 < side <= kMaxSurfaceSide) or
  // memory cannot be had.
  static std::shared_ptr<Surface> create(const SurfaceDesc& desc);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  const SurfaceDesc& desc() const { return desc_; }
  int32_t width() const { return desc_.width; }
  int32_t height() const { return desc_.height; }
  size_t rowPitch() const { return size_t(desc_.width) * 4; }
  size_t byteSize() const { return rowPitch() * size_t(desc_.height); }
  // The pixel memory. Drawing and copies use it directly; only a host's
  // access goes through lockForHost.
  uint8_t* pixels() const { return pixels_; }
  // memfd of a shared surface (the shared handle), -1 otherwise. Owned by the
  // surface.
  int sharedHandle() const { return fd_; }

  // The pixels for a host to read or write, as the surface's HostAccess
  // allows `access`; null (nothing locked) for any other access or while the
  // surface is locked already. The pointer is the same for every lock.
  uint8_t* lockForHost(HostAccess access);
  void unlock() { locked_ = false; }
  bool locked() const { return locked_; }

  // Exchanges the pixel memory of two unlocked private surfaces of the same
  // size, nothing copied; false (nothing exchanged) otherwise.
  bool swapMemory(Surface& other);

 private:
  Surface() = default;
  friend bool copySurface(Surface& destination, const Surface& source);
  SurfaceDesc desc_;
  uint8_t* pixels_ = nullptr;
  int fd_ = -1;
  bool locked_ = false;
};

// Copies all pixels; false (nothing copied) when the sizes differ, either
// surface is locked, or both are the same surface. The copy is done when the
// call returns.
bool copySurface(Surface& destination, const Surface& source);

}  // namespace ostrel::render
