/*
 * Decodes UTF-8 one byte at a time and encodes code points back to it. The lead byte fixes how
 * many continuation bytes follow and the range of the first; feed then shifts in six bits per byte
 * until none remain. decode_utf8 drives the same decoder over a text and stops at its first
 * character.
 */
#include "platform/utf8.h"

#include <array>

namespace conftrade::platform {
namespace {

constexpr std::uint8_t kFirstNonAscii = 0x80;
constexpr std::uint8_t kLowestContinuation = 0x80;
constexpr std::uint8_t kHighestContinuation = 0xBF;
constexpr std::uint8_t kContinuationBits = 0x3F;

}  // namespace

std::size_t utf8_length_announced(std::uint8_t lead) {
  if (lead < kFirstNonAscii) {
    return 1;
  }
  // C0 and C1 are left out because two bytes starting with them could only spell code points below
  // 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

Utf8Decoder::Step Utf8Decoder::start(std::uint8_t byte) {
  lowest_ = kLowestContinuation;
  highest_ = kHighestContinuation;
  // The payload bits of a lead byte, by the length it announces.
  constexpr std::array<std::uint8_t, 5> kLeadBits{0, 0x7F, 0x1F, 0x0F, 0x07};
  const std::size_t length = utf8_length_announced(byte);
  if (length == 0) {
    return Step::kRefused;
  }
  code_point_ = byte & kLeadBits[length];
  if (length == 1) {
    return Step::kCharacter;
  }
  remaining_ = static_cast<int>(length) - 1;
  // E0 9F BF would spell U+07FF, which fits in two bytes, so after E0 the next byte must be at
  // least A0.
  if (byte == 0xE0) lowest_ = 0xA0;   // below: overlong
  if (byte == 0xED) highest_ = 0x9F;  // above: surrogates
  if (byte == 0xF0) lowest_ = 0x90;   // below: overlong
  if (byte == 0xF4) highest_ = 0x8F;  // above: past U+10FFFF
  return Step::kMore;
}

Utf8Decoder::Step Utf8Decoder::feed(std::uint8_t byte) {
  if (remaining_ == 0) {
    return start(byte);
  }
  if (byte < lowest_ || byte > highest_) {
    // With nothing pending, the caller can feed this same byte again and have it taken as a start.
    remaining_ = 0;
    return Step::kCutShort;
  }
  // Only the first continuation byte has a narrowed range; later ones get the full one.
  lowest_ = kLowestContinuation;
  highest_ = kHighestContinuation;
  // For E2 82 AC the value goes from 2 to 0x82 to 0x20AC.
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
