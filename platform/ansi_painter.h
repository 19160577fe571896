#pragma once
// The Painter: writes cells into a render's output buffer while it keeps
// track of what the terminal is in (pen, character set, cursor), choosing
// the shortest bytes for every move and pen.

#include <cstddef>
#include <string_view>

#include "platform/ansi_changes.h"
#include "platform/ansi_look.h"
#include "platform/ansi_output.h"
#include "platform/ansi_renderer.h"

namespace conftrade::platform {

// What the painter knows of the terminal at a point of its bytes: kept to
// paint a second way from the same point and keep the shorter.
struct PainterMark {
  std::size_t size = 0;  // of the output buffer
  TerminalState state;
  bool moved = false;
};

class Painter {
 public:
  Painter(const RendererOptions& options, TerminalSize size, const TerminalState& state, OutputBuffer& out)
      : options_(&options), size_(size), state_(state), out_(&out) {}

  [[nodiscard]] bool cursor_at(Position at) const {
    return state_.cursor_row == at.row && state_.cursor_column == at.column;
  }
  // Puts the cursor on `to` by the shortest way; `row_cells` are the looks of
  // to's row, for rewriting a short gap of cells the terminal already shows.
  void move_to(Position to, const RowLooks& row_cells) {
    if (!cursor_at(to)) {
      move_away_to(to, row_cells);
    }
  }
  void draw(Look look, int column) {
    use_pen_for(look);
    use_set_for(look);
    out_->commit_to(look.write_text(out_->room(Look::kLongestText)));
    content_ += look.text_size();
    advance_past(column);
  }
  // Draws the cell of `column`, which the cursor is on, and those after it
  // up to `last` that `changed` marks without a gap, as long as the pen and
  // set in force draw them; gives the column after the last drawn.
  int draw_run(const RowLooks& looks, const ColumnSet& changed, int column, int last) {
    const Look drawn = looks[static_cast<std::size_t>(column - 1)];
    draw(drawn, column);
    char* const begin = out_->room(Look::kLongestText * static_cast<std::size_t>(last - column + 1));
    char* out = begin;
    for (++column; column <= last && changed.has(column); ++column) {
      const Look look = looks[static_cast<std::size_t>(column - 1)];
      if (!drawn_alike(drawn, look)) {
        break;
      }
      out = look.write_text(out);
    }
    out_->commit_to(out);
    content_ += static_cast<std::size_t>(out - begin);
    advance_past(column - 1);
    return column;
  }
  // Blanks the cells from the cursor's column `first` to `last` in `look`'s
  // background, by the shortest of writing them, ECH, or EL when the blanks
  // go on to the terminal's last column (`reaches_edge`). The cursor stays on
  // `first` after an erase.
  void blank_run(Look look, int first, int last, bool reaches_edge);
  // The pen `look` is drawn with, set now.
  void use_pen_for(Look look) {
    if (!pen_draws(look)) {
      change_pen_for(look);
    }
  }
  // Back to the ASCII set if the line-drawing set is in.
  void finish_set();
  // A sequence that changes none of what the painter keeps track of, or
  // whose change the caller records in state().
  void send(std::string_view bytes) { out_->append(bytes); }

  [[nodiscard]] TerminalState& state() { return state_; }
  // Whether the cursor was moved other than by drawing a cell.
  [[nodiscard]] bool moved() const { return moved_; }
  // The bytes of the cells' own glyphs and erases sent so far: a way of
  // painting the same cells sends them all again, whatever it does between.
  [[nodiscard]] std::size_t content() const { return content_; }
  [[nodiscard]] std::size_t bytes_sent() const { return out_->size(); }

  [[nodiscard]] PainterMark mark() const { return {out_->size(), state_, moved_}; }
  // Paints on after the bytes sent so far as if the terminal were as `mark`
  // knew it: a second way of painting from the same point.
  void resume_from(const PainterMark& mark) {
    state_ = mark.state;
    moved_ = mark.moved;
  }
  // Back to what `mark` knew, its bytes after it dropped.
  void go_back_to(const PainterMark& mark) {
    out_->truncate(mark.size);
    resume_from(mark);
  }
  // Keeps what was painted since `second` in place of what was painted
  // from `first` to `second`, and what the painter knows now.
  void drop_between(const PainterMark& first, const PainterMark& second) { out_->erase(first.size, second.size); }

 private:
  [[nodiscard]] bool pen_draws(Look look) const {
    if (!state_.pen) {
      return false;
    }
    if (look.blank()) {
      return !state_.pen->reverse && state_.pen->background == look.background();
    }
    return *state_.pen == look.pen();
  }
  void move_away_to(Position to, const RowLooks& row_cells);
  void change_pen_for(Look look);
  [[nodiscard]] bool set_draws(Look look) const {
    return state_.line_drawing ? !look.needs_ascii() : !look.needs_line_drawing();
  }
  void use_set_for(Look look) {
    if (!set_draws(look)) {
      switch_set();
    }
  }
  void switch_set();
  // The bytes of writing the cells from the cursor to `column` again, when
  // the pen and set in force draw them as the terminal shows them already;
  // 0 when they do not or the gap is long.
  [[nodiscard]] std::size_t rewritten_gap_size(int column, const RowLooks& row_cells) const;
  // With autowrap off, a glyph in the terminal's last column leaves the
  // cursor there or marks a pending wrap: either way its column is unknown.
  void advance_past(int column) {
    if (column < size_.columns) {
      state_.cursor_column = column + 1;
    } else {
      state_.cursor_column.reset();
    }
  }

  const RendererOptions* options_;
  TerminalSize size_;
  TerminalState state_;
  OutputBuffer* out_;
  std::size_t content_ = 0;
  bool moved_ = false;
};

}  // namespace conftrade::platform
