#pragma once
// The state that lives from the program's start to its end. One object,
// handed by reference to whatever works on it.

#include <string>

#include "conference/line_table.h"
#include "console/console.h"

namespace conftrade::app {

struct ProgramState {
  explicit ProgramState(console::Console& console_in) : console(console_in) {}

  console::Console& console;
  conference::LineTable table;
  conference::ScratchBlock from_scratch;
  conference::ScratchBlock to_scratch;
  std::string conference_path;   // line 31 of pcboard.dat; fixed after start-up
  std::string conference_count;  // line 108 of pcboard.dat; "39" once start-up has passed
  int line_count = 0;            // lines read from the conference file; fixed after the load
  int from_conf = 0;             // the last pair accepted by the swap dialog
  int to_conf = 0;
  int from_start = 0;            // the first lines of those two conferences' blocks
  int to_start = 0;
};

}  // namespace conftrade::app
