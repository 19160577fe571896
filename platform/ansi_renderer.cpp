#include "platform/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ansi_painter.h"
#include "platform/utf8.h"

namespace conftrade::platform {
namespace {

// The small window's notice stands on the window's first row.
constexpr std::string_view kTimesUtf8 = "\u00D7";
constexpr std::string_view kTimesAscii = "x";
constexpr int kBackgrounds = 8;

// The part of the screen a terminal of `size` shows.
Position visible_corner(TerminalSize size) {
  return {std::clamp(size.rows, 0, kScreenRows), std::clamp(size.columns, 0, kScreenColumns)};
}

bool inside(Position at, Position corner) { return at.row <= corner.row && at.column <= corner.column; }

Position cursor_of(const Frame& frame) {
  return {std::clamp(frame.cursor_row, 1, kScreenRows), std::clamp(frame.cursor_column, 1, kScreenColumns)};
}

std::string_view cursor_shape_sequence(CursorShape shape) {
  return shape == CursorShape::kHalfBlock ? kEscape.block_cursor : kEscape.underline_cursor;
}

Pen pen_of(const Look& look) { return Pen{look.foreground, look.background, look.blink, look.reverse()}; }

// The cells one pen draws, for a paint that goes over the screen once for
// each pen rather than switching pens along every row (a frame in one
// colour around text in another). Blanks go with the first pen of their
// background, or in a pass of their own.
struct PenPass {
  Pen pen;
  bool blanks_only = false;
  bool takes_blanks = false;
};

// How every cell of a frame looks, each row worked out the first time it is
// asked for: a render that changes a few rows looks only at those.
class FrameLooks {
 public:
  // `rows_alike`: every row of `frame` holds the same cells.
  FrameLooks(const Frame& frame, const RendererOptions& options, bool rows_alike = false)
      : frame_(&frame), options_(&options), rows_alike_(rows_alike) {
    // Room for every row, none of it filled until asked for.
    rows_.reserve(rows_alike ? 1 : kScreenRows);
  }
  FrameLooks(const FrameLooks&) = delete;
  FrameLooks& operator=(const FrameLooks&) = delete;

  [[nodiscard]] const RowLooks& row(int row) const {
    if (rows_alike_) {
      row = 1;
    }
    std::int8_t& index = index_[static_cast<std::size_t>(row - 1)];
    if (index < 0) {
      index = static_cast<std::int8_t>(rows_.size());
      looks_of_row(*frame_, row, *options_, rows_.emplace_back());
    }
    return rows_[static_cast<std::size_t>(index)];
  }

  [[nodiscard]] const Frame& frame() const { return *frame_; }

 private:
  const Frame* frame_;
  const RendererOptions* options_;
  bool rows_alike_;
  mutable std::vector<RowLooks> rows_;  // in the order first asked for
  mutable std::array<std::int8_t, kScreenRows> index_ = filled_with_none();

  static constexpr std::array<std::int8_t, kScreenRows> filled_with_none() {
    std::array<std::int8_t, kScreenRows> none{};
    none.fill(-1);
    return none;
  }
};

// Whether row `row` holds the same cells in both frames: then it looks the
// same, and nothing in it is compared cell by cell.
bool same_cells(const Frame& a, const Frame& b, int row) {
  const auto first = static_cast<std::ptrdiff_t>(row - 1) * kScreenColumns;
  return std::equal(a.cells.begin() + first, a.cells.begin() + first + kScreenColumns, b.cells.begin() + first);
}

// Which cells of the visible part of `next` look different from `previous`
// (all of them when there is none), worked out once for every way of painting.
struct Differences {
  std::array<bool, kScreenRows> in_row{};
  std::array<std::array<bool, kScreenColumns>, kScreenRows> cells{};

  Differences(const FrameLooks* previous, const FrameLooks& next, Position corner) {
    for (int row = 1; row <= corner.row; ++row) {
      if (previous != nullptr && same_cells(previous->frame(), next.frame(), row)) {
        continue;
      }
      const RowLooks& after = next.row(row);
      const RowLooks* before = previous == nullptr ? nullptr : &previous->row(row);
      auto& differs = cells[static_cast<std::size_t>(row - 1)];
      bool any = false;
      for (int column = 1; column <= corner.column; ++column) {
        const auto i = static_cast<std::size_t>(column - 1);
        differs[i] = before == nullptr || !same_look((*before)[i], after[i]);
        any = any || differs[i];
      }
      in_row[static_cast<std::size_t>(row - 1)] = any;
    }
  }

