#pragma once
// The conference file's bytes taken into the line table by the line rules,
// and the places where the table could not stand for the file.

#include <string>

#include "conference/line_table.h"
#include "console/text_files.h"

namespace conftrade::conference {

struct LinesTaken {
  int line_count = 0;
  // The bytes end in blanks after the last line end: the load's last read
  // finds no line (error 62).
  bool ends_in_blanks = false;
  // Empty when the table holds every line of the file as the rules read it
  // and saving it loses nothing the rules did not mean to drop; else words
  // for the operator on what was found, where, and what to do. Two things
  // make a table that cannot stand for its file: a LF that is not part of a
  // CR LF (the rules drop it, so two lines become one) and bytes after a
  // Ctrl-Z other than more Ctrl-Z bytes up to the end (the rules never read
  // them). Blanks around lines and NUL bytes are dropped by the rules on
  // purpose and refuse nothing.
  std::string refusal;
};

// The words for lines the rules would make lose bytes: the first line that
// ends in a LF alone (0: none) and how many such line ends there are, and
// the line that holds a Ctrl-Z with more after it (0: none); empty when
// there is neither. They end with what to do.
[[nodiscard]] std::string lossy_line_words(int stray_line_feed_line, long long stray_line_feeds, int ctrl_z_line);

// Holds `bytes` in the table and stores the lines the rules make of them at
// indices 1 to line_count, each a view into the bytes where the rules left
// it whole.
[[nodiscard]] LinesTaken take_lines(console::FileBytes bytes, LineTable& table);

}  // namespace conftrade::conference
