#pragma once
// Every way a run can end, and the exit status each one gives.

namespace conftrade::app {

// Each maps to one exit status (exit_status_of); the failures among them, a
// termination, and a leave or a break that dropped exchanges also get one
// line of words after the run (app/error_words.h). Every end
// travels up the main loop as a value; only failures are thrown, and the
// error trap turns them into kFailed.
enum class RunEnd {
  kSaved,        // 99: the table was written back
  kLeft,         // 0: nothing written
  kBreak,        // Ctrl-C, then a key
  kFailed,       // a failure reached the error trap
  kAborted,      // the board is not set to 39 conferences
  kTerminated,   // a termination signal from outside: the process then ends by that signal
  kInputEnded,   // the keys (from a pipe) ran out before 0 or 99
  kPairRefused,  // a pair from the command line that the dialog would turn away
  kUsageError,   // the command line could not be understood; nothing was touched
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// For kTerminated the status is the one left when the signal that asked for
// the end is not known; when it is, the program ends by it instead (the shell
// sees 128 + its number).
[[nodiscard]] constexpr int exit_status_of(RunEnd end) {
  switch (end) {
    case RunEnd::kSaved:
    case RunEnd::kLeft:
    case RunEnd::kBreak:
      return kExitSuccess;
    case RunEnd::kFailed:
    case RunEnd::kAborted:
    case RunEnd::kTerminated:
    case RunEnd::kInputEnded:
    case RunEnd::kPairRefused:
      return kExitFailure;
    case RunEnd::kUsageError:
      return kExitUsage;
  }
  return kExitFailure;
}

}  // namespace conftrade::app
