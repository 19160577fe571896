// conftrade: makes two conferences of a PCBoard board trade places in its
// conference file. Started with no arguments in the board's directory, it is
// a full-screen tool; its options list the conferences and exchange them
// without a screen, for scripts.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <exception>
#include <optional>
#include <sstream>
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
#include "platform/environment.h"
#include "platform/posix_file_system.h"
#include "platform/process_calls.h"
#include "platform/safe_text.h"
#include "platform/signal_watch.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_options.h"
#include "platform/write_all.h"

namespace {

using namespace conftrade;

// A termination that no safe point takes within this time ends the run at once.
constexpr std::chrono::milliseconds kTerminationGrace{500};

constexpr std::string_view kDumbTerminal = "dumb";

// Words on standard error: they may hold names, paths and arguments.
void tell(std::string_view line) {
  std::string_view words = line;
  if (words.ends_with('\n')) {
    words.remove_suffix(1);
  }
  std::string out = platform::safe_text(words, platform::locale_charset());
  out += '\n';
  // Nothing is left to tell a failure to.
  platform::PosixFileSystem host;
  (void)platform::write_all(host, STDERR_FILENO, out);
}

// The lines an emergency end writes when a termination's grace runs out
// before the run could end by itself: the same words the run's own end
// would write, made ready beforehand since a signal handler can make none.
void keep_termination_lines(app::Work work, const app::UnsavedExchanges& unsaved) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    app::RunResult ended;
    ended.end = app::RunEnd::kTerminated;
    ended.work = work;
    ended.unsaved = unsaved;
    ended.termination_signal = signal;
    if (std::optional<std::string> line = app::end_line(ended, platform::process_environment)) {
      if (line->ends_with('\n')) {
        line->pop_back();
      }
      (void)platform::set_termination_words(signal, platform::safe_text(*line, platform::locale_charset()) + '\n');
    }
  }
}

void print_end_line(const app::RunResult& result) {
  if (const std::optional<std::string> line = app::recovery_line(result)) {
    tell(*line);
  }
  if (!result.note.empty()) {
    tell(std::string(app::kProgramName) + ": " + result.note);
  }
  if (const std::optional<std::string> line = app::end_line(result, platform::process_environment)) {
    tell(*line);
  }
}

// Failures of the program's own set-up, before any run could begin.
int refuse(std::string_view words) {
  tell(std::string(app::kProgramName) + ": " + std::string(words));
  return app::kExitFailure;
}

// Writes `text` to standard output whole; 0 or the errno of the failure.
int write_output(std::string_view text) {
  platform::PosixFileSystem host;
  return platform::write_all(host, STDOUT_FILENO, text).error;
}

// A reader that went away wanted no more: the run ends as seq | head ends
// seq. Any other failure to write is told.
int output_failed(int error, std::string_view what) {
  if (error == EPIPE) {
    platform::end_by_broken_pipe();
  }
  return refuse(std::string("could not write ") + std::string(what) +
                " to standard output: " + app::host_error_words(error));
}

// Help and version are nothing but their text.
int print_text_only(const std::string& text, std::string_view what) {
  const int error = write_output(text);
  return error == 0 ? app::kExitSuccess : output_failed(error, what);
}

// The last step of a run that had the signals watched: a run that a
// termination signal ended goes on to end by that signal, as the shell and a
// parent's wait expect; any other run's end is decided, and no signal that
// comes now changes it.
int end_of_run(platform::SignalWatch& signals, const app::RunResult& result) {
  if (result.end == app::RunEnd::kTerminated && result.termination_signal != 0) {
    platform::end_by_signal(result.termination_signal);
  }
  signals.end_with_process();
  return result.exit_status();
}

int run_interactive() {
  // Made first and gone last: a signal at any moment in between ends the run
  // through its own ends, with the terminal given back.
  platform::SignalWatch signals;
  signals.end_within(kTerminationGrace);
  platform::PosixFileSystem files;
  platform::TerminalDisplay display(STDOUT_FILENO);
  display.watch_signals(signals);
  // The keyboard hands the watch the terminal's modes before it sets them raw.
  platform::TerminalKeyboard keyboard(STDIN_FILENO, signals, [&display] { display.restore(); });
  console::Console console(display, keyboard, files);
  console.files().set_termination_check([&signals] { return signals.termination_requested(); });
  // Found before the run: a terminal that has gone away is no longer one.
  const bool keys_from_terminal = keyboard.from_terminal();
  // As soon as the run has ended any other way than by a termination, its
  // end stands, whatever signal comes while the last screen is shown and
  // the terminal given back.
  keep_termination_lines(app::Work::kSave, {});
  app::RunResult result = app::run_program(
      console,
      [&signals](app::RunEnd end) {
        if (end != app::RunEnd::kTerminated) {
          signals.settle(app::exit_status_of(end));
        }
      },
      [](const app::UnsavedExchanges& unsaved) { keep_termination_lines(app::Work::kSave, unsaved); });
  // Keys from a terminal end only when it goes away (a hang-up).
  result.keys_from_terminal = keys_from_terminal;
  result.termination_signal = signals.termination_signal();
  display.restore();
  keyboard.restore();
  // After the last screen, on the terminal given back.
  print_end_line(result);
  return end_of_run(signals, result);
}

