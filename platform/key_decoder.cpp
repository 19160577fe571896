#include "platform/key_decoder.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/cp437.h"

namespace conftrade::platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kFirstNonAscii = 0x80;
constexpr char kCsi = '[';  // ESC [ : control sequence introducer
constexpr char kSs3 = 'O';  // ESC O : single shift 3, the application-cursor form

struct KeySequence {
  std::string_view bytes;
  Key key;
};

constexpr Key key(KeyCode code, std::uint8_t byte = 0) { return Key{code, byte}; }
constexpr Key function_key(std::uint8_t number) { return Key{KeyCode::kFunction, number}; }

// What xterm, VTE (GNOME Terminal), konsole, rxvt/urxvt, tmux, screen and the
// Linux console send for the editing keys. Sequences that are not here are
// swallowed by the generic CSI/SS3 rules and come out as kUnknown; that covers
// every other modifier (Shift, Alt, Ctrl-Shift), Ctrl with Up and Down, and
// function keys with modifiers.
constexpr std::array kSequences{
    // Esc alone. Every sequence starts with it, so it is only taken once its
    // deadline has passed with nothing following.
    KeySequence{"\x1b", key(KeyCode::kEscape)},

    // Cursor keys in normal mode: the same in every family.
    KeySequence{"\x1b[A", key(KeyCode::kUp)},
    KeySequence{"\x1b[B", key(KeyCode::kDown)},
    KeySequence{"\x1b[C", key(KeyCode::kRight)},
    KeySequence{"\x1b[D", key(KeyCode::kLeft)},
    // The same keys in application-cursor mode (after DECCKM, which tmux and
    // screen often leave on): SS3 instead of CSI.
    KeySequence{"\x1bOA", key(KeyCode::kUp)},
    KeySequence{"\x1bOB", key(KeyCode::kDown)},
    KeySequence{"\x1bOC", key(KeyCode::kRight)},
    KeySequence{"\x1bOD", key(KeyCode::kLeft)},

    // Home and End as xterm, VTE and konsole send them, CSI in normal mode and
    // SS3 in application mode.
    KeySequence{"\x1b[H", key(KeyCode::kHome)},
    KeySequence{"\x1b[F", key(KeyCode::kEnd)},
    KeySequence{"\x1bOH", key(KeyCode::kHome)},
    KeySequence{"\x1bOF", key(KeyCode::kEnd)},
    // The vt220 forms: the Linux console, tmux and screen send Home as CSI 1 ~
    // and End as CSI 4 ~ (on rxvt these are Find and Select, on the same keys).
    KeySequence{"\x1b[1~", key(KeyCode::kHome)},
    KeySequence{"\x1b[4~", key(KeyCode::kEnd)},
    // rxvt/urxvt number them 7 and 8.
    KeySequence{"\x1b[7~", key(KeyCode::kHome)},
    KeySequence{"\x1b[8~", key(KeyCode::kEnd)},

    // Ins, Del, PgUp, PgDn: the vt220 numbers, the same in every family.
    KeySequence{"\x1b[2~", key(KeyCode::kInsert)},
    KeySequence{"\x1b[3~", key(KeyCode::kDelete)},
    KeySequence{"\x1b[5~", key(KeyCode::kPageUp)},
    KeySequence{"\x1b[6~", key(KeyCode::kPageDown)},

    // Ctrl with the arrows, Home and End: xterm's modifier parameter (1;5 is
    // Ctrl), sent by xterm, VTE, konsole, tmux and screen, and in CSI form
    // whether or not application-cursor mode is on.
    KeySequence{"\x1b[1;5C", key(KeyCode::kCtrlRight)},
    KeySequence{"\x1b[1;5D", key(KeyCode::kCtrlLeft)},
    KeySequence{"\x1b[1;5H", key(KeyCode::kCtrlHome)},
    KeySequence{"\x1b[1;5F", key(KeyCode::kCtrlEnd)},
    // tmux and screen add the modifier to the vt220 Home and End.
    KeySequence{"\x1b[1;5~", key(KeyCode::kCtrlHome)},
    KeySequence{"\x1b[4;5~", key(KeyCode::kCtrlEnd)},
    // Older xterm and konsole put the modifier in the first parameter, in CSI
    // and, in application mode, in SS3 form.
    KeySequence{"\x1b[5C", key(KeyCode::kCtrlRight)},
    KeySequence{"\x1b[5D", key(KeyCode::kCtrlLeft)},
    KeySequence{"\x1bO5C", key(KeyCode::kCtrlRight)},
    KeySequence{"\x1bO5D", key(KeyCode::kCtrlLeft)},
    // rxvt/urxvt: Ctrl-arrows are SS3 with lower-case finals, and Ctrl turns
    // the final ~ of Home and End into ^.
    KeySequence{"\x1bOc", key(KeyCode::kCtrlRight)},
    KeySequence{"\x1bOd", key(KeyCode::kCtrlLeft)},
    KeySequence{"\x1b[7^", key(KeyCode::kCtrlHome)},
    KeySequence{"\x1b[8^", key(KeyCode::kCtrlEnd)},

    // F1 to F4 as xterm, VTE, konsole, tmux and screen send them.
    KeySequence{"\x1bOP", function_key(1)},
    KeySequence{"\x1bOQ", function_key(2)},
    KeySequence{"\x1bOR", function_key(3)},
    KeySequence{"\x1bOS", function_key(4)},
    // rxvt/urxvt and xterm in vt220 mode send them as CSI 11 ~ to 14 ~.
    KeySequence{"\x1b[11~", function_key(1)},
    KeySequence{"\x1b[12~", function_key(2)},
    KeySequence{"\x1b[13~", function_key(3)},
    KeySequence{"\x1b[14~", function_key(4)},
    // The Linux console sends F1 to F5 as CSI [ and a letter.
    KeySequence{"\x1b[[A", function_key(1)},
    KeySequence{"\x1b[[B", function_key(2)},
    KeySequence{"\x1b[[C", function_key(3)},
    KeySequence{"\x1b[[D", function_key(4)},
    KeySequence{"\x1b[[E", function_key(5)},
    // F5 to F12 everywhere; 16 and 22 are gaps in the vt220 numbering.
    KeySequence{"\x1b[15~", function_key(5)},
    KeySequence{"\x1b[17~", function_key(6)},
    KeySequence{"\x1b[18~", function_key(7)},
    KeySequence{"\x1b[19~", function_key(8)},
    KeySequence{"\x1b[20~", function_key(9)},
    KeySequence{"\x1b[21~", function_key(10)},
    KeySequence{"\x1b[23~", function_key(11)},
    KeySequence{"\x1b[24~", function_key(12)},

    // The keypad's Enter in application-keypad mode (screen and tmux may
    // leave it on) is still Enter.
    KeySequence{"\x1bOM", key(KeyCode::kCharacter, kCr)},
};

