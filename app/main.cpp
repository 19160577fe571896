// conftrade: makes two conferences of a PCBoard board trade places in its
// conference file. Started with no arguments in the board's directory.

#include <unistd.h>

#include "app/program.h"
#include "console/console.h"
#include "platform/posix_file_system.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keyboard.h"

int main() {
  using namespace conftrade;
  platform::PosixFileSystem files;
  platform::TerminalKeyboard keyboard(STDIN_FILENO);
  platform::TerminalDisplay display(STDOUT_FILENO);
  console::Console console(display, keyboard, files);
  const int exit_status = app::run_program(console);
  display.restore();
  keyboard.restore();
  return exit_status;
}
