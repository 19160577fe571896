/*
 * Checks that text from outside can be written to a terminal without acting on it, both as UTF-8
 * and as 7-bit output. Table-driven tests pin the exact result of safe_text for host text and for
 * code page 437 names. A sweep over the 256 byte values relies on expect_inert alone, which judges
 * output by its properties instead of an expected string. The last test covers how a codeset name
 * picks the charset.
 */
#include "platform/safe_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace conftrade::platform {
namespace {

// What may go out at all: every byte of a 7-bit text printable ASCII, or a
// UTF-8 text made of valid, printable characters only.
void expect_inert(const std::string& text, Charset charset) {
  // The loop header has no step because the stride depends on the charset: one byte for 7-bit, the
  // decoded length for UTF-8.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (charset == Charset::kSevenBit) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << i << " of " << text;
      ++i;
      continue;
    }
    const std::optional<Utf8Character> character = decode_utf8(std::string_view(text).substr(i));
    // A failed ASSERT returns from this helper, so the empty optional is never dereferenced below;
    // the calling test still goes on.
    ASSERT_TRUE(character.has_value()) << "byte " << i << " of " << text;
    const char32_t c = character->code_point;
    EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F)) << "control at " << i << " of " << text;
    // These code points decode as valid UTF-8, so the decode check alone would let them through.
    EXPECT_FALSE((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0x200F)
        << "bidi or invisible at " << i << " of " << text;
    i += character->length;
  }
}

TEST(SafeText, HostBytesAsTheLocaleTakesThem) {
  struct Case {
    const char* label;
    std::string text;
    std::string utf8;
    std::string seven_bit;
  };
  // Under UTF-8, bytes that cannot stand as they are become one glyph each: in the cut-short case
  // E2 and 96 give U+0393 and U+00FB, and the A is kept. Some literals are split because a hex
  // escape swallows every hex digit after it, so \xbe followed by 2J would read as \xbe2.
  const Case cases[] = {
      {"plain", "C:\\PCB\\CONF.DAT", "C:\\PCB\\CONF.DAT", "C:\\PCB\\CONF.DAT"},
      {"valid UTF-8 of the host", "/srv/\xc3\xa9t\xc3\xa9", "/srv/\xc3\xa9t\xc3\xa9", "/srv/\\xc3\\xa9t\\xc3\\xa9"},
      {"ESC and a CSI", "CN\x1b[2J", "CN\u2190[2J", "CN\\x1b[2J"},
      {"8-bit CSI (0xBE in the file)",
       "CN\xbe"
       "2J",
       "CN\u255b2J", "CN\\xbe2J"},
      {"bell, tab, form feed, DEL", "\x07\x09\x0c\x7f", "\u2022\u25cb\u2640\u2302", "\\x07\\x09\\x0c\\x7f"},
      {"encoded C1 CSI",
       "\xc2\x9b"
       "31m",
       "\u252c\u00a231m", "\\xc2\\x9b31m"},
      {"overlong ESC", "\xe0\x82\x9b", "\u03b1\u00e9\u00a2", "\\xe0\\x82\\x9b"},
      {"surrogate", "\xed\xa0\x80", "\u03c6\u00e1\u00c7", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\u2320\u00c9\u00c7\u00c7", "\\xf4\\x90\\x80\\x80"},
      {"right-to-left override",
       "a\xe2\x80\xae"
       "b",
       "a\u0393\u00c7\u00abb", "a\\xe2\\x80\\xaeb"},
      {"first strong isolate", "\xe2\x81\xa8", "\u0393\u00fc\u00bf", "\\xe2\\x81\\xa8"},
      {"byte order mark",
       "\xef\xbb\xbf"
       "x",
       "\u2229\u2557\u2510x", "\\xef\\xbb\\xbfx"},
      {"a character cut short",
       "\xe2\x96"
       "A",
       "\u0393\u00fbA", "\\xe2\\x96A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string utf8 = safe_text(c.text, Charset::kUtf8);
    const std::string seven_bit = safe_text(c.text, Charset::kSevenBit);
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(seven_bit, c.seven_bit);
    // Checking the result again also catches a table row whose expected text is itself unsafe.
    expect_inert(utf8, Charset::kUtf8);
    expect_inert(seven_bit, Charset::kSevenBit);
  }
}

TEST(SafeText, ANameShowsEveryByteAsItsGlyph) {
  struct Case {
    const char* label;
    std::string name;
    std::string utf8;
    std::string seven_bit;
  };
  const Case cases[] = {
      {"plain", "Atari ST", "Atari ST", "Atari ST"},
      {"cursor moves of the screen",
       "\x1d\x1d"
       "10)",
       "\u2194\u219410)", "--10)"},
      {"ESC", "\x1b[2J", "\u2190[2J", "<[2J"},
      {"accented (code page 437)", "Caf\x82", "Caf\u00e9", "Cafe"},
      {"UTF-8 bytes are two glyphs", "\xc3\xa9", "\u251c\u2310", "+-"},
      {"lines and the block", "\xba\xcd\xdb", "\u2551\u2550\u2588", "|-#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string utf8 = safe_text(c.name, Charset::kUtf8, TextBytes::kCodePage437);
    const std::string seven_bit = safe_text(c.name, Charset::kSevenBit, TextBytes::kCodePage437);
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(seven_bit, c.seven_bit);
  }
}

TEST(SafeText, NoByteValueGoesOutUnsafe) {
  std::string every_byte;
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop. In
  // ascending order no lead byte is followed by a continuation byte, so no multi-byte character
  // forms.
  for (int b = 0; b < 256; ++b) {
    every_byte += static_cast<char>(b);
  }
  for (const Charset charset : {Charset::kUtf8, Charset::kSevenBit}) {
    for (const TextBytes bytes : {TextBytes::kHost, TextBytes::kCodePage437}) {
      SCOPED_TRACE(static_cast<int>(charset) * 2 + static_cast<int>(bytes));
      expect_inert(safe_text(every_byte, charset, bytes), charset);
    }
  }
}

TEST(SafeText, CharsetByTheLocalesName) {
  struct Case {
    const char* codeset;
    Charset charset;
  };
  // A null name must be accepted and, like the names other than UTF-8, gives the 7-bit charset.
  const Case cases[] = {
      {"UTF-8", Charset::kUtf8},          {"utf8", Charset::kUtf8},      {"ANSI_X3.4-1968", Charset::kSevenBit},
      {"ISO-8859-1", Charset::kSevenBit}, {nullptr, Charset::kSevenBit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset != nullptr ? c.codeset : "(none)");
    EXPECT_EQ(charset_named(c.codeset), c.charset);
  }
}

}  // namespace
}  // namespace conftrade::platform
