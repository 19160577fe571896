#pragma once
// The conference file's bytes taken into the line table by the line rules,
// and the places where the table could not stand for the file.
//
// The bytes come in pieces, through a buffer of bounded size: the table
// holds the head's bytes and lines (line_table.h), and of the rest only
// where runs of lines stand in the file and the text of lines the rules
// change; the rest's bytes are checked by the same rules as they pass and
// not kept.

#include <cstddef>
#include <functional>
#include <span>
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

// Where the load's bytes come from: puts the file's next bytes at the front of
// `into` and gives how many; 0 only at the end of the file (or once a
// termination request stopped the reading, which the caller asks after).
using ByteSource = std::function<std::size_t(std::span<char> into)>;

// The buffer the load reads into. Past the head it holds only what is not
// yet taken: a line longer than it makes it grow to hold that line. Small
// enough to stay in a core's own cache between the kernel's copy into it
// and the rules' pass over it: 128 KiB loads a 1.8 MB file 1.1 ms sooner
// than 1 MiB did (docs/performance.md).
inline constexpr std::size_t kLoadBuffer = std::size_t{128} << 10;

// Takes the lines the rules make of the bytes `read` gives into the table,
// indices 1 to line_count: lines 1 to MAX_TABLE_LINES held with the bytes
// they came from, each a view into them where the rules left it whole; the
// rest as runs of the file's bytes (by offset) where they stand just as the
// save writes them, else as text of their own. `buffer` is for tests, which
// read in small pieces to meet every boundary.
[[nodiscard]] LinesTaken take_lines(const ByteSource& read, LineTable& table, std::size_t buffer = kLoadBuffer);

// The same for bytes already in memory (a backup read whole).
[[nodiscard]] LinesTaken take_lines(console::FileBytes bytes, LineTable& table);

}  // namespace conftrade::conference
