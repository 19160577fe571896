// The cells a render paints, and their passes by pen (platform/ansi_changes.h).

#include "platform/ansi_changes.h"

#include <algorithm>

namespace conftrade::platform {
namespace {

constexpr int kBackgrounds = 8;

// Blank looks by background, the terminal's own (without colour) first.
std::size_t background_index(int background) { return background < 0 ? 0 : static_cast<std::size_t>(background) + 1; }

// Whether row `row` holds the same cells in both frames: then it looks the
// same, and nothing in it is compared cell by cell.
bool same_cells(const Frame& a, const Frame& b, int row) {
  const auto first = static_cast<std::ptrdiff_t>(row - 1) * kScreenColumns;
  return std::equal(a.cells.begin() + first, a.cells.begin() + first + kScreenColumns, b.cells.begin() + first);
}

}  // namespace

Differences::Differences(const Frame& previous, const FrameLooks& next, Position corner) {
  for (int row = 1; row <= corner.row; ++row) {
    if (same_cells(previous, next.frame(), row)) {
      continue;
    }
    const RowLooks& after = next.row(row);
    const Cell* before = &previous.at(row, 1);
    const Cell* now = &next.frame().at(row, 1);
    ColumnSet& differs = rows[static_cast<std::size_t>(row - 1)];
    for (int column = 1; column <= corner.column; ++column) {
      const auto i = static_cast<std::size_t>(column - 1);
      // Cells that are the same look the same; only the others are looked at.
      if (!(before[i] == now[i]) && !same_look(next.of(before[i]), after[i])) {
        differs.add(column);
      }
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

Differences::Differences(const FrameLooks& next, Position corner) {
  (void)next;
  for (int row = 1; row <= corner.row; ++row) {
    ColumnSet& differs = rows[static_cast<std::size_t>(row - 1)];
    for (int column = 1; column <= corner.column; ++column) {
      differs.add(column);
    }
  }
}

std::vector<PenPass> pen_passes(const Differences& differences, const FrameLooks& next, Position corner) {
  std::vector<PenPass> passes;
  passes.reserve(kBackgrounds);
  // Each changed cell that is not blank goes to the pass of its pen, a new
  // one for a pen not seen before; the blanks wait by background.
  std::array<RowSets, kBackgrounds + 1> blanks{};
  std::array<bool, kBackgrounds + 1> blank_backgrounds{};
  std::size_t last = 0;  // the pass of the cell before, most often that of the next
  for (int row = 1; row <= corner.row; ++row) {
    if (!differences.any_in(row)) {
      continue;
    }
    const auto r = static_cast<std::size_t>(row - 1);
    const RowLooks& looks = next.row(row);
    const ColumnSet& differs = differences.of_row(row);
    for (int column = differs.first_from(1); column <= corner.column; column = differs.first_from(column + 1)) {
      const Look look = looks[static_cast<std::size_t>(column - 1)];
      if (look.blank()) {
        const std::size_t background = background_index(look.background());
        blank_backgrounds[background] = true;
        blanks[background][r].add(column);
        continue;
      }
      const Pen pen = look.pen();
      if (last >= passes.size() || !(passes[last].pen == pen)) {
        last = static_cast<std::size_t>(
            std::find_if(passes.begin(), passes.end(), [&](const PenPass& p) { return p.pen == pen; }) -
            passes.begin());
        if (last == passes.size()) {
          passes.push_back(PenPass{pen});
        }
      }
      passes[last].cells[r].add(column);
    }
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
