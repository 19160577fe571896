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
constexpr char kSs3 = 'O';  // ESC O : single shift 3, the application-cursor and keypad form
constexpr char kNumberedFinal = '~';

// ESC [ M and three raw bytes: a mouse report in X10 form.
constexpr char kX10MouseFinal = 'M';
constexpr std::size_t kX10MouseLength = 6;
// ESC [ < button ; column ; row, and M (pressed) or m (released): SGR form.
constexpr char kSgrMouseMarker = '<';

// xterm's modifier parameter: 1, plus 1 for Shift, 2 for Alt, 4 for Ctrl.
// An empty or zero parameter means no modifier as well.
constexpr int kNoModifier = 1;
constexpr int kShift = 2;
constexpr int kCtrl = 5;
constexpr int kCtrlShift = 6;

// Parameters beyond this are kept at it: no key has one that large.
constexpr int kLargestParameter = 9999;
// No key or report a terminal sends is longer (an SGR mouse report is about
// 16 bytes); a sequence that runs on past it is swallowed as unknown there,
// so that a held sequence never grows and every byte costs a bounded look.
constexpr std::size_t kLongestSequence = 32;

constexpr Key key(KeyCode code, std::uint8_t byte = 0) { return Key{code, byte}; }
constexpr Key function_key(std::uint8_t number) { return Key{KeyCode::kFunction, number}; }
constexpr Key character(char c) { return Key{KeyCode::kCharacter, static_cast<std::uint8_t>(c)}; }
constexpr Key kEscapeKey = key(KeyCode::kEscape);
constexpr Key kUnknownKey = key(KeyCode::kUnknown);

// What a sequence gives: a key, or nothing at all for a report that is no
// key (it is swallowed without a sound).
using Outcome = std::optional<Key>;
constexpr Outcome kNoKey = std::nullopt;

// The introducers a key's sequence may start with, after ESC.
enum Introducer : std::uint8_t {
  kCsiIntroducer = 1,    // ESC [
  kSs3Introducer = 2,    // ESC O
  kLinuxIntroducer = 4,  // ESC [ [
};
constexpr std::uint8_t kCsiOrSs3 = kCsiIntroducer | kSs3Introducer;

// One key as its sequence reads without a modifier. Each key is written
// once: the modified forms are brought to this one before the lookup, and
// the modifier applied after it (with_modifier).
struct KeyEntry {
  std::uint8_t introducers;
  int number;  // the vt220 key number before ~; 1 for the keys named by their final byte
  char final;
  Outcome outcome;
};

constexpr KeyEntry named(std::uint8_t introducers, char final, Outcome outcome) {
  return {introducers, 1, final, outcome};
}
constexpr KeyEntry numbered(int number, Outcome outcome) {
  return {kCsiIntroducer, number, kNumberedFinal, outcome};
}

