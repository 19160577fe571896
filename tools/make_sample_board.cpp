// make-sample-board [--] DIRECTORY [LINES]: writes a sample board to try
// conftrade on; its conference file has LINES lines (1320 when not given: 40
// blocks).

#include <charconv>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "sample_board.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: make-sample-board [--] DIRECTORY [LINES]\n"
    "Write a sample PCBoard board into DIRECTORY (made if need be) to try conftrade on:\n"
    "a pcboard.dat set to 39 conferences and a conference file of LINES lines\n"
    "(1320 when not given: conferences 0 to 39, 33 lines each).\n";

int usage_error(std::string_view words) {
  std::cerr << "make-sample-board: " << words << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
    std::cout << kUsage;
    return std::cout.flush() ? 0 : 1;
  }
  // A name that looks like an option is one mistyped, not a folder to make;
  // "--" lets such a name through.
  if (!arguments.empty() && arguments.front() == "--") {
    arguments.erase(arguments.begin());
  } else if (!arguments.empty() && arguments.front().starts_with('-')) {
    return usage_error("unknown option '" + std::string(arguments.front()) + "'");
  }
  if (arguments.empty() || arguments.size() > 2) {
    return usage_error(arguments.empty() ? "a DIRECTORY is needed" : "too many arguments");
  }
  conftrade::tools::SampleBoardOptions options;
  if (arguments.size() == 2) {
    const std::string_view text = arguments[1];
    int lines = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lines);
    if (error != std::errc() || end != text.data() + text.size() || lines < 0) {
      return usage_error("LINES must be a whole number, not '" + std::string(text) + "'");
    }
    options.conference_lines = lines;
  }
  try {
    conftrade::tools::write_sample_board(std::string(arguments[0]), options);
  } catch (const std::exception& failure) {
    std::cerr << "make-sample-board: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
