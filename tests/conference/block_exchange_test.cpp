/*
 * Checks that the blocks of two conferences trade places in a line table and that the lines around
 * them stay put. A table of numbered lines is filled, two blocks are copied out into scratch
 * blocks, and the exchange then moves entries between the table and the scratch blocks. A plain
 * vector of line numbers is traded alongside as a model, and the table is compared with it line by
 * line. Both copies have to be taken before the exchange, which also needs the two start lines
 * that the copying returns.
 */
#include "conference/block_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conference/conference_test_support.h"
#include "conference/line_reading.h"

namespace conftrade::conference {
namespace {

constexpr int kLineCount = 1330;  // 40 full blocks and ten lines after them

// Long enough that no line fits in a string's own small buffer, so moved
// entries can be told from copied ones by their storage.
std::string original_line(int k) { return "line " + std::to_string(k) + " of the conference file, kept whole"; }

// How the table holds its lines: as text of their own, or as views of the
// file's bytes, as a load leaves them.
enum class Holding { kOwnText, kFileViews };
constexpr Holding kHoldings[] = {Holding::kOwnText, Holding::kFileViews};

const char* name_of(Holding holding) { return holding == Holding::kOwnText ? "own text" : "views of the file"; }

// Each line's text carries its own number, so a misplaced line shows where it came from. Both ways
// of holding give the same text; the default serves the tests that don't vary the holding.
LineTable filled_table(Holding holding = Holding::kOwnText) {
  LineTable table;
  if (holding == Holding::kOwnText) {
    for (int k = 1; k <= kLineCount; ++k) {
      table.store(k, original_line(k));
    }
    return table;
  }
  std::string text;
  for (int k = 1; k <= kLineCount; ++k) {
    text += original_line(k) + "\r\n";
  }
  console::FileBytes bytes;
  // The array can start uninitialised because the memcpy below writes all of its bytes.
  bytes.data = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(bytes.data.get(), text.data(), text.size());
  bytes.size = text.size();
  // The bytes are handed over by move, since the table's views point into them and they must
  // outlive this function.
  const LinesTaken taken = take_lines(std::move(bytes), table);
  EXPECT_EQ(taken.line_count, kLineCount);
  EXPECT_TRUE(taken.refusal.empty());
  return table;
}

// Keeps the first line of every block copied out, in order.
struct RecordingProgress final : ProgressObserver {
  void block_copied(int first_line) override { copied.push_back(first_line); }
  std::vector<int> copied;
};

struct Exchanged {
  int from_start;
  int to_start;
};

// The calling order of the main loop.
Exchanged exchange(ProgressObserver& progress, LineTable& table, ScratchBlock& from_scratch, ScratchBlock& to_scratch,
                   int from_conf, int to_conf) {
  // Both blocks are copied out before anything is exchanged, so each scratch block holds its
  // conference as it stood beforehand. The from block goes first, which fixes the order in which
  // progress hears of the two.
  const int from_start = copy_block_out(progress, table, from_scratch, from_conf);
  const int to_start = copy_block_out(progress, table, to_scratch, to_conf);
  exchange_blocks(table, from_scratch, to_scratch, from_start, to_start);
  return {from_start, to_start};
}

// The model: which original line each index holds, with blocks traded whole.
void trade_in_model(std::vector<int>& origin, int a, int b) {
  for (int j = 0; j < LINES_PER_CONFERENCE; ++j) {
    std::swap(origin[static_cast<std::size_t>(block_start(a) + j)],
              origin[static_cast<std::size_t>(block_start(b) + j)]);
  }
}

TEST(BlockExchange, TradesTheTwoBlocksAndNothingElse) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, int>> pairs;
  };
  const Row rows[] = {
      {"1 and 39", {{1, 39}}},
      {"5 and 12", {{5, 12}}},
      {"12 and 5", {{12, 5}}},
      {"1 and 2", {{1, 2}}},
      {"39 and 38", {{39, 38}}},
      {"the same pair twice", {{5, 12}, {5, 12}}},
      {"5 and 12, then 12 and 5", {{5, 12}, {12, 5}}},
      {"a chain of three", {{2, 7}, {7, 30}, {2, 30}}},
  };
  for (const Holding holding : kHoldings) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", lines held as " + name_of(holding));
      ProgressObserver quiet;
      // The table and the scratch blocks serve all pairs of a row, so a later exchange starts with
      // scratch blocks still full from the one before.
      LineTable table = filled_table(holding);
      ScratchBlock from_scratch;
      ScratchBlock to_scratch;
      // One slot more than there are lines, so that the indexes match the table's line numbers,
      // which start at 1.
      std::vector<int> origin(static_cast<std::size_t>(kLineCount) + 1);
      for (int k = 0; k <= kLineCount; ++k) {
        origin[static_cast<std::size_t>(k)] = k;
      }
      for (const auto& [from_conf, to_conf] : row.pairs) {
        const Exchanged starts = exchange(quiet, table, from_scratch, to_scratch, from_conf, to_conf);
        EXPECT_EQ(starts.from_start, block_start(from_conf));
        EXPECT_EQ(starts.to_start, block_start(to_conf));
        // Each scratch block ends holding the block it was given, as it was
        // before this exchange.
        for (int j = 1; j <= LINES_PER_CONFERENCE; ++j) {
          // The model is not yet traded here, so origin still gives the text from before this
          // exchange. Trading it earlier would make these checks expect the other block's lines.
          ASSERT_EQ(from_scratch[j], original_line(origin[static_cast<std::size_t>(block_start(from_conf) + j - 1)]));
          ASSERT_EQ(to_scratch[j], original_line(origin[static_cast<std::size_t>(block_start(to_conf) + j - 1)]));
        }
        trade_in_model(origin, from_conf, to_conf);
      }
      // Every index, conference 0's block and the lines after 1320 included.
      for (int k = 1; k <= kLineCount; ++k) {
        ASSERT_EQ(table[k], original_line(origin[static_cast<std::size_t>(k)])) << "line " << k;
      }
      // Entries past the last filled line must not have gained any text from the exchange.
      for (int k = kLineCount + 1; k <= MAX_TABLE_LINES; ++k) {
        ASSERT_TRUE(table[k].empty()) << "line " << k;
      }
    }
  }
}

