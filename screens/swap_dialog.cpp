#include "screens/swap_dialog.h"

#include <cmath>
#include <string>

#include "conference/conference_file.h"
#include "console/failure.h"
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

constexpr float kAbortCommand = 0;
constexpr float kSaveCommand = 99;

void draw_prompt_bar(console::TextScreen& screen) {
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

[[noreturn]] void abort_without_saving(console::Console& console) {
  console.files().close_all_files();
  console::TextScreen& screen = console.screen();
  screen.set_color(console::kLightGrey, console::kBlack);
  screen.clear_screen();
  throw console::ProgramEnd{console::RunEnd::kLeft};
}

}  // namespace

// Entries that name no conference (a negative number, one with a fraction)
// or a conference whose block is not wholly in the file are turned away with
// the same beep as one above 39, so an exchange only ever moves lines that
// were read.
Refusal conference_refusal(float entry, int line_count) {
  if (entry < 1 || entry > conference::CONFERENCE_COUNT || std::floor(entry) != entry) {
    return Refusal::kNotAConference;
  }
  return conference::block_within(line_count, static_cast<int>(entry)) ? Refusal::kNone : Refusal::kBeyondFile;
}

PairRefusal pair_refusal(float from_conf, float to_conf, int line_count) {
  if (const Refusal first = conference_refusal(from_conf, line_count); first != Refusal::kNone) {
    return {first, from_conf};
  }
  if (const Refusal second = conference_refusal(to_conf, line_count); second != Refusal::kNone) {
    return {second, to_conf};
  }
  if (to_conf == from_conf) {
    return {Refusal::kSameConference, to_conf};
  }
  return {};
}

ConferencePair run_swap_dialog(console::Console& console, const conference::LineTable& table, int line_count,
                               const std::string& conference_path) {
  console::TextScreen& screen = console.screen();
  draw_names(screen, table);
  for (;;) {
    draw_prompt_bar(screen);
    screen.locate(std::nullopt, kFirstEntryColumn);
    screen.set_color(kEntryColor, kEntryBackground);
    const float from_conf = console::input_number(console);
    if (from_conf == kAbortCommand) {
      abort_without_saving(console);
    }
    if (from_conf == kSaveCommand) {
      conference::save_conference_file(console, table, line_count, conference_path);
    }
    if (conference_refusal(from_conf, line_count) != Refusal::kNone) {
      screen.beep();
      continue;
    }
    screen.set_color(kLabelColor, kBarColor);
    screen.locate(kBarRow, kToColumn);
    screen.print_text(kTo, LineEnd::kNo);
    screen.set_color(kEntryColor, kEntryBackground);
    screen.locate(std::nullopt, kSecondEntryColumn);
    const float to_conf = console::input_number(console);
    if (pair_refusal(from_conf, to_conf, line_count).reason != Refusal::kNone) {
      screen.beep();
      continue;
    }
    screen.set_color(kWorkingColor, console::kBlack);
    screen.locate(kStatusRow, kWorkingColumn);
    screen.print_text(kWorking, LineEnd::kNo);
    return {static_cast<int>(from_conf), static_cast<int>(to_conf)};
  }
}

}  // namespace conftrade::screens
