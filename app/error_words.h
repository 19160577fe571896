#pragma once
// The one line of words that follows a run that did not end well, printed on
// standard error once the terminal is given back: what the failure
// concerned, what its error number means, the number, and what to do where
// that can be told.
//
//   conftrade: C:\PCB\CNAMES (/srv/dos/c/PCB/CNAMES): path not found (error 76);
//     set CONFTRADE_DRIVE_C to the folder that is drive C:   (one line)

#include <optional>
#include <string>
#include <string_view>

#include "app/program.h"
#include "console/failure.h"
#include "platform/dos_paths.h"

namespace conftrade::app {

inline constexpr std::string_view kProgramName = "conftrade";

// What error_number means, in lower-case words; "unknown error" for a number
// the program never raises.
[[nodiscard]] std::string_view error_meaning(int error_number);

// What the host's errno `error` means, in its words, lower case first.
[[nodiscard]] std::string host_error_words(int error);

// The words for a failure, without the program's name and the line end.
// `environment` tells which drives have a host root set, for the hints about
// drives. Names, paths and details are given as they are: the words go out
// through platform::safe_text.
[[nodiscard]] std::string failure_words(const console::Failure& failure,
                                        const platform::EnvironmentLookup& environment);

// The words for the abort screen: what line 108 of pcboard.dat holds.
[[nodiscard]] std::string abort_words(std::string_view conference_count);

// The whole line for a run's end ("conftrade: ...\n"): a failure, the abort,
// the keys running out, a refused pair, a termination (which signal, and what
// the run had not done), and a leave or a break that dropped exchanges (how
// many, and that the conference file is as it was). None for a save, a leave
// or a break that dropped nothing, and a usage error (told where it is found).
[[nodiscard]] std::optional<std::string> end_line(const RunResult& result,
                                                  const platform::EnvironmentLookup& environment);

}  // namespace conftrade::app
