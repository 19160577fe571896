// conftrade: makes two conferences of a PCBoard board trade places in its
// conference file. Started with no arguments in the board's directory.

#include <unistd.h>

#include <chrono>
#include <exception>
#include <iostream>

#include "app/program.h"
#include "console/console.h"
#include "platform/posix_file_system.h"
#include "platform/signal_watch.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keyboard.h"

namespace {

// The run's own failures end with 1, as a run ended from outside does.
constexpr int kRefusedExitStatus = 1;
// A termination that no safe point takes within this time ends the run at once.
constexpr std::chrono::milliseconds kTerminationGrace{500};
constexpr const char* kNotATerminal = "conftrade: standard output is not a terminal\n";

int run() {
  using namespace conftrade;
  // Made first and gone last: a signal at any moment in between ends the run
  // through its own ends, with the terminal given back.
  platform::SignalWatch signals;
  signals.end_within(kTerminationGrace);
  signals.keep_terminal_modes(STDIN_FILENO);
  platform::PosixFileSystem files;
  platform::TerminalKeyboard keyboard(STDIN_FILENO);
  platform::TerminalDisplay display(STDOUT_FILENO);
  display.watch_signals(signals);
  keyboard.watch_signals(signals, [&display] { display.restore(); });
  console::Console console(display, keyboard, files);
  console.files().set_termination_check([&signals] { return signals.termination_requested(); });
  const int exit_status = app::run_program(console);
  display.restore();
  keyboard.restore();
  return exit_status;
}

}  // namespace

int main() {
  // A full-screen program: its screen on a file or a pipe would be nothing
  // but escape sequences. Refused before any file is touched. Keys from a
  // pipe are fine.
  if (!conftrade::platform::is_terminal(STDOUT_FILENO)) {
    std::cerr << kNotATerminal;
    return kRefusedExitStatus;
  }
  try {
    return run();
  } catch (const std::exception& failure) {
    // What the error trap does not take (the setting up of the signals or
    // the terminal) ends here, after the way out of run gave back what it made.
    std::cerr << "conftrade: " << failure.what() << '\n';
    return kRefusedExitStatus;
  }
}
