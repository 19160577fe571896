// Reading the command line into a CommandLine, with words for every one
// that cannot be understood, and the help and version texts.

#include "app/command_line.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/concatenated.h"

namespace conftrade::app {
namespace {

enum OptionId : int {
  kHelp = 'h',
  kVersion = 'V',
  kList = 'l',
  kSwap = 's',
  kDryRun = 'n',
  kDirectory = 'C',
  kRestore = 'R',  // long form only
};

constexpr std::string_view kTryHelp = "; try 'conftrade --help'";

// The options, long and short, as getopt_long takes them. --version has no
// short form: -V is only its key here.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},       {"version", no_argument, nullptr, kVersion},
    {"list", no_argument, nullptr, kList},       {"swap", required_argument, nullptr, kSwap},
    {"dry-run", no_argument, nullptr, kDryRun},  {"directory", required_argument, nullptr, kDirectory},
    {"restore", no_argument, nullptr, kRestore}, {nullptr, 0, nullptr, 0},
};
// "+": the options end at the first argument that is none (there are no
// operands to move past); ":": a missing value is told apart from an
// unknown option.
constexpr const char* kShortOptions = "+:hls:nC:";

[[noreturn]] void refuse(std::string_view words) { throw UsageError(concatenated({words, kTryHelp})); }

std::string_view long_name_of(int id) {
  for (const option& known : kLongOptions) {
    if (known.name != nullptr && known.val == id) {
      return known.name;
    }
  }
  return {};
}

// The long options whose names start with `name`: the one whose whole name
// it is alone, when there is one.
std::vector<const option*> long_options_named(std::string_view name) {
  std::vector<const option*> found;
  for (const option& known : kLongOptions) {
    if (known.name == nullptr || !std::string_view(known.name).starts_with(name)) {
      continue;
    }
    if (std::string_view(known.name) == name) {
      return {&known};
    }
    found.push_back(&known);
  }
  return found;
}

// "--dry-run or --directory", "--a, --b or --c".
std::string names_of(const std::vector<const option*>& options) {
  std::string words;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) {
      words += i + 1 == options.size() ? " or " : ", ";
    }
    words += concatenated({"--", options[i]->name});
  }
  return words;
}

int conference_number(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) {
    refuse(concatenated({"--swap needs two whole numbers, not '", text, "'"}));
  }
  return value;
}

