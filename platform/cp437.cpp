#include "platform/cp437.h"

#include <array>

#include "platform/utf8.h"

namespace conftrade::platform {
namespace {

constexpr std::uint8_t kFirstHighByte = 0x80;

// Glyphs of the control range 0x00-0x1F; 0x00 is a blank cell.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t kHouseGlyph = 0x2302;  // byte 0x7F
constexpr std::uint8_t kDeleteByte = 0x7F;

// Glyphs of bytes 0x80-0xFF.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The nearest printable ASCII character of each glyph, for terminals that
// take 7-bit bytes only. Box drawing (0xB3-0xDA) and the full block (0xDB)
// have sets of their own (cp437_to_seven_bit); their entries here are what
// the line-drawing set draws for them.
constexpr std::array<char, 32> kLowAscii = {
    ' ', 'o', 'o', 'v', '*', '*', '*', '*',  // blank, faces, suits, bullet
    '*', 'o', 'o', 'M', 'F', 'd', 'd', '*',  // inverse bullet, circles, male, female, notes, sun
    '>', '<', '|', '!', 'P', 'S', '_', '|',  // pointers, up-down arrow, double bang, pilcrow, section, bar
    '^', 'v', '>', '<', 'L', '-', '^', 'v',  // arrows, right angle, left-right arrow, triangles
};
constexpr char kHouseAscii = '^';
constexpr std::array<char, 128> kHighAscii = {
    'C', 'u', 'e', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'i', 'i', 'i', 'A', 'A',  // 0x80
    'E', 'a', 'A', 'o', 'o', 'o', 'u', 'u', 'y', 'O', 'U', 'c', 'L', 'Y', 'P', 'f',  // 0x90
    'a', 'i', 'o', 'u', 'n', 'N', 'a', 'o', '?', '-', '-', '/', '/', '!', '<', '>',  // 0xA0
    '.', ':', '#', 'x', 'u', 'u', 'u', 'k', 'k', 'u', 'x', 'k', 'j', 'j', 'j', 'k',  // 0xB0 shades, lines
    'm', 'v', 'w', 't', 'q', 'n', 't', 't', 'm', 'l', 'v', 'w', 't', 'q', 'n', 'v',  // 0xC0 lines
    'v', 'w', 'w', 'm', 'm', 'l', 'l', 'n', 'n', 'j', 'l', ' ', '_', '|', '|', '-',  // 0xD0 lines, blocks
    'a', 'B', 'G', 'p', 'S', 's', 'u', 't', 'F', 'O', 'O', 'd', '8', 'f', 'e', 'n',  // 0xE0 Greek, maths
    '=', '+', '>', '<', '(', ')', '/', '~', 'o', '.', '.', 'v', 'n', '2', '#', ' ',  // 0xF0 maths, blank
};
constexpr std::uint8_t kFirstLineGlyph = 0xB3;
constexpr std::uint8_t kLastLineGlyph = 0xDA;
constexpr std::uint8_t kFullBlock = 0xDB;
// Where a glyph has to be plain ASCII (text, not a screen): the line pieces
// the line-drawing set draws as lines or crossings, the block as a hash.
constexpr char kLineDrawingHorizontal = 'q';
constexpr char kLineDrawingVertical = 'x';
constexpr char kBlockAscii = '#';

}  // namespace

char32_t cp437_to_unicode(std::uint8_t b) {
  if (b < kLowGlyphs.size()) {
    return kLowGlyphs[b];
  }
  if (b == kDeleteByte) {
    return kHouseGlyph;
  }
  if (b >= kFirstHighByte) {
    return kHighGlyphs[b - kFirstHighByte];
  }
  return b;
}

std::string cp437_to_utf8(std::uint8_t b) {
  std::string out;
  append_utf8(out, cp437_to_unicode(b));
  return out;
}

SevenBitGlyph cp437_to_seven_bit(std::uint8_t b) {
  if (b < kLowAscii.size()) {
    return {kLowAscii[b], SevenBitSet::kAscii};
  }
  if (b == kDeleteByte) {
    return {kHouseAscii, SevenBitSet::kAscii};
  }
  if (b < kFirstHighByte) {
    return {static_cast<char>(b), SevenBitSet::kAscii};
  }
  const char character = kHighAscii[b - kFirstHighByte];
  if (b >= kFirstLineGlyph && b <= kLastLineGlyph) {
    return {character, SevenBitSet::kLineDrawing};
  }
  if (b == kFullBlock) {
    return {character, SevenBitSet::kReverseBlank};
  }
  return {character, SevenBitSet::kAscii};
}

char cp437_to_ascii(std::uint8_t b) {
  const SevenBitGlyph glyph = cp437_to_seven_bit(b);
  switch (glyph.set) {
    case SevenBitSet::kAscii:
      return glyph.character;
    case SevenBitSet::kReverseBlank:
      return kBlockAscii;
    case SevenBitSet::kLineDrawing:
      break;
  }
  switch (glyph.character) {
    case kLineDrawingHorizontal:
      return '-';
    case kLineDrawingVertical:
      return '|';
    default:
      return '+';
  }
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point) {
  if (code_point < kFirstHighByte) {
    return static_cast<std::uint8_t>(code_point);
  }
  for (std::size_t i = 0; i < kHighGlyphs.size(); ++i) {
    if (kHighGlyphs[i] == code_point) {
      return static_cast<std::uint8_t>(kFirstHighByte + i);
    }
  }
  return std::nullopt;
}

}  // namespace conftrade::platform
