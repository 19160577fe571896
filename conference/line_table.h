#pragma once
// The conference file in memory, and the layout of its conference blocks.

#include <string>
#include <vector>

namespace conftrade::conference {

inline constexpr int LINES_PER_CONFERENCE = 33;
inline constexpr int CONFERENCE_COUNT = 39;
inline constexpr int MAX_TABLE_LINES = 1600;

// The first line of conference n's block; the line that holds its name.
[[nodiscard]] constexpr int block_start(int n) { return LINES_PER_CONFERENCE * n + 1; }

// True when conference n's block lies wholly within lines 1 to line_count,
// so that exchanging it moves only lines that were read.
[[nodiscard]] constexpr bool block_within(int line_count, int n) {
  return block_start(n) + LINES_PER_CONFERENCE - 1 <= line_count;
}

// Lines by number, from 1. Holds indices 0 to MAX_TABLE_LINES from the start,
// all empty; storing past the end grows it, so a longer file loses no line.
// Index 0 is never used.
class LineTable {
 public:
  LineTable();

  [[nodiscard]] const std::string& operator[](int index) const;
  [[nodiscard]] std::string& operator[](int index);
  // Makes room for index and stores the text there.
  void store(int index, std::string text);
  // The highest index the table holds now: MAX_TABLE_LINES or more.
  [[nodiscard]] int last_index() const;

 private:
  std::vector<std::string> lines_;
};

// The holding table an exchange copies one block into; entries 1 to 33.
class ScratchBlock {
 public:
  [[nodiscard]] const std::string& operator[](int index) const;
  [[nodiscard]] std::string& operator[](int index);

 private:
  std::vector<std::string> lines_ = std::vector<std::string>(LINES_PER_CONFERENCE + 1);
};

}  // namespace conftrade::conference