  [[nodiscard]] bool any_in(int row) const { return in_row[static_cast<std::size_t>(row - 1)]; }
  [[nodiscard]] const std::array<bool, kScreenColumns>& of_row(int row) const {
    return cells[static_cast<std::size_t>(row - 1)];
  }
};

// Sends the cells of `row` that `changed` marks. A run of blanks in one
// background goes out as one erase where that is shorter; it may take in
// blanks the terminal already shows.
void paint_row(Painter& painter, const std::array<bool, kScreenColumns>& changed, const RowLooks& looks, int row,
               Position corner, TerminalSize size) {
  for (int column = 1; column <= corner.column;) {
    const auto i = static_cast<std::size_t>(column - 1);
    if (!changed[i]) {
      ++column;
      continue;
    }
    painter.move_to({row, column}, looks);
    const Look& look = looks[i];
    if (!look.blank) {
      painter.draw(look, column);
      ++column;
      continue;
    }
    int run_end = column;
    int last_changed = column;
    while (run_end < corner.column && same_look(looks[static_cast<std::size_t>(run_end)], look)) {
      ++run_end;
      if (changed[static_cast<std::size_t>(run_end - 1)]) {
        last_changed = run_end;
      }
    }
    painter.blank_run(look, column, last_changed, run_end == size.columns);
    column = last_changed + 1;
  }
}

// Blank looks by background, the terminal's own (without colour) first.
std::size_t background_index(int background) { return background < 0 ? 0 : static_cast<std::size_t>(background) + 1; }

// The passes that paint the cells `differences` marks, pens in the order
// they first appear, and the one pass that paints each of those cells.
class PenPasses {
 public:
  PenPasses(const Differences& differences, const FrameLooks& next, Position corner) : corner_(corner) {
    const std::array<bool, kBackgrounds + 1> blank_backgrounds = take_pens(differences, next);
    take_blanks(differences, next, blank_passes(blank_backgrounds));
  }

  [[nodiscard]] std::size_t size() const { return passes_.size(); }

  // The cells of `row` that pass `pass` paints; false when there are none.
  [[nodiscard]] bool cells_of(std::size_t pass, int row, std::array<bool, kScreenColumns>& cells) const {
    const auto& passes_of_row = pass_of_[static_cast<std::size_t>(row - 1)];
    const std::uint16_t number = number_of(pass);
    bool any = false;
    for (int column = 1; column <= corner_.column; ++column) {
      const auto i = static_cast<std::size_t>(column - 1);
      cells[i] = passes_of_row[i] == number;
      any = any || cells[i];
    }
    return any;
  }

 private:
  // 0 for a cell that no pass paints.
  static std::uint16_t number_of(std::size_t pass) { return static_cast<std::uint16_t>(pass + 1); }

  static constexpr std::uint16_t kBlankCell = std::numeric_limits<std::uint16_t>::max();
  using BlankPasses = std::array<std::uint16_t, kBackgrounds + 1>;

  // Gives each changed cell that is not blank the pass of its pen, a new
  // one for a pen not seen before, and marks the blank ones; gives the
  // backgrounds of those blanks.
  std::array<bool, kBackgrounds + 1> take_pens(const Differences& differences, const FrameLooks& next) {
    std::array<bool, kBackgrounds + 1> blank_backgrounds{};
    for (int row = 1; row <= corner_.row; ++row) {
      if (!differences.any_in(row)) {
        continue;
      }
      const RowLooks& looks = next.row(row);
      const auto& differs = differences.of_row(row);
      auto& passes_of_row = pass_of_[static_cast<std::size_t>(row - 1)];
      for (int column = 1; column <= corner_.column; ++column) {
        const auto i = static_cast<std::size_t>(column - 1);
        if (!differs[i]) {
          continue;
        }
        const Look& look = looks[i];
        if (look.blank) {
          blank_backgrounds[background_index(look.background)] = true;
          passes_of_row[i] = kBlankCell;
          continue;
        }
        passes_of_row[i] = number_of(pass_of_pen(pen_of(look)));
      }
    }
    return blank_backgrounds;
  }

