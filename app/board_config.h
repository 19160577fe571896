#pragma once
// The two lines of pcboard.dat the run needs, taken from the file's bytes by
// the same line rules as every other line, and read as carefully as the
// conference file: a line that the rules would join to the next (a LF
// without its CR) or a Ctrl-Z that hides what follows it would make line 31
// or line 108 something other than what an editor shows there. The bytes
// are read piece by piece and only as far as line 108 (and the piece it ends
// in): whatever follows, however long, costs neither time nor memory.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/text_files.h"

namespace conftrade::app {

struct BoardConfigLines {
  std::string conference_path;   // line 31
  std::string conference_count;  // line 108
};

// The file's next bytes, in order; empty at its end.
using BytePieces = std::function<std::string_view()>;

// Lines 31 and 108 of pcboard.dat's bytes, each as read_line gives it, asking
// `next` for pieces only until line 108 has ended. Throws console::Failure:
// 54 when a line up to 108 ends in a LF alone, or when a Ctrl-Z ends the file
// before line 108 with more bytes after it (the words name the line and the
// fix); 62 when the file ends before line 108.
[[nodiscard]] BoardConfigLines board_config_lines(const BytePieces& next);
// The same, of bytes held whole.
[[nodiscard]] BoardConfigLines board_config_lines(std::string_view bytes);

// Lines 31 and 108 of the file open for input on `channel`, read as far as
// they go; none when a termination request stopped the reading.
[[nodiscard]] std::optional<BoardConfigLines> read_board_config_lines(console::TextFiles& files, int channel);

}  // namespace conftrade::app
