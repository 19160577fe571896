#pragma once
// Reading a TextScreen back in tests.

#include <cstdint>
#include <string>

#include "console/text_screen.h"

namespace conftrade::testing {

// The glyphs of row, columns first to last, as bytes.
[[nodiscard]] std::string row_text(const console::TextScreen& screen, int row, int first = 1, int last = 80);

// The same for a frame a display was shown.
[[nodiscard]] std::string row_text(const platform::Frame& frame, int row, int first = 1, int last = 80);

// The attribute byte of text colour on background (blink for text 16 to 31, backgrounds 8 to 15 as 0 to 7).
[[nodiscard]] std::uint8_t attribute_of(int text, int background);

// True when every cell of row, columns first to last, has the attribute.
[[nodiscard]] bool row_has_attribute(const console::TextScreen& screen, int row, int first, int last,
                                     std::uint8_t attribute);

}  // namespace conftrade::testing
