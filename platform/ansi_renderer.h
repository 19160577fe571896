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

// The notice shown instead of the screen in a window smaller than 80 x 24.
[[nodiscard]] std::string small_window_notice(TerminalSize size, Charset charset);

class AnsiRenderer {
 public:
  AnsiRenderer() = default;
  explicit AnsiRenderer(RendererOptions options) : options_(options) {}

  // The bytes that make a terminal of `size` show `next`. `previous` is the
  // frame the terminal shows now, as drawn by this renderer on a terminal of
  // the same size; null means its contents are unknown, and the result then
  // clears the whole terminal and paints every cell. Otherwise only cells
  // that look different are sent (a blank shows only its background, so its
  // text colour and blink do not count); nothing at all when the frames look
  // the same.
  [[nodiscard]] std::string render(const Frame* previous, const Frame& next, TerminalSize size) const;

  // The bytes that give the terminal back at the end of the run, after
  // `shown` was drawn: attributes reset, autowrap on, the cursor in the
  // terminal's default shape and shown at the frame's cursor position, so
  // the shell's prompt appears where the cursor rests.
  [[nodiscard]] std::string restore(const Frame& shown, TerminalSize size) const;

  [[nodiscard]] const RendererOptions& options() const { return options_; }

 private:
  RendererOptions options_;
};

}  // namespace conftrade::platform
