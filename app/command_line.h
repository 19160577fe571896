#pragma once
// The command line. With no arguments the program is the full-screen tool;
// the options add a help text, the version, a list of the conferences and
// exchanges without a screen, for scripts, and a folder to start in. GNU
// conventions (getopt_long): long options may be shortened to any unique
// start, "--opt=value" and "--opt value" are the same, short options may be
// grouped ("-ln"), and "--" ends the options.

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conference/pair_rules.h"

namespace conftrade::app {

enum class Mode {
  kInteractive,  // no arguments: the full-screen run
  kHelp,
  kVersion,
  kList,
  kSwap,
  kRestore,  // put the backup back as the conference file
};

struct CommandLine {
  Mode mode = Mode::kInteractive;
  std::vector<conference::ConferencePair> swaps;  // in the order given
  bool dry_run = false;
  // -C DIR, in the order given: each taken from the one before, as by cd.
  std::vector<std::string> directories;

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// A command line that cannot be understood; what() is the one line of words
// for it, without the program's name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. --help and --version take
// effect where they stand, whatever follows them. Throws UsageError.
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string_view> arguments);

// The text --help prints, and the one --version prints; each ends with a line end.
[[nodiscard]] std::string help_text();
[[nodiscard]] std::string version_text();

}  // namespace conftrade::app
