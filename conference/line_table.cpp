#include "conference/line_table.h"

#include <cstddef>
#include <utility>

namespace conftrade::conference {
namespace {

[[nodiscard]] std::size_t slot(int index) { return static_cast<std::size_t>(index); }

}  // namespace

LineTable::LineTable() : lines_(slot(MAX_TABLE_LINES) + 1) {}

// Indices outside the table are a fault of the caller, not of the file:
// at() turns them into std::out_of_range rather than a stray write.
const std::string& LineTable::operator[](int index) const { return lines_.at(slot(index)); }

std::string& LineTable::operator[](int index) { return lines_.at(slot(index)); }

void LineTable::store(int index, std::string text) {
  if (index > last_index()) {
    // The vector grows geometrically, so a long file loads in linear time.
    // Running out of memory here throws std::bad_alloc, which the error trap
    // reports like any other failure.
    lines_.resize(slot(index) + 1);
  }
  lines_.at(slot(index)) = std::move(text);
}

int LineTable::last_index() const { return static_cast<int>(lines_.size()) - 1; }

const std::string& ScratchBlock::operator[](int index) const { return lines_.at(slot(index)); }

std::string& ScratchBlock::operator[](int index) { return lines_.at(slot(index)); }

}  // namespace conftrade::conference
