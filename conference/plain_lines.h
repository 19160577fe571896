#pragma once
// The load's fast path through the usual run of lines: each one ends at a CR
// (a LF right after it goes with it) and holds no LF, NUL or Ctrl-Z. Such
// lines are found 64 bytes at a time, from masks of those four bytes; the
// line rules take over at the first line that is not of this kind.
//
// It repeats what the line rules do with such lines (console/line_rules.h);
// fuzz/plain_lines_fuzz.cpp holds the two to the same lines.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/line_rules.h"

namespace conftrade::conference {

inline constexpr std::size_t kPlainBlock = 64;

// One bit per byte of a 64-byte block, the lowest for its first byte.
struct BlockMasks {
  std::uint64_t carriage_returns = 0;
  std::uint64_t line_feeds = 0;
  std::uint64_t stops = 0;  // NUL and Ctrl-Z
};

[[nodiscard]] inline BlockMasks block_masks(const char* block) {
  BlockMasks masks;
#if defined(__SSE2__)
  const __m128i carriage_return = _mm_set1_epi8(console::kCarriageReturn);
  const __m128i line_feed = _mm_set1_epi8(console::kLineFeed);
  const __m128i ctrl_z = _mm_set1_epi8(console::kCtrlZ);
  const __m128i nul = _mm_setzero_si128();
  for (int quarter = 0; quarter < 4; ++quarter) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * quarter));
    const auto bits = [&](__m128i equal) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(equal))) << (16 * quarter);
    };
    masks.carriage_returns |= bits(_mm_cmpeq_epi8(bytes, carriage_return));
    masks.line_feeds |= bits(_mm_cmpeq_epi8(bytes, line_feed));
    masks.stops |= bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, ctrl_z)));
  }
#else
  for (std::size_t i = 0; i < kPlainBlock; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    masks.carriage_returns |= block[i] == console::kCarriageReturn ? bit : 0;
    masks.line_feeds |= block[i] == console::kLineFeed ? bit : 0;
    masks.stops |= block[i] == console::kNul || block[i] == console::kCtrlZ ? bit : 0;
  }
#endif
  return masks;
}

// One bit per byte of a 64-byte block that is `wanted`.
[[nodiscard]] inline std::uint64_t byte_mask(const char* block, char wanted) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i value = _mm_set1_epi8(wanted);
  for (int quarter = 0; quarter < 4; ++quarter) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * quarter));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value))))
            << (16 * quarter);
  }
#else
  for (std::size_t i = 0; i < kPlainBlock; ++i) {
    mask |= block[i] == wanted ? std::uint64_t{1} << i : 0;
  }
#endif
  return mask;
}

// Hands line(std::string_view) each plain line at the front of `rest`, in
// order, trimmed as the rules trim it and lying within `rest`, `most` of them
// at most; gives back how many bytes those lines took with their line ends,
// so that the rest begins a line. Looks only at whole blocks, so up to 64
// bytes at the end are left to the rules. `rest` must be all the bytes the
// file has left (a CR last in them has no LF after it).
template <typename Line>
[[nodiscard]] std::size_t take_plain_lines(std::string_view rest, Line&& line, std::size_t most = SIZE_MAX) {
  const char* const bytes = rest.data();
  const std::size_t size = rest.size();
  std::size_t line_start = 0;
  if (most == 0) {
    return 0;
  }
  std::uint64_t carriage_return_before = 0;  // 1 when the byte before the block is a CR
  for (std::size_t block = 0; size - block >= kPlainBlock; block += kPlainBlock) {
    const BlockMasks masks = block_masks(bytes + block);
    // A LF is part of a line end only right after a CR.
    const std::uint64_t line_end_feeds = (masks.carriage_returns << 1) | carriage_return_before;
    const std::uint64_t strays = (masks.line_feeds & ~line_end_feeds) | masks.stops;
    // Only the CRs before the first stray byte end plain lines.
    const std::uint64_t before_stray = strays == 0 ? ~std::uint64_t{0} : (strays & (~strays + 1)) - 1;
    for (std::uint64_t ends = masks.carriage_returns & before_stray; ends != 0; ends &= ends - 1) {
      const std::size_t end = block + static_cast<std::size_t>(std::countr_zero(ends));
      line(console::trim_line(std::string_view(bytes + line_start, end - line_start)));
      line_start = end + 1;
      if (line_start != size && bytes[line_start] == console::kLineFeed) {
        ++line_start;
      }
      if (--most == 0) {
        return line_start;
      }
    }
    if (strays != 0) {
      break;
    }
    carriage_return_before = masks.carriage_returns >> 63;
  }
  return line_start;
}

