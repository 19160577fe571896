#pragma once
// The line editor of number entry: the entry text, the editing position and
// the mode, changed key by key. It draws nothing; it tells the caller what a
// key did, and the caller redraws from there.

#include <cstddef>
#include <string>

#include "platform/key.h"
#include "platform/screen_frame.h"

namespace conftrade::console {

inline constexpr std::size_t kMaxEntryLength = 255;
inline constexpr std::size_t kTabStop = 8;  // Tab blanks up to the next multiple of this

enum class EditMode { kOverwrite, kInsert };

struct EditResult {
  enum class Kind {
    kNothing,          // the text is unchanged (the position or mode may have moved)
    kChanged,          // the text changed from `changed_from` on
    kBeep,             // the key is refused; nothing else changed
    kBreak,            // Ctrl-C: the program is to end
    kEnter,            // the entry is complete
    kToggleKeyLabels,  // Ctrl-T: the function-key label line goes on or off
  };
  Kind kind = Kind::kNothing;
  std::size_t changed_from = 0;

  friend bool operator==(const EditResult&, const EditResult&) = default;
};

class LineEditor {
 public:
  // Empty, at position 0, in overwrite mode.
  LineEditor() = default;

  EditResult press(platform::Key key);

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::size_t position() const { return position_; }
  [[nodiscard]] EditMode mode() const { return mode_; }
  // Underline in overwrite mode, half block in insert mode.
  [[nodiscard]] platform::CursorShape cursor_shape() const;

 private:
  EditResult press_control(std::uint8_t byte);
  EditResult enter_character(std::uint8_t byte);
  EditResult tab();
  EditResult backspace();
  EditResult delete_at_position();
  EditResult move_left();
  EditResult move_right();
  EditResult word_left();
  EditResult word_right();
  EditResult remove_to_end();
  EditResult remove_all();
  EditResult move_to(std::size_t position);

  std::string text_;
  std::size_t position_ = 0;
  EditMode mode_ = EditMode::kOverwrite;
};

}  // namespace conftrade::console
