#pragma once
// Running the real program as a user or a script runs it, for the sweeps
// that cut saves short: with its keys from a pipe and its screen on a
// pseudo-terminal when it needs one, and under strace when a signal or a
// refusal is to meet the k-th call of one kind. Only what a user can see
// comes back: the status, standard output and standard error, and whether
// the injected call was reached.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace conftrade::testing {

// One run of a program.
struct Invocation {
  std::vector<std::string> arguments;  // [0] is the program
  std::filesystem::path directory;     // where it starts
  // With a value: standard input is a pipe that carries these bytes, then
  // ends. Without: standard input is /dev/null.
  std::optional<std::string> keys;
  // Standard output on a pseudo-terminal of 80x25 that is the run's
  // controlling terminal, as the full-screen run needs; else a file.
  bool on_terminal = false;
  // NAME=value pairs beside the run's few (PATH, LC_ALL=C.UTF-8,
  // TERM=xterm, and the sanitizers' options as the tests have them).
  std::vector<std::string> environment = {};
};

// How a run ended and what it said.
struct Ending {
  std::optional<int> exit_status;  // when it exited
  std::optional<int> signal;       // when a signal ended it
  bool timed_out = false;          // ended by the runner after its time
  std::string output;              // standard output, or what the terminal showed
  std::string errors;              // standard error
  // Under strace: the injected call was reached (the signal came, or the
  // refusal was given).
  bool reached = false;

  [[nodiscard]] bool exited_with(int status) const { return exit_status == status; }
  // "status 1", "killed by signal 9", "timed out".
  [[nodiscard]] std::string told() const;
};

// Runs the invocation to its end, for at most `limit`; a run still going
// then is killed (its process group) and marked timed out.
Ending run_to_end(const Invocation& invocation, std::chrono::milliseconds limit = std::chrono::seconds(60));

// What strace is to do at one call of one kind: deliver `signal` on entry
// to its `nth` call (SIGKILL arrives before the call is made), or refuse
// it with an error.
struct Injection {
  std::string call;  // "openat", "write", ...
  int nth = 1;
  std::string action;  // "signal=SIGKILL", "error=ENOSPC", ...
};

// The invocation run under strace (following threads) with these
// injections, each on the calls of its own kind; the last one's reach is
// what Ending::reached tells. `log` receives strace's trace of the
// injected kinds.
Invocation under_strace(const Invocation& invocation, const std::vector<Injection>& injections,
                        const std::filesystem::path& log);

// The invocation run under strace (following threads) with these options,
// its trace in `log`.
Invocation traced_by_strace(const Invocation& invocation, const std::vector<std::string>& options,
                            const std::filesystem::path& log);

// How many calls of each kind a run makes, counted by strace -c (threads
// followed); the run's own ending in `ending` when given.
std::vector<std::pair<std::string, int>> count_calls(const Invocation& invocation, const std::filesystem::path& scratch,
                                                     Ending* ending = nullptr);

// Whether an injection in a run under_strace was reached, read from its log.
[[nodiscard]] bool injection_reached(const std::filesystem::path& log, const Injection& injection);

// The path of a program on PATH, or empty.
[[nodiscard]] std::string program_on_path(const std::string& name);

}  // namespace conftrade::testing
