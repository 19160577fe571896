#include "conference/line_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace conftrade::conference {
namespace {

LinesTaken take(const std::string& text, LineTable& table) {
  console::FileBytes bytes;
  bytes.data = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(bytes.data.get(), text.data(), text.size());
  bytes.size = text.size();
  return take_lines(std::move(bytes), table);
}

// The load takes runs of plain lines a block of 64 bytes at a time and
// leaves every other line to the byte rules. Each odd piece is put after a
// first line of every length that moves it across a block's end, with plain
// lines after it, so that both ways meet at every place.
TEST(TakeLines, OddLinesAcrossTheBlockEndsReadAsTheRulesReadThem) {
  struct Row {
    const char* name;
    std::string piece;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"CR LF", "odd\r\n", {"odd"}},
      {"a CR alone", "odd\rnext\r\n", {"odd", "next"}},
      {"CR CR LF", "odd\r\r\n", {"odd", ""}},
      {"padded", "   odd \t \r\n", {"odd \t"}},
      {"a tab in front", "\t odd\r\n", {"odd"}},
      {"blanks alone", "    \r\n", {""}},
      {"a NUL inside", std::string("o\0dd\r\n", 6), {"odd"}},
      {"a NUL alone", std::string("\0\r\n", 3), {""}},
      {"LF CR", "odd\n\rnext\r\n", {"oddnext"}},
  };
  const std::string tail = "tail line one\r\ntail line two\r\ntail line three\r\ntail line four\r\n";
  const std::vector<std::string> tail_lines = {"tail line one", "tail line two", "tail line three", "tail line four"};
  for (const Row& row : rows) {
    for (std::size_t first_length = 52; first_length <= 68; ++first_length) {
      SCOPED_TRACE(std::string(row.name) + ", first line of " + std::to_string(first_length));
      const std::string first(first_length, 'f');
      LineTable table;
      const LinesTaken taken = take(first + "\r\n" + row.piece + tail + tail, table);
      std::vector<std::string> expected = {first};
      expected.insert(expected.end(), row.lines.begin(), row.lines.end());
      for (int twice = 0; twice < 2; ++twice) {
        expected.insert(expected.end(), tail_lines.begin(), tail_lines.end());
      }
      ASSERT_EQ(taken.line_count, static_cast<int>(expected.size()));
      for (int k = 1; k <= taken.line_count; ++k) {
        EXPECT_EQ(table[k], expected[static_cast<std::size_t>(k - 1)]) << "line " << k;
      }
      EXPECT_FALSE(taken.ends_in_blanks);
    }
  }
}

// The plain run stops short of a Ctrl-Z or a stray LF wherever it stands,
// and the rules see them: the closing Ctrl-Z ends the lines, more after it
// or a stray LF refuses the file.
TEST(TakeLines, AStopAfterALongPlainRunIsSeenWhereverItStands) {
  for (std::size_t plain_lines = 1; plain_lines <= 12; ++plain_lines) {
    SCOPED_TRACE(std::to_string(plain_lines) + " plain lines before it");
    std::string run;
    for (std::size_t k = 0; k < plain_lines; ++k) {
      run += "line " + std::to_string(k) + "\r\n";
    }
    const int count = static_cast<int>(plain_lines);
    LineTable closed;
    const LinesTaken closing = take(run + "\x1A\x1A", closed);
    EXPECT_EQ(closing.line_count, count);
    EXPECT_TRUE(closing.refusal.empty());
    LineTable ctrl_z;
    EXPECT_FALSE(take(run + "\x1Amore\r\n", ctrl_z).refusal.empty());
    LineTable line_feed;
    EXPECT_FALSE(take(run + "one\ntwo\r\n", line_feed).refusal.empty());
    LineTable blanks;
    const LinesTaken ending = take(run + "   ", blanks);
    EXPECT_EQ(ending.line_count, count);
    EXPECT_TRUE(ending.ends_in_blanks);
  }
}

}  // namespace
}  // namespace conftrade::conference
