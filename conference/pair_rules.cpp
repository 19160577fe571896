// The pair rules and the record of where the blocks stand (see the header).

#include "conference/pair_rules.h"

#include <cstddef>
#include <numeric>
#include <utility>

namespace conftrade::conference {

// Numbers that name no conference, or a conference whose block is not
// wholly in the file, are turned away alike, so an exchange only ever moves
// lines that were read.
Refusal conference_refusal(int number, int line_count) {
  if (number < 1 || number > CONFERENCE_COUNT) {
    return Refusal::kNotAConference;
  }
  return block_within(line_count, number) ? Refusal::kNone : Refusal::kBeyondFile;
}

PairRefusal pair_refusal(int from_conf, int to_conf, int line_count) {
  if (const Refusal first = conference_refusal(from_conf, line_count); first != Refusal::kNone) {
    return {first, from_conf};
  }
  if (const Refusal second = conference_refusal(to_conf, line_count); second != Refusal::kNone) {
    return {second, to_conf};
  }
  if (to_conf == from_conf) {
    return {Refusal::kSameConference, to_conf};
  }
  return {};
}

BlockOrder::BlockOrder() { std::iota(loaded_at_.begin(), loaded_at_.end(), 0); }

void BlockOrder::exchange(const ConferencePair& pair) {
  std::swap(loaded_at_.at(static_cast<std::size_t>(pair.from_conf)),
            loaded_at_.at(static_cast<std::size_t>(pair.to_conf)));
}

bool BlockOrder::as_loaded() const {
  for (std::size_t n = 1; n < loaded_at_.size(); ++n) {
    if (loaded_at_[n] != static_cast<int>(n)) {
      return false;
    }
  }
  return true;
}

}  // namespace conftrade::conference
