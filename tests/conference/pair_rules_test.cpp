// The pair rules the dialog and the command line share, and the record of
// where the blocks stand after a run of exchanges.

#include "conference/pair_rules.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace conftrade::conference {
namespace {

constexpr int kFullFile = 1320;

// The rules the dialog and the command line share, one pair at a time.
TEST(PairRules, RefusalOfEachPair) {
  struct Case {
    const char* label;
    int from_conf;
    int to_conf;
    int lines;
    PairRefusal expected;
  };
  constexpr int kShortFile = 34 * 33;  // blocks 0 to 33 are whole; 34 starts on its last line
  const Case cases[] = {
      {"a valid pair", 5, 12, kFullFile, {}},
      {"the first and the last", 1, 39, kFullFile, {}},
      {"0 as the second number", 5, 0, kFullFile, {Refusal::kNotAConference, 0}},
      {"above 39 first", 40, 5, kFullFile, {Refusal::kNotAConference, 40}},
      {"above 39 second", 5, 40, kFullFile, {Refusal::kNotAConference, 40}},
      {"a negative number", -3, 5, kFullFile, {Refusal::kNotAConference, -3}},
      {"the same twice", 7, 7, kFullFile, {Refusal::kSameConference, 7}},
      {"a block past a short file's end", 5, 34, kShortFile, {Refusal::kBeyondFile, 34}},
      {"the last whole block of a short file", 5, 33, kShortFile, {}},
      {"a bad first number comes before the same twice", 40, 40, kFullFile, {Refusal::kNotAConference, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pair_refusal(c.from_conf, c.to_conf, c.lines), c.expected);
  }
}

// Whether a run of exchanges left every block where the load put it.
TEST(BlockOrder, TellsWhetherTheExchangesUndidOneAnother) {
  struct Case {
    const char* label;
    std::vector<std::pair<int, int>> exchanges;
    bool as_loaded;
  };
  const Case cases[] = {
      {"none", {}, true},
      {"one", {{5, 12}}, false},
      {"one and back", {{5, 12}, {5, 12}}, true},
      {"one and back, named the other way round", {{5, 12}, {12, 5}}, true},
      {"a chain that leaves a cycle", {{5, 12}, {12, 20}}, false},
      {"a three-cycle taken round three times", {{1, 2}, {2, 3}, {1, 2}, {2, 3}, {1, 2}, {2, 3}}, true},
      {"two pairs apart, each undone", {{1, 39}, {7, 8}, {39, 1}, {8, 7}}, true},
      {"the last two of four differ from the first", {{1, 39}, {7, 8}, {1, 39}, {7, 9}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BlockOrder order;
    for (const auto& [from_conf, to_conf] : c.exchanges) {
      order.exchange({from_conf, to_conf});
    }
    EXPECT_EQ(order.as_loaded(), c.as_loaded);
  }
}

}  // namespace
}  // namespace conftrade::conference
