/*
 * An object owns one private anonymous mapping or is empty, with a null pointer and size zero;
 * moves carry both members, since munmap needs the mapped length.
 */
#include "page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace ostrel::render {

PageMemory::PageMemory(size_t bytes) {
  if (bytes == 0) return;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null; the members keep their empty defaults.
  if (p == MAP_FAILED) return;
  data_ = static_cast<uint8_t*>(p);
  size_ = bytes;
}

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

PageMemory::~PageMemory() { release(); }

void PageMemory::release() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

size_t pageBytes() {
  // The system is asked on the first call only.
  static const size_t bytes = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? size_t(n) : size_t(4096);
  }();
  return bytes;
}

}  // namespace ostrel::render
