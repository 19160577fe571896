#include "platform/key_table.h"

#include <algorithm>
#include <array>

namespace conftrade::platform {
namespace {

constexpr char kNumberedFinal = '~';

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

constexpr Key key(KeyCode code, std::uint8_t byte = 0) { return Key{code, byte}; }
constexpr Key function_key(std::uint8_t number) { return Key{KeyCode::kFunction, number}; }
constexpr Key character(char c) { return Key{KeyCode::kCharacter, static_cast<std::uint8_t>(c)}; }
constexpr Key kUnknownKey = key(KeyCode::kUnknown);
using Outcome = KeyOutcome;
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
constexpr KeyEntry numbered(int number, Outcome outcome) { return {kCsiIntroducer, number, kNumberedFinal, outcome}; }

// What xterm, VTE (GNOME Terminal), konsole, rxvt/urxvt, tmux, screen and the
// Linux console send for the keys the entry knows. A sequence of the right
// shape that is not here (or has a modifier with_modifier does not know) is
// an unknown key.
constexpr std::array kKeys{
    // Cursor keys, Home and End: CSI in normal mode, SS3 in application-cursor
    // mode. The display sets the normal mode, but a terminal may answer SS3
    // for Up, Down, Home and End all the same (a keypad in application mode);
    // SS3 Right and Left are taken as PuTTY's Ctrl with them (ss3_key).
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
    named(kSs3Introducer, 'X', character('=')),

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

// rxvt marks a modifier of the vt220 keys by the final byte instead of ~:
// $ for Shift, ^ for Ctrl, @ for both.
int numbered_modifier_of(char final) {
  switch (final) {
    case '$':
      return kShift;
    case '^':
      return kCtrl;
    case '@':
      return kCtrlShift;
    default:
      return 0;
  }
}

}  // namespace

KeyOutcome csi_key(std::string_view text, char final) {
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

KeyOutcome ss3_key(std::string_view text, char final) {
  const std::optional<Parameters> parsed = parse_parameters(text);
  if (!parsed || parsed->count > 1) {
    return kUnknownKey;
  }
  if (parsed->count == 0 && (final == 'C' || final == 'D')) {
    // In the normal cursor mode the display sets, PuTTY sends these for Ctrl
    // with the arrows whatever TERM says; no terminal sends them for the
    // plain arrows in that mode.
    return lookup(kSs3Introducer, 1, final, kCtrl);
  }
  if (is_lower_arrow(final)) {
    // rxvt's Ctrl with the arrows.
    return parsed->count == 0 ? lookup(kSs3Introducer, 1, upper(final), kCtrl) : kUnknownKey;
  }
  // Older xterm and konsole put a modifier before the final (ESC O 5 C).
  return lookup(kSs3Introducer, 1, final, parsed->values[0]);
}

KeyOutcome linux_function_key(char final) { return lookup(kLinuxIntroducer, 1, final); }

}  // namespace conftrade::platform
