#include "host_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "surface.h"

namespace ostrel::render {

std::shared_ptr<HostView> HostView::open(int sharedHandle, int32_t width,
                                                     int32_t height) {
  if (sharedHandle < 0 || width <= 0 || height <= 0 || width > kMaxSurfaceSide ||
      height > kMaxSurfaceSide) {
    return nullptr;
  }
  const size_t bytes = size_t(width) * size_t(height) * 4;
  struct stat info {};
  if (fstat(sharedHandle, &info) != 0 || size_t(info.st_size) < bytes) return nullptr;
  // A descriptor of its own, so that the view's fd stays valid for as long
  // as the view, whatever happens to the surface it was opened from.
  const int fd = fcntl(sharedHandle, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  std::shared_ptr<HostView> view(new HostView());
  view->bytes_ = bytes;
  view->surface_.pixels = memory;
  view->surface_.width = width;
  view->surface_.height = height;
  view->surface_.rowPitch = width * 4;
  view->surface_.format = OSTREL_FORMAT_B8G8R8A8;
  view->surface_.fd = fd;
  return view;
}

HostView::~HostView() {
  if (surface_.pixels) munmap(surface_.pixels, bytes_);
  if (surface_.fd >= 0) close(surface_.fd);
}

}  // namespace ostrel::render