// The bits set in a word, added in pairs, fours, eights and then all at
// once: without a popcount instruction in the baseline, std::popcount is a
// library call.
[[nodiscard]] constexpr std::size_t count_bits(std::uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555ULL;
  word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((word * 0x0101010101010101ULL) >> 56);
}

// Lines that stand in the bytes just as the rules keep them and as a save
// writes them: each ends in CR LF, starts with no blank or tab, ends in no
// blank and holds no LF, NUL or Ctrl-Z. What the rules make of such a line is
// its bytes up to the CR, so they are only counted, 64 bytes at a time.
struct LinesAsWritten {
  std::size_t lines = 0;
  std::size_t bytes = 0;  // through the last line's CR LF
};

// What one 64-byte block carries over to the next.
struct AsWrittenCarries {
  std::uint64_t carriage_return = 0;  // 1: the next block's first byte is to be the LF of a CR
  std::uint64_t line_start = 1;       // 1: the next block's first byte begins a line
  std::uint64_t blank = 0;            // 1: the byte before the next block is a blank
};

// A block of lines as written, and where its lines end: the CRs whose LF is
// within the block, and a CR just before it (end_before) whose LF is its
// first byte. A CR in the last byte ends its line once the next block shows
// its LF.
struct AsWrittenBlock {
  bool as_written = false;
  std::uint64_t ends = 0;
  std::size_t end_before = 0;

  // Where the line after the block's last line end begins (when it has one).
  [[nodiscard]] std::size_t start_after_last() const {
    return ends != 0 ? static_cast<std::size_t>(63 - std::countl_zero(ends)) + 2 : 1;
  }
};

[[nodiscard]] inline AsWrittenBlock as_written_block(const char* block, AsWrittenCarries& carries) {
  const BlockMasks masks = block_masks(block);
  const std::uint64_t blanks = byte_mask(block, console::kBlank);
  const std::uint64_t tabs = byte_mask(block, console::kTab);
  const std::uint64_t line_feeds_wanted = (masks.carriage_returns << 1) | carries.carriage_return;
  const std::uint64_t line_starts = (masks.line_feeds << 1) | carries.line_start;
  AsWrittenBlock found;
  found.as_written = masks.stops == 0 && masks.line_feeds == line_feeds_wanted &&
                     (line_starts & (blanks | tabs)) == 0 &&
                     (((blanks << 1) | carries.blank) & masks.carriage_returns) == 0;
  found.ends = masks.carriage_returns & ~(std::uint64_t{1} << 63);
  found.end_before = static_cast<std::size_t>(carries.carriage_return);
  carries.carriage_return = masks.carriage_returns >> 63;
  carries.line_start = masks.line_feeds >> 63;
  carries.blank = blanks >> 63;
  return found;
}

// Counts the lines as written at the front of `rest`, which must begin a
// line; stops at the first 64-byte block that holds anything else, or whose
// CR LF are not all whole within the bytes looked at.
[[nodiscard]] inline LinesAsWritten count_lines_as_written(std::string_view rest) {
  const char* const bytes = rest.data();
  const std::size_t size = rest.size();
  LinesAsWritten taken;
  AsWrittenCarries carries;
  for (std::size_t block = 0; size - block >= kPlainBlock; block += kPlainBlock) {
    const AsWrittenBlock masks = as_written_block(bytes + block, carries);
    if (!masks.as_written) {
      break;
    }
    const std::size_t here = count_bits(masks.ends) + masks.end_before;
    if (here != 0) {
      taken.lines += here;
      taken.bytes = block + masks.start_after_last();
    }
  }
  return taken;
}

}  // namespace conftrade::conference
