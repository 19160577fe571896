#pragma once
// pyte, a terminal emulator written apart from ours, played the bytes a
// terminal would be sent (support/pyte_screen.py).

#include <string>

namespace conftrade::testing {

// Whether python3 and its pyte module are there to run.
[[nodiscard]] bool pyte_installed();

// What pyte shows after `bytes` on a terminal of rows x columns: one line per
// cell, "row column code foreground background" (a blank as "32 -" and its
// background), then "cursor row column shown".
[[nodiscard]] std::string pyte_screen(const std::string& bytes, int rows, int columns, bool utf8);

}  // namespace conftrade::testing
