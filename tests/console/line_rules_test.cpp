#include "console/line_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace conftrade::console {
namespace {

TEST(FindLineControl, FindsTheFirstCrLfNulOrCtrlZAndNothingElse) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t expected;  // text.size() when there is none
  };
  const std::string plain(40, 'p');
  const Row rows[] = {
      {"none", plain, plain.size()},
      {"empty", "", 0},
      {"CR first", "\r" + plain, 0},
      {"LF in the second word", plain.substr(0, 9) + "\n" + plain, 9},
      {"NUL last of a word", plain.substr(0, 7) + std::string(1, '\0') + plain, 7},
      {"Ctrl-Z in the tail after the words", plain.substr(0, 16) + "ab\x1A", 18},
      // Other bytes below a blank only look like controls; a borrow from one
      // may mark the bytes above it.
      {"tabs and other controls before a CR", "\t\x01\x1F\x19\x1B\x0B\x0C\r" + plain, 7},
      {"a tab right before a LF in one word", "abcdef\t\n" + plain, 7},
      {"controls but no line control", "\t\x01\x1F\x19\x1B\x0B\x0C\x7F\x80\xFF\x20\x21", 12},
      {"high bytes around a CR", "\x80\xFF\xC9\xCD\xBB\x0D\xBC\xC8", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* const begin = row.text.data();
    EXPECT_EQ(static_cast<std::size_t>(find_line_control(begin, begin + row.text.size()) - begin), row.expected);
  }
}

}  // namespace
}  // namespace conftrade::console
