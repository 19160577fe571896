#pragma once
// Terminal bytes to keys: a pure state machine, fed bytes with the time they
// arrived, that knows what the common terminals send for the editing keys.
//
// An escape sequence and Esc alone begin with the same byte. What follows
// the ESC decides: a byte that can go on with a sequence (`[`, `O`, a letter
// for Alt, a second ESC for Alt with a key) makes the ESC wait for the rest,
// any other byte means the ESC was Esc alone and the byte is a key of its
// own, however close together the two came. A control sequence ends by
// ECMA-48's grammar (parameter bytes, intermediate bytes, one final byte),
// so an unknown one is swallowed whole and nothing after it is lost; rxvt's
// $, ^ and @ after a key's number end one too. OSC, DCS and APC strings (a
// late reply to a colour query) are swallowed up to their end, reports that
// are no keys (the mouse, the markers around pasted text, focus changes)
// without giving a key.
//
// A started sequence is held until more bytes complete it or its deadline
// passes (poll). Past the deadline one rule holds wherever the sequence was
// split: it was Esc alone, and what came after the ESC is decoded afresh
// (ESC with a letter stays Alt with that letter).

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key.h"
#include "platform/key_table.h"
#include "platform/utf8.h"

namespace conftrade::platform {

using KeyClock = std::chrono::steady_clock;

// How long a started sequence waits for its next byte, unless the host says
// otherwise (ESCDELAY). Terminals send a whole sequence in one write, but a
// slow link (SSH across the world) can split it; a person pressing Esc and
// then another key takes far longer.
inline constexpr std::chrono::milliseconds kDefaultEscapeTimeout{100};

enum class InputSource {
  // Bytes as a terminal in raw mode sends them. An LF that is the very next
  // byte after a CR and came sooner than the escape timeout after it is the
  // second half of that Enter (a pause of the timeout separates keys, as it
  // ends a sequence): serial terminal programs and raw bridges to a pty send
  // CR LF for Enter, whole or split by a slow link. Any other LF is Ctrl-J.
  kTerminal,
  kPiped,  // a file or pipe: CR, LF or CR LF is one Enter, however far apart
};

class KeyDecoder {
 public:
  explicit KeyDecoder(InputSource source = InputSource::kTerminal,
                      std::chrono::milliseconds escape_timeout = kDefaultEscapeTimeout);

  // Bytes that arrived together at `when`. A held sequence whose deadline
  // `when` has reached is ended first; the bytes themselves belong together,
  // so none of them ends a sequence that another of them started.
  void feed(std::string_view bytes, KeyClock::time_point when);
  void feed(std::uint8_t byte, KeyClock::time_point when);

  // Ends what is held once `now` has reached its deadline.
  void poll(KeyClock::time_point now);

  // Input has ended: whatever is held is ended as at its deadline.
  void finish();

  // The next decoded key, oldest first.
  [[nodiscard]] std::optional<Key> take_key();

  // When what is held ends by itself; nothing while nothing is held.
  [[nodiscard]] std::optional<KeyClock::time_point> deadline() const;

 private:
  void process(std::uint8_t byte);
  void process_character(std::uint8_t byte);
  void process_utf8(std::uint8_t byte);
  void process_string(std::uint8_t byte);
  void advance_sequence(bool timed_out);
  void end_held();
  void emit(Key key) { keys_.push_back(key); }
  void emit_code_point(char32_t code_point);

  InputSource source_;
  std::chrono::milliseconds escape_timeout_;
  std::deque<Key> keys_;

  std::string sequence_;  // a held sequence, starting with ESC
  KeyClock::time_point last_byte_{};
  bool after_cr_ = false;              // the last byte was a CR
  KeyClock::time_point cr_arrived_{};  // when it came

  Utf8Decoder utf8_;  // a character being decoded
  enum class StringPart { kNone, kInBody, kAfterEsc };
  StringPart string_ = StringPart::kNone;  // an OSC, DCS or APC string being swallowed
};

}  // namespace conftrade::platform