// The arguments as getopt_long wants them: a program name first, each one
// a string of its own ending in NUL, and a null pointer after the last.
class ArgumentVector {
 public:
  explicit ArgumentVector(std::span<const std::string_view> arguments) {
    strings_.emplace_back("conftrade");
    for (const std::string_view argument : arguments) {
      strings_.emplace_back(argument);
    }
    for (std::string& text : strings_) {
      pointers_.push_back(text.data());
    }
    pointers_.push_back(nullptr);
  }
  [[nodiscard]] int count() const { return static_cast<int>(strings_.size()); }
  [[nodiscard]] char** data() { return pointers_.data(); }
  [[nodiscard]] std::string_view operator[](int i) const { return strings_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// The words for an option getopt_long turned away. `element` is the
// argument before the one it stands at: the option's own for a long option
// (getopt_long has gone past it), perhaps an earlier one for a short option
// in a group. `short_name` is getopt_long's optopt: the unknown character,
// the option that lacks or may not have a value, or 0 for an unknown long one.
[[noreturn]] void refuse_option(std::string_view element, int short_name, bool value_missing) {
  if (value_missing) {
    const std::string_view long_name = long_name_of(short_name);
    if (short_name == kSwap) {
      refuse(concatenated({"option '--", long_name, "' needs two conference numbers"}));
    }
    refuse(concatenated({"option '--", long_name, "' needs a value"}));
  }
  if (element.starts_with("--")) {
    const std::string_view as_written = element.substr(0, element.find('='));
    const std::vector<const option*> named = long_options_named(as_written.substr(2));
    if (named.size() > 1) {
      refuse(concatenated({"option '", as_written, "' is ambiguous; it could be ", names_of(named)}));
    }
    if (named.empty()) {
      refuse(concatenated({"unknown option '", as_written, "'"}));
    }
    if (named.front()->val == short_name) {
      refuse(concatenated({"option '--", named.front()->name, "' takes no value"}));
    }
  }
  const char name = static_cast<char>(short_name);
  refuse(concatenated({"unknown option '-", std::string_view(&name, 1), "'"}));
}

void check_combination(CommandLine& line, bool listed, bool restoring) {
  if (listed && !line.swaps.empty()) {
    refuse("--list and --swap cannot be given together");
  }
  if (restoring && (listed || !line.swaps.empty())) {
    refuse(listed ? "--restore and --list cannot be given together" : "--restore and --swap cannot be given together");
  }
  if (line.dry_run && line.swaps.empty() && !restoring) {
    refuse("--dry-run goes with --swap or --restore");
  }
  if (listed) {
    line.mode = Mode::kList;
  } else if (!line.swaps.empty()) {
    line.mode = Mode::kSwap;
  } else if (restoring) {
    line.mode = Mode::kRestore;
  }
}

// --swap's second number is the argument after its first, wherever the
// first stood ("--swap=5 12", "-s5 12", "--swap 5 12").
int second_number(ArgumentVector& argv) {
  if (optind >= argv.count()) {
    refuse("option '--swap' needs two conference numbers");
  }
  return conference_number(argv[optind++]);
}

constexpr std::string_view kHelpText =
    "Usage: conftrade [OPTION]...\n"
    "Make two conferences of a PCBoard board trade places in its conference file.\n"
    "\n"
    "With no options, conftrade is a full-screen tool: start it in the board's\n"
    "folder (the one that holds pcboard.dat), type pairs of conference numbers,\n"
    "then 99 to save and leave, or 0 to leave without writing anything.\n"
    "Keys may come from a pipe, one number a line: printf '5\\n12\\n99\\n' | conftrade\n"
    "\n"
    "Options:\n"
    "  -l, --list            print the conferences the file holds, a number and a\n"
    "                          name a line\n"
    "  -s, --swap A B        exchange conferences A and B without a screen and save;\n"
    "                          may be given more than once, the pairs taken in order\n"
    "  -n, --dry-run         with --swap: check the pairs and print what would\n"
    "                          change; write nothing, not even the backup;\n"
    "                          with --restore: print the conferences whose names\n"
    "                          the restore would change\n"
    "      --restore         put the backup (NAME.bak) back as the conference file;\n"
    "                          the file it replaces becomes the backup\n"
    "  -C, --directory=DIR   start in DIR, as if conftrade had been started there\n"
    "  -h, --help            print this help and leave\n"
    "      --version         print the version and leave\n"
    "\n"
    "Environment:\n"
    "  CONFTRADE_DRIVE_L     the host folder that is the root of DOS drive L:\n"
    "                          (drive C: is / unless CONFTRADE_DRIVE_C is set)\n"
    "  ESCDELAY              how long, in milliseconds, Esc waits for the rest of\n"
    "                          a key's sequence\n"
    "  NO_COLOR              when set, draw without colour (reverse video instead)\n"
    "\n"
    "Exit status:\n"
    "  0  saved with 99, left with 0, or a break (Ctrl-C, then a key)\n"
    "  1  a failure (nothing saved, or the save refused or failed), a pair --swap\n"
    "     refused, the board not set to 39 conferences, or keys from a pipe\n"
    "     running out before 0 or 99; a line on standard error says what happened\n"
    "  2  the command line could not be understood; nothing was touched\n"
    "  128+n  ended by signal n (SIGTERM, SIGHUP, SIGINT) before anything was\n"
    "     saved; a line on standard error names the signal\n"
    "  141  the reader of the output went away (SIGPIPE), as for any filter\n"
    "\n"
    "See conftrade(1) for the keys and the DOS name rules.\n";

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
  ArgumentVector argv(arguments);
  CommandLine line;
  bool listed = false;
  bool restoring = false;
  // getopt_long keeps its place in globals; 0 starts it afresh.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int id = getopt_long(argv.count(), argv.data(), kShortOptions, kLongOptions, nullptr);
    if (id == -1) {
      break;
    }
    switch (id) {
      case kHelp:
        line.mode = Mode::kHelp;
        return line;
      case kVersion:
        line.mode = Mode::kVersion;
        return line;
      case kList:
        listed = true;
        break;
      case kDryRun:
        line.dry_run = true;
        break;
      case kRestore:
        restoring = true;
        break;
      case kDirectory:
        line.directories.emplace_back(optarg);
        break;
      case kSwap: {
        const int from_conf = conference_number(optarg);
        const int to_conf = second_number(argv);
        line.swaps.push_back({from_conf, to_conf});
        break;
      }
      case ':':
        refuse_option({}, optopt, /*value_missing=*/true);
      default:
        refuse_option(argv[optind - 1], optopt, /*value_missing=*/false);
    }
  }
  if (optind < argv.count()) {
    refuse(concatenated({"unexpected argument '", argv[optind], "'"}));
  }
  check_combination(line, listed, restoring);
  return line;
}

std::string help_text() { return std::string(kHelpText); }

std::string version_text() {
  return "conftrade " CONFTRADE_VERSION
         "\n"
         "Copyright (C) 2026 the conftrade authors\n"
         "License MIT: <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace conftrade::app
