#include "app/command_line.h"

#include <charconv>
#include <optional>

#include "app/concatenated.h"

namespace conftrade::app {
namespace {

enum class OptionId { kHelp, kVersion, kList, kSwap, kDryRun };

struct Option {
  OptionId id;
  std::string_view long_name;
  char short_name;  // '\0': none
  int values;       // how many arguments the option takes
};

constexpr Option kOptions[] = {
    {OptionId::kHelp, "help", 'h', 0}, {OptionId::kVersion, "version", '\0', 0}, {OptionId::kList, "list", 'l', 0},
    {OptionId::kSwap, "swap", 's', 2}, {OptionId::kDryRun, "dry-run", 'n', 0},
};

constexpr std::string_view kTryHelp = "; try 'conftrade --help'";

[[noreturn]] void refuse(std::string_view words) { throw UsageError(concatenated({words, kTryHelp})); }

// The option a long name (without "--") stands for: the whole name, or the
// start of only one.
const Option& find_long(std::string_view name, std::string_view as_written) {
  const Option* found = nullptr;
  for (const Option& option : kOptions) {
    if (option.long_name == name) {
      return option;
    }
    if (option.long_name.starts_with(name)) {
      if (found != nullptr) {
        refuse(concatenated({"option '", as_written, "' is ambiguous"}));
      }
      found = &option;
    }
  }
  if (found == nullptr || name.empty()) {
    refuse(concatenated({"unknown option '", as_written, "'"}));
  }
  return *found;
}

const Option& find_short(char name) {
  for (const Option& option : kOptions) {
    if (option.short_name != '\0' && option.short_name == name) {
      return option;
    }
  }
  refuse(concatenated({"unknown option '-", std::string_view(&name, 1), "'"}));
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

// Walks the arguments, taking an option's values from the same argument
// ("--swap=5") and then from the ones after it.
class Parser {
 public:
  explicit Parser(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  CommandLine parse() {
    while (next_ < arguments_.size()) {
      const std::string_view argument = arguments_[next_++];
      if (argument == "--") {
        if (next_ < arguments_.size()) {
          refuse(concatenated({"unexpected argument '", arguments_[next_], "'"}));
        }
        break;
      }
      if (argument.starts_with("--")) {
        long_option(argument);
      } else if (argument.size() > 1 && argument.front() == '-') {
        short_options(argument);
      } else {
        refuse(concatenated({"unexpected argument '", argument, "'"}));
      }
      if (line_.mode == Mode::kHelp || line_.mode == Mode::kVersion) {
        return line_;
      }
    }
    check_combination();
    return line_;
  }

 private:
  void long_option(std::string_view argument) {
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    const Option& option = find_long(
        body.substr(0, equals), argument.substr(0, equals == std::string_view::npos ? argument.size() : equals + 2));
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) {
      if (option.values == 0) {
        refuse(concatenated({"option '--", option.long_name, "' takes no value"}));
      }
      attached = body.substr(equals + 1);
    }
    apply(option, concatenated({"--", option.long_name}), attached);
  }

  // "-ln" is "-l -n"; a short option with values takes the rest of its
  // argument as the first ("-s5 12").
  void short_options(std::string_view argument) {
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const Option& option = find_short(argument[i]);
      if (option.values > 0) {
        const std::optional<std::string_view> attached =
            i + 1 < argument.size() ? std::optional(argument.substr(i + 1)) : std::nullopt;
        apply(option, concatenated({"-", std::string_view(&option.short_name, 1)}), attached);
        return;
      }
      apply(option, {}, std::nullopt);
    }
  }

  std::string_view value(const std::string& written, std::optional<std::string_view>& attached) {
    if (attached) {
      const std::string_view text = *attached;
      attached.reset();
      return text;
    }
    if (next_ >= arguments_.size()) {
      refuse(concatenated({"option '", written, "' needs two conference numbers"}));
    }
    return arguments_[next_++];
  }

  void apply(const Option& option, const std::string& written, std::optional<std::string_view> attached) {
    switch (option.id) {
      case OptionId::kHelp:
        line_.mode = Mode::kHelp;
        break;
      case OptionId::kVersion:
        line_.mode = Mode::kVersion;
        break;
      case OptionId::kList:
        listed_ = true;
        break;
      case OptionId::kDryRun:
        line_.dry_run = true;
        break;
      case OptionId::kSwap: {
        const int from_conf = conference_number(value(written, attached));
        const int to_conf = conference_number(value(written, attached));
        line_.swaps.push_back({from_conf, to_conf});
        break;
      }
    }
  }

  void check_combination() {
    if (listed_ && !line_.swaps.empty()) {
      refuse("--list and --swap cannot be given together");
    }
    if (line_.dry_run && line_.swaps.empty()) {
      refuse("--dry-run goes with --swap");
    }
    if (listed_) {
      line_.mode = Mode::kList;
    } else if (!line_.swaps.empty()) {
      line_.mode = Mode::kSwap;
    }
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  CommandLine line_;
  bool listed_ = false;
};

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
    "  -l, --list            print conferences 1 to 39, a number and a name a line\n"
    "  -s, --swap A B        exchange conferences A and B without a screen and save;\n"
    "                          may be given more than once, the pairs taken in order\n"
    "  -n, --dry-run         with --swap: check the pairs and print what would\n"
    "                          change; write nothing, not even the backup\n"
    "  -h, --help            print this help and leave\n"
    "      --version         print the version and leave\n"
    "\n"
    "Environment:\n"
    "  CONFTRADE_DRIVE_L     the host folder that is the root of DOS drive L:\n"
    "                          (drive C: is / unless CONFTRADE_DRIVE_C is set)\n"
    "  ESCDELAY              how long, in milliseconds, Esc waits for the rest of\n"
    "                          a key's sequence\n"
    "\n"
    "Exit status:\n"
    "  0  saved with 99, left with 0, or a break (Ctrl-C, then a key)\n"
    "  1  a failure (nothing saved, or the save refused or failed), a pair --swap\n"
    "     refused, the board not set to 39 conferences, a termination signal, or\n"
    "     keys from a pipe running out before 0 or 99; a line on standard error\n"
    "     says what happened\n"
    "  2  the command line could not be understood; nothing was touched\n"
    "\n"
    "See conftrade(1) for the keys and the DOS name rules.\n";

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> arguments) { return Parser(arguments).parse(); }

std::string help_text() { return std::string(kHelpText); }

std::string version_text() { return "conftrade " CONFTRADE_VERSION "\n"; }

}  // namespace conftrade::app
