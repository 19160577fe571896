/*
 * Turns cells of a screen or frame into strings and attribute bytes that tests can compare;
 * columns are inclusive at both ends, and a range whose first exceeds its last yields empty text
 * or true.
 */
#include "support/screen_text.h"

namespace conftrade::testing {

std::string row_text(const console::TextScreen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(screen.cell(row, column).glyph);
  }
  return text;
}

std::string row_text(const platform::Frame& frame, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(frame.at(row, column).glyph);
  }
  return text;
}

std::uint8_t attribute_of(int text, int background) {
  constexpr int kBlinkingFrom = 16;
  constexpr int kShownBackgrounds = 8;
  // Text 20 on background 9 gives 0x80 for blink, 1 << 4 for the background and 4 for the text:
  // 0x94.
  const int blink = text >= kBlinkingFrom ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink | ((background % kShownBackgrounds) << 4) | (text % kBlinkingFrom));
}

bool row_has_attribute(const console::TextScreen& screen, int row, int first, int last, std::uint8_t attribute) {
  for (int column = first; column <= last; ++column) {
    if (screen.cell(row, column).attribute != attribute) {
      return false;
    }
  }
  return true;
}

}  // namespace conftrade::testing
