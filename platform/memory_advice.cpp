#include "platform/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>

namespace conftrade::platform {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void advise_huge_pages(char* begin, std::size_t size) noexcept {
  // From the first huge page boundary in the block, whole huge pages only.
  const std::uintptr_t past_boundary = reinterpret_cast<std::uintptr_t>(begin) % kHugePage;
  const std::size_t lead = past_boundary == 0 ? 0 : static_cast<std::size_t>(kHugePage - past_boundary);
  if (size <= lead) {
    return;
  }
  const std::size_t whole = (size - lead) / kHugePage * kHugePage;
  if (whole == 0) {
    return;
  }
  // Only advice: a kernel without transparent huge pages refuses it, and the
  // memory works as before.
  (void)::madvise(begin + lead, whole, MADV_HUGEPAGE);
}

}  // namespace conftrade::platform
