// The host's view of the canvas: a second mapping of a shared surface's
// memfd, described to the host by an InteropSurface (include/ostrel/render.h),
// which GetInteropSurface hands out. Drawing into the surface shows in
// the interop mapping with no copy, since both are the same pages.
#pragma once

#include <ostrel/render.h>

#include <cstdint>
#include <memory>

namespace ostrel::render {

class HostView {
 public:
  // Opens width x height B, G, R, A pixels over `sharedHandle` (a shared
  // surface's memfd). Null when the handle is not valid or not that large.
  static std::shared_ptr<HostView> open(int sharedHandle, int32_t width, int32_t height);
  ~HostView();
  HostView(const HostView&) = delete;
  HostView& operator=(const HostView&) = delete;

  // What the host is given; valid while this view lives.
  const InteropSurface* description() const { return &surface_; }

 private:
  HostView() = default;
  InteropSurface surface_{};
  size_t bytes_ = 0;
};

}  // namespace ostrel::render
