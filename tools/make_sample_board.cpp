// make-sample-board DIRECTORY: writes a sample board to try conftrade on.

#include <exception>
#include <iostream>

#include "sample_board.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-sample-board DIRECTORY\n";
    return 2;
  }
  try {
    conftrade::tools::write_sample_board(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "make-sample-board: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
