/*
 * Edits one entry of text key by key and returns an EditResult that says what the key did and from
 * which index the text changed. press sorts keys by code and hands control bytes to press_control,
 * and both lead to the same small editing steps, so a Ctrl key and its named key act alike. The
 * steps share the text, the position and the mode. The position stays between 0 and the text's
 * length, and every step relies on that when it indexes or erases.
 */
#include "console/line_editor.h"

namespace conftrade::console {

namespace {

using Kind = EditResult::Kind;
using platform::KeyCode;

// A Ctrl key's byte is its letter's distance from '@': 'M' is 77 and '@' is 64, so ctrl('M') is
// 13, the carriage return.
constexpr std::uint8_t ctrl(char letter) { return static_cast<std::uint8_t>(letter - '@'); }

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kLastControl = 0x1F;

constexpr EditResult nothing() { return {Kind::kNothing, 0}; }
constexpr EditResult beep() { return {Kind::kBeep, 0}; }
constexpr EditResult changed(std::size_t from) { return {Kind::kChanged, from}; }

// A word is a run of letters and digits.
bool in_word(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

platform::CursorShape LineEditor::cursor_shape() const {
  return mode_ == EditMode::kInsert ? platform::CursorShape::kHalfBlock : platform::CursorShape::kUnderline;
}

EditResult LineEditor::press(platform::Key key) {
  switch (key.code) {
    case KeyCode::kCharacter:
      return key.byte <= kLastControl ? press_control(key.byte) : enter_character(key.byte);
    case KeyCode::kBackspace:
      return backspace();
    case KeyCode::kEscape:
      return remove_all();
    case KeyCode::kLeft:
      return move_left();
    case KeyCode::kRight:
      return move_right();
    case KeyCode::kHome:
      return move_to(0);
    case KeyCode::kEnd:
      return move_to(text_.size());
    case KeyCode::kInsert:
      // The mode is switched here alone; Ctrl-R comes back through this case. Typing, Backspace
      // and Delete leave insert mode on, while moves, larger removals and Enter end it.
      mode_ = mode_ == EditMode::kOverwrite ? EditMode::kInsert : EditMode::kOverwrite;
      return nothing();
    case KeyCode::kDelete:
      return delete_at_position();
    case KeyCode::kCtrlLeft:
      return word_left();
    case KeyCode::kCtrlRight:
      return word_right();
    case KeyCode::kCtrlEnd:
      return remove_to_end();
    case KeyCode::kFunction:
      return nothing();
    case KeyCode::kUp:
    case KeyCode::kDown:
    case KeyCode::kPageUp:
    case KeyCode::kPageDown:
    case KeyCode::kCtrlHome:
    case KeyCode::kAlt:
    case KeyCode::kUnknown:
      return beep();
  }
  return beep();
}

EditResult LineEditor::press_control(std::uint8_t byte) {
  switch (byte) {
    case ctrl('B'):
      return word_left();
    case ctrl('C'):
      return {Kind::kBreak, 0};
    case ctrl('E'):
      return remove_to_end();
    case ctrl('F'):
      return word_right();
    case ctrl('H'):
      return backspace();
    case ctrl('I'):
      return tab();
    case ctrl('J'):
      // Line feed: what tmux sends for the keypad's Enter when the keypad is
      // in its normal mode, and what some terminals send for Enter itself.
    case ctrl('M'):
      // Text and position are left as they are, so the caller can still read the finished entry.
      mode_ = EditMode::kOverwrite;
      return {Kind::kEnter, 0};
    case ctrl('K'):
      return move_to(0);
    case ctrl('N'):
      return move_to(text_.size());
    case ctrl('R'):
      return press({KeyCode::kInsert, 0});
    case ctrl('T'):
      return {Kind::kToggleKeyLabels, 0};
    case ctrl('U'):
      return remove_all();
    case ctrl('A'):
    case ctrl('D'):
    case ctrl('O'):
    case ctrl('P'):
    case ctrl('Q'):
    case ctrl('S'):
    case ctrl('V'):
    case ctrl('W'):
    case ctrl('X'):
    case ctrl('Y'):
    case ctrl('Z'):
      // These Ctrl keys have no editing meaning: their glyphs are entered.
      return enter_character(byte);
    default:
      // Ctrl-G, Ctrl-L, NUL and the Ctrl keys beyond the letters give no character.
      return beep();
  }
}

EditResult LineEditor::enter_character(std::uint8_t byte) {
  const std::size_t at = position_;
  const char c = static_cast<char>(byte);
  // Overwriting adds no length, so it works even in a full entry. At the end there is nothing to
  // replace, and the character is inserted under the length limit in either mode.
  if (mode_ == EditMode::kOverwrite && at < text_.size()) {
    text_[at] = c;
  } else if (text_.size() >= kMaxEntryLength) {
    return beep();
  } else {
    text_.insert(at, 1, c);
  }
  position_ = at + 1;
  return changed(at);
}

EditResult LineEditor::tab() {
  const std::size_t from = position_;
  // Enters at least one blank: from position 5 it enters three and stops at 8, from 8 it enters
  // eight and stops at 16. In overwrite mode the blanks replace what they pass over.
  do {
    if (enter_character(kBlank).kind == Kind::kBeep) {
      // Blanks entered before the entry filled up stay. At the end of a 253-character entry two
      // fit and the third is refused, so the result is a change from 253, not a beep.
      return position_ == from ? beep() : changed(from);
    }
  } while (position_ % kTabStop != 0);
  return changed(from);
}

EditResult LineEditor::backspace() {
  if (text_.empty()) {
    return nothing();
  }
  // At the start of the entry it takes the character at the position.
  const std::size_t at = position_ == 0 ? 0 : position_ - 1;
  text_.erase(at, 1);
  position_ = at;
  return changed(at);
}

EditResult LineEditor::delete_at_position() {
  if (position_ >= text_.size()) {
    return nothing();
  }
  text_.erase(position_, 1);
  return changed(position_);
}

EditResult LineEditor::move_left() { return move_to(position_ == 0 ? 0 : position_ - 1); }

EditResult LineEditor::move_right() {
  // Set before the blank is entered below, so Right ends insert mode at the end of the entry too.
  mode_ = EditMode::kOverwrite;
  if (position_ < text_.size()) {
    ++position_;
    return nothing();
  }
  // At the end of the entry Right adds a blank.
  return enter_character(kBlank);
}

EditResult LineEditor::word_left() {
  std::size_t at = position_;
  // Skips what lies between words first, then the word itself, to land on its first character. In
  // "AB, CD" position 6 goes to 4, and 4 goes to 0.
  while (at > 0 && !in_word(text_[at - 1])) {
    --at;
  }
  while (at > 0 && in_word(text_[at - 1])) {
    --at;
  }
  return move_to(at);
}

EditResult LineEditor::word_right() {
  std::size_t at = position_;
  // The mirror order: the rest of this word, then the gap. In "AB, CD" position 0 goes to 4, and 4
  // goes to 6, the end, where no blank is added.
  while (at < text_.size() && in_word(text_[at])) {
    ++at;
  }
  while (at < text_.size() && !in_word(text_[at])) {
    ++at;
  }
  return move_to(at);
}

EditResult LineEditor::remove_to_end() {
  mode_ = EditMode::kOverwrite;
  if (position_ >= text_.size()) {
    return nothing();
  }
  text_.erase(position_);
  return changed(position_);
}

EditResult LineEditor::remove_all() {
  mode_ = EditMode::kOverwrite;
  position_ = 0;
  if (text_.empty()) {
    return nothing();
  }
  text_.clear();
  return changed(0);
}

// Does no range check: callers pass 0, the text's length or an index between them.
EditResult LineEditor::move_to(std::size_t position) {
  mode_ = EditMode::kOverwrite;
  position_ = position;
  return nothing();
}

}  // namespace conftrade::console
