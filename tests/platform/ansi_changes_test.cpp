#include "platform/ansi_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace conftrade::platform {
namespace {

std::vector<int> columns_of(const ColumnSet& set) {
  std::vector<int> columns;
  set.for_each([&](int column) { columns.push_back(column); });
  return columns;
}

// The set keeps the columns in two words: the edges of each are where a
// shift or an index goes wrong.
TEST(ColumnSet, FindsEveryColumnAcrossItsWords) {
  const std::vector<std::vector<int>> cases = {
      {}, {1}, {64}, {65}, {80}, {1, 64, 65, 80}, {63, 64, 65, 66}, {2, 40, 79},
  };
  for (const std::vector<int>& columns : cases) {
    SCOPED_TRACE(::testing::PrintToString(columns));
    ColumnSet set;
    for (int column : columns) set.add(column);
    EXPECT_EQ(columns_of(set), columns);
    EXPECT_EQ(set.empty(), columns.empty());
    std::vector<int> found;
    for (int column = set.first_from(1); column <= kScreenColumns; column = set.first_from(column + 1)) {
      found.push_back(column);
    }
    EXPECT_EQ(found, columns) << "first_from";
    for (int column = 1; column <= kScreenColumns; ++column) {
      EXPECT_EQ(set.has(column), std::find(columns.begin(), columns.end(), column) != columns.end()) << column;
    }
    const ColumnSet same = ColumnSet::of(kScreenColumns, [&](int column) { return set.has(column); });
    EXPECT_EQ(columns_of(same), columns) << "of";
  }
  EXPECT_EQ(ColumnSet{}.first_from(kScreenColumns + 1), kScreenColumns + 1);
  EXPECT_EQ(columns_of(ColumnSet::of(66, [](int) { return true; })).size(), 66U) << "up to the columns asked for";
}

constexpr Position kWholeScreen{kScreenRows, kScreenColumns};

// Cells whose bytes differ but that look the same are no change; with
// colour a blank shows only its background, without colour only whether
// that is black.
TEST(Differences, OnlyCellsThatLookDifferent) {
  struct Case {
    const char* name;
    bool color;
    Cell before;
    Cell after;
    bool differs;
  };
  const Case cases[] = {
      {"a blank's text colour", true, {' ', 0x07}, {' ', 0x0E}, false},
      {"a blank's blink", true, {' ', 0x07}, {' ', 0x87}, false},
      {"blank glyphs", true, {' ', 0x17}, {0x00, 0x1F}, false},
      {"a blank's background", true, {' ', 0x07}, {' ', 0x17}, true},
      {"a glyph's text colour", true, {'a', 0x07}, {'a', 0x0E}, true},
      {"a glyph's blink", true, {'a', 0x07}, {'a', 0x87}, true},
      {"without colour: another text colour", false, {'a', 0x07}, {'a', 0x0E}, false},
      {"without colour: another coloured background", false, {'a', 0x17}, {'a', 0x47}, false},
      {"without colour: a blank on a coloured background", false, {' ', 0x07}, {' ', 0x17}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame before;
    Frame after;
    before.at(9, 70) = c.before;
    after.at(9, 70) = c.after;
    const RendererOptions options{Charset::kUtf8, true, c.color};
    const FrameLooks looks(after, options);
    const Differences differences(before, looks, kWholeScreen);
    for (int row = 1; row <= kScreenRows; ++row) {
      EXPECT_EQ(differences.any_in(row), c.differs && row == 9) << row;
    }
    EXPECT_EQ(differences.of_row(9).has(70), c.differs);
  }
}

// Every changed cell is painted by exactly one pass; pens go in the order
// they first appear, and blanks with the first pass of their background
// that is not reversed, or in one of their own after the others.
TEST(PenPasses, EachChangedCellInOnePass) {
  Frame frame;
  frame.at(1, 1) = {'a', 0x1E};   // yellow on blue: the first pen
  frame.at(1, 2) = {' ', 0x10};   // a blank on blue: with it
  frame.at(1, 3) = {'b', 0x70};   // black on grey: the second pen
  frame.at(2, 70) = {'c', 0x1E};  // the first pen again, in its second word
  frame.at(3, 5) = {' ', 0x40};   // a blank on red: no pen on red, a pass of its own
  frame.at(3, 6) = {0xDB, 0x47};  // grey on red, and the block
  const RendererOptions options{Charset::kSevenBit};
  const FrameLooks looks(frame, options);
  const Differences differences(Frame{}, looks, kWholeScreen);
  const std::vector<PenPass> passes = pen_passes(differences, looks, kWholeScreen);

  ASSERT_EQ(passes.size(), 4U);
  EXPECT_EQ(passes[0].pen, (Pen{14, 1, false, false}));
  EXPECT_EQ(passes[1].pen, (Pen{0, 7, false, false}));
  // In 7-bit the block is a reversed blank: its pen is reversed, so the
  // blank on red cannot go with it.
  EXPECT_EQ(passes[2].pen, (Pen{7, 4, false, true}));
  EXPECT_EQ(passes[3].pen, (Pen{TerminalState::kDefaultColor, 4, false, false}));
  EXPECT_TRUE(passes[3].blanks_only);
  EXPECT_EQ(columns_of(passes[0].cells[0]), (std::vector<int>{1, 2}));
  EXPECT_EQ(columns_of(passes[0].cells[1]), (std::vector<int>{70}));
  EXPECT_EQ(columns_of(passes[1].cells[0]), (std::vector<int>{3}));
  EXPECT_EQ(columns_of(passes[2].cells[2]), (std::vector<int>{6}));
  EXPECT_EQ(columns_of(passes[3].cells[2]), (std::vector<int>{5}));

  // Together the passes hold the changed cells, each once.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      int holders = 0;
      for (const PenPass& pass : passes) holders += pass.cells[static_cast<std::size_t>(row - 1)].has(column);
      EXPECT_EQ(holders, differences.of_row(row).has(column) ? 1 : 0) << row << "," << column;
    }
  }
}

}  // namespace
}  // namespace conftrade::platform
