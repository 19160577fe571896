#pragma once
// The one UTF-8 decoder: byte by byte for the keyboard, over a whole text for
// output. Only the shortest form of a code point up to U+10FFFF is taken;
// overlong forms, surrogates, stray continuation bytes and the bytes C0, C1
// and F5-FF are refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace conftrade::platform {

class Utf8Decoder {
 public:
  enum class Step {
    kMore,       // the byte belongs to a character that is not complete yet
    kCharacter,  // a character is complete: code_point()
    kRefused,    // the byte cannot start a character; it is used up
    kCutShort,   // the byte cannot go on with the character begun before it;
                 // that character is dropped and the byte is not used up
  };

  Step feed(std::uint8_t byte);
  [[nodiscard]] char32_t code_point() const { return code_point_; }
  // A character has begun and is not complete.
  [[nodiscard]] bool in_character() const { return remaining_ > 0; }
  void reset() { remaining_ = 0; }

 private:
  Step start(std::uint8_t byte);  // a byte with no character begun

  char32_t code_point_ = 0;
  int remaining_ = 0;
  // The range the next continuation byte must be in; narrower after E0, ED,
  // F0 and F4, which is what keeps overlong forms, surrogates and code points
  // past U+10FFFF out.
  std::uint8_t lowest_ = 0x80;
  std::uint8_t highest_ = 0xBF;
};

struct Utf8Character {
  char32_t code_point;
  std::size_t length;  // its bytes
};

// How many bytes a character that starts with `lead` takes: 1 for ASCII, 2
// to 4 for a lead byte, 0 for a byte no character starts with.
[[nodiscard]] std::size_t utf8_length_announced(std::uint8_t lead);

// The character the text starts with, if it starts with a whole, valid one.
[[nodiscard]] std::optional<Utf8Character> decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace conftrade::platform
