#include "platform/key_decoder.h"

#include <utility>

#include "platform/cp437.h"

namespace conftrade::platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kFirstNonAscii = 0x80;
constexpr char kCsi = '[';                // ESC [ : control sequence introducer
constexpr char kSs3 = 'O';                // ESC O : single shift 3, the application-cursor and keypad form
constexpr char kOsc = ']';                // ESC ] : operating system command (a colour query's reply, a title)
constexpr char kDcs = 'P';                // ESC P : device control string
constexpr char kApc = '_';                // ESC _ : application program command
constexpr char kStringTerminator = '\\';  // ESC \ : the end of such a string

// ESC [ M and three bytes: a mouse report in X10 form. In the UTF-8 form
// (mode 1005) a coordinate past 95 takes two bytes.
constexpr char kX10MouseFinal = 'M';
constexpr std::size_t kX10MouseStart = 3;
constexpr int kX10MouseValues = 3;
constexpr std::size_t kWideCoordinate = 2;  // the UTF-8 form's longest coordinate

// No key or report a terminal sends is longer (an SGR mouse report is about
// 16 bytes); a sequence that runs on past it is swallowed as unknown there,
// so that a held sequence never grows and every byte costs a bounded look.
constexpr std::size_t kLongestSequence = 32;

constexpr Key key(KeyCode code, std::uint8_t byte = 0) { return Key{code, byte}; }
constexpr Key kEscapeKey = key(KeyCode::kEscape);
constexpr Key kUnknownKey = key(KeyCode::kUnknown);
constexpr Key kAltWithAKey = key(KeyCode::kAlt);
constexpr KeyOutcome kNoKey = std::nullopt;

bool is_letter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }
// A control sequence by ECMA-48: parameter bytes, then intermediate bytes,
// then one final byte.
bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_printable(std::uint8_t byte) { return byte >= kFirstPrintable && byte < kDel; }
std::uint8_t byte_at(std::string_view held, std::size_t index) { return static_cast<std::uint8_t>(held[index]); }

// rxvt ends the vt220 keys with a modifier in $, ^ or @ instead of ~, right
// after the key's number; $ is an intermediate byte to every other terminal.
bool is_rxvt_final(std::uint8_t byte) { return byte == '$' || byte == '^' || byte == '@'; }

// What a held sequence comes to: what it gives and how many of the held
// bytes it takes. Bytes past `length` are decoded again from the start; with
// `starts_string` they are the body of a string that is swallowed up to its
// end.
struct Decision {
  KeyOutcome outcome;
  std::size_t length = 0;
  bool starts_string = false;
};

Decision unknown(std::size_t length) { return {kUnknownKey, length}; }

// When a held sequence's deadline passes before it is complete, wherever it
// was split: it was Esc alone, and what came after the ESC is decoded afresh.
constexpr Decision kSplit{kEscapeKey, 1};

// Empty: more bytes are needed. Each takes `held` as ESC, the introducer and
// at least what the introducer needs to be recognised.

// ESC [ [ and one more byte.
std::optional<Decision> decide_linux_function(std::string_view held, bool timed_out) {
  if (held.size() < 4) {
    return timed_out ? std::optional{kSplit} : std::nullopt;
  }
  const std::uint8_t last = byte_at(held, 3);
  if (!is_printable(last)) {
    return unknown(3);
  }
  return Decision{linux_function_key(static_cast<char>(last)), 4};
}

// ESC [ M and three coordinates of any value; in the UTF-8 form a character
// of two bytes is one coordinate, anything else a raw byte.
std::optional<Decision> decide_x10_mouse(std::string_view held, bool timed_out) {
  std::size_t at = kX10MouseStart;
  for (int value = 0; value < kX10MouseValues; ++value) {
    if (at >= held.size()) {
      return timed_out ? std::optional{kSplit} : std::nullopt;
    }
    const std::size_t announced = utf8_length_announced(byte_at(held, at));
    if (announced == kWideCoordinate && at + 1 >= held.size()) {
      // The last coordinate, raw or the start of two bytes: nothing more
      // came in time, so it was raw.
      if (!timed_out) {
        return std::nullopt;
      }
      return value + 1 == kX10MouseValues ? std::optional{Decision{kNoKey, at + 1}} : std::optional{kSplit};
    }
    const std::optional<Utf8Character> wide =
        announced == kWideCoordinate ? decode_utf8(held.substr(at, kWideCoordinate)) : std::nullopt;
    at += wide ? wide->length : 1;
  }
  return Decision{kNoKey, at};
}

