#pragma once
// What a file's bytes are, as far as telling two versions apart needs: their
// count and a 64-bit FNV-1a checksum, taken in pieces as the bytes go by.
// The journal's marker records one for its copy (platform/journal.h), and a
// load from a file whose status cannot show every change keeps one for the
// save to check against (platform/status_trust.h).
//
// FNV-1a is no defence against a file made to collide: it tells a copy that
// was cut, grown or changed by accident, or by another program going about
// its business, from the one recorded.

#include <cstddef>
#include <cstdint>
#include <span>

namespace conftrade::platform {

struct ContentDigest {
  // The FNV-1a offset basis: the checksum of no bytes.
  static constexpr std::uint64_t kEmpty = 14695981039346656037ULL;

  long long size = 0;
  std::uint64_t checksum = kEmpty;

  // Takes the next bytes, as if they had come with the ones before.
  void add(std::span<const std::byte> bytes);

  friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

}  // namespace conftrade::platform