bool is_letter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
// CSI parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes go on; a
// final byte (0x40-0x7E) ends the sequence.
bool is_csi_continuation(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_csi_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }

// What a held sequence comes to: a key and how many of the held bytes it
// takes. Bytes past `length` are decoded again from the start. kAltCharacter:
// the ESC is an Alt prefix of the non-ASCII character that follows.
struct Decision {
  enum class Kind { kKey, kAltCharacter } kind = Kind::kKey;
  Key key;
  std::size_t length = 0;
};

Decision take(Key k, std::size_t length) { return Decision{Decision::Kind::kKey, k, length}; }
Decision unknown(std::size_t length) { return take(key(KeyCode::kUnknown), length); }

// The generic rules for what no table entry settles. Empty: more bytes are
// needed. `held` is ESC and at least one more byte: Esc alone is in the table.
std::optional<Decision> decide_generic(std::string_view held, bool timed_out) {
  const auto second = static_cast<std::uint8_t>(held[1]);
  if (second == kCsi && held.size() >= 3 && held[2] == kCsi) {
    // The Linux console's function-key form: CSI [ and one more byte.
    if (held.size() < 4) {
      return timed_out ? std::optional{unknown(3)} : std::nullopt;
    }
    const auto last = static_cast<std::uint8_t>(held[3]);
    return unknown(last >= kFirstPrintable && last < kDel ? 4 : 3);
  }
  if (second == kCsi || second == kSs3) {
    const bool csi = second == kCsi;
    for (std::size_t i = 2; i < held.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(held[i]);
      if (csi ? is_csi_continuation(byte) : is_parameter(byte)) {
        continue;
      }
      if (csi ? is_csi_final(byte) : (byte >= kFirstPrintable && byte < kDel)) {
        return unknown(i + 1);  // CSI up to its final byte, SS3 up to the byte after it
      }
      // A byte that cannot be in a sequence breaks it off: what came before
      // is swallowed, the byte is decoded by itself. ESC O alone is Alt-O.
      if (!csi && i == 2) {
        return take(key(KeyCode::kAlt, second), 2);
      }
      return unknown(i);
    }
    if (!timed_out) {
      return std::nullopt;
    }
    if (!csi && held.size() == 2) {
      return take(key(KeyCode::kAlt, second), 2);
    }
    return unknown(held.size());
  }
  if (is_letter(second)) {
    return take(key(KeyCode::kAlt, second), 2);
  }
  // Alt with Backspace: a chord, not Esc followed by Backspace.
  if (second == kDel) {
    return unknown(2);
  }
  if (second < kFirstPrintable) {
    // Esc followed at once by a control key (a second Esc, Enter): two keys.
    return take(key(KeyCode::kEscape), 1);
  }
  if (second >= kFirstNonAscii) {
    return Decision{Decision::Kind::kAltCharacter, key(KeyCode::kUnknown), 1};
  }
  // Alt with a printable key other than a letter gives no character.
  return unknown(2);
}

std::optional<Decision> decide(std::string_view held, bool timed_out) {
  const KeySequence* exact = nullptr;
  bool longer = false;
  for (const KeySequence& entry : kSequences) {
    if (entry.bytes == held) {
      exact = &entry;
    } else if (entry.bytes.size() > held.size() && entry.bytes.starts_with(held)) {
      longer = true;
    }
  }
  if (longer && !timed_out) {
    return std::nullopt;
  }
  if (exact != nullptr) {
    return take(exact->key, held.size());
  }
  return decide_generic(held, timed_out);
}

}  // namespace