// What xterm, VTE (GNOME Terminal), konsole, rxvt/urxvt, tmux, screen and the
// Linux console send for the keys the entry knows. A sequence of the right
// shape that is not here (or has a modifier with_modifier does not know) is
// an unknown key.
constexpr std::array kKeys{
    // Cursor keys, Home and End: CSI in normal mode, SS3 in application-cursor
    // mode (after DECCKM, which tmux and screen often leave on).
    named(kCsiOrSs3, 'A', key(KeyCode::kUp)),
    named(kCsiOrSs3, 'B', key(KeyCode::kDown)),
    named(kCsiOrSs3, 'C', key(KeyCode::kRight)),
    named(kCsiOrSs3, 'D', key(KeyCode::kLeft)),
    named(kCsiOrSs3, 'H', key(KeyCode::kHome)),
    named(kCsiOrSs3, 'F', key(KeyCode::kEnd)),
    // F1 to F4 as xterm, VTE, konsole, tmux and screen send them (SS3; CSI
    // once xterm adds a modifier).
    named(kCsiOrSs3, 'P', function_key(1)),
    named(kCsiOrSs3, 'Q', function_key(2)),
    named(kCsiOrSs3, 'R', function_key(3)),
    named(kCsiOrSs3, 'S', function_key(4)),

    // The vt220 numbers. The Linux console, tmux and screen send Home as 1
    // and End as 4 (on rxvt these are Find and Select, on the same keys);
    // rxvt/urxvt number them 7 and 8.
    numbered(1, key(KeyCode::kHome)),
    numbered(2, key(KeyCode::kInsert)),
    numbered(3, key(KeyCode::kDelete)),
    numbered(4, key(KeyCode::kEnd)),
    numbered(5, key(KeyCode::kPageUp)),
    numbered(6, key(KeyCode::kPageDown)),
    numbered(7, key(KeyCode::kHome)),
    numbered(8, key(KeyCode::kEnd)),
    // rxvt/urxvt and xterm in vt220 mode send F1 to F4 as 11 to 14; F5 to
    // F12 are these everywhere; 16 and 22 are gaps in the numbering.
    numbered(11, function_key(1)),
    numbered(12, function_key(2)),
    numbered(13, function_key(3)),
    numbered(14, function_key(4)),
    numbered(15, function_key(5)),
    numbered(17, function_key(6)),
    numbered(18, function_key(7)),
    numbered(19, function_key(8)),
    numbered(20, function_key(9)),
    numbered(21, function_key(10)),
    numbered(23, function_key(11)),
    numbered(24, function_key(12)),

    // The Linux console's F1 to F5.
    named(kLinuxIntroducer, 'A', function_key(1)),
    named(kLinuxIntroducer, 'B', function_key(2)),
    named(kLinuxIntroducer, 'C', function_key(3)),
    named(kLinuxIntroducer, 'D', function_key(4)),
    named(kLinuxIntroducer, 'E', function_key(5)),

    // The numeric keypad in application mode (screen and tmux may leave it
    // on) gives the characters on its keys: SS3 and the character plus 0x40.
    named(kSs3Introducer, 'p', character('0')),
    named(kSs3Introducer, 'q', character('1')),
    named(kSs3Introducer, 'r', character('2')),
    named(kSs3Introducer, 's', character('3')),
    named(kSs3Introducer, 't', character('4')),
    named(kSs3Introducer, 'u', character('5')),
    named(kSs3Introducer, 'v', character('6')),
    named(kSs3Introducer, 'w', character('7')),
    named(kSs3Introducer, 'x', character('8')),
    named(kSs3Introducer, 'y', character('9')),
    named(kSs3Introducer, 'j', character('*')),
    named(kSs3Introducer, 'k', character('+')),
    named(kSs3Introducer, 'l', character(',')),
    named(kSs3Introducer, 'm', character('-')),
    named(kSs3Introducer, 'n', character('.')),
    named(kSs3Introducer, 'o', character('/')),
    named(kSs3Introducer, 'M', character('\r')),

    // Reports that are no keys, from modes a program before us may have
    // left on: the markers around pasted text (the text between them is
    // typed) and focus changes.
    numbered(200, kNoKey),
    numbered(201, kNoKey),
    named(kCsiIntroducer, 'I', kNoKey),
    named(kCsiIntroducer, 'O', kNoKey),
};

// The keys that have a key of their own with a modifier: Ctrl with the
// arrows, Home and End. Any other key with any other modifier is unknown.
struct ModifiedKey {
  KeyCode plain;
  int modifier;
  KeyCode modified;
};

constexpr std::array kModifiedKeys{
    ModifiedKey{KeyCode::kLeft, kCtrl, KeyCode::kCtrlLeft},
    ModifiedKey{KeyCode::kRight, kCtrl, KeyCode::kCtrlRight},
    ModifiedKey{KeyCode::kHome, kCtrl, KeyCode::kCtrlHome},
    ModifiedKey{KeyCode::kEnd, kCtrl, KeyCode::kCtrlEnd},
};

Outcome with_modifier(Outcome plain, int modifier) {
  if (modifier <= kNoModifier) {
    return plain;
  }
  if (!plain) {
    return kUnknownKey;  // a report with a modifier is none we know
  }
  const auto* modified = std::find_if(kModifiedKeys.begin(), kModifiedKeys.end(), [&](const ModifiedKey& m) {
    return m.plain == plain->code && m.modifier == modifier;
  });
  return modified == kModifiedKeys.end() ? kUnknownKey : key(modified->modified);
}