  std::size_t pass_of_pen(const Pen& pen) {
    const auto same_pen = std::find_if(passes_.begin(), passes_.end(), [&](const PenPass& p) { return p.pen == pen; });
    const auto pass = static_cast<std::size_t>(same_pen - passes_.begin());
    if (pass == passes_.size()) {
      passes_.push_back(PenPass{pen});
    }
    return pass;
  }

  // Blanks go with the first pen of their background, or in a pass of their
  // own: the pass of each background's blanks.
  BlankPasses blank_passes(const std::array<bool, kBackgrounds + 1>& blank_backgrounds) {
    BlankPasses blank_pass{};
    for (int background = TerminalState::kDefaultColor; background < kBackgrounds; ++background) {
      if (!blank_backgrounds[background_index(background)]) {
        continue;
      }
      auto first = std::find_if(passes_.begin(), passes_.end(), [&](const PenPass& p) {
        return !p.blanks_only && p.pen.background == background && !p.pen.reverse;
      });
      if (first != passes_.end()) {
        first->takes_blanks = true;
      } else {
        passes_.push_back(PenPass{Pen{TerminalState::kDefaultColor, background, false, false}, true, true});
        first = passes_.end() - 1;
      }
      blank_pass[background_index(background)] = number_of(static_cast<std::size_t>(first - passes_.begin()));
    }
    return blank_pass;
  }

  void take_blanks(const Differences& differences, const FrameLooks& next, const BlankPasses& blank_pass) {
    for (int row = 1; row <= corner_.row; ++row) {
      if (!differences.any_in(row)) {
        continue;
      }
      const RowLooks& looks = next.row(row);
      auto& passes_of_row = pass_of_[static_cast<std::size_t>(row - 1)];
      for (int column = 1; column <= corner_.column; ++column) {
        const auto i = static_cast<std::size_t>(column - 1);
        if (passes_of_row[i] == kBlankCell) {
          passes_of_row[i] = blank_pass[background_index(looks[i].background)];
        }
      }
    }
  }

  Position corner_;
  std::vector<PenPass> passes_;
  std::array<std::array<std::uint16_t, kScreenColumns>, kScreenRows> pass_of_{};
};

// The background most blank cells of `frame` show: what a clear is best
// made in (the terminal's own, without colour).
int commonest_blank_background(const FrameLooks& looks) {
  std::array<int, kBackgrounds + 1> counts{};
  for (int row = 1; row <= kScreenRows; ++row) {
    for (const Look& look : looks.row(row)) {
      if (look.blank) {
        ++counts[background_index(look.background)];
      }
    }
  }
  return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin()) - 1;
}

// The frame a clear in `background` leaves: blanks everywhere. Without
// colour a blank on black is one in the terminal's own colours.
Frame cleared_frame(int background) {
  Frame frame;
  const int shown = std::max(background, 0);
  frame.cells.fill(Cell{' ', static_cast<std::uint8_t>(shown << kBackgroundShift)});
  return frame;
}

class FrameRender {
 public:
  FrameRender(const RendererOptions& options, TerminalSize size, const Frame& next)
      : options_(options), size_(size), corner_(visible_corner(size)), next_(next), looks_(next, options) {}

  // The cells that differ from `previous`, drawn from `state`.
  [[nodiscard]] std::string changes(const Frame& previous, TerminalState& state) const {
    Painter painter(options_, size_, state);
    const FrameLooks before(previous, options_);
    paint_cells(painter, &before);
    // A cursor that shows is hidden while cells are drawn away from it; cells
    // drawn where it stands, one after the other, need no hiding.
    const bool hide = painter.state().cursor_shown && painter.moved();
    if (hide) {
      painter.state().cursor_shown = false;
    }
    place_cursor(painter);
    state = painter.state();
    return hide ? std::string(kEscape.hide_cursor) + painter.bytes() : painter.bytes();
  }

