#pragma once
// The two lines of pcboard.dat the run needs, taken from the file's bytes by
// the same line rules as every other line, and read as carefully as the
// conference file: a line that the rules would join to the next (a LF
// without its CR) or a Ctrl-Z that hides what follows it would make line 31
// or line 108 something other than what an editor shows there.

#include <string>
#include <string_view>

namespace conftrade::app {

struct BoardConfigLines {
  std::string conference_path;   // line 31
  std::string conference_count;  // line 108
};

// Lines 31 and 108 of pcboard.dat's bytes, each as read_line gives it.
// Throws console::Failure: 54 when a line up to 108 ends in a LF alone, or
// when a Ctrl-Z ends the file before line 108 with more bytes after it
// (the words name the line and the fix); 62 when the file ends before line
// 108. Lines after 108 are never looked at.
[[nodiscard]] BoardConfigLines board_config_lines(std::string_view bytes);

}  // namespace conftrade::app