Outcome lookup(Introducer introducer, int number, char final, int modifier = kNoModifier) {
  const auto* entry = std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyEntry& e) {
    return (e.introducers & introducer) != 0 && e.number == number && e.final == final;
  });
  return entry == kKeys.end() ? kUnknownKey : with_modifier(entry->outcome, modifier);
}

// The numbers of a sequence's parameter bytes: "1;5" is 1 and 5, and an
// empty one is 0. Nothing when they hold anything but digits and semicolons
// (a private marker, an intermediate byte) or more numbers than fit.
struct Parameters {
  std::array<int, 3> values{};
  std::size_t count = 0;
};

std::optional<Parameters> parse_parameters(std::string_view text) {
  Parameters parameters;
  if (text.empty()) {
    return parameters;
  }
  parameters.count = 1;
  for (char c : text) {
    if (c == ';') {
      if (parameters.count == parameters.values.size()) {
        return std::nullopt;
      }
      ++parameters.count;
    } else if (c >= '0' && c <= '9') {
      int& value = parameters.values[parameters.count - 1];
      value = std::min(value * 10 + (c - '0'), kLargestParameter);
    } else {
      return std::nullopt;
    }
  }
  return parameters;
}

constexpr bool is_lower_arrow(char final) { return final >= 'a' && final <= 'd'; }
constexpr char upper(char letter) { return static_cast<char>(letter - 'a' + 'A'); }

// rxvt marks a modifier of the vt220 keys by the final byte instead of ~.
// (Its Shift form ends in $, an intermediate byte for every other terminal:
// that one is swallowed at the timeout.)
int numbered_modifier_of(char final) {
  switch (final) {
    case '^':
      return kCtrl;
    case '@':
      return kCtrlShift;
    default:
      return 0;
  }
}

// What ESC [, these parameter bytes and this final byte come to.
Outcome csi_outcome(std::string_view text, char final) {
  const std::optional<Parameters> parsed = parse_parameters(text);
  if (!parsed) {
    const bool sgr_mouse = text.starts_with(kSgrMouseMarker) && (final == 'M' || final == 'm');
    return sgr_mouse ? kNoKey : kUnknownKey;
  }
  const auto [values, count] = *parsed;
  if (count == 3) {
    // urxvt's mouse reports: ESC [ button ; column ; row M.
    return final == 'M' ? kNoKey : kUnknownKey;
  }
  if (final == kNumberedFinal) {
    return lookup(kCsiIntroducer, values[0], kNumberedFinal, values[1]);
  }
  if (const int modifier = numbered_modifier_of(final); modifier != 0) {
    return count == 1 ? lookup(kCsiIntroducer, values[0], kNumberedFinal, modifier) : kUnknownKey;
  }
  if (is_lower_arrow(final)) {
    // rxvt's Shift with the arrows.
    return count == 0 ? lookup(kCsiIntroducer, 1, upper(final), kShift) : kUnknownKey;
  }
  // The keys named by their final byte: xterm puts the modifier after a 1
  // (ESC [ 1 ; 5 C), older xterm and konsole give it alone (ESC [ 5 C).
  if (count == 2) {
    return values[0] <= 1 ? lookup(kCsiIntroducer, 1, final, values[1]) : kUnknownKey;
  }
  return lookup(kCsiIntroducer, 1, final, values[0]);
}

// What ESC O, these parameter bytes and this final byte come to.
Outcome ss3_outcome(std::string_view text, char final) {
  const std::optional<Parameters> parsed = parse_parameters(text);
  if (!parsed || parsed->count > 1) {
    return kUnknownKey;
  }
  if (is_lower_arrow(final)) {
    // rxvt's Ctrl with the arrows.
    return parsed->count == 0 ? lookup(kSs3Introducer, 1, upper(final), kCtrl) : kUnknownKey;
  }
  // Older xterm and konsole put a modifier before the final (ESC O 5 C).
  return lookup(kSs3Introducer, 1, final, parsed->values[0]);
}