  // The terminal cleared and every cell painted that the clear does not
  // leave as it is to be. `full`: nothing is known of the terminal, which
  // may hold another program's modes and sets.
  [[nodiscard]] std::string cleared(bool full, TerminalState& state) const {
    Painter painter(options_, size_, full ? TerminalState{} : state);
    TerminalState& known = painter.state();
    if (full) {
      painter.send(kEscape.autowrap_off);
    }
    if (full || known.cursor_shown) {
      painter.send(kEscape.hide_cursor);
      known.cursor_shown = false;
    }
    if (full || known.line_drawing) {
      painter.send(kEscape.ascii_set);
      known.line_drawing = false;
    }
    // ED fills with the current background on a terminal with background
    // colour erase: in the commonest one, the clear draws most blanks. In a
    // larger terminal the rest is to stay in the terminal's own colours, and
    // a terminal without it fills with those anyway.
    if (clears_in_color()) {
      Look blank;
      blank.blank = true;
      blank.background = static_cast<std::int8_t>(commonest_blank_background(looks_));
      painter.use_pen_for(blank);
      painter.send(kEscape.clear_terminal);
      const Frame after_clear = cleared_frame(blank.background);
      const FrameLooks after_clear_looks(after_clear, options_, true);
      paint_cells(painter, &after_clear_looks);
    } else {
      painter.send(kEscape.reset_attributes);
      known.pen = TerminalState::Pen{};
      painter.send(kEscape.clear_terminal);
      paint_cells(painter, nullptr);
    }
    place_cursor(painter);
    state = painter.state();
    return painter.bytes();
  }

  [[nodiscard]] bool clears_in_color() const {
    return options_.background_color_erase && size_.rows <= kScreenRows && size_.columns <= kScreenColumns;
  }

  // Fewer bytes than a clear could ever take: a byte for every cell that is
  // not blank, and the clear itself.
  [[nodiscard]] std::size_t least_a_clear_takes() const {
    return kEscape.clear_terminal.size() + cells_not_blank(next_, options_);
  }

 private:
  // Row by row, or pen by pen when that sends fewer bytes.
  void paint_cells(Painter& painter, const FrameLooks* previous) const {
    const Differences differences(previous, looks_, corner_);
    const PenPasses passes(differences, looks_, corner_);
    Painter by_pen = painter;
    for (int row = 1; row <= corner_.row; ++row) {
      if (differences.any_in(row)) {
        paint_row(painter, differences.of_row(row), looks_.row(row), row, corner_, size_);
      }
    }
    if (passes.size() > 1) {
      std::array<bool, kScreenColumns> cells{};
      for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        for (int row = 1; row <= corner_.row; ++row) {
          if (differences.any_in(row) && passes.cells_of(pass, row, cells)) {
            paint_row(by_pen, cells, looks_.row(row), row, corner_, size_);
          }
        }
      }
      if (by_pen.bytes().size() < painter.bytes().size()) {
        painter = by_pen;
      }
    }
    painter.finish_set();
  }

  // The cursor where `next` has it, in its shape, shown or hidden; the shape
  // goes out only when it is not the one last sent.
  void place_cursor(Painter& painter) const {
    TerminalState& known = painter.state();
    const Position cursor = cursor_of(next_);
    if (!next_.cursor_visible || !inside(cursor, corner_)) {
      if (known.cursor_shown) {
        painter.send(kEscape.hide_cursor);
        known.cursor_shown = false;
      }
      return;
    }
    const RowLooks& row = looks_.row(cursor.row);
    painter.move_to(cursor, row);
    // What is typed at the cursor goes on in the colours of what stands
    // before it (the prompt, or the keys typed so far): with that pen in
    // force, an echoed key is its own byte and no more. A pen not known
    // costs as much now as at the key, and is left to the key.
    if (known.pen) {
      Look typed = row[static_cast<std::size_t>(std::max(cursor.column - 2, 0))];
      typed.blank = false;
      typed.set = SevenBitSet::kAscii;
      painter.use_pen_for(typed);
    }
    if (known.cursor_shape != next_.cursor_shape) {
      painter.send(cursor_shape_sequence(next_.cursor_shape));
      known.cursor_shape = next_.cursor_shape;
    }
    if (!known.cursor_shown) {
      painter.send(kEscape.show_cursor);
      known.cursor_shown = true;
    }
  }

