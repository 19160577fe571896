#pragma once
// Calls on the process itself that the entry point needs before and after a
// run: its current folder, and the ends by a signal that a vanished reader or
// a termination call for.

#include <string>

namespace conftrade::platform {

// Makes `path` the process's current folder, as cd does. Gives 0, or the
// errno of the failure.
[[nodiscard]] int change_directory(const std::string& path) noexcept;

// Ends the process the way a write into a pipe nobody reads ends a program
// that leaves SIGPIPE alone (seq 1 100000 | head -1): by that signal, with
// no words, so the shell sees status 141.
[[noreturn]] void end_by_broken_pipe() noexcept;

// Ends the process by `signal` with its default action, as if the program
// had never caught it: the shell sees 128 + signal and a parent's wait sees
// the signal. For the end of a run that a termination signal asked for, once
// everything is given back and told.
[[noreturn]] void end_by_signal(int signal) noexcept;

}  // namespace conftrade::platform
