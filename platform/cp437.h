#pragma once
// Code page 437: the glyph of every byte, as Unicode, and back.

#include <cstdint>
#include <optional>
#include <string>

namespace conftrade::platform {

// The Unicode code point of the glyph that byte b shows, the control range
// 0-31 and 127 included (0 shows as a blank).
[[nodiscard]] char32_t cp437_to_unicode(std::uint8_t b);

// The glyph of byte b encoded as UTF-8.
[[nodiscard]] std::string cp437_to_utf8(std::uint8_t b);

// How byte b shows on a terminal limited to 7-bit bytes: box drawing in the
// terminal's line-drawing set (DEC Special Graphics, where the character
// stands for a line piece: 'q' a horizontal line, 'l' a top-left corner ...),
// the full block as a blank in reverse video, everything else as its nearest
// printable ASCII character.
enum class SevenBitSet : std::uint8_t { kAscii, kLineDrawing, kReverseBlank };
struct SevenBitGlyph {
  char character;
  SevenBitSet set;
};
[[nodiscard]] SevenBitGlyph cp437_to_seven_bit(std::uint8_t b);

// The nearest printable ASCII character of byte b's glyph, for text rather
// than a screen: line pieces as - | +, the full block as #.
[[nodiscard]] char cp437_to_ascii(std::uint8_t b);

// The byte whose glyph is code_point, if there is one. Code points below 128
// map to themselves, control characters included.
[[nodiscard]] std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point);

}  // namespace conftrade::platform
