// The swap dialog: the prompt bar, the two entries, and which answers it
// gives back or refuses with a beep.

#include "screens/swap_dialog.h"

#include <cmath>
#include <limits>
#include <string>

#include "console/number_entry.h"
#include "screens/glyphs.h"
#include "screens/main_screen.h"

namespace conftrade::screens {
namespace {

using console::LineEnd;

constexpr int kBarColor = console::kRed;
constexpr int kLabelColor = console::kBrightWhite;
constexpr int kEntryColor = console::kBlack;
constexpr int kEntryBackground = console::kBrightWhite;  // shows as light grey

constexpr int kTitleColumn = 6;
constexpr std::string_view kTitle = "SWAP CONFERENCE";
constexpr int kCommandsColumn = 40;
constexpr std::string_view kCommands = "0 = ABORT & EXIT  99 = SAVE & EXIT";
constexpr int kFirstEntryColumn = 22;
constexpr int kToColumn = 30;
constexpr std::string_view kTo = "TO ";
constexpr int kSecondEntryColumn = 33;

constexpr int kStatusRow = 3;
constexpr int kWorkingColumn = 34;
constexpr std::string_view kWorking = "Working..";
constexpr int kWorkingColor = console::kBrightWhite;

// Both commands lie outside the conference numbers 1 to 39, so they cannot clash with a
// conference. They are compared with the first entry only; at the second, 0 and 99 go to the pair
// check like other numbers.
constexpr int kLeaveCommand = 0;
constexpr int kSaveCommand = 99;

void draw_prompt_bar(console::TextScreen& screen) {
  // The whole bar is painted first and the texts go over it, so a call after a refused entry also
  // wipes the typed digits and the "TO " of the pass before.
  screen.locate(kBarRow, kBarFirstColumn);
  screen.set_color(kBarColor);
  // A full block shows its text colour only, so the background in force does not show.
  screen.print_text(std::string(kBarWidth, static_cast<char>(kFullBlock)), LineEnd::kNo);
  screen.set_color(kLabelColor, kBarColor);
  screen.locate(kBarRow, kTitleColumn);
  screen.print_text(kTitle, LineEnd::kNo);
  screen.locate(kBarRow, kCommandsColumn);
  screen.print_text(kCommands, LineEnd::kNo);
}

// The choice a number entry that did not end with a number comes to.
Choice ended_by(console::EntryEnd end) {
  switch (end) {
    case console::EntryEnd::kBreak:
      return Choice::kBreak;
    case console::EntryEnd::kInputEnded:
      return Choice::kInputEnded;
    // Both callers test for kNumber before they call, so here that label only shares the
    // kTerminated answer below the switch.
    case console::EntryEnd::kTerminated:
    case console::EntryEnd::kNumber:
      break;
  }
  return Choice::kTerminated;
}

}  // namespace

std::optional<int> whole_number(float value) {
  // Both bounds are exact in a float; a NaN fails the first test.
  constexpr auto kLowest = static_cast<float>(std::numeric_limits<int>::min());
  // This is 2147483648, one past the highest int. The highest int itself has no exact float, so
  // the upper test must be a strict "less than" against this value.
  constexpr auto kBeyondHighest = -kLowest;
  // The range is tested before the cast because converting a float beyond int's range is
  // undefined. 5.0 gives 5; 5.5 has the floor 5 and gives none.
  if (!(value >= kLowest && value < kBeyondHighest) || std::floor(value) != value) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// Names are drawn once, then each pass of the loop redraws the bar and asks for both numbers. A
// refusal at either entry beeps and starts again from the first, so no half of a pair is carried
// over. An entry that ends without a number leaves at once.
DialogChoice run_swap_dialog(console::Console& console, const conference::LineTable& table, int line_count,
                             Unsaved unsaved) {
  using conference::Refusal;
  console::TextScreen& screen = console.screen();
  draw_names(screen, table);
  for (;;) {
    draw_prompt_bar(screen);
    screen.locate(std::nullopt, kFirstEntryColumn);
    screen.set_color(kEntryColor, kEntryBackground);
    const console::NumberEntry first = console::input_number(console);
    if (first.end != console::EntryEnd::kNumber) {
      return {ended_by(first.end), {}};
    }
    // This must come before the test for 0, since an empty entry would otherwise leave and drop
    // the exchanges.
    if (first.empty && unsaved == Unsaved::kExchanges) {
      screen.beep();
      continue;
    }
    const std::optional<int> from_conf = whole_number(first.value);
    // An optional without a value equals no number, so an entry such as 5.5 passes both command
    // tests and is refused below.
    if (from_conf == kLeaveCommand) {
      return {Choice::kLeave, {}};
    }
    if (from_conf == kSaveCommand) {
      return {Choice::kSave, {}};
    }
    if (!from_conf || conference::conference_refusal(*from_conf, line_count) != Refusal::kNone) {
      screen.beep();
      continue;
    }
    screen.set_color(kLabelColor, kBarColor);
    screen.locate(kBarRow, kToColumn);
    screen.print_text(kTo, LineEnd::kNo);
    screen.set_color(kEntryColor, kEntryBackground);
    screen.locate(std::nullopt, kSecondEntryColumn);
    const console::NumberEntry second = console::input_number(console);
    if (second.end != console::EntryEnd::kNumber) {
      return {ended_by(second.end), {}};
    }
    const std::optional<int> to_conf = whole_number(second.value);
    // The first number is passed again because some refusals, such as 7 with 7, depend on both.
    if (!to_conf || conference::pair_refusal(*from_conf, *to_conf, line_count).reason != Refusal::kNone) {
      screen.beep();
      continue;
    }
    screen.set_color(kWorkingColor, console::kBlack);
    screen.locate(kStatusRow, kWorkingColumn);
    // The nine characters fill columns 34 to 42, and without a line end the cursor stays at column
    // 43, where the progress dots go on.
    screen.print_text(kWorking, LineEnd::kNo);
    return {Choice::kExchange, {*from_conf, *to_conf}};
  }
}

DialogChoice ask_on_main_screen(console::Console& console, const conference::LineTable& table, int line_count,
                                Unsaved unsaved) {
  console::TextScreen& screen = console.screen();
  // Clearing comes first because the frame is drawn from wherever the cursor stands.
  screen.clear_screen();
  draw_main_screen(screen);
  return run_swap_dialog(console, table, line_count, unsaved);
}

}  // namespace conftrade::screens
