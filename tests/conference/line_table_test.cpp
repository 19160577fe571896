/*
 * Checks how a line table holds a file's lines, together with the scratch block that lines are
 * copied into and the arithmetic that places a conference's block. A table fed by hand grows as
 * lines are stored; one filled by take_lines keeps a changeable head up to MAX_TABLE_LINES and
 * describes what follows as pieces that refer back to the file. A head line is either a view into
 * bytes the table owns or text of its own, so several tests compare addresses as well as
 * characters. Reading or saving lines past the head needs the original file text passed in again.
 */
#include "conference/line_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conference/conference_test_support.h"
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
  // Lines count from 1, so the loop above leaves entry 0 alone and growing must not shift anything
  // into it.
  EXPECT_TRUE(table[0].empty());
}

TEST(LineTable, StoringFarAheadLeavesTheEntriesBetweenEmpty) {
  LineTable table;
  table.store(1700, "far");
  EXPECT_EQ(table.last_index(), 1700);
  EXPECT_TRUE(table[1650].empty());
  EXPECT_EQ(table[1700], "far");
  // A store below the last index must not pull that index back: it stays at 1700 after entry 3 is
  // filled.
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
  // The table takes ownership of the buffer here. Callers cut their views from file_bytes() of the
  // returned table, since a view into the caller's own string would not count as one of the
  // table's bytes.
  table.hold_file_bytes(std::move(bytes));
  return table;
}

// Compares addresses, not characters: an equal copy stored elsewhere gives false. The end may
// coincide with the end of the bytes, so a line that closes the buffer still counts.
bool within(std::string_view bytes, std::string_view line) {
  return line.data() >= bytes.data() && line.data() + line.size() <= bytes.data() + bytes.size();
}

TEST(LineTable, ExchangeTradesViewsAndOwnTextWithoutCopying) {
  // The length matters: a short string may sit inside the string object, where a move changes its
  // address and the pointer checks below would fail even though no heap text was copied.
  const std::string long_text = "a line long enough to live outside the string itself";
  LineTable table = table_of_bytes("first line of the file\r\nsecond line of the file\r\n");
  const std::string_view bytes = table.file_bytes();
  table.store_view(1, bytes.substr(0, 22));
  // The first line has 22 characters and its CR LF takes offsets 22 and 23, so the second starts
  // at 24 and runs for 23. The views leave the line ends out.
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
  // Trading with an empty line empties entry 3 and leaves the first line's view in second, which
  // then goes into entry 2 in return for that entry's view.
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
  // The table does not own these bytes and could not keep them alive, so it has to copy them; the
  // differing address proves that it did.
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
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a table.
  EXPECT_EQ(taken.line_count, expected_lines);
  return table;
}

std::string numbered_line(int k) { return "line " + std::to_string(k) + (k % 7 == 0 ? "" : " of the file"); }

