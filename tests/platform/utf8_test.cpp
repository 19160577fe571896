/*
 * Feeds byte sequences to the UTF-8 decoder and checks what it takes and refuses, first whole
 * strings through decode_utf8, then single bytes through Utf8Decoder. The last test goes the other
 * way and decodes what append_utf8 wrote.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace conftrade::platform {
namespace {

TEST(Utf8, DecodesOnlyShortestFormsOfRealCodePoints) {
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<char32_t> code_point;  // none: not a character
    std::size_t length = 0;
  };
  const Case cases[] = {
      {"ASCII", "A", U'A', 1},
      {"two bytes", "\xc3\xa9z", U'\u00e9', 2},
      {"three bytes", "\xe2\x96\x88", U'\u2588', 3},
      {"four bytes", "\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"highest code point", "\xf4\x8f\xbf\xbf", U'\U0010FFFF', 4},
      {"a C1 control is valid UTF-8", "\xc2\x9b", U'\u009b', 2},
      {"overlong ESC in two bytes", "\xc0\x9b", std::nullopt},
      {"overlong ESC in three bytes", "\xe0\x80\x9b", std::nullopt},
      {"overlong CSI in three bytes", "\xe0\x82\x9b", std::nullopt},
      {"overlong in four bytes", "\xf0\x8f\xbf\xbf", std::nullopt},
      {"surrogate", "\xed\xa0\x80", std::nullopt},
      {"past U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
      {"F5 never leads", "\xf5\x80\x80\x80", std::nullopt},
      {"stray continuation", "\x80", std::nullopt},
      {"cut short by ASCII",
       "\xe2\x96"
       "A",
       std::nullopt},
      {"cut short by the end", "\xe2\x96", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Utf8Character> character = decode_utf8(c.bytes);
    // Fatal, since the lines below dereference both optionals and would read an empty one if only
    // the character were present. For a refused row the check ends here, so its length of 0 is not
    // compared.
    ASSERT_EQ(character.has_value(), c.code_point.has_value());
    if (character) {
      EXPECT_EQ(character->code_point, *c.code_point);
      EXPECT_EQ(character->length, c.length);
    }
  }
}

TEST(Utf8, AByteThatCutsACharacterShortIsLeftToStartAfresh) {
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.feed(0xE2), Utf8Decoder::Step::kMore);
  EXPECT_TRUE(decoder.in_character());
  // E2 leads three bytes, so C3, itself a lead, ends the character early. The decoder has not
  // taken C3 in: the caller feeds the same byte again, and C3 A9 then gives U+00E9.
  EXPECT_EQ(decoder.feed(0xC3), Utf8Decoder::Step::kCutShort);
  EXPECT_FALSE(decoder.in_character());
  EXPECT_EQ(decoder.feed(0xC3), Utf8Decoder::Step::kMore);
  EXPECT_EQ(decoder.feed(0xA9), Utf8Decoder::Step::kCharacter);
  EXPECT_EQ(decoder.code_point(), U'\u00e9');
  EXPECT_EQ(decoder.feed(0xFF), Utf8Decoder::Step::kRefused);
}

TEST(Utf8, EncodesEveryLengthAndDecodesBack) {
  // These take 1, 2, 3, 4 and 4 bytes; U+10FFFF is the last code point there is.
  for (const char32_t code_point : {U'\u0041', U'\u00e9', U'\u2302', U'\U0001F600', U'\U0010FFFF'}) {
    SCOPED_TRACE(static_cast<unsigned>(code_point));
    std::string bytes;
    append_utf8(bytes, code_point);
    const std::optional<Utf8Character> back = decode_utf8(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->code_point, code_point);
    EXPECT_EQ(back->length, bytes.size());
  }
}

}  // namespace
}  // namespace conftrade::platform
