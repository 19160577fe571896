#include "conference/line_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conference/line_reading.h"

namespace conftrade::conference {
namespace {

TEST(LineTable, StartsWithEveryIndexUpToTheCapacityEmpty) {
  const LineTable table;
  EXPECT_EQ(table.last_index(), MAX_TABLE_LINES);
  for (int index = 0; index <= MAX_TABLE_LINES; ++index) {
    ASSERT_TRUE(table[index].empty()) << index;
  }
  EXPECT_THROW((void)table[MAX_TABLE_LINES + 1], std::out_of_range);
  EXPECT_THROW((void)table[-1], std::out_of_range);
}

TEST(LineTable, StoringPastTheCapacityGrowsTheTableAndKeepsEveryLine) {
  LineTable table;
  for (int index = 1; index <= 5000; ++index) {
    table.store(index, "line " + std::to_string(index));
  }
  EXPECT_EQ(table.last_index(), 5000);
  for (int index : {1, 1320, 1600, 1601, 4999, 5000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(table[index], "line " + std::to_string(index));
  }
  EXPECT_TRUE(table[0].empty());
}

TEST(LineTable, StoringFarAheadLeavesTheEntriesBetweenEmpty) {
  LineTable table;
  table.store(1700, "far");
  EXPECT_EQ(table.last_index(), 1700);
  EXPECT_TRUE(table[1650].empty());
  EXPECT_EQ(table[1700], "far");
  table.store(3, "near");
  EXPECT_EQ(table.last_index(), 1700);
  EXPECT_EQ(table[3], "near");
}

// A table holding these bytes as a load does, with views of its lines.
LineTable table_of_bytes(const std::string& text) {
  console::FileBytes bytes;
  bytes.data = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(bytes.data.get(), text.data(), text.size());
  bytes.size = text.size();
  LineTable table;
  table.hold_file_bytes(std::move(bytes));
  return table;
}

bool within(std::string_view bytes, std::string_view line) {
  return line.data() >= bytes.data() && line.data() + line.size() <= bytes.data() + bytes.size();
}

TEST(LineTable, ExchangeTradesViewsAndOwnTextWithoutCopying) {
  const std::string long_text = "a line long enough to live outside the string itself";
  LineTable table = table_of_bytes("first line of the file\r\nsecond line of the file\r\n");
  const std::string_view bytes = table.file_bytes();
  table.store_view(1, bytes.substr(0, 22));
  table.store_view(2, bytes.substr(24, 23));
  table.store(3, long_text);
  const char* const own_storage = table[3].data();

  // A view goes out, own text comes in: the same storage, no copy.
  Line line{std::string(long_text + " too")};
  const char* const line_storage = line.data();
  table.exchange(1, line);
  EXPECT_EQ(table[1], long_text + " too");
  EXPECT_EQ(table[1].data(), line_storage);
  EXPECT_EQ(line, "first line of the file");
  EXPECT_EQ(line.data(), bytes.data());

  // Own text goes out, a view comes in and is a view again in the table.
  table.exchange(3, line);
  EXPECT_EQ(table[3], "first line of the file");
  EXPECT_EQ(table[3].data(), bytes.data());
  EXPECT_EQ(line, long_text);
  EXPECT_EQ(line.data(), own_storage);

  // View for view.
  Line second;
  table.exchange(3, second);
  table.exchange(2, second);
  EXPECT_EQ(table[2], "first line of the file");
  EXPECT_EQ(second, "second line of the file");
  EXPECT_TRUE(within(bytes, second.text()));
  EXPECT_TRUE(table[3].empty());
}

TEST(LineTable, AViewOfOtherBytesIsStoredAsACopy) {
  LineTable table = table_of_bytes("held\r\n");
  const std::string elsewhere = "not in the table's bytes";
  table.store_view(1, elsewhere);
  EXPECT_EQ(table[1], elsewhere);
  EXPECT_NE(table[1].data(), elsewhere.data());
  table.store_view(2, table.file_bytes().substr(0, 4));
  EXPECT_TRUE(within(table.file_bytes(), table[2]));
}

// A table loaded from these bytes, as the load takes them.
LineTable loaded(const std::string& text, int expected_lines) {
  console::FileBytes bytes;
  bytes.data = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(bytes.data.get(), text.data(), text.size());
  bytes.size = text.size();
  LineTable table;
  const LinesTaken taken = take_lines(std::move(bytes), table);
  EXPECT_EQ(taken.line_count, expected_lines);
  return table;
}

std::string numbered_line(int k) { return "line " + std::to_string(k) + (k % 7 == 0 ? "" : " of the file"); }

// The lines past the table's capacity are held as one run of the file's
// bytes while they stand there as written; they read the same in any order,
// and whatever changes one of them, or cannot join the run, keeps every line.
TEST(LineTable, LinesPastTheCapacityReadTheSameHoweverTheyAreHeld) {
  constexpr int kLines = 2600;  // runs over several of the run's read-from points
  struct Row {
    const char* name;
    int odd_line;  // 0: none
    std::string odd_bytes;
    std::string odd_text;
  };
  const Row rows[] = {
      {"every line as written", 0, "", ""},
      {"a padded line in the run", 1900, "  padded \r\n", "padded"},
      {"a NUL in a line", 2000, std::string("N\0UL\r\n", 6), "NUL"},
      {"a CR alone ends a line", 2200, "alone\r", "alone"},
      {"an empty line", 1700, "\r\n", ""},
      {"the last line without its line end", kLines, "last", "last"},
      {"the last line in blanks without its line end", kLines, " last  ", "last"},
      {"the last line before a Ctrl-Z", kLines, "last\x1a", "last"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    std::vector<std::string> expected(1);
    for (int k = 1; k <= kLines; ++k) {
      const bool odd = k == row.odd_line;
      text += odd ? row.odd_bytes : numbered_line(k) + "\r\n";
      expected.push_back(odd ? row.odd_text : numbered_line(k));
    }
    LineTable table = loaded(text, kLines);
    ASSERT_EQ(table.last_index(), kLines);
    for (int k = 1; k <= kLines; ++k) {
      ASSERT_EQ(table[k], expected[static_cast<std::size_t>(k)]) << "in order, line " << k;
    }
    for (int k = kLines; k >= 1; --k) {
      ASSERT_EQ(table[k], expected[static_cast<std::size_t>(k)]) << "backwards, line " << k;
    }
    // What the save writes, run by run, for any stretch of lines: like the
    // save, in pieces of 60 lines at most.
    const auto written = [&table](int first, int last) {
      std::string out;
      for (int k = first; k <= last;) {
        const LineTable::LinesInFile run = table.lines_as_in_file(k, std::min(last, k + 59));
        if (run.through < k) {
          out += std::string(table[k]) + "\r\n";
          ++k;
        } else {
          EXPECT_LE(run.through, last);
          out += run.bytes;
          k = run.through + 1;
        }
      }
      return out;
    };
    const auto expected_text = [&expected](int first, int last) {
      std::string out;
      for (int k = first; k <= last; ++k) {
        out += expected[static_cast<std::size_t>(k)] + "\r\n";
      }
      return out;
    };
    for (const auto& [first, last] : {std::pair{1, kLines}, std::pair{1590, 1610}, std::pair{1601, 1601},
                                      std::pair{1700, 2300}, std::pair{2599, kLines}, std::pair{1900, 1900}}) {
      SCOPED_TRACE("lines " + std::to_string(first) + " to " + std::to_string(last));
      EXPECT_EQ(written(first, last), expected_text(first, last));
    }
    if (row.odd_line == 0) {
      EXPECT_EQ(table.lines_as_in_file(1, kLines).through, kLines) << "one run for a file as written";
    }
    EXPECT_EQ(written(1, kLines), expected_text(1, kLines)) << "after reading it all as one run";
    EXPECT_EQ(table.as_in_file(1650), numbered_line(1650) + "\r\n");
    EXPECT_EQ(table.as_in_file(2599), numbered_line(2599) + "\r\n");
    // The last line stands in the file as written only with its CR LF after it.
    EXPECT_EQ(table.as_in_file(kLines), row.odd_line == kLines ? "" : numbered_line(kLines) + "\r\n");
    EXPECT_THROW((void)table[kLines + 1], std::out_of_range);

    // Changes within the run and past its end.
    Line incoming("brought in");
    table.exchange(2345, incoming);
    EXPECT_EQ(incoming, numbered_line(2345));
    expected[2345] = "brought in";
    table.store(1601, "stored");
    expected[1601] = "stored";
    table.store_view(2500, table.file_bytes().substr(0, 4));
    expected[2500] = text.substr(0, 4);
    table.store(kLines + 2, "past the end");
    expected.resize(kLines + 3);
    expected[kLines + 2] = "past the end";
    ASSERT_EQ(table.last_index(), kLines + 2);
    EXPECT_EQ(written(1, kLines), expected_text(1, kLines));
    for (int k = 1; k <= kLines + 2; ++k) {
      ASSERT_EQ(table[k], expected[static_cast<std::size_t>(k)]) << "after the changes, line " << k;
    }
  }
}

TEST(ScratchBlock, ACopyIntoItIsTextOfItsOwn) {
  LineTable table = table_of_bytes("held in the file's bytes\r\n");
  table.store_view(1, table.file_bytes().substr(0, 24));
  ScratchBlock scratch;
  scratch[1] = table[1];
  EXPECT_EQ(scratch[1], "held in the file's bytes");
  EXPECT_FALSE(within(table.file_bytes(), scratch[1].text()));
}

TEST(ScratchBlock, HoldsEntriesOneToThirtyThree) {
  ScratchBlock scratch;
  for (int index = 0; index <= LINES_PER_CONFERENCE; ++index) {
    ASSERT_TRUE(scratch[index].empty());
  }
  scratch[LINES_PER_CONFERENCE] = "last";
  EXPECT_EQ(scratch[LINES_PER_CONFERENCE], "last");
  EXPECT_THROW((void)scratch[LINES_PER_CONFERENCE + 1], std::out_of_range);
}

TEST(ConferenceBlocks, StartAndFitWithinTheLinesRead) {
  struct Row {
    const char* name;
    int n;
    int line_count;
    int start;
    bool within;
  };
  const Row rows[] = {
      {"conference 0 is lines 1 to 33", 0, 33, 1, true},
      {"conference 1 starts on line 34", 1, 1320, 34, true},
      {"conference 39 ends on line 1320", 39, 1320, 1288, true},
      {"conference 39 one line short", 39, 1319, 1288, false},
      {"conference 2 with a 99-line file", 2, 99, 67, true},
      {"conference 3 with a 99-line file", 3, 99, 100, false},
      {"conference 1 with an empty file", 1, 0, 34, false},
      {"conference 5 in a long file", 5, 100000, 166, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(block_start(row.n), row.start);
    EXPECT_EQ(block_within(row.line_count, row.n), row.within);
  }
}

}  // namespace
}  // namespace conftrade::conference
