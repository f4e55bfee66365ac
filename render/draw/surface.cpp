/*
 * Obtains page mappings for pixel buffers, hands them to a host under a simple lock flag, and
 * moves pixels between buffers by exchanging pointers or copying. Size, mapping and descriptor
 * belong together from create to the destructor, which unmaps by the size in desc_, so desc_ must
 * keep the size the memory was mapped with.
 */
#include "surface.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "row_bands.h"

namespace ostrel::render {

std::shared_ptr<Surface> Surface::create(const SurfaceDesc& desc) {
  if (desc.width <= 0 || desc.height <= 0 || desc.width > kMaxSurfaceSide || desc.height > kMaxSurfaceSide) {
    return nullptr;
  }
  std::shared_ptr<Surface> surface(new Surface());
  surface->desc_ = desc;
  const size_t bytes = surface->byteSize();
  int fd = -1;
  if (desc.sharing == Sharing::Shared) {
    fd = memfd_create("ostrel-texture", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // A new memfd has length zero; without this, touching the mapped pages would raise SIGBUS.
    if (ftruncate(fd, off_t(bytes)) != 0) {
      close(fd);
      return nullptr;
    }
  }
  void* memory = fd >= 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                         : mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    // The surface does not own fd until fd_ is set below, so each failure path closes it by hand.
    if (fd >= 0) close(fd);
    return nullptr;
  }
  surface->pixels_ = static_cast<uint8_t*>(memory);
  surface->fd_ = fd;
  return surface;
}

Surface::~Surface() {
  if (pixels_) munmap(pixels_, byteSize());
  if (fd_ >= 0) close(fd_);
}

uint8_t* Surface::lockForHost(HostAccess access) {
  // The access must equal the surface's own: a Write surface refuses Read.
  if (access == HostAccess::None || access != desc_.hostAccess || locked_) return nullptr;
  locked_ = true;
  return pixels_;
}

bool Surface::swapMemory(Surface& other) {
  const SurfaceDesc &a = desc_, &b = other.desc_;
  // Shared surfaces are refused because only pixels_ is exchanged; fd_ would then name the other
  // surface's memory. Equal sizes keep munmap lengths right.
  if (&other == this || locked_ || other.locked_ || a.width != b.width || a.height != b.height ||
      a.sharing == Sharing::Shared || b.sharing == Sharing::Shared) {
    return false;
  }
  std::swap(pixels_, other.pixels_);
  return true;
}

bool copySurface(Surface& destination, const Surface& source) {
  if (&destination == &source || destination.width() != source.width() ||
      destination.height() != source.height() || destination.locked_ || source.locked_) {
    return false;
  }
  // Copied in row bands: a frame's worth of bytes moves faster on a few cores.
  const size_t rowBytes = destination.rowPitch();
  uint8_t* to = destination.pixels_;
  const uint8_t* from = source.pixels_;
  forEachRowBand(int(destination.height()), rowBytes, [&](int first, int end) {
    std::memcpy(to + size_t(first) * rowBytes, from + size_t(first) * rowBytes, size_t(end - first) * rowBytes);
  });
  return true;
}

}  // namespace ostrel::render
