// The renderer: what a frame needs painted, painted row by row or pen by
// pen, whichever is shorter, or after a clear where that is shorter still;
// the small window's notice; and the terminal given back at the end.

#include "platform/ansi_renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ansi_changes.h"
#include "platform/ansi_look.h"
#include "platform/ansi_output.h"
#include "platform/ansi_painter.h"
#include "platform/utf8.h"

namespace conftrade::platform {
namespace {

// The small window's notice stands on the window's first row.
constexpr std::string_view kTimesUtf8 = "\u00D7";
constexpr std::string_view kTimesAscii = "x";
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The fewest bytes of the SGR that starts each pass after the first of a
// paint by pen: no two passes are drawn with one pen.
constexpr std::size_t kShortestSgr = 4;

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

class FrameRender {
 public:
  FrameRender(const RendererOptions& options, TerminalSize size, const Frame& next)
      : options_(options), size_(size), corner_(visible_corner(size)), next_(next), looks_(next, options) {}

  // The cells that differ from `previous`, drawn from `state`.
  void changes(const Frame& previous, TerminalState& state, OutputBuffer& out) const {
    // A cursor that shows is hidden while cells are drawn away from it; cells
    // drawn where it stands, one after the other, need no hiding. The hiding
    // goes first and is taken back when nothing moved.
    const bool shown = state.cursor_shown;
    if (shown) {
      out.append(kEscape.hide_cursor);
    }
    Painter painter(options_, size_, state, out);
    paint_cells(painter, Differences(previous, looks_, corner_));
    if (shown && painter.moved()) {
      painter.state().cursor_shown = false;
    } else if (shown) {
      out.erase(0, kEscape.hide_cursor.size());
    }
    place_cursor(painter);
    state = painter.state();
  }

  // The terminal cleared and every cell painted that the clear does not
  // leave as it is to be. `full`: nothing is known of the terminal, which
  // may hold another program's modes and sets. False, with `state` and
  // `out` left unfinished, once the bytes would reach `limit`.
  bool cleared(bool full, TerminalState& state, OutputBuffer& out, std::size_t limit = kNoLimit) const {
    Painter painter(options_, size_, full ? TerminalState{} : state, out);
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
      const int background = commonest_blank_background();
      painter.use_pen_for(Look::blank_in(background));
      painter.send(kEscape.clear_terminal);
      // What the clear leaves: blanks everywhere. Without colour a blank on
      // black is one in the terminal's own colours.
      const int shown = std::max(background, 0);
      if (!paint_cells(
              painter,
              Differences(looks_.of(Cell{' ', static_cast<std::uint8_t>(shown << kBackgroundShift)}), looks_, corner_),
              limit)) {
        return false;
      }
    } else {
      painter.send(kEscape.reset_attributes);
      known.pen = TerminalState::Pen{};
      painter.send(kEscape.clear_terminal);
      if (!paint_cells(painter, Differences::every_cell(corner_), limit)) {
        return false;
      }
    }
    place_cursor(painter);
    state = painter.state();
    return true;
  }

  [[nodiscard]] bool clears_in_color() const {
    return options_.background_color_erase && size_.rows <= kScreenRows && size_.columns <= kScreenColumns;
  }

  // Whether a clear from `state` could send fewer than `bytes`. It sends the
  // clear itself and every glyph of the rows that show, and the cursor's
  // hiding and the set that are to be undone; and it is never tried where a
  // byte for each cell of the frame that is not blank, and the clear, would
  // not be fewer. Given up as soon as either reaches `bytes`.
  [[nodiscard]] bool clear_may_take_fewer(std::size_t bytes, const TerminalState& state) const {
    std::size_t cells = kEscape.clear_terminal.size();
    std::size_t glyphs = kEscape.clear_terminal.size() + (state.cursor_shown ? kEscape.hide_cursor.size() : 0) +
                         (state.line_drawing ? kEscape.ascii_set.size() : 0);
    for (int row = 1; row <= kScreenRows && std::max(cells, glyphs) < bytes; ++row) {
      const bool shows = row <= corner_.row;
      for (const Look look : looks_.row(row)) {
        if (!look.blank()) {
          ++cells;
          glyphs += shows ? look.text_size() : 0;
        }
      }
    }
    return std::max(cells, glyphs) < bytes;
  }

