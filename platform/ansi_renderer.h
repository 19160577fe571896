#pragma once
// Turns frames of the text screen into the bytes an ANSI/VT terminal needs to
// show them. Pure: no I/O, the caller sends the result in one write.
//
// The screen is drawn on the terminal's normal screen, top-left corner at the
// terminal's top-left; a larger terminal shows the rest blank in its own
// colours. A window smaller than 80 x 24 would hide the prompt bar, so it
// shows a one-line notice instead of the screen until it is big enough again;
// at 80 x 24 the screen shows without row 25. Every byte of a cell shows as
// its code page 437 glyph, the control range included, so no text can reach
// the terminal as a control.

#include <optional>
#include <string>

#include "platform/safe_text.h"
#include "platform/screen_frame.h"

namespace conftrade::platform {

struct TerminalSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;

  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The smallest window the screen is drawn in: row 24, the prompt bar, must show.
inline constexpr TerminalSize kSmallestWindow{24, kScreenColumns};

[[nodiscard]] constexpr bool fits_screen(TerminalSize size) {
  return size.rows >= kSmallestWindow.rows && size.columns >= kSmallestWindow.columns;
}

struct RendererOptions {
  // In 7-bit the frame is drawn with the terminal's line-drawing set and
  // other glyphs as their nearest ASCII character; no byte from 0x80 up is
  // ever sent.
  Charset charset = Charset::kUtf8;
  // Whether the terminal fills erased cells with the current background
  // (background colour erase). Only then are runs of blanks erased (ECH, EL)
  // rather than written.
  bool background_color_erase = true;
  // False when the user asked for no colour (NO_COLOR): the terminal's own
  // colours throughout, reverse video where the screen has a coloured
  // background; glyphs, blink and layout as with colour.
  bool color = true;
};

// What the terminal is known to be in after the bytes of a render: handed
// from one render to the next, so that nothing the terminal is set to
// already is sent again. A default state knows nothing.
struct TerminalState {
  static constexpr int kDefaultColor = -1;  // the terminal's own colour, after SGR 0

  // The text and background of the terminal's pen, as SGR last set them.
  struct Pen {
    int foreground = kDefaultColor;  // console colours
    int background = kDefaultColor;
    bool blink = false;
    bool reverse = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };

  std::optional<Pen> pen;
  bool line_drawing = false;  // G0 holds the line-drawing set
  std::optional<int> cursor_row;
  std::optional<int> cursor_column;
  bool cursor_shown = false;
  std::optional<CursorShape> cursor_shape;  // the shape last sent
};

// The notice shown instead of the screen in a window smaller than 80 x 24.
[[nodiscard]] std::string small_window_notice(TerminalSize size, Charset charset);

class AnsiRenderer {
 public:
  AnsiRenderer() = default;
  explicit AnsiRenderer(RendererOptions options) : options_(options) {}

  // The bytes that make a terminal of `size` show `next`. `previous` is the
  // frame the terminal shows now, as drawn by this renderer on a terminal of
  // the same size, and `state` what the terminal was left in by those bytes;
  // `state` is updated to what it is in after these. With no `previous` the
  // terminal's contents are unknown: the result clears the whole terminal and
  // paints every cell. Otherwise only cells that look different are sent (a
  // blank shows only its background, so its text colour and blink do not
  // count), unless clearing and painting what is not blank is shorter;
  // nothing at all when the frames look the same.
  [[nodiscard]] std::string render(const Frame* previous, const Frame& next, TerminalSize size,
                                   TerminalState& state) const;
  // The same with only what `previous` tells of the terminal: where a
  // cursor that shows stands, and its shape.
  [[nodiscard]] std::string render(const Frame* previous, const Frame& next, TerminalSize size) const;

  // The bytes that give the terminal of `size` back at the end of the run:
  // attributes reset, G0 set to ASCII, autowrap on, the cursor in the
  // terminal's default shape and shown at column 1 of the row below
  // `lowest_row`, the lowest row that shows anything (0: none). When that
  // row is the terminal's last, the terminal scrolls by one row, so that the
  // shell's prompt goes below it. The screen itself is left as it stands.
  // With `known`, what the last render left the terminal in: the cursor is
  // not moved or shown again where it already is, and its shape is reset
  // only if one was sent.
  [[nodiscard]] std::string restore(int lowest_row, TerminalSize size, const TerminalState* known = nullptr) const;

  [[nodiscard]] const RendererOptions& options() const { return options_; }

 private:
  RendererOptions options_;
};

}  // namespace conftrade::platform
