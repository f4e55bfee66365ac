/*
 * Holds pixel memory obtained from mmap and the CPU-side operations on it: exchanging, mapping,
 * copying and waiting. The `mapped_` flag ties them together, since a mapped texture is refused by
 * a second map, a swap and a copy until it is unmapped.
 */
#include "texture.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "row_bands.h"

namespace ostrel::render {

std::shared_ptr<Texture> Texture::create(const TextureDesc& desc) {
  if (desc.width <= 0 || desc.height <= 0 || desc.width > kMaxTextureDimension ||
      desc.height > kMaxTextureDimension) {
    return nullptr;
  }
  std::shared_ptr<Texture> texture(new Texture());
  texture->desc_ = desc;
  const size_t bytes = texture->byteSize();
  int fd = -1;
  // The descriptor stays in a local until the mapping succeeds, so each failure path must close it
  // itself; the destructor would still see -1.
  if (desc.miscFlags & kMiscShared) {
    fd = memfd_create("ostrel-texture", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // A new memfd has length zero, and touching mapped pages beyond its end raises SIGBUS, so it
    // is sized first.
    if (ftruncate(fd, off_t(bytes)) != 0) {
      close(fd);
      return nullptr;
    }
  }
  void* memory = fd >= 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                         : mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  texture->pixels_ = static_cast<uint8_t*>(memory);
  texture->fd_ = fd;
  return texture;
}

Texture::~Texture() {
  // The length is recomputed from `desc_`, which must therefore keep the size the memory was
  // mapped with.
  if (pixels_) munmap(pixels_, byteSize());
  if (fd_ >= 0) close(fd_);
}

bool Texture::swapMemory(Texture& other) {
  const TextureDesc &a = desc_, &b = other.desc_;
  // Equal sizes keep each destructor's munmap length right. Shared textures are refused because
  // their descriptor would stay behind while the pixels moved, and mapped ones because a host
  // holds the pointer.
  if (&other == this || mapped_ || other.mapped_ || a.width != b.width || a.height != b.height ||
      (a.miscFlags & kMiscShared) || (b.miscFlags & kMiscShared)) {
    return false;
  }
  std::swap(pixels_, other.pixels_);
  return true;
}

bool GpuContext::map(Texture& texture, MapMode mode, MappedSubresource* out) {
  const TextureDesc& d = texture.desc_;
  const uint32_t needed = mode == MapMode::Read ? kCpuAccessRead : kCpuAccessWrite;
  // A refused map leaves `out` untouched.
  if (d.usage != TextureUsage::Staging || !(d.cpuAccessFlags & needed) || texture.mapped_) {
    return false;
  }
  texture.mapped_ = true;
  if (out) {
    out->data = texture.pixels_;
    out->rowPitch = uint32_t(texture.rowPitch());
    out->depthPitch = uint32_t(texture.byteSize());
  }
  return true;
}

void GpuContext::unmap(Texture& texture) { texture.mapped_ = false; }

bool GpuContext::copyResource(Texture& destination, const Texture& source) {
  if (&destination == &source || destination.width() != source.width() ||
      destination.height() != source.height() || destination.mapped_ || source.mapped_) {
    return false;
  }
  // Copied in row bands: a frame's worth of bytes moves faster on a few cores.
  const size_t rowBytes = destination.rowPitch();
  uint8_t* to = destination.pixels_;
  const uint8_t* from = source.pixels_;
  // Bands are half-open row ranges, so they write disjoint memory. Equal widths let one pitch
  // serve both sides.
  forEachRowBand(int(destination.height()), rowBytes, [&](int first, int end) {
    std::memcpy(to + size_t(first) * rowBytes, from + size_t(first) * rowBytes, size_t(end - first) * rowBytes);
  });
  return true;
}

void waitForGpu(GpuDevice& device, GpuContext& context) {
  std::unique_ptr<EventQuery> query = device.createEventQuery();
  if (!query) return;
  // Must come before the polling: only this sets the flag that lets the loop finish.
  context.end(*query);
  while (!context.getData(*query)) sched_yield();
}

}  // namespace ostrel::render
