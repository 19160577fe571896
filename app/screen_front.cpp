// The front at the screen: each of the run's events drawn by its screen.

#include "app/screen_front.h"

#include <string>

#include "console/number_entry.h"
#include "platform/dos_paths.h"
#include "screens/abort_screen.h"
#include "screens/closing_screen.h"

namespace conftrade::app {
namespace {

// The run's step for a choice of the dialog.
RunStep step_for(const screens::DialogChoice& choice) {
  switch (choice.choice) {
    case screens::Choice::kExchange:
      return {Step::kExchange, choice.pair};
    case screens::Choice::kSave:
      return {Step::kSave, {}};
    case screens::Choice::kLeave:
      return {Step::kLeave, {}};
    case screens::Choice::kBreak:
      return {Step::kBreak, {}};
    case screens::Choice::kInputEnded:
      return {Step::kInputEnded, {}};
    // Leaves the switch for the return below, which also catches a value outside the enumerators,
    // so each path gives back a step.
    case screens::Choice::kTerminated:
      break;
  }
  return {Step::kTerminated, {}};
}

}  // namespace

void ScreenFront::board_refused() {
  console::TextScreen& screen = console_.screen();
  screen.beep();
  screens::draw_abort_screen(screen);
}

RunStep ScreenFront::next_step(const ProgramState& state) {
  // Goes by the count of exchanges, not by their net effect: the same pair traded twice leaves
  // exchanges at 2 and still asks with kExchanges, even where unsaved_in finds the order as
  // loaded.
  const screens::Unsaved unsaved = state.exchanges > 0 ? screens::Unsaved::kExchanges : screens::Unsaved::kNothing;
  return step_for(screens::ask_on_main_screen(console_, state.table, state.line_count, unsaved));
}

void ScreenFront::exchanged(const ProgramState& state) {
  // The only place that sets the border.
  console_.screen().set_color(console::kBlue, console::kBlack, console::kBlack);
  // The callback is empty by default, and calling an empty std::function throws
  // std::bad_function_call. The loop has already counted this exchange, so unsaved_in includes it.
  if (unsaved_changed_) {
    unsaved_changed_(unsaved_in(state));
  }
}

void ScreenFront::saved(const ProgramState& state) {
  // Both this path and the unchanged flag below describe the last save, so they are read only
  // after it has finished. An empty path is passed on as an empty name.
  const std::string backup = state.files.last_backup_path();
  screens::draw_closing_screen(console_.screen(),
                               {state.exchanges, backup.empty() ? std::string() : platform::host_base_name(backup),
                                state.files.last_save_unchanged()});
}

void ScreenFront::left() { screens::draw_leaving_screen(console_.screen()); }

RunEnd ScreenFront::after_break() {
  // An end of the wait other than kTerminated counts as the break.
  return console::await_key_after_break(console_) == console::EntryEnd::kTerminated ? RunEnd::kTerminated
                                                                                    : RunEnd::kBreak;
}

}  // namespace conftrade::app
