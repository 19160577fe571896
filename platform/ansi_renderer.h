#pragma once
// Turns frames of the text screen into the bytes an ANSI/VT terminal needs to
// show them. Pure: no I/O, the caller sends the result in one write.
//
// The screen is drawn on the terminal's normal screen, top-left corner at the
// terminal's top-left; a larger terminal shows the rest blank, a smaller one
// shows the part that fits and nothing is ever sent for cells or a cursor
// outside it. Every byte of a cell shows as its code page 437 glyph, the
// control range included, so no text can reach the terminal as a control.

#include <string>

#include "platform/screen_frame.h"

namespace conftrade::platform {

struct TerminalSize {
  int rows = kScreenRows;
  int columns = kScreenColumns;

  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class AnsiRenderer {
 public:
  // The bytes that make a terminal of `size` show `next`. `previous` is the
  // frame the terminal shows now, as drawn by this renderer on a terminal of
  // the same size; null means its contents are unknown, and the result then
  // clears the whole terminal and paints every cell. Otherwise only cells
  // that differ are sent; nothing at all when the frames are equal.
  [[nodiscard]] std::string render(const Frame* previous, const Frame& next, TerminalSize size) const;

  // The bytes that give the terminal back at the end of the run, after
  // `shown` was drawn: attributes reset, autowrap on, the cursor in the
  // terminal's default shape and shown at the frame's cursor position, so
  // the shell's prompt appears where the cursor rests.
  [[nodiscard]] std::string restore(const Frame& shown, TerminalSize size) const;
};

}  // namespace conftrade::platform
