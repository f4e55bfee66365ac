// Textures: what stands in for Direct3D 11 textures, the immediate context's
// Map/Unmap and CopyResource, and the event query of the GPU wait.
//
// A texture is a block of CPU memory holding width x height pixels of 4 bytes
// (B, G, R, A), rows back to back: the row pitch is always width x 4. Memory
// is page aligned and zero when made. A shared texture lives in a memfd so
// that another mapping (the interop surface, or another process) sees the same
// pixels; its descriptor is the shared handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ostrel::render {

// The one pixel format: DXGI_FORMAT_B8G8R8A8_UNORM.
inline constexpr int32_t kFormatB8G8R8A8 = 87;
// Largest width or height of a texture or bitmap (the Direct3D 11 limit);
// it also keeps width x height x 4 below 2^31.
inline constexpr int32_t kMaxTextureDimension = 16384;

enum class TextureUsage { Default, Staging };

// Flag values as Direct3D 11 numbers them.
inline constexpr uint32_t kBindShaderResource = 0x08;
inline constexpr uint32_t kBindRenderTarget = 0x20;
inline constexpr uint32_t kCpuAccessWrite = 0x10000;
inline constexpr uint32_t kCpuAccessRead = 0x20000;
inline constexpr uint32_t kMiscShared = 0x2;

struct TextureDesc {
  int32_t width = 0;
  int32_t height = 0;
  TextureUsage usage = TextureUsage::Default;
  uint32_t bindFlags = 0;
  uint32_t cpuAccessFlags = 0;
  uint32_t miscFlags = 0;
};

class Texture {
 public:
  // Null when the size is out of range (0 < side <= kMaxTextureDimension) or
  // memory cannot be had.
  static std::shared_ptr<Texture> create(const TextureDesc& desc);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  const TextureDesc& desc() const { return desc_; }
  int32_t width() const { return desc_.width; }
  int32_t height() const { return desc_.height; }
  size_t rowPitch() const { return size_t(desc_.width) * 4; }
  size_t byteSize() const { return rowPitch() * size_t(desc_.height); }
  // The pixel memory. Drawing and copies use it directly; only CPU access by
  // a host goes through Map.
  uint8_t* pixels() const { return pixels_; }
  // memfd of a shared texture (the shared handle), -1 otherwise. Owned by the
  // texture.
  int sharedHandle() const { return fd_; }
  // Exchanges the pixel memory of two unmapped textures of the same
  // description, nothing copied; false (nothing exchanged) otherwise.
  bool swapMemory(Texture& other);

 private:
  Texture() = default;
  friend class GpuContext;
  TextureDesc desc_;
  uint8_t* pixels_ = nullptr;
  int fd_ = -1;
  bool mapped_ = false;
};

enum class MapMode { Read, Write };

struct MappedSubresource {
  uint8_t* data = nullptr;
  uint32_t rowPitch = 0;
  uint32_t depthPitch = 0;
};

// Stands in for D3D11_QUERY_EVENT: the work before End is done at once.
class EventQuery {
 public:
  bool ended() const { return ended_; }

 private:
  friend class GpuContext;
  bool ended_ = false;
};

// The immediate context.
class GpuContext {
 public:
  // Map needs a staging texture with the matching CPU access and fails on a
  // texture that is already mapped. The data pointer is the same for every
  // mapping of a texture.
  bool map(Texture& texture, MapMode mode, MappedSubresource* out);
  void unmap(Texture& texture);
  // Copies all pixels; false (nothing copied) when the sizes differ, either
  // texture is mapped, or both are the same texture.
  bool copyResource(Texture& destination, const Texture& source);
  void end(EventQuery& query) { query.ended_ = true; }
  // True once the query's work is done (S_OK); false stands for S_FALSE.
  bool getData(const EventQuery& query) const { return query.ended_; }
  void flush() {}
};

// The Direct3D 11 device: makes textures and queries.
class GpuDevice {
 public:
  std::shared_ptr<Texture> createTexture(const TextureDesc& desc) { return Texture::create(desc); }
  std::unique_ptr<EventQuery> createEventQuery() { return std::make_unique<EventQuery>(); }
};

// The GPU wait: an event query ended on the context and polled, yielding the
// processor between polls, until the work before it is done. With no query
// there is no wait.
void waitForGpu(GpuDevice& device, GpuContext& context);

}  // namespace ostrel::render