// ESC [ and what follows, by ECMA-48's grammar. A control byte or an ESC
// breaks the sequence off: what came before it is swallowed, the byte is
// decoded by itself.
std::optional<Decision> decide_csi(std::string_view held, bool timed_out) {
  if (held.size() >= 3 && held[2] == kCsi) {
    return decide_linux_function(held, timed_out);
  }
  if (held.size() >= 3 && held[2] == kX10MouseFinal) {
    return decide_x10_mouse(held, timed_out);
  }
  std::size_t i = 2;
  bool plain_number = true;
  for (; i < held.size() && is_parameter(byte_at(held, i)); ++i) {
    plain_number = plain_number && is_digit(byte_at(held, i));
  }
  if (i < held.size() && i > 2 && plain_number && is_rxvt_final(byte_at(held, i))) {
    return Decision{csi_key(held.substr(2, i - 2), held[i]), i + 1};
  }
  // Intermediates; a parameter byte after them makes the sequence malformed,
  // and it is taken up to its final byte all the same, as terminals do.
  bool well_formed = true;
  for (; i < held.size() && (is_intermediate(byte_at(held, i)) || is_parameter(byte_at(held, i))); ++i) {
    well_formed = well_formed && (is_intermediate(byte_at(held, i)) || !is_intermediate(byte_at(held, i - 1)));
  }
  if (i < held.size()) {
    const std::uint8_t byte = byte_at(held, i);
    if (!is_final(byte)) {
      return unknown(i);
    }
    return Decision{well_formed ? csi_key(held.substr(2, i - 2), static_cast<char>(byte)) : kUnknownKey, i + 1};
  }
  if (held.size() >= kLongestSequence) {
    return unknown(held.size());
  }
  return timed_out ? std::optional{kSplit} : std::nullopt;
}

// SS3 takes parameter bytes and then one printable final byte. ESC O and
// nothing else is Alt-O.
std::optional<Decision> decide_ss3(std::string_view held, bool timed_out) {
  const Decision alt_o{key(KeyCode::kAlt, kSs3), 2};
  for (std::size_t i = 2; i < held.size(); ++i) {
    const std::uint8_t byte = byte_at(held, i);
    if (is_parameter(byte)) {
      continue;
    }
    if (!is_printable(byte)) {
      return i == 2 ? alt_o : unknown(i);
    }
    return Decision{ss3_key(held.substr(2, i - 2), static_cast<char>(byte)), i + 1};
  }
  if (held.size() >= kLongestSequence) {
    return unknown(held.size());
  }
  if (!timed_out) {
    return std::nullopt;
  }
  return held.size() == 2 ? alt_o : kSplit;
}

std::optional<Decision> decide(std::string_view held, bool timed_out);

// ESC and then a whole key's sequence is Alt with that key (urxvt's Alt with
// the arrows): a key the entry cannot take. ESC and anything else is Esc.
std::optional<Decision> decide_alt_sequence(std::string_view held, bool timed_out) {
  if (held.size() == 2) {
    return timed_out ? std::optional{kSplit} : std::nullopt;
  }
  if (held[2] != kCsi && held[2] != kSs3) {
    return kSplit;
  }
  const std::optional<Decision> inner = decide(held.substr(1), timed_out);
  if (!inner) {
    return std::nullopt;
  }
  if (inner->length < 2 || !inner->outcome || inner->starts_string) {
    return kSplit;
  }
  return Decision{kAltWithAKey, inner->length + 1};
}

std::optional<Decision> decide(std::string_view held, bool timed_out) {
  if (held.size() == 1) {
    return timed_out ? std::optional{Decision{kEscapeKey, 1}} : std::nullopt;
  }
  const std::uint8_t second = byte_at(held, 1);
  switch (second) {
    case kCsi:
      return decide_csi(held, timed_out);
    case kSs3:
      return decide_ss3(held, timed_out);
    case kEsc:
      return decide_alt_sequence(held, timed_out);
    case kOsc:
    case kApc:
      return Decision{kNoKey, 2, true};
    case kDcs:
      // Alt-P when nothing follows in time.
      if (held.size() == 2) {
        return timed_out ? std::optional{Decision{key(KeyCode::kAlt, kDcs), 2}} : std::nullopt;
      }
      return Decision{kNoKey, 2, true};
    default:
      break;
  }
  if (is_letter(second)) {
    return Decision{key(KeyCode::kAlt, second), 2};
  }
  // Nothing else goes on from ESC: it was Esc alone, and what follows is a
  // key of its own (a digit typed quickly after Esc, Enter).
  return Decision{kEscapeKey, 1};
}

}  // namespace

