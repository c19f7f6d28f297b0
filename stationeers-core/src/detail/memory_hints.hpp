#pragma once

// Hints to the kernel about large buffers. A save's world.xml fills hundreds of
// megabytes of fresh memory; asking for 2 MiB pages makes its first touch far
// cheaper where transparent huge pages are enabled on request. A hint only:
// failure changes nothing.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace stationeers::detail {

inline void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  if (size < 4 * huge_page) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (start + size) & ~(huge_page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace stationeers::detail
