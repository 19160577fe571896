// Number entry: the "? " prompt, the echo of the edited entry with the
// screen's wrap and scroll, "Redo from start", and the break's words.

#include "console/number_entry.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/line_editor.h"
#include "console/number_conversion.h"

namespace conftrade::console {

namespace {

constexpr std::string_view kPrompt = "? ";
constexpr std::string_view kRedoFromStart = "Redo from start";
constexpr std::string_view kBreakMessage = "*Break*";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

constexpr std::uint8_t kBlank = ' ';
// What an entry may hold and still be empty: the blanks the conversion skips.
constexpr std::string_view kBlanks = " \t";

// A cursor state of the screen: a row and a column from 1 to 81.
struct Place {
  int row = 1;
  int column = 1;
};

// The entry as it stands on the screen. It is written with the screen's
// character rules from where the prompt left the cursor, so it wraps at
// column 80 and, from row 24, scrolls rows 1 to 24; every scroll moves the
// places recorded here with the rows.
class EntryEcho {
 public:
  explicit EntryEcho(TextScreen& screen) : screen_(screen), origin_{screen.cursor_row(), screen.cursor_column()} {}

  // Writes the entry again from index `from` on, blanking the cells that an
  // earlier, longer entry took.
  void redraw(const std::string& text, std::size_t from) {
    const std::size_t drawn = cells_.size();
    move_to(after(from));
    cells_.resize(std::min(from, cells_.size()));
    for (std::size_t i = from; i < std::max(text.size(), drawn); ++i) {
      const Place cell = write(i < text.size() ? static_cast<std::uint8_t>(text[i]) : kBlank);
      if (i < text.size()) {
        cells_.push_back(cell);
      }
    }
  }

  // Puts the cursor on the character at `position`, or after the last one
  // (in the pending column when that filled a row).
  void place_cursor(std::size_t position) {
    move_to(position < cells_.size() ? cells_[position] : after(cells_.size()));
  }

 private:
  // The cursor state right after writing the character before `index`.
  [[nodiscard]] Place after(std::size_t index) const {
    if (index == 0) {
      return origin_;
    }
    const Place last = cells_[index - 1];
    return {last.row, last.column + 1};
  }

  void move_to(Place place) {
    if (place.column == kPendingColumn) {
      screen_.locate_row_end(place.row);
    } else {
      screen_.locate(place.row, place.column);
    }
  }

  // Writes one character; gives the cell it went to.
  Place write(std::uint8_t glyph) {
    if (screen_.cursor_column() == kPendingColumn && screen_.cursor_row() >= kLastScrollRow) {
      // This write scrolls rows 1 to 24 up by one; row 25 stays.
      const auto scroll = [](Place& place) {
        if (place.row <= kLastScrollRow) {
          --place.row;
        }
      };
      scroll(origin_);
      std::for_each(cells_.begin(), cells_.end(), scroll);
    }
    screen_.write_character(glyph);
    return {screen_.cursor_row(), screen_.cursor_column() - 1};
  }

  TextScreen& screen_;
  Place origin_;
  std::vector<Place> cells_;  // where each character of the entry stands
};

void write_characters(TextScreen& screen, std::string_view text) {
  for (char c : text) {
    screen.write_character(static_cast<std::uint8_t>(c));
  }
}

// An entry's text once Enter was pressed, or how the keys ended it first.
struct TakenEntry {
  EntryEnd end = EntryEnd::kNumber;
  std::string text;
};

// Ctrl-C, or the end of the input: "*Break*" at the cursor, and the entry
// ends so.
TakenEntry break_entry(TextScreen& screen, EntryEnd end) {
  write_characters(screen, kBreakMessage);
  return {end, {}};
}

// One edited entry, from an empty one to Enter. The end of the input and a
// request to end the program end it here, so the line editor only ever sees
// keys.
TakenEntry take_entry(Console& console) {
  TextScreen& screen = console.screen();
  LineEditor editor;
  EntryEcho echo(screen);
  for (;;) {
    screen.show_cursor(editor.cursor_shape());
    const KeyInput input = console.read_key();
    screen.hide_cursor();
    if (std::holds_alternative<platform::InputEnded>(input)) {
      return break_entry(screen, EntryEnd::kInputEnded);
    }
    if (std::holds_alternative<platform::TerminationRequested>(input)) {
      return {EntryEnd::kTerminated, {}};
    }
    const EditResult result = editor.press(std::get<platform::Key>(input));
    switch (result.kind) {
      case EditResult::Kind::kChanged:
        echo.redraw(editor.text(), result.changed_from);
        break;
      case EditResult::Kind::kBeep:
        screen.beep();
        break;
      case EditResult::Kind::kBreak:
        return break_entry(screen, EntryEnd::kBreak);
      case EditResult::Kind::kEnter:
        // The cursor stays where it stands.
        return {EntryEnd::kNumber, editor.text()};
      case EditResult::Kind::kToggleKeyLabels:
        screen.set_key_labels(!screen.key_labels_shown());
        break;
      case EditResult::Kind::kNothing:
        break;
    }
    echo.place_cursor(editor.position());
  }
}

}  // namespace

NumberEntry input_number(Console& console) {
  TextScreen& screen = console.screen();
  for (;;) {
    // Two characters, without the fit rule of print_text.
    write_characters(screen, kPrompt);
    const TakenEntry entry = take_entry(console);
    if (entry.end != EntryEnd::kNumber) {
      return {entry.end, 0};
    }
    const Conversion conversion = convert_number(entry.text);
    if (conversion.value) {
      const bool empty = entry.text.find_first_not_of(kBlanks) == std::string::npos;
      return {EntryEnd::kNumber, *conversion.value, empty};
    }
    screen.line_end();
    if (conversion.message != ConversionMessage::kNone) {
      screen.print_text(message_text(conversion.message), LineEnd::kNo);
      screen.line_end();
    }
    screen.print_text(kRedoFromStart, LineEnd::kNo);
    screen.line_end();
  }
}

EntryEnd await_key_after_break(Console& console) {
  TextScreen& screen = console.screen();
  screen.line_end();
  screen.print_text(kHitAnyKey, LineEnd::kNo);
  screen.show_cursor(platform::CursorShape::kUnderline);
  const KeyInput any_key = console.read_key();
  screen.hide_cursor();
  // Any key, or the end of the input, ends the run as the break it is; a
  // request to end the program still ends it as a termination.
  if (std::holds_alternative<platform::TerminationRequested>(any_key)) {
    return EntryEnd::kTerminated;
  }
  return EntryEnd::kBreak;
}

}  // namespace conftrade::console
