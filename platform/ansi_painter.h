#pragma once
// The renderer's working parts: how a cell looks on a terminal, the escape
// sequences it is drawn with, and the Painter that writes cells while it
// keeps track of what the terminal is in (pen, character set, cursor).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ansi_renderer.h"
#include "platform/cp437.h"

namespace conftrade::platform {

// Every sequence the renderer sends, each with what it is there for.
struct EscapeSequences {
  // SGR 0. Before a clear in the terminal's own colours, and at the end.
  std::string_view reset_attributes = "\x1b[0m";
  // DECAWM off while drawing: writing the bottom-right cell must not scroll
  // the terminal, and a glyph in the last column must not run on into the
  // next row. On again for the shell after us.
  std::string_view autowrap_off = "\x1b[?7l";
  std::string_view autowrap_on = "\x1b[?7h";
  // DECTCEM. The cursor is hidden while cells are drawn away from it so it
  // does not flit across the screen, and shown again at its place afterwards.
  std::string_view hide_cursor = "\x1b[?25l";
  std::string_view show_cursor = "\x1b[?25h";
  // ED 2: the whole terminal, in the current background on a terminal with
  // background colour erase. The cursor does not move.
  std::string_view clear_terminal = "\x1b[2J";
  // DECSCUSR. The console's cursors blink, so the blinking shapes: underline
  // (3) in overwrite mode, block (1) for the half-height insert cursor, which
  // terminals cannot show. 0 is the terminal's (or its user's) own shape.
  // Terminals without DECSCUSR (the Linux console among them) ignore it.
  std::string_view underline_cursor = "\x1b[3 q";
  std::string_view block_cursor = "\x1b[1 q";
  std::string_view default_cursor = "\x1b[0 q";
  // SCS G0: the line-drawing set (DEC Special Graphics) and back to ASCII.
  // Only 7-bit output switches; every render and every restore ends in ASCII.
  std::string_view line_drawing_set = "\x1b(0";
  std::string_view ascii_set = "\x1b(B";
  // EL 0: from the cursor to the end of the terminal's row, in the current
  // background. The cursor stays.
  std::string_view erase_to_row_end = "\x1b[K";
  // CR LF: from the terminal's last row the line feed scrolls it by one row
  // (the CR makes the column 1 also where ONLCR is off).
  std::string_view next_line = "\r\n";
  std::string_view control_sequence = "\x1b[";
  std::string_view parameter_separator = ";";
  char cursor_position = 'H';  // CUP: row ; column, each left out when 1
  char cursor_up = 'A';        // CUU, CUD, CUF, CUB: a count, left out when 1;
  char cursor_down = 'B';      // they stop at the terminal's edges and never scroll
  char cursor_forward = 'C';
  char cursor_back = 'D';
  char erase_characters = 'X';  // ECH: n cells from the cursor, in the current background; the cursor stays
  char attributes = 'm';        // SGR
};
inline constexpr EscapeSequences kEscape{};

struct Position {
  int row = 1;
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

using Pen = TerminalState::Pen;

// How a cell looks on the terminal. Small, since a render holds the looks
// of whole frames: the glyph's bytes stand in it.
struct Look {
  static constexpr std::size_t kLongestText = 4;  // a UTF-8 character

  std::array<char, kLongestText> text_bytes{};  // the glyph's bytes, the rest zero
  std::uint8_t text_size = 0;
  SevenBitSet set = SevenBitSet::kAscii;
  bool blank = false;          // shows only its background: text colour and blink do not show
  std::int8_t foreground = 0;  // console colours
  std::int8_t background = 0;
  bool blink = false;
  bool inverse = false;  // drawn without colour: reverse video stands for a coloured background

  [[nodiscard]] std::string_view text() const { return {text_bytes.data(), text_size}; }
  void set_text(std::string_view text);
  [[nodiscard]] bool reverse() const { return (set == SevenBitSet::kReverseBlank) != inverse; }
  [[nodiscard]] bool needs_line_drawing() const { return set == SevenBitSet::kLineDrawing; }
  [[nodiscard]] bool needs_ascii() const;
};

[[nodiscard]] bool same_look(const Look& a, const Look& b);
[[nodiscard]] Look look_of(const Cell& cell, const RendererOptions& options);

using RowLooks = std::array<Look, kScreenColumns>;
// The looks of the cells of `row`, into `looks`.
void looks_of_row(const Frame& frame, int row, const RendererOptions& options, RowLooks& looks);
// The cells of `frame` whose look is not blank.
[[nodiscard]] std::size_t cells_not_blank(const Frame& frame, const RendererOptions& options);

// A control sequence with one count, the count left out when it is 1.
[[nodiscard]] std::string counted(char final_byte, int count);
// CUP to `to`, its parameters left out where they are 1.
[[nodiscard]] std::string absolute_move(Position to);

// Writes cells for one render, starting from what `state` says the terminal
// is in, and keeps what it is in after its bytes. A copy goes on from the
// same point: two ways of painting can be tried and the shorter kept.
class Painter {
 public:
  Painter(const RendererOptions& options, TerminalSize size, const TerminalState& state)
      : options_(&options), size_(size), state_(state) {}

  [[nodiscard]] bool cursor_at(Position at) const;
  // Puts the cursor on `to` by the shortest way; `row_cells` are the looks of
  // to's row, for rewriting a short gap of cells the terminal already shows.
  void move_to(Position to, const RowLooks& row_cells);
  void draw(const Look& look, int column);
  // Blanks the cells from the cursor's column `first` to `last` in `look`'s
  // background, by the shortest of writing them, ECH, or EL when the blanks
  // go on to the terminal's last column (`reaches_edge`). The cursor stays on
  // `first` after an erase.
  void blank_run(const Look& look, int first, int last, bool reaches_edge);
  // The pen `look` is drawn with, set now.
  void use_pen_for(const Look& look);
  // Back to the ASCII set if the line-drawing set is in.
  void finish_set();
  // A sequence that changes none of what the painter keeps track of, or
  // whose change the caller records in state().
  void send(std::string_view bytes) { out_ += bytes; }

  [[nodiscard]] TerminalState& state() { return state_; }
  [[nodiscard]] const std::string& bytes() const { return out_; }
  // Whether the cursor was moved other than by drawing a cell.
  [[nodiscard]] bool moved() const { return moved_; }

 private:
  [[nodiscard]] std::string vertical_move(int row) const;
  [[nodiscard]] std::string horizontal_move(int column) const;
  [[nodiscard]] std::optional<std::string> rewritten_gap(int column, const RowLooks& row_cells) const;
  [[nodiscard]] bool pen_draws(const Look& look) const;
  [[nodiscard]] bool set_draws(const Look& look) const;
  void use_set_for(const Look& look);
  void advance_past(int column);

  const RendererOptions* options_;
  TerminalSize size_;
  TerminalState state_;
  std::string out_;
  bool moved_ = false;
};

}  // namespace conftrade::platform
