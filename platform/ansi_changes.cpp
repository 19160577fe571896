// The cells a render paints, and their passes by pen (platform/ansi_changes.h).

#include "platform/ansi_changes.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace conftrade::platform {
namespace {

constexpr int kBackgrounds = 8;

// Blank looks by background, the terminal's own (without colour) first.
std::size_t background_index(int background) { return background < 0 ? 0 : static_cast<std::size_t>(background) + 1; }

// Whether row `row` holds the same cells in both frames: then it looks the
// same, and nothing in it is compared cell by cell. Compared as bytes: a
// cell is its two bytes.
static_assert(std::has_unique_object_representations_v<Cell>);
bool same_cells(const Frame& a, const Frame& b, int row) {
  return std::memcmp(&a.at(row, 1), &b.at(row, 1), sizeof(Cell) * kScreenColumns) == 0;
}

// Marks the cells of a row that look different; cells that are the same
// look the same, and only the others are looked at.
template <bool kColor>
void mark_changed(ColumnSet& differs, const Cell* before, const Cell* now, int columns, const LookTable& table) {
  for (int column = 1; column <= columns; ++column) {
    const Cell& was = before[column - 1];
    const Cell& is = now[column - 1];
    if (!(was == is) && !same_look(Look::of<kColor>(was, table), Look::of<kColor>(is, table))) {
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
      mark_changed<true>(differs, &previous.at(row, 1), &next.frame().at(row, 1), corner.column, next.table());
    } else {
      mark_changed<false>(differs, &previous.at(row, 1), &next.frame().at(row, 1), corner.column, next.table());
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

std::vector<PenPass> pen_passes(const Differences& differences, const FrameLooks& next, Position corner) {
  std::vector<PenPass> passes;
  passes.reserve(kBackgrounds);
  // Each changed cell that is not blank goes to the pass of its pen, a new
  // one for a pen not seen before; the blanks wait by background.
  std::array<RowSets, kBackgrounds + 1> blanks{};
  std::array<bool, kBackgrounds + 1> blank_backgrounds{};
  std::size_t last = 0;  // the pass of the cell before, most often that of the next
  Look last_look{};      // a look that pass draws
  for (int row = 1; row <= corner.row; ++row) {
    if (!differences.any_in(row)) {
      continue;
    }
    const auto r = static_cast<std::size_t>(row - 1);
    const RowLooks& looks = next.row(row);
    const ColumnSet& differs = differences.of_row(row);
    differs.for_each([&](int column) {
      const Look look = looks[static_cast<std::size_t>(column - 1)];
      if (look.blank()) {
        const std::size_t background = background_index(look.background());
        blank_backgrounds[background] = true;
        blanks[background][r].add(column);
        return;
      }
      if (last < passes.size() && drawn_alike(last_look, look)) {
        passes[last].cells[r].add(column);
        return;
      }
      const Pen pen = look.pen();
      last_look = look;
      if (last >= passes.size() || !(passes[last].pen == pen)) {
        last = static_cast<std::size_t>(
            std::find_if(passes.begin(), passes.end(), [&](const PenPass& p) { return p.pen == pen; }) -
            passes.begin());
        if (last == passes.size()) {
          passes.push_back(PenPass{pen});
        }
      }
      passes[last].cells[r].add(column);
    });
  }
  // Blanks go with the first pen of their background, or in a pass of their own.
  for (int background = TerminalState::kDefaultColor; background < kBackgrounds; ++background) {
    const std::size_t index = background_index(background);
    if (!blank_backgrounds[index]) {
      continue;
    }
    auto first = std::find_if(passes.begin(), passes.end(), [&](const PenPass& p) {
      return !p.blanks_only && p.pen.background == background && !p.pen.reverse;
    });
    if (first == passes.end()) {
      passes.push_back(PenPass{Pen{TerminalState::kDefaultColor, background, false, false}, true});
      first = passes.end() - 1;
    }
    for (std::size_t r = 0; r < kScreenRows; ++r) {
      first->cells[r] |= blanks[index][r];
    }
  }
  return passes;
}

}  // namespace conftrade::platform
