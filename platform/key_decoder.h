#pragma once
// Terminal bytes to keys: a pure state machine, fed bytes with the time they
// arrived, that knows what the common terminals send for the editing keys.
//
// An escape sequence and Esc alone begin with the same byte; they are told
// apart by time. A lone ESC, or the start of a sequence, is held until either
// more bytes complete it or its deadline passes (poll), when what is held is
// taken as it stands: Esc alone, ESC with a letter as Alt with that letter,
// anything longer as an unknown key. An unknown sequence is swallowed whole
// and never reaches the entry as text.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key.h"

namespace conftrade::platform {

using KeyClock = std::chrono::steady_clock;

// How long a started sequence waits for its next byte. Terminals send a whole
// sequence in one write, so its bytes come within a millisecond even over a
// slow link; a person pressing Esc and then another key takes far longer.
inline constexpr std::chrono::milliseconds kEscapeTimeout{50};

enum class InputSource {
  kTerminal,  // bytes as a terminal in raw mode sends them
  kPiped,     // a file or pipe: CR, LF or CR LF is one Enter
};

class KeyDecoder {
 public:
  explicit KeyDecoder(InputSource source = InputSource::kTerminal,
                      std::chrono::milliseconds escape_timeout = kEscapeTimeout);

  // One byte, or several that arrived together, at `when`. A held sequence
  // whose deadline `when` has reached is ended first.
  void feed(std::uint8_t byte, KeyClock::time_point when);
  void feed(std::string_view bytes, KeyClock::time_point when);

  // Ends what is held once `now` has reached its deadline.
  void poll(KeyClock::time_point now);

  // Input has ended: whatever is held is ended as at its deadline.
  void finish();

  // The next decoded key, oldest first.
  [[nodiscard]] std::optional<Key> take_key();
  [[nodiscard]] bool has_key() const { return !keys_.empty(); }

  // When what is held ends by itself; nothing while nothing is held.
  [[nodiscard]] std::optional<KeyClock::time_point> deadline() const;

 private:
  void process(std::uint8_t byte);
  void process_character(std::uint8_t byte);
  void process_utf8(std::uint8_t byte);
  void advance_sequence(bool timed_out);
  void end_held(bool timed_out);
  void emit(Key key) { keys_.push_back(key); }
  void emit_code_point(char32_t code_point);

  InputSource source_;
  std::chrono::milliseconds escape_timeout_;
  std::deque<Key> keys_;

  std::string sequence_;            // a held sequence, starting with ESC
  KeyClock::time_point last_byte_{};
  bool after_cr_ = false;           // piped: an LF right after a CR belongs to it
  bool alt_character_ = false;      // the character being decoded came after ESC

  // A UTF-8 character being decoded.
  char32_t code_point_ = 0;
  int continuation_bytes_ = 0;
  std::uint8_t next_lowest_ = 0x80;   // the range the next continuation byte must be in,
  std::uint8_t next_highest_ = 0xBF;  // narrower after some lead bytes (no overlongs, no surrogates)
};

}  // namespace conftrade::platform