KeyDecoder::KeyDecoder(InputSource source, std::chrono::milliseconds escape_timeout)
    : source_(source), escape_timeout_(escape_timeout) {}

void KeyDecoder::feed(std::uint8_t byte, KeyClock::time_point when) {
  poll(when);
  last_byte_ = when;
  process(byte);
}

void KeyDecoder::feed(std::string_view bytes, KeyClock::time_point when) {
  for (char c : bytes) {
    feed(static_cast<std::uint8_t>(c), when);
  }
}

std::optional<KeyClock::time_point> KeyDecoder::deadline() const {
  if (sequence_.empty() && continuation_bytes_ == 0) {
    return std::nullopt;
  }
  return last_byte_ + escape_timeout_;
}

void KeyDecoder::poll(KeyClock::time_point now) {
  // Ending one held sequence can leave bytes that start another, with the
  // same arrival time and so the same deadline.
  for (auto due = deadline(); due && now >= *due; due = deadline()) {
    end_held(true);
  }
}

void KeyDecoder::finish() {
  while (deadline()) {
    end_held(true);
  }
}

std::optional<Key> KeyDecoder::take_key() {
  if (keys_.empty()) {
    return std::nullopt;
  }
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::end_held(bool timed_out) {
  if (!sequence_.empty()) {
    advance_sequence(timed_out);
  } else if (continuation_bytes_ > 0) {
    // A character cut short.
    continuation_bytes_ = 0;
    alt_character_ = false;
    emit(key(KeyCode::kUnknown));
  }
}

void KeyDecoder::process(std::uint8_t byte) {
  const bool follows_cr = std::exchange(after_cr_, false);
  if (!sequence_.empty()) {
    sequence_.push_back(static_cast<char>(byte));
    advance_sequence(false);
    return;
  }
  if (continuation_bytes_ > 0) {
    process_utf8(byte);
    return;
  }
  if (source_ == InputSource::kPiped && (byte == kCr || byte == kLf)) {
    if (byte == kLf && follows_cr) {
      return;
    }
    after_cr_ = byte == kCr;
    emit(key(KeyCode::kCharacter, kCr));
    return;
  }
  process_character(byte);
}

void KeyDecoder::process_character(std::uint8_t byte) {
  if (byte == kEsc) {
    sequence_.push_back(static_cast<char>(byte));
  } else if (byte == kDel) {
    emit(key(KeyCode::kBackspace));
  } else if (byte < kFirstNonAscii) {
    emit(key(KeyCode::kCharacter, byte));
  } else {
    process_utf8(byte);
  }
}

void KeyDecoder::advance_sequence(bool timed_out) {
  const std::optional<Decision> decision = decide(sequence_, timed_out);
  if (!decision) {
    return;
  }
  const std::string rest = sequence_.substr(decision->length);
  sequence_.clear();
  if (decision->kind == Decision::Kind::kAltCharacter) {
    alt_character_ = true;
  } else {
    emit(decision->key);
  }
  for (char c : rest) {
    process(static_cast<std::uint8_t>(c));
  }
}

void KeyDecoder::process_utf8(std::uint8_t byte) {
  if (continuation_bytes_ == 0) {
    // A lead byte. C0, C1 and F5-FF never start a character; E0, ED, F0 and
    // F4 narrow the second byte so that overlong forms, surrogates and code
    // points past U+10FFFF are refused.
    next_lowest_ = 0x80;
    next_highest_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      continuation_bytes_ = 1;
      code_point_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      continuation_bytes_ = 2;
      code_point_ = byte & 0x0Fu;
      if (byte == 0xE0) next_lowest_ = 0xA0;
      if (byte == 0xED) next_highest_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      continuation_bytes_ = 3;
      code_point_ = byte & 0x07u;
      if (byte == 0xF0) next_lowest_ = 0x90;
      if (byte == 0xF4) next_highest_ = 0x8F;
    } else {
      alt_character_ = false;
      emit(key(KeyCode::kUnknown));
    }
    return;
  }
  if (byte < next_lowest_ || byte > next_highest_) {
    // The character is cut short; the byte starts afresh.
    continuation_bytes_ = 0;
    alt_character_ = false;
    emit(key(KeyCode::kUnknown));
    process(byte);
    return;
  }
  next_lowest_ = 0x80;
  next_highest_ = 0xBF;
  code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
  if (--continuation_bytes_ == 0) {
    emit_code_point(code_point_);
  }
}

void KeyDecoder::emit_code_point(char32_t code_point) {
  const bool alt = std::exchange(alt_character_, false);
  const std::optional<std::uint8_t> byte = unicode_to_cp437(code_point);
  // A glyph of the control range (a heart is byte 3) typed as text would be
  // read as its Ctrl key, Ctrl-C among them; such a character cannot be taken.
  if (alt || !byte || *byte < kFirstPrintable) {
    emit(key(KeyCode::kUnknown));
    return;
  }
  emit(key(KeyCode::kCharacter, *byte));
}

}  // namespace conftrade::platform
