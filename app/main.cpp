// conftrade: makes two conferences of a PCBoard board trade places in its
// conference file. Started with no arguments in the board's directory, it is
// a full-screen tool; its options list the conferences and exchange them
// without a screen, for scripts.

#include <unistd.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/error_words.h"
#include "app/program.h"
#include "app/run_end.h"
#include "console/console.h"
#include "console/text_files.h"
#include "platform/dos_paths.h"
#include "platform/posix_file_system.h"
#include "platform/signal_watch.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keyboard.h"

namespace {

using namespace conftrade;

// A termination that no safe point takes within this time ends the run at once.
constexpr std::chrono::milliseconds kTerminationGrace{500};

constexpr std::string_view kTerminalVariable = "TERM";
constexpr std::string_view kDumbTerminal = "dumb";

void print_end_line(const app::RunResult& result) {
  if (const std::optional<std::string> line = app::end_line(result, platform::process_environment)) {
    std::cerr << *line << std::flush;
  }
}

// Failures of the program's own set-up, before any run could begin.
int refuse(std::string_view words) {
  std::cerr << app::kProgramName << ": " << words << '\n' << std::flush;
  return app::kExitFailure;
}

int run_interactive() {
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
  const app::RunResult result = app::run_program(console);
  display.restore();
  keyboard.restore();
  // After the last screen, on the terminal given back.
  print_end_line(result);
  return result.exit_status();
}

int run_batch(const app::CommandLine& line) {
  platform::SignalWatch signals;
  // Output into a pipe nobody reads blocks like a stalled terminal.
  signals.end_within(kTerminationGrace);
  platform::PosixFileSystem host;
  console::TextFiles files(host);
  files.set_termination_check([&signals] { return signals.termination_requested(); });
  const app::RunResult result = app::run_batch(files, line, std::cout);
  print_end_line(result);
  if (result.exit_status() == app::kExitSuccess && !std::cout) {
    // For --list and --dry-run the output is the whole job; a swap that
    // saved did its job, and its status must say so.
    if (result.end == app::RunEnd::kSaved) {
      std::cerr << app::kProgramName << ": the exchanges were saved, but their report could not be written to "
                << "standard output\n" << std::flush;
      return result.exit_status();
    }
    return refuse("could not write to standard output");
  }
  return result.exit_status();
}

int start(const app::CommandLine& line, const platform::StandardDescriptors& found) {
  // The list and the dry run are nothing but their output: with standard
  // output closed there is no point in reading the board.
  const bool output_is_the_job = line.mode == app::Mode::kList || (line.mode == app::Mode::kSwap && line.dry_run);
  if (output_is_the_job && found.output_was_closed) {
    return refuse("standard output is closed");
  }
  switch (line.mode) {
    case app::Mode::kHelp:
      std::cout << app::help_text() << std::flush;
      return std::cout ? app::kExitSuccess : app::kExitFailure;
    case app::Mode::kVersion:
      std::cout << app::version_text() << std::flush;
      return std::cout ? app::kExitSuccess : app::kExitFailure;
    case app::Mode::kList:
    case app::Mode::kSwap:
      return run_batch(line);
    case app::Mode::kInteractive:
      break;
  }
  // A full-screen program: its screen on a file or a pipe would be nothing
  // but escape sequences, and a terminal that cannot place the cursor would
  // show them as text. Both refused before any file is touched. Keys from a
  // pipe are fine. An unset TERM is taken as the ANSI terminal the screen is
  // drawn for.
  if (!platform::is_terminal(STDOUT_FILENO)) {
    return refuse("standard output is not a terminal");
  }
  if (platform::process_environment(std::string(kTerminalVariable)) == std::string(kDumbTerminal)) {
    return refuse(
        "this terminal (TERM=dumb) cannot place the cursor; run conftrade in a terminal such as "
        "xterm or the Linux console, or use --list and --swap");
  }
  return run_interactive();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: a descriptor the program opens must not
  // become its standard input, output or error. A closed standard input is
  // input that has ended.
  platform::StandardDescriptors found;
  if (!platform::open_standard_descriptors(found)) {
    return app::kExitFailure;
  }
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    app::CommandLine line;
    try {
      line = app::parse_command_line(arguments);
    } catch (const app::UsageError& error) {
      std::cerr << app::kProgramName << ": " << error.what() << '\n' << std::flush;
      return app::exit_status_of(app::RunEnd::kUsageError);
    }
    return start(line, found);
  } catch (const std::exception& failure) {
    // What the error trap does not take (the setting up of the signals or
    // the terminal) ends here, after the way out of the run gave back what
    // it made.
    return refuse(failure.what());
  }
}