int run_batch(const app::CommandLine& line) {
  platform::SignalWatch signals;
  // Output into a pipe nobody reads blocks like a stalled terminal.
  signals.end_within(kTerminationGrace);
  keep_termination_lines(app::work_of(line), {});
  platform::PosixFileSystem host;
  console::TextFiles files(host);
  files.set_termination_check([&signals] { return signals.termination_requested(); });
  // Names go to a pipe or a file as UTF-8, to a terminal as the locale has it.
  const platform::Charset charset =
      platform::is_terminal(STDOUT_FILENO) ? platform::locale_charset() : platform::Charset::kUtf8;
  std::ostringstream out;
  // A save stands whatever comes now; the output of a run that only looked
  // is its whole job, and a termination before it is written still ends it.
  app::RunResult result = app::run_batch(files, line, out, charset, [&signals](app::RunEnd end) {
    if (end == app::RunEnd::kSaved) {
      signals.settle(app::exit_status_of(end));
    }
  });
  // A termination that came after the last read still ends a run that only
  // looked: it is not lost, and what was to be shown is dropped.
  if (signals.termination_requested() && result.end == app::RunEnd::kLeft) {
    result.end = app::RunEnd::kTerminated;
  }
  result.termination_signal = signals.termination_signal();
  if (result.end == app::RunEnd::kTerminated) {
    print_end_line(result);
    return end_of_run(signals, result);
  }
  const int error = write_output(out.view());
  print_end_line(result);
  signals.end_with_process();
  if (result.exit_status() == app::kExitSuccess && error != 0) {
    // For --list and --dry-run the output is the whole job; a swap that
    // saved did its job, and its status must say so.
    if (result.end == app::RunEnd::kSaved) {
      if (error != EPIPE) {
        const std::string_view done =
            line.mode == app::Mode::kRestore ? "the file was restored" : "the exchanges were saved";
        tell("conftrade: " + std::string(done) +
             ", but the report could not be written to standard output: " + app::host_error_words(error));
      }
      return result.exit_status();
    }
    return output_failed(error, line.mode == app::Mode::kList ? "the list" : "the dry run's report");
  }
  return result.exit_status();
}

int start(const app::CommandLine& line, const platform::StandardDescriptors& found) {
  // The list and the dry run are nothing but their output: with standard
  // output closed there is no point in reading the board.
  const bool output_is_the_job = line.mode == app::Mode::kList ||
                                 ((line.mode == app::Mode::kSwap || line.mode == app::Mode::kRestore) && line.dry_run);
  if (output_is_the_job && found.output_was_closed) {
    return refuse("standard output is closed");
  }
  if (line.mode == app::Mode::kHelp) {
    return print_text_only(app::help_text(), "the help");
  }
  if (line.mode == app::Mode::kVersion) {
    return print_text_only(app::version_text(), "the version");
  }
  // -C: every folder in turn, each taken from the one before as cd takes
  // it, before any file is looked at.
  for (const std::string& directory : line.directories) {
    if (const int error = platform::change_directory(directory); error != 0) {
      return refuse("cannot start in the folder " + directory + ": " + app::host_error_words(error));
    }
  }
  if (line.mode == app::Mode::kList || line.mode == app::Mode::kSwap || line.mode == app::Mode::kRestore) {
    return run_batch(line);
  }
  // A full-screen program: its screen on a file or a pipe would be nothing
  // but escape sequences, and a terminal that cannot place the cursor would
  // show them as text. Both refused before any file is touched. Keys from a
  // pipe are fine. An unset TERM is taken as the ANSI terminal the screen is
  // drawn for.
  if (!platform::is_terminal(STDOUT_FILENO)) {
    return refuse(
        "standard output is not a terminal; the full-screen tool needs one: start conftrade in a terminal, or "
        "use --list and --swap A B to work without a screen");
  }
  if (platform::terminal_type() == kDumbTerminal) {
    return refuse(
        "this terminal (TERM=dumb) cannot place the cursor; run conftrade in a terminal such as "
        "xterm or the Linux console, or use --list and --swap");
  }
  return run_interactive();
}

}  // namespace

int main(int argc, char** argv) {
  // The character set every word that leaves the program is made safe for,
  // and the one the screen is drawn in: set once, here.
  std::setlocale(LC_CTYPE, "");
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
      tell(std::string(app::kProgramName) + ": " + error.what());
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
