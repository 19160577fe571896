// The cells a render paints, and their passes by pen (platform/ansi_changes.h).

#include "platform/ansi_changes.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace conftrade::platform {
namespace {

// Whether row `row` holds the same cells in both frames: then it looks the
// same, and nothing in it is compared cell by cell. Compared as bytes: a
// cell is its two bytes.
static_assert(std::has_unique_object_representations_v<Cell>);
bool same_cells(const Frame& a, const Frame& b, int row) {
  return std::memcmp(&a.at(row, 1), &b.at(row, 1), sizeof(Cell) * kScreenColumns) == 0;
}

// Marks the cells of row `row` that look different; cells that are the
// same look the same, and only the others are looked at. The row's looks
// are made at its first change, for painting it: a row whose cells differ
// only in what does not show is never made.
template <bool kColor>
void mark_changed(ColumnSet& differs, const Frame& previous, const FrameLooks& next, int row, int columns) {
  const Cell* before = &previous.at(row, 1);
  const Cell* now = &next.frame().at(row, 1);
  const LookTable& table = next.table();
  int column = 1;
  for (; column <= columns; ++column) {
    const Cell& was = before[column - 1];
    const Cell& is = now[column - 1];
    if (!(was == is) && !same_look(Look::of<kColor>(was, table), Look::of<kColor>(is, table))) {
      break;
    }
  }
  if (column > columns) {
    return;
  }
  const RowLooks& looks = next.row(row);
  for (; column <= columns; ++column) {
    const Cell& was = before[column - 1];
    if (!(was == now[column - 1]) &&
        !same_look(Look::of<kColor>(was, table), looks[static_cast<std::size_t>(column - 1)])) {
      differs.add(column);
    }
  }
}

}  // namespace

Differences::Differences(const Frame& previous, const FrameLooks& next, Position corner) {
  for (int row = 1; row <= corner.row; ++row) {
    if (same_cells(previous, next.frame(), row)) {
      continue;
    }
    ColumnSet& differs = rows[static_cast<std::size_t>(row - 1)];
    if (next.color()) {
      mark_changed<true>(differs, previous, next, row, corner.column);
    } else {
      mark_changed<false>(differs, previous, next, row, corner.column);
    }
  }
}

Differences::Differences(Look cleared, const FrameLooks& next, Position corner) {
  for (int row = 1; row <= corner.row; ++row) {
    const RowLooks& after = next.row(row);
    ColumnSet& differs = rows[static_cast<std::size_t>(row - 1)];
    for (int column = 1; column <= corner.column; ++column) {
      if (!same_look(cleared, after[static_cast<std::size_t>(column - 1)])) {
        differs.add(column);
      }
    }
  }
}

Differences Differences::every_cell(Position corner) {
  Differences every;
  for (int row = 1; row <= corner.row; ++row) {
    every.rows[static_cast<std::size_t>(row - 1)] = ColumnSet::of(corner.column, [](int) { return true; });
  }
  return every;
}

namespace {

// Sorts changed cells into passes: each cell that is not blank into the
// pass of its pen, a new one for a pen not seen before; the blanks wait by
// background until every pen is known.
class PassSorter {
 public:
  PassSorter() { passes_.reserve(kBackgrounds); }

  void take(Look look, std::size_t row, int column) {
    if (look.blank()) {
      const std::size_t background = background_index(look.background());
      blank_backgrounds_[background] = true;
      blanks_[background][row].add(column);
      return;
    }
    // The cell before's pass is most often this one's too.
    if (last_ >= passes_.size() || !drawn_alike(last_look_, look)) {
      last_ = pass_of(look.pen());
      last_look_ = look;
    }
    passes_[last_].cells[row].add(column);
  }

  // Blanks go with the first pen of their background that is not reversed,
  // or in a pass of their own.
  std::vector<PenPass> finish() && {
    for (int background = TerminalState::kDefaultColor; background < kBackgrounds; ++background) {
      const std::size_t index = background_index(background);
      if (!blank_backgrounds_[index]) {
        continue;
      }
      auto first = std::find_if(passes_.begin(), passes_.end(), [&](const PenPass& p) {
        return !p.blanks_only && p.pen.background == background && !p.pen.reverse;
      });
      if (first == passes_.end()) {
        passes_.push_back(PenPass{Pen{TerminalState::kDefaultColor, background, false, false}, true});
        first = passes_.end() - 1;
      }
      for (std::size_t row = 0; row < kScreenRows; ++row) {
        first->cells[row] |= blanks_[index][row];
      }
    }
    return std::move(passes_);
  }

 private:
  std::size_t pass_of(const Pen& pen) {
    const auto same = std::find_if(passes_.begin(), passes_.end(), [&](const PenPass& p) { return p.pen == pen; });
    if (same != passes_.end()) {
      return static_cast<std::size_t>(same - passes_.begin());
    }
    passes_.push_back(PenPass{pen});
    return passes_.size() - 1;
  }

  std::vector<PenPass> passes_;
  std::array<RowSets, kBackgrounds + 1> blanks_{};
  std::array<bool, kBackgrounds + 1> blank_backgrounds_{};
  std::size_t last_ = 0;
  Look last_look_{};
};

}  // namespace

std::vector<PenPass> pen_passes(const Differences& differences, const FrameLooks& next, Position corner) {
  PassSorter sorter;
  for (int row = 1; row <= corner.row; ++row) {
    if (!differences.any_in(row)) {
      continue;
    }
    const auto r = static_cast<std::size_t>(row - 1);
    const RowLooks& looks = next.row(row);
    differences.of_row(row).for_each(
        [&](int column) { sorter.take(looks[static_cast<std::size_t>(column - 1)], r, column); });
  }
  return std::move(sorter).finish();
}

}  // namespace conftrade::platform