bool is_letter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
// CSI parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes go on; a
// final byte (0x40-0x7E) ends the sequence.
bool is_csi_continuation(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_csi_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_printable(std::uint8_t byte) { return byte >= kFirstPrintable && byte < kDel; }
std::uint8_t byte_at(std::string_view held, std::size_t index) { return static_cast<std::uint8_t>(held[index]); }

// What a held sequence comes to: what it gives and how many of the held
// bytes it takes. Bytes past `length` are decoded again from the start.
struct Decision {
  Outcome outcome;
  std::size_t length = 0;
};

Decision unknown(std::size_t length) { return {kUnknownKey, length}; }

// Empty: more bytes are needed. Each takes `held` as ESC, the introducer and
// at least what the introducer needs to be recognised.

// ESC [ [ and one more byte.
std::optional<Decision> decide_linux_function(std::string_view held, bool timed_out) {
  if (held.size() < 4) {
    return timed_out ? std::optional{unknown(3)} : std::nullopt;
  }
  const std::uint8_t last = byte_at(held, 3);
  if (!is_printable(last)) {
    return unknown(3);
  }
  return Decision{lookup(kLinuxIntroducer, 1, static_cast<char>(last)), 4};
}

// ESC [ M and three bytes of any value; cut short, what came is swallowed.
std::optional<Decision> decide_x10_mouse(std::string_view held, bool timed_out) {
  if (held.size() >= kX10MouseLength) {
    return Decision{kNoKey, kX10MouseLength};
  }
  return timed_out ? std::optional{Decision{kNoKey, held.size()}} : std::nullopt;
}

// A byte that cannot be in a sequence breaks it off: what came before is
// swallowed, the byte is decoded by itself.
std::optional<Decision> decide_csi(std::string_view held, bool timed_out) {
  if (held.size() >= 3 && held[2] == kCsi) {
    return decide_linux_function(held, timed_out);
  }
  for (std::size_t i = 2; i < held.size(); ++i) {
    const std::uint8_t byte = byte_at(held, i);
    if (is_csi_continuation(byte)) {
      continue;
    }
    if (!is_csi_final(byte)) {
      return unknown(i);
    }
    if (i == 2 && byte == kX10MouseFinal) {
      return decide_x10_mouse(held, timed_out);
    }
    return Decision{csi_outcome(held.substr(2, i - 2), static_cast<char>(byte)), i + 1};
  }
  return timed_out || held.size() >= kLongestSequence ? std::optional{unknown(held.size())} : std::nullopt;
}

// SS3 takes parameter bytes and then one printable final byte. ESC O and
// nothing that can go on is Alt-O.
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
    return Decision{ss3_outcome(held.substr(2, i - 2), static_cast<char>(byte)), i + 1};
  }
  if (!timed_out && held.size() < kLongestSequence) {
    return std::nullopt;
  }
  return held.size() == 2 ? alt_o : unknown(held.size());
}

std::optional<Decision> decide(std::string_view held, bool timed_out) {
  if (held.size() == 1) {
    return timed_out ? std::optional{Decision{kEscapeKey, 1}} : std::nullopt;
  }
  const std::uint8_t second = byte_at(held, 1);
  if (second == kCsi) {
    return decide_csi(held, timed_out);
  }
  if (second == kSs3) {
    return decide_ss3(held, timed_out);
  }
  if (is_letter(second)) {
    return Decision{key(KeyCode::kAlt, second), 2};
  }
  // Nothing else goes on from ESC: it was Esc alone, and what follows is a
  // key of its own (a digit typed quickly after Esc, a second Esc, Enter).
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
  if (sequence_.empty() && !utf8_.in_character()) {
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
  if (!sequence_.empty()) {
    advance_sequence(true);
  } else if (utf8_.in_character()) {
    // A character cut short.
    utf8_.reset();
    emit(kUnknownKey);
  }
}

void KeyDecoder::process(std::uint8_t byte) {
  const bool follows_cr = std::exchange(after_cr_, false);
  if (!sequence_.empty()) {
    sequence_.push_back(static_cast<char>(byte));
    advance_sequence(false);
    return;
  }
  if (utf8_.in_character()) {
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
  if (decision->outcome) {
    emit(*decision->outcome);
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
