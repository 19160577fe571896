/*
 * Folds bytes into a running checksum and count that carry over between calls.
 */
#include "platform/content_digest.h"

namespace conftrade::platform {
namespace {

constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

}  // namespace

void ContentDigest::add(std::span<const std::byte> bytes) {
  std::uint64_t sum = checksum;
  for (const std::byte byte : bytes) {
    // XOR comes first, as FNV-1a needs; the product wraps modulo 2^64.
    sum = (sum ^ static_cast<std::uint64_t>(byte)) * kFnvPrime;
  }
  checksum = sum;
  size += static_cast<long long>(bytes.size());
}

}  // namespace conftrade::platform
