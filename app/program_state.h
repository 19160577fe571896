#pragma once
// The state that lives from the program's start to its end. One object,
// handed by reference to whatever works on it.

#include <string>

#include "conference/line_table.h"
#include "conference/pair_rules.h"
#include "console/text_files.h"

namespace conftrade::app {

struct ProgramState {
  explicit ProgramState(console::TextFiles& files_in) : files(files_in) {}

  console::TextFiles& files;
  conference::LineTable table;
  // Kept from pass to pass, so an exchange reuses their storage.
  conference::ScratchBlock from_scratch;
  conference::ScratchBlock to_scratch;
  std::string conference_path;   // line 31 of pcboard.dat; fixed after start-up
  std::string conference_count;  // line 108 of pcboard.dat; "39" once start-up has passed
  int line_count = 0;            // lines read from the conference file; fixed after the load
  int exchanges = 0;             // pairs exchanged so far
  conference::BlockOrder order;  // where the exchanges so far have put the blocks
};

}  // namespace conftrade::app
