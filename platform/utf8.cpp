/*
 * Decodes UTF-8 one byte at a time and encodes code points back. With no character open, feed
 * passes the byte to start, which sets how many continuation bytes must follow and the range of
 * the first. decode_utf8 runs a fresh decoder until the first character is settled.
 */
#include "platform/utf8.h"

namespace conftrade::platform {
namespace {

constexpr std::uint8_t kFirstNonAscii = 0x80;
constexpr std::uint8_t kLowestContinuation = 0x80;
constexpr std::uint8_t kHighestContinuation = 0xBF;
constexpr std::uint8_t kContinuationBits = 0x3F;

}  // namespace

Utf8Decoder::Step Utf8Decoder::start(std::uint8_t byte) {
  lowest_ = kLowestContinuation;
  highest_ = kHighestContinuation;
  if (byte < kFirstNonAscii) {
    code_point_ = byte;
    return Step::kCharacter;
  }
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (byte >= 0xC2 && byte <= 0xDF) {
    remaining_ = 1;
    code_point_ = byte & 0x1FU;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    remaining_ = 2;
    code_point_ = byte & 0x0FU;
    if (byte == 0xE0) lowest_ = 0xA0;   // below: overlong
    if (byte == 0xED) highest_ = 0x9F;  // above: surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    remaining_ = 3;
    code_point_ = byte & 0x07U;
    if (byte == 0xF0) lowest_ = 0x90;   // below: overlong
    if (byte == 0xF4) highest_ = 0x8F;  // above: past U+10FFFF
  } else {
    return Step::kRefused;
  }
  return Step::kMore;
}

Utf8Decoder::Step Utf8Decoder::feed(std::uint8_t byte) {
  if (remaining_ == 0) {
    return start(byte);
  }
  if (byte < lowest_ || byte > highest_) {
    // Closing the character lets the caller feed the same byte again: after E2, a 41 gives
    // kCutShort, then kCharacter.
    remaining_ = 0;
    return Step::kCutShort;
  }
  // A narrowed range holds only for the byte right after the lead.
  lowest_ = kLowestContinuation;
  highest_ = kHighestContinuation;
  // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
  code_point_ = (code_point_ << 6U) | (byte & kContinuationBits);
  return --remaining_ == 0 ? Step::kCharacter : Step::kMore;
}

std::optional<Utf8Character> decode_utf8(std::string_view text) {
  Utf8Decoder decoder;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (decoder.feed(static_cast<std::uint8_t>(text[i]))) {
      case Utf8Decoder::Step::kMore:
        continue;
      case Utf8Decoder::Step::kCharacter:
        return Utf8Character{decoder.code_point(), i + 1};
      case Utf8Decoder::Step::kRefused:
      case Utf8Decoder::Step::kCutShort:
        return std::nullopt;
    }
  }
  // The text was empty or ended inside a character.
  return std::nullopt;
}

// The caller must pass no surrogate and nothing past U+10FFFF, as neither is tested for.
void append_utf8(std::string& out, char32_t code_point) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (code_point < 0x80) {
    out += byte(code_point);
  } else if (code_point < 0x800) {
    out += byte(0xC0 | (code_point >> 6U));
    out += byte(0x80 | (code_point & 0x3FU));
  } else if (code_point < 0x10000) {
    out += byte(0xE0 | (code_point >> 12U));
    out += byte(0x80 | ((code_point >> 6U) & 0x3FU));
    out += byte(0x80 | (code_point & 0x3FU));
  } else {
    out += byte(0xF0 | (code_point >> 18U));
    out += byte(0x80 | ((code_point >> 12U) & 0x3FU));
    out += byte(0x80 | ((code_point >> 6U) & 0x3FU));
    out += byte(0x80 | (code_point & 0x3FU));
  }
}

}  // namespace conftrade::platform
