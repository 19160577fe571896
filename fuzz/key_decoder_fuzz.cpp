// Feeds the key decoder arbitrary bytes with arbitrary gaps between them.
// Once a poll has come past the last deadline nothing may be held, every byte
// must have gone into at most one key (no more keys than bytes, at least one
// when bytes without an ESC came: only sequences are swallowed without a
// key), Esc never comes out as a character, and no character comes out more
// often than bytes that could give it were fed. From a terminal, a pause of
// at least the timeout separates completely: the keys are those of the
// pieces between such pauses, each decoded by a decoder of its own.
//
// Input: one byte of settings (bit 0: piped input, not a terminal; bit 1: a
// short Esc timeout instead of the default), then pairs of a gap byte and a
// data byte. A gap byte below 0x80 means the data
// byte came in the same moment; otherwise its low seven bits are the
// milliseconds since the byte before, on both sides of the Esc timeout. A
// gap byte with bits 5 and 6 set also polls halfway through the gap.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/key.h"
#include "platform/key_decoder.h"

namespace {

using conftrade::platform::InputSource;
using conftrade::platform::kDefaultEscapeTimeout;
using conftrade::platform::Key;
using conftrade::platform::KeyClock;
using conftrade::platform::KeyCode;
using conftrade::platform::KeyDecoder;

constexpr std::uint8_t kPipedBit = 0x01;
constexpr std::uint8_t kShortTimeoutBit = 0x02;
constexpr std::chrono::milliseconds kShortTimeout{25};
constexpr std::uint8_t kGapBit = 0x80;
constexpr std::uint8_t kGapMask = 0x7F;
constexpr std::uint8_t kPollHalfwayBits = 0x60;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kFirstNonAscii = 0x80;
constexpr std::uint8_t kFirstLeadByte = 0xC2;  // the lowest byte that starts a UTF-8 character
// The application keypad sends ESC O and its character plus this: ESC O M
// for Enter, ESC O p to y for the digits, ESC O j to o for * + , - . /
constexpr std::uint8_t kKeypadOffset = 0x40;
constexpr std::uint8_t kFirstKeypadSign = '*';
constexpr std::uint8_t kLastKeypadDigit = '9';

bool is_keypad_character(std::size_t byte) {
  return byte == kCr || (byte >= kFirstKeypadSign && byte <= kLastKeypadDigit);
}
// Keypad = is ESC O X, off the pattern of the others.
constexpr std::uint8_t kKeypadEquals = '=';
constexpr std::uint8_t kKeypadEqualsFinal = 'X';

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key_decoder_fuzz: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const InputSource source = (data[0] & kPipedBit) != 0 ? InputSource::kPiped : InputSource::kTerminal;
  const std::chrono::milliseconds timeout = (data[0] & kShortTimeoutBit) != 0 ? kShortTimeout : kDefaultEscapeTimeout;
  KeyDecoder decoder(source, timeout);

  KeyClock::time_point now{};
  // The pieces between pauses of at least the timeout, for a fresh decoder each.
  KeyDecoder piece_decoder(source, timeout);
  std::vector<Key> piece_keys;
  const auto end_piece = [&] {
    piece_decoder.finish();
    while (const auto key = piece_decoder.take_key()) {
      piece_keys.push_back(*key);
    }
    piece_decoder = KeyDecoder(source, timeout);
  };
  std::array<std::size_t, 256> fed{};
  std::size_t byte_count = 0;
  std::size_t lead_bytes = 0;
  std::vector<Key> keys;
  const auto drain = [&] {
    while (const auto key = decoder.take_key()) {
      keys.push_back(*key);
    }
  };

  for (std::size_t i = 1; i + 1 < size; i += 2) {
    const std::uint8_t gap = data[i];
    const std::uint8_t byte = data[i + 1];
    if ((gap & kGapBit) != 0) {
      const std::chrono::milliseconds step{gap & kGapMask};
      if ((gap & kPollHalfwayBits) == kPollHalfwayBits) {
        decoder.poll(now + step / 2);
        drain();
      }
      now += step;
      if (step >= timeout) {
        end_piece();
      }
    }
    decoder.feed(byte, now);
    piece_decoder.feed(byte, now);
    ++fed[byte];
    ++byte_count;
    lead_bytes += byte >= kFirstLeadByte ? 1 : 0;
    if (const auto deadline = decoder.deadline()) {
      check(*deadline > now, "a held sequence is already past its deadline");
      check(*deadline <= now + timeout, "a held sequence waits longer than the timeout");
    }
    drain();
  }

  decoder.poll(now + timeout);
  drain();
  check(!decoder.deadline().has_value(), "bytes still held after a poll past the timeout");
  check(!decoder.take_key().has_value(), "a key left after draining");

  end_piece();
  if (source == InputSource::kTerminal) {
    check(keys == piece_keys, "a pause past the timeout does not separate the keys before it from those after");
  }

  check(keys.size() <= byte_count, "more keys than bytes");
  check(byte_count == 0 || fed[kEsc] > 0 || !keys.empty(), "bytes without an ESC fed and no key came");

  std::array<std::size_t, 256> characters{};
  for (const Key& key : keys) {
    if (key.code == KeyCode::kCharacter) {
      ++characters[key.byte];
    }
    if (key.code == KeyCode::kFunction) {
      check(key.byte >= 1 && key.byte <= 12, "a function key beyond F12");
    }
  }
  check(characters[kEsc] == 0, "Esc came out as a character");
  for (std::size_t byte = 0; byte < kFirstNonAscii; ++byte) {
    // The byte itself, its key on the keypad, and for Enter a piped LF.
    std::size_t sources = fed[byte];
    if (is_keypad_character(byte)) {
      sources += fed[byte + kKeypadOffset];
    }
    if (byte == kKeypadEquals) {
      sources += fed[kKeypadEqualsFinal];
    }
    if (byte == kCr && source == InputSource::kPiped) {
      sources += fed[kLf];
    }
    check(characters[byte] <= sources, "an ASCII character came out more often than bytes that give it");
  }
  std::size_t non_ascii = 0;
  for (std::size_t byte = kFirstNonAscii; byte < characters.size(); ++byte) {
    non_ascii += characters[byte];
  }
  check(non_ascii <= lead_bytes, "more non-ASCII characters than UTF-8 lead bytes");
  return 0;
}