TEST(BlockExchange, OneAndThirtyNineTradeNamesAndLines) {
  ProgressObserver quiet;
  LineTable table = filled_table();
  ScratchBlock from_scratch;
  ScratchBlock to_scratch;
  (void)exchange(quiet, table, from_scratch, to_scratch, 1, 39);
  EXPECT_EQ(table[34], original_line(1288));
  EXPECT_EQ(table[66], original_line(1320));
  EXPECT_EQ(table[1288], original_line(34));
  EXPECT_EQ(table[1320], original_line(66));
  EXPECT_EQ(table[33], original_line(33));
  EXPECT_EQ(table[1321], original_line(1321));
}

TEST(BlockExchange, MovesEntriesWithoutCopyingText) {
  for (const Holding holding : kHoldings) {
    SCOPED_TRACE(name_of(holding));
    ProgressObserver quiet;
    LineTable table = filled_table(holding);
    ScratchBlock from_scratch;
    ScratchBlock to_scratch;
    const int from_start = copy_block_out(quiet, table, from_scratch, 5);
    const int to_start = copy_block_out(quiet, table, to_scratch, 12);
    // The addresses are noted between the copying and the exchange, because comparing text
    // afterwards could not tell a moved entry from a copied one.
    std::vector<const char*> from_copies;
    std::vector<const char*> to_copies;
    std::vector<const char*> from_block;
    std::vector<const char*> to_block;
    for (int j = 1; j <= LINES_PER_CONFERENCE; ++j) {
      from_copies.push_back(from_scratch[j].data());
      to_copies.push_back(to_scratch[j].data());
      from_block.push_back(table[from_start + j - 1].data());
      to_block.push_back(table[to_start + j - 1].data());
    }
    exchange_blocks(table, from_scratch, to_scratch, from_start, to_start);
    for (int j = 1; j <= LINES_PER_CONFERENCE; ++j) {
      SCOPED_TRACE(j);
      const auto i = static_cast<std::size_t>(j - 1);
      // The copies made by copy_block_out went into the table; the table's own
      // entries went into the scratch blocks.
      EXPECT_EQ(table[from_start + j - 1].data(), to_copies[i]);
      // The places are crossed: conference 12's lines now use the storage of the copies made from
      // conference 5.
      EXPECT_EQ(table[to_start + j - 1].data(), from_copies[i]);
      EXPECT_EQ(from_scratch[j].data(), from_block[i]);
      EXPECT_EQ(to_scratch[j].data(), to_block[i]);
    }
  }
}

TEST(BlockExchange, CopyingOutLeavesTheTableAsItWas) {
  ProgressObserver quiet;
  LineTable table = filled_table();
  ScratchBlock scratch;
  EXPECT_EQ(copy_block_out(quiet, table, scratch, 17), block_start(17));
  for (int k = 1; k <= kLineCount; ++k) {
    ASSERT_EQ(table[k], original_line(k));
  }
  for (int j = 1; j <= LINES_PER_CONFERENCE; ++j) {
    EXPECT_EQ(scratch[j], original_line(block_start(17) + j - 1));
  }
}

TEST(BlockExchange, ReportsEachBlockCopiedByItsFirstLine) {
  RecordingProgress progress;
  LineTable table = filled_table();
  ScratchBlock from_scratch;
  ScratchBlock to_scratch;
  (void)exchange(progress, table, from_scratch, to_scratch, 39, 1);
  // The reports follow the order of the calls, not of the lines: 1288 comes before 34.
  EXPECT_EQ(progress.copied, (std::vector<int>{block_start(39), block_start(1)}));
}

}  // namespace
}  // namespace conftrade::conference
