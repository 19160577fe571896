#include "conference/line_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conference/conference_test_support.h"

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

// A load through a small buffer, fed in pieces of a few bytes, so that
// every line and line end meets the buffer's end somewhere.
LinesTaken take_through(const std::string& text, LineTable& table, std::size_t buffer, std::size_t piece) {
  std::string_view left = text;
  return take_lines(
      [&left, piece](std::span<char> into) {
        const std::size_t given = std::min({into.size(), left.size(), piece});
        std::memcpy(into.data(), left.data(), given);
        left.remove_prefix(given);
        return given;
      },
      table, buffer);
}

// Whatever the buffer and however the bytes come, the load takes the same
// lines, says the same words and a save writes the same bytes: odd lines
// at the head's end and in the rest, the file's last line in every form.
TEST(TakeLines, ABufferOfAnySizeTakesTheSameLines) {
  std::string plain;
  for (int k = 1; k <= MAX_TABLE_LINES + 40; ++k) {
    plain += "line " + std::to_string(k) + (k % 5 == 0 ? " with more words in it" : "") + "\r\n";
  }
  const std::string odd = "  padded \r\n" + std::string("N\0UL\r\n", 6) + "alone\rLF\nCR\r\n\r\n\r\r\n\t tab\r\n" +
                          std::string(70, 'x') + "\r\n";
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"plain lines past the head", plain},
      {"odd lines in the head", odd + plain},
      {"odd lines in the rest", plain + odd + plain},
      {"no final CR LF", plain + "last"},
      {"a final CR alone", plain + "last\r"},
      {"CR-only line ends",
       [&] {
         std::string text = plain;
         std::erase(text, '\n');
         return text;
       }()},
      {"a closing Ctrl-Z run", plain + "\x1a\x1a\x1a"},
      {"more after a Ctrl-Z", plain + "\x1amore\r\n"},
      {"blanks last", plain + "   "},
      {"a line longer than the buffer", plain + std::string(5000, 'y') + "\r\n" + plain},
      {"a short file", "one\r\ntwo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LineTable whole;
    const LinesTaken expected = take(row.text, whole);
    const std::string expected_written = testing::written_from(whole, expected.line_count, row.text);
    for (const auto& [buffer, piece] : {std::pair<std::size_t, std::size_t>{1, 1},
                                        {2, 1},
                                        {3, 2},
                                        {64, 7},
                                        {65, 65},
                                        {100, 3},
                                        {1000, 999},
                                        {4096, 4096}}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer) + ", pieces of " + std::to_string(piece));
      LineTable table;
      const LinesTaken taken = take_through(row.text, table, buffer, piece);
      ASSERT_EQ(taken.line_count, expected.line_count);
      EXPECT_EQ(taken.ends_in_blanks, expected.ends_in_blanks);
      EXPECT_EQ(taken.refusal, expected.refusal);
      for (int k = 1; k <= taken.line_count; ++k) {
        ASSERT_EQ(table.line_as_loaded(k, row.text), whole.line_as_loaded(k, row.text)) << "line " << k;
      }
      EXPECT_EQ(testing::written_from(table, taken.line_count, row.text), expected_written);
    }
  }
}

// A long file costs its head and the buffer: the rest's lines as written
// are a few runs, whatever the file's length; lines the rules change cost
// their text and a word each.
TEST(TakeLines, TheRestOfALongFileHoldsNextToNothing) {
  std::string text;
  for (int k = 1; k <= 200'000; ++k) {
    text += "conference line " + std::to_string(k) + "\r\n";
  }
  for (const std::string& last : {std::string(), std::string("no line end")}) {
    SCOPED_TRACE(last.empty() ? "a final CR LF" : "no final CR LF");
    LineTable table;
    const LinesTaken taken = take(text + last, table);
    EXPECT_EQ(taken.line_count, 200'000 + (last.empty() ? 0 : 1));
    EXPECT_LE(table.rest().size(), last.empty() ? 1U : 2U);
    EXPECT_LT(table.held_bytes(), table.file_bytes().size() + 64 * 1024);
    EXPECT_LT(table.held_bytes(), text.size() / 50);
  }
  std::string cr_only = text;
  std::erase(cr_only, '\n');
  LineTable table;
  ASSERT_EQ(take(cr_only, table).line_count, 200'000);
  EXPECT_EQ(table.rest().size(), 1U) << "one piece of texts";
  // The file's bytes, a word a line and a block of texts not yet full.
  EXPECT_LT(table.held_bytes(), cr_only.size() + 8 * 200'000 + (std::size_t{1} << 20));
  EXPECT_EQ(table[150'000], "conference line 150000");
  EXPECT_EQ(testing::written_from(table, 200'000, cr_only), text);
}

// A line past the head that the rules change, longer than a text's place
// can tell, keeps its text all the same.
TEST(TakeLines, AVeryLongChangedLineInTheRestKeepsItsText) {
  std::string text;
  for (int k = 1; k <= MAX_TABLE_LINES + 2; ++k) {
    text += "line " + std::to_string(k) + "\r\n";
  }
  const std::string long_line((std::size_t{1} << 23) + 5, 'L');
  const std::string file = text + "  " + long_line + " \r\nafter\r\n";
  LineTable table;
  ASSERT_EQ(take(file, table).line_count, MAX_TABLE_LINES + 4);
  EXPECT_TRUE(table[MAX_TABLE_LINES + 3] == long_line);
  EXPECT_TRUE(testing::written_from(table, MAX_TABLE_LINES + 4, file) == text + long_line + "\r\nafter\r\n");
}

}  // namespace
}  // namespace conftrade::conference
