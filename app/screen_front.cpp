#include "app/screen_front.h"

#include <string>

#include "platform/dos_paths.h"
#include "screens/abort_screen.h"
#include "screens/closing_screen.h"

namespace conftrade::app {

void ScreenFront::board_refused() {
  console::TextScreen& screen = console_.screen();
  screen.beep();
  screens::draw_abort_screen(screen);
}

screens::DialogChoice ScreenFront::next_choice(const ProgramState& state) {
  return screens::ask_on_main_screen(console_, state.table, state.line_count);
}

void ScreenFront::exchanged() {
  // The only place that sets the border.
  console_.screen().set_color(console::kBlue, console::kBlack, console::kBlack);
}

void ScreenFront::saved(const ProgramState& state) {
  const std::string backup = state.files.last_backup_path();
  screens::draw_closing_screen(console_.screen(),
                               {state.exchanges, backup.empty() ? std::string() : platform::host_base_name(backup),
                                state.files.last_save_unchanged()});
}

void ScreenFront::left() { screens::draw_leaving_screen(console_.screen()); }

}  // namespace conftrade::app