KeyDecoder::KeyDecoder(InputSource source, std::chrono::milliseconds escape_timeout)
    : source_(source), escape_timeout_(escape_timeout) {}

void KeyDecoder::feed(std::string_view bytes, KeyClock::time_point when) {
  poll(when);
  last_byte_ = when;
  for (char c : bytes) {
    process(static_cast<std::uint8_t>(c));
  }
}

void KeyDecoder::feed(std::uint8_t byte, KeyClock::time_point when) {
  const char c = static_cast<char>(byte);
  feed(std::string_view(&c, 1), when);
}

std::optional<KeyClock::time_point> KeyDecoder::deadline() const {
  if (sequence_.empty() && !utf8_.in_character() && string_ == StringPart::kNone) {
    return std::nullopt;
  }
  return last_byte_ + escape_timeout_;
}

void KeyDecoder::poll(KeyClock::time_point now) {
  // Ending one held sequence can leave bytes that start another, with the
  // same arrival time and so the same deadline.
  for (auto due = deadline(); due && now >= *due; due = deadline()) {
    end_held();
  }
}

void KeyDecoder::finish() {
  while (deadline()) {
    end_held();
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

void KeyDecoder::end_held() {
  if (string_ != StringPart::kNone) {
    // A string whose end did not come in time: what came of it is dropped.
    string_ = StringPart::kNone;
  } else if (!sequence_.empty()) {
    advance_sequence(true);
  } else if (utf8_.in_character()) {
    // A character cut short.
    utf8_.reset();
    emit(kUnknownKey);
  }
}

void KeyDecoder::process(std::uint8_t byte) {
  const bool follows_cr = std::exchange(after_cr_, false);
  if (string_ != StringPart::kNone) {
    process_string(byte);
    return;
  }
  if (!sequence_.empty()) {
    sequence_.push_back(static_cast<char>(byte));
    advance_sequence(false);
    return;
  }
  if (utf8_.in_character()) {
    process_utf8(byte);
    return;
  }
  if (byte == kLf && follows_cr && (source_ == InputSource::kPiped || last_byte_ - cr_arrived_ < escape_timeout_)) {
    // The second half of an Enter sent as CR LF.
    return;
  }
  if (byte == kCr) {
    after_cr_ = true;
    cr_arrived_ = last_byte_;
  }
  if (source_ == InputSource::kPiped && byte == kLf) {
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

// A string's body is swallowed up to BEL or ESC \; CAN and SUB cancel it,
// as they cancel a sequence on a terminal; an ESC that does not end it
// starts a sequence of its own.
void KeyDecoder::process_string(std::uint8_t byte) {
  if (string_ == StringPart::kAfterEsc) {
    string_ = StringPart::kNone;
    if (byte != static_cast<std::uint8_t>(kStringTerminator)) {
      process(kEsc);
      process(byte);
    }
    return;
  }
  if (byte == kBel || byte == kCan || byte == kSub) {
    string_ = StringPart::kNone;
  } else if (byte == kEsc) {
    string_ = StringPart::kAfterEsc;
  }
}

void KeyDecoder::advance_sequence(bool timed_out) {
  const std::optional<Decision> decision = decide(sequence_, timed_out);
  if (!decision) {
    return;
  }
  const std::string rest = sequence_.substr(decision->length);
  sequence_.clear();
  if (decision->outcome) {
    emit(*decision->outcome);
  }
  if (decision->starts_string) {
    string_ = StringPart::kInBody;
  }
  for (char c : rest) {
    process(static_cast<std::uint8_t>(c));
  }
}

void KeyDecoder::process_utf8(std::uint8_t byte) {
  switch (utf8_.feed(byte)) {
    case Utf8Decoder::Step::kMore:
      break;
    case Utf8Decoder::Step::kCharacter:
      emit_code_point(utf8_.code_point());
      break;
    case Utf8Decoder::Step::kRefused:
      emit(kUnknownKey);
      break;
    case Utf8Decoder::Step::kCutShort:
      // The character is cut short; the byte starts afresh.
      emit(kUnknownKey);
      process(byte);
      break;
  }
}

void KeyDecoder::emit_code_point(char32_t code_point) {
  const std::optional<std::uint8_t> byte = unicode_to_cp437(code_point);
  // A glyph of the control range (a heart is byte 3) typed as text would be
  // read as its Ctrl key, Ctrl-C among them; such a character cannot be taken.
  if (!byte || *byte < kFirstPrintable) {
    emit(kUnknownKey);
    return;
  }
  emit(key(KeyCode::kCharacter, *byte));
}

}  // namespace conftrade::platform