  const RendererOptions& options_;
  TerminalSize size_;
  Position corner_;
  const Frame& next_;
  FrameLooks looks_;
};

// The notice that stands in for the screen in a small window. It depends on
// nothing but the size, so once drawn it stays until a full paint.
std::string render_notice(const Frame* previous, TerminalSize size, Charset charset) {
  std::string out;
  if (previous != nullptr || size.rows < 1 || size.columns < 1) {
    return out;
  }
  out += kEscape.reset_attributes;
  out += kEscape.autowrap_off;
  out += kEscape.hide_cursor;
  out += kEscape.ascii_set;
  out += kEscape.clear_terminal;
  out += absolute_move({1, 1});
  const std::string notice = small_window_notice(size, charset);
  // Cut to the window by characters; the notice's one non-ASCII character,
  // the times sign, stays whole or goes whole.
  std::size_t shown = 0;
  int width = 0;
  while (shown < notice.size() && width < size.columns) {
    const std::optional<Utf8Character> character = decode_utf8(std::string_view(notice).substr(shown));
    shown += character ? character->length : 1;
    ++width;
  }
  out += notice.substr(0, shown);
  return out;
}

}  // namespace

std::string small_window_notice(TerminalSize size, Charset charset) {
  const std::string_view times = charset == Charset::kUtf8 ? kTimesUtf8 : kTimesAscii;
  std::string notice = "conftrade needs ";
  notice += std::to_string(kSmallestWindow.columns);
  notice += times;
  notice += std::to_string(kSmallestWindow.rows);
  notice += "; this window is ";
  notice += std::to_string(size.columns);
  notice += times;
  notice += std::to_string(size.rows);
  return notice;
}

std::string AnsiRenderer::render(const Frame* previous, const Frame& next, TerminalSize size,
                                 TerminalState& state) const {
  if (!fits_screen(size)) {
    state = TerminalState{};
    return render_notice(previous, size, options_.charset);
  }
  const FrameRender render(options_, size, next);
  if (previous == nullptr) {
    return render.cleared(true, state);
  }
  TerminalState after_changes = state;
  std::string bytes = render.changes(*previous, after_changes);
  if (render.clears_in_color() && bytes.size() > render.least_a_clear_takes()) {
    TerminalState after_clear = state;
    std::string clear = render.cleared(false, after_clear);
    if (clear.size() < bytes.size()) {
      state = after_clear;
      return clear;
    }
  }
  state = after_changes;
  return bytes;
}

std::string AnsiRenderer::render(const Frame* previous, const Frame& next, TerminalSize size) const {
  TerminalState state;
  const Position corner = visible_corner(size);
  if (previous != nullptr && previous->cursor_visible && inside(cursor_of(*previous), corner)) {
    const Position cursor = cursor_of(*previous);
    state.cursor_row = cursor.row;
    state.cursor_column = cursor.column;
    state.cursor_shown = true;
    state.cursor_shape = previous->cursor_shape;
  }
  return render(previous, next, size, state);
}

std::string AnsiRenderer::restore(int lowest_row, TerminalSize size, const TerminalState* known) const {
  std::string out;
  out += kEscape.reset_attributes;
  out += kEscape.ascii_set;
  out += kEscape.autowrap_on;
  if (known == nullptr || known->cursor_shape) {
    out += kEscape.default_cursor;
  }
  if (size.rows > 0 && size.columns > 0) {
    const Position landing{std::clamp(lowest_row + 1, 1, size.rows), 1};
    const bool there = known != nullptr && known->cursor_row == landing.row && known->cursor_column == landing.column;
    if (!there || lowest_row >= size.rows) {
      out += absolute_move(landing);
    }
    if (lowest_row >= size.rows) {
      out += kEscape.next_line;
    }
  }
  if (known == nullptr || !known->cursor_shown) {
    out += kEscape.show_cursor;
  }
  return out;
}

}  // namespace conftrade::platform
