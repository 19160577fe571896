#include "app/start_up.h"

#include <optional>
#include <utility>

#include "app/board_config.h"
#include "app/main_loop.h"
#include "conference/conference_file.h"
#include "console/failure.h"

namespace conftrade::app {
namespace {

constexpr std::string_view kLoadingMessage = " Loading file....";

struct AbortText {
  std::optional<int> row;  // none: the piece follows the one before
  std::optional<int> column;
  int color;
  std::string_view text;
};

// Written in this order, each on black; only "PCBSETUP" blinks.
constexpr AbortText kAbortScreen[] = {
    {5, 32, console::kYellow, "Program aborted"},
    {7, 34, console::kLightGrey, "Run "},
    {std::nullopt, std::nullopt, console::kBlinking + console::kLightRed, "PCBSETUP"},
    {8, 8, console::kLightGrey, "And then set the number of conferences to 39, and restart the program."},
};

}  // namespace

bool check_board_config(ProgramState& state) {
  console::TextScreen& screen = state.console.screen();
  console::TextFiles& files = state.console.files();
  screen.clear_screen();
  screen.print_text(kLoadingMessage, console::LineEnd::kNo);

  files.open_for_input(kBoardConfigName, kBoardConfigChannel);
  const console::FileBytes bytes = files.read_remaining_bytes(kBoardConfigChannel);
  files.close_all_files();
  BoardConfigLines lines = board_config_lines(bytes.view());
  state.conference_path = std::move(lines.conference_path);
  state.conference_count = std::move(lines.conference_count);

  if (state.conference_count == kRequiredConferenceCount) {
    return true;
  }
  screen.beep();
  draw_abort_screen(screen);
  return false;
}

void draw_abort_screen(console::TextScreen& screen) {
  screen.clear_screen();
  for (const AbortText& piece : kAbortScreen) {
    if (piece.row) {
      screen.locate(piece.row, piece.column);
    }
    screen.set_color(piece.color, console::kBlack);
    screen.print_text(piece.text, console::LineEnd::kNo);
  }
}

void start_up(ProgramState& state) {
  if (!check_board_config(state)) {
    throw console::ProgramEnd{console::RunEnd::kAborted};
  }
  state.line_count = conference::load_conference_file(state.console, state.conference_path, state.table);
  main_loop(state);
}

}  // namespace conftrade::app
