#include "conference/line_table.h"

#include <gtest/gtest.h>

#include <string>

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
