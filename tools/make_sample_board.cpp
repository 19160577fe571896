// make-sample-board DIRECTORY [LINES]: writes a sample board to try conftrade
// on; its conference file has LINES lines (1320 when not given: 40 blocks).

#include <charconv>
#include <exception>
#include <iostream>
#include <string_view>

#include "sample_board.h"

int main(int argc, char** argv) {
  conftrade::tools::SampleBoardOptions options;
  if (argc == 3) {
    const std::string_view text = argv[2];
    int lines = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lines);
    if (error != std::errc() || end != text.data() + text.size() || lines < 0) {
      std::cerr << "make-sample-board: LINES must be a whole number, not " << text << '\n';
      return 2;
    }
    options.conference_lines = lines;
  }
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: make-sample-board DIRECTORY [LINES]\n";
    return 2;
  }
  try {
    conftrade::tools::write_sample_board(argv[1], options);
  } catch (const std::exception& failure) {
    std::cerr << "make-sample-board: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