 private:
  // Row by row, or pen by pen when that sends fewer bytes; false once the
  // bytes reach `limit` either way.
  bool paint_cells(Painter& painter, const Differences& differences, std::size_t limit = kNoLimit) const {
    const PainterMark start = painter.mark();
    if (start.size >= limit) {
      return false;
    }
    const std::size_t content_before = painter.content();
    const bool by_rows_done = paint_by_rows(painter, differences, limit);
    const PainterMark by_rows = painter.mark();
    // Pen by pen must send fewer bytes than row by row, and stay below the limit.
    const std::size_t to_beat = by_rows_done ? by_rows.size - start.size : limit - start.size;
    // Both ways send the same glyphs and erases (row by row has sent them
    // all, or some when cut short); pen by pen sends at least an SGR for
    // each pass after the first. It is tried only when those leave it room
    // to be shorter, and given up once it is not.
    const std::size_t content = painter.content() - content_before;
    bool by_pen_done = false;
    if (content + kShortestSgr < to_beat) {
      const std::vector<PenPass> passes = pen_passes(differences, looks_, corner_);
      if (passes.size() > 1 && content + kShortestSgr * (passes.size() - 1) < to_beat) {
        painter.resume_from(start);
        by_pen_done = paint_by_pen(painter, passes, by_rows.size + to_beat);
      }
    }
    if (by_pen_done) {
      painter.drop_between(start, by_rows);
    } else if (by_rows_done) {
      painter.go_back_to(by_rows);
    } else {
      return false;
    }
    painter.finish_set();
    return true;
  }

  // Paints the changed cells row after row; false once the bytes reach `limit`.
  bool paint_by_rows(Painter& painter, const Differences& differences, std::size_t limit) const {
    for (int row = 1; row <= corner_.row; ++row) {
      if (differences.any_in(row)) {
        paint_row(painter, differences.of_row(row), row);
        if (painter.bytes_sent() >= limit) {
          return false;
        }
      }
    }
    return true;
  }

  // Paints `passes` one after the other; false once the bytes reach `limit`.
  bool paint_by_pen(Painter& painter, const std::vector<PenPass>& passes, std::size_t limit) const {
    for (const PenPass& pass : passes) {
      for (int row = 1; row <= corner_.row; ++row) {
        const ColumnSet& cells = pass.cells[static_cast<std::size_t>(row - 1)];
        if (!cells.empty()) {
          paint_row(painter, cells, row);
          if (painter.bytes_sent() >= limit) {
            return false;
          }
        }
      }
    }
    return true;
  }

  // Sends the cells of `row` that `changed` marks. A run of blanks in one
  // background goes out as one erase where that is shorter; it may take in
  // blanks the terminal already shows.
  void paint_row(Painter& painter, const ColumnSet& changed, int row) const {
    const RowLooks& looks = looks_.row(row);
    for (int column = changed.first_from(1); column <= corner_.column; column = changed.first_from(column)) {
      painter.move_to({row, column}, looks);
      const Look look = looks[static_cast<std::size_t>(column - 1)];
      if (!look.blank()) {
        column = painter.draw_run(looks, changed, column, corner_.column);
        continue;
      }
      int run_end = column;
      int last_changed = column;
      while (run_end < corner_.column && same_look(looks[static_cast<std::size_t>(run_end)], look)) {
        ++run_end;
        if (changed.has(run_end)) {
          last_changed = run_end;
        }
      }
      painter.blank_run(look, column, last_changed, run_end == size_.columns);
      column = last_changed + 1;
    }
  }

  // The background most blank cells of the frame show: what a clear is best
  // made in (the terminal's own, without colour).
  [[nodiscard]] int commonest_blank_background() const {
    std::array<int, kBackgrounds + 1> counts{};
    for (int row = 1; row <= kScreenRows; ++row) {
      for (const Look look : looks_.row(row)) {
        if (look.blank()) {
          ++counts[background_index(look.background())];
        }
      }
    }
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin()) - 1;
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
      painter.use_pen_for(row[static_cast<std::size_t>(std::max(cursor.column - 2, 0))].typed_after());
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
  OutputBuffer out;
  if (previous == nullptr) {
    render.cleared(true, state, out);
    return out.take();
  }
  TerminalState after_changes = state;
  render.changes(*previous, after_changes, out);
  if (render.clears_in_color() && render.clear_may_take_fewer(out.size(), state)) {
    TerminalState after_clear = state;
    OutputBuffer clear;
    // A clear is kept only when it sends fewer bytes: it is given up as soon
    // as it cannot.
    if (render.cleared(false, after_clear, clear, out.size()) && clear.size() < out.size()) {
      state = after_clear;
      return clear.take();
    }
  }
  state = after_changes;
  return out.take();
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