// Past the head the table holds only where the lines stand in the file and
// the text of lines the rules change; the lines read the same, a save
// writes the same, and nothing of the rest can be changed.
TEST(LineTable, LinesPastTheHeadAreRunsOfTheFileAndTheTextOfChangedLines) {
  constexpr int kLines = 2600;
  struct Row {
    const char* name;
    int odd_line;  // 0: none
    std::string odd_bytes;
    std::string odd_text;
  };
  const Row rows[] = {
      {"every line as written", 0, "", ""},
      {"a padded line in the rest", 1900, "  padded \r\n", "padded"},
      {"a NUL in a line", 2000, std::string("N\0UL\r\n", 6), "NUL"},
      {"a CR alone ends a line", 2200, "alone\r", "alone"},
      {"an empty line", 1700, "\r\n", ""},
      {"the first line of the rest padded", MAX_TABLE_LINES + 1, " first\r\n", "first"},
      {"the last line of the head padded", MAX_TABLE_LINES, " last of the head\r\n", "last of the head"},
      {"the last line without its line end", kLines, "last", "last"},
      {"the last line in blanks without its line end", kLines, " last  ", "last"},
      {"the last line before a Ctrl-Z", kLines, "last\x1a", "last"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    // Starts with an unused element 0, so that expected[k] is line k.
    std::vector<std::string> expected(1);
    for (int k = 1; k <= kLines; ++k) {
      const bool odd = k == row.odd_line;
      text += odd ? row.odd_bytes : numbered_line(k) + "\r\n";
      expected.push_back(odd ? row.odd_text : numbered_line(k));
    }
    LineTable table = loaded(text, kLines);
    ASSERT_EQ(table.last_index(), kLines);
    // last_index() counts the whole file, while last_entry() stops at the end of the head, the
    // part that can still be changed.
    ASSERT_EQ(table.last_entry(), MAX_TABLE_LINES);
    for (int k = 1; k <= kLines; ++k) {
      ASSERT_EQ(table.line_as_loaded(k, text), expected[static_cast<std::size_t>(k)]) << "line " << k;
    }
    std::string saved;
    for (int k = 1; k <= kLines; ++k) {
      // A save ends each line with CR LF, including a last line that had no line end or stood
      // before a Ctrl-Z.
      saved += expected[static_cast<std::size_t>(k)] + "\r\n";
    }
    EXPECT_EQ(testing::written_from(table, kLines, text), saved);
    // Only the lines the rules change are held past the head; a run goes on
    // over them.
    const bool odd_in_rest = row.odd_line > MAX_TABLE_LINES;
    std::size_t own_lines = 0;
    for (const LineTable::RestPiece& piece : table.rest()) {
      own_lines += piece.in_file() ? 0 : piece.lines;
    }
    // An empty line is already in the form a save writes, so it stays in a run and counts as 0.
    // The other odd lines past the head differ from their saved form and count as 1, even a last
    // line that only lacks its line end.
    EXPECT_EQ(own_lines, odd_in_rest && row.odd_bytes != "\r\n" ? 1U : 0U);
    EXPECT_LE(table.rest().size(), 3U);
    if (odd_in_rest && row.odd_bytes != "\r\n") {
      EXPECT_EQ(table[row.odd_line], row.odd_text);
    }
    // Index MAX_TABLE_LINES + 1 would not do here: one row pads that line, and the table then
    // holds its text and can return it.
    EXPECT_THROW((void)table[MAX_TABLE_LINES + 2], std::out_of_range) << "a line of a run is not held";
    EXPECT_THROW((void)table[kLines + 1], std::out_of_range);
    // The held bytes are the head's and little more.
    const std::size_t head_bytes = table.file_bytes().size();
    EXPECT_LT(head_bytes, text.size() * 2 / 3);
    EXPECT_LT(table.held_bytes(), head_bytes + 20 * 1024);

    // The head changes as ever; the rest stays as loaded.
    Line incoming("brought in");
    table.exchange(1300, incoming);
    EXPECT_EQ(incoming, row.odd_line == 1300 ? row.odd_text : numbered_line(1300));
    EXPECT_EQ(table[1300], "brought in");
    table.store(MAX_TABLE_LINES, "stored");
    EXPECT_EQ(table[MAX_TABLE_LINES], "stored");
    // With a rest present the table no longer grows: a store is refused both inside the rest and
    // beyond the file's end, unlike in the tables filled by hand above. std::out_of_range derives
    // from std::logic_error, so these checks accept either, while the one on exchange needs the
    // narrower type.
    EXPECT_THROW(table.store(MAX_TABLE_LINES + 1, "no"), std::logic_error);
    EXPECT_THROW(table.store(kLines + 2, "no"), std::logic_error);
    EXPECT_THROW(table.store_view(2000, "no"), std::logic_error);
    Line refused("no");
    EXPECT_THROW(table.exchange(MAX_TABLE_LINES + 1, refused), std::out_of_range);
    EXPECT_EQ(table.last_index(), kLines);
  }
}

TEST(ScratchBlock, ACopyIntoItIsTextOfItsOwn) {
  LineTable table = table_of_bytes("held in the file's bytes\r\n");
  table.store_view(1, table.file_bytes().substr(0, 24));
  ScratchBlock scratch;
  // Entry 1 is a view, but the assignment must copy its characters, or the scratch line would
  // depend on the table's buffer.
  scratch[1] = table[1];
  EXPECT_EQ(scratch[1], "held in the file's bytes");
  EXPECT_FALSE(within(table.file_bytes(), scratch[1].text()));
}

TEST(ScratchBlock, HoldsEntriesOneToThirtyThree) {
  ScratchBlock scratch;
  // Index 0 is valid too, as in the table, though a block's lines use 1 to 33.
  for (int index = 0; index <= LINES_PER_CONFERENCE; ++index) {
    ASSERT_TRUE(scratch[index].empty());
  }
  scratch[LINES_PER_CONFERENCE] = "last";
  EXPECT_EQ(scratch[LINES_PER_CONFERENCE], "last");
  EXPECT_THROW((void)scratch[LINES_PER_CONFERENCE + 1], std::out_of_range);
}

// Block n starts at n * 33 + 1 and fits when its last line, 32 further on, is within the line
// count. For 39 that is 1288 to 1320, so 1319 lines are one too few. The start does not depend on
// the file: block 3 starts at 100 even when only 99 lines were read.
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
