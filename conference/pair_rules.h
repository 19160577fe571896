#pragma once
// Which two conferences may trade places: the rules the dialog and the
// command line both apply, and the pair they apply them to. They are rules of
// the data (a conference exists, its block was read whole), so the run
// without a screen needs nothing of the screens for them.

#include <array>

#include "conference/line_table.h"

namespace conftrade::conference {

// Two conferences by number, in the order they were asked for.
struct ConferencePair {
  int from_conf = 0;
  int to_conf = 0;

  friend bool operator==(const ConferencePair&, const ConferencePair&) = default;
};

// Why a conference or a pair is turned away.
enum class Refusal {
  kNone,
  kNotAConference,  // not a whole number from 1 to 39 (0 as the second number included)
  kSameConference,  // the second number is the first again
  kBeyondFile,      // the conference's block is not wholly within the file's lines
};

struct PairRefusal {
  Refusal reason = Refusal::kNone;
  int conference = 0;  // the number refused; the second one for kSameConference

  friend bool operator==(const PairRefusal&, const PairRefusal&) = default;
};

// The rule for one number: whether `number` names a conference whose block
// lies wholly within lines 1 to line_count, so that exchanging it moves only
// lines that were read.
[[nodiscard]] Refusal conference_refusal(int number, int line_count);

// The rule for a pair: the first number, then the second, then that they
// differ.
[[nodiscard]] PairRefusal pair_refusal(int from_conf, int to_conf, int line_count);

// Where the blocks stand after the exchanges so far, against the table as it
// was loaded: enough to tell whether a run of exchanges changed anything.
class BlockOrder {
 public:
  BlockOrder();

  // The two blocks of a pair that passed pair_refusal trade places.
  void exchange(const ConferencePair& pair);

  // Every block stands where the load put it: the exchanges, if any, undid
  // one another.
  [[nodiscard]] bool as_loaded() const;

 private:
  // The conference whose block (as loaded) stands at each number; index 0
  // unused.
  std::array<int, CONFERENCE_COUNT + 1> loaded_at_{};
};

}  // namespace conftrade::conference
