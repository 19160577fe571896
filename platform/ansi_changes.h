#pragma once
// What a render has to paint: the cells of the visible part of a frame that
// look different from the one before (`Differences`), and the same cells
// sorted by pen (`PenPasses`), for a paint that goes over the screen once for
// each pen rather than switching pens along every row.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/ansi_look.h"
#include "platform/ansi_output.h"
#include "platform/screen_frame.h"

namespace conftrade::platform {

// A set of the columns of one row, 1 to 80.
class ColumnSet {
 public:
  void add(int column) {
    const auto bit = static_cast<unsigned>(column - 1);
    words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  [[nodiscard]] bool has(int column) const {
    const auto bit = static_cast<unsigned>(column - 1);
    return ((words_[bit / 64] >> (bit % 64)) & 1) != 0;
  }
  [[nodiscard]] bool empty() const { return (words_[0] | words_[1]) == 0; }
  // The first column in the set from `column` on; past the row when none.
  [[nodiscard]] int first_from(int column) const {
    auto bit = static_cast<unsigned>(column - 1);
    if (bit < 64) {
      if (const std::uint64_t low = words_[0] >> bit; low != 0) {
        return column + std::countr_zero(low);
      }
      bit = 64;
    }
    if (bit < kScreenColumns) {
      if (const std::uint64_t high = words_[1] >> (bit - 64); high != 0) {
        return static_cast<int>(bit) + 1 + std::countr_zero(high);
      }
    }
    return kScreenColumns + 1;
  }
  // Calls `visit` with each column in the set, from the left.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (std::size_t word = 0; word < words_.size(); ++word) {
      for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1) {
        visit(static_cast<int>(word * 64) + std::countr_zero(bits) + 1);
      }
    }
  }
  // The set of the columns from 1 to `columns` for which `in` holds.
  template <typename In>
  static ColumnSet of(int columns, In&& in) {
    ColumnSet set;
    const int low = std::min(columns, 64);
    for (int bit = 0; bit < low; ++bit) {
      set.words_[0] |= static_cast<std::uint64_t>(in(bit + 1)) << bit;
    }
    for (int bit = 64; bit < columns; ++bit) {
      set.words_[1] |= static_cast<std::uint64_t>(in(bit + 1)) << (bit - 64);
    }
    return set;
  }
  ColumnSet& operator|=(const ColumnSet& other) {
    words_[0] |= other.words_[0];
    words_[1] |= other.words_[1];
    return *this;
  }

 private:
  std::array<std::uint64_t, 2> words_{};
};

using RowSets = std::array<ColumnSet, kScreenRows>;

// Which cells of the visible part of `next` (up to `corner`) look different
// from `previous`: from a frame, from a terminal cleared to one blank look,
// or every cell when nothing is known.
struct Differences {
  RowSets rows{};

  Differences() = default;
  Differences(const Frame& previous, const FrameLooks& next, Position corner);
  Differences(Look cleared, const FrameLooks& next, Position corner);
  [[nodiscard]] static Differences every_cell(Position corner);

  [[nodiscard]] bool any_in(int row) const { return !rows[static_cast<std::size_t>(row - 1)].empty(); }
  [[nodiscard]] const ColumnSet& of_row(int row) const { return rows[static_cast<std::size_t>(row - 1)]; }
};

// The cells one pen draws. Blanks go with the first pen of their
// background, or in a pass of their own.
struct PenPass {
  Pen pen;
  bool blanks_only = false;
  RowSets cells{};
};

// The passes that paint the cells `differences` marks, pens in the order
// they first appear, and each of those cells in exactly one pass.
[[nodiscard]] std::vector<PenPass> pen_passes(const Differences& differences, const FrameLooks& next, Position corner);

}  // namespace conftrade::platform
