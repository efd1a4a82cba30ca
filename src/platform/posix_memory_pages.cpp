/*
 * Asks Linux to back the whole 2 MiB blocks inside a memory range with huge pages, and does
 * nothing elsewhere.
 */
#include "platform/memory_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zado {

void advise_large_pages(const void* at, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{1} << 21;
  // Rounds the start up and the end down, leaving neighbouring memory out.
  const auto first = (reinterpret_cast<std::uintptr_t>(at) + kLarge - 1) & ~(kLarge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(at) + size) & ~(kLarge - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)at;
  (void)size;
#endif
}

}  // namespace zado
