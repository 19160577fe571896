#include "platform/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>

namespace conftrade::platform {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void advise_huge_pages(char* begin, std::size_t size) noexcept {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t from = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = (first + size) & ~(kHugePage - 1);
  if (to <= from) {
    return;
  }
  // Only advice: a kernel without transparent huge pages refuses it, and the
  // memory works as before.
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace conftrade::platform
