#pragma once
// The conference file in memory, and the layout of its conference blocks.
//
// The table holds the file's bytes once, as they were read, and most lines
// are views into them; only lines the line rules had to change (a NUL
// dropped from inside) and lines an exchange brought in from a scratch block
// have text of their own. An entry costs eight bytes a line; past the lines
// an exchange can reach, a long file whose lines stand in its bytes just as
// they are written costs next to nothing more than the bytes themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/text_files.h"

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

// One line's text outside the table: in a scratch block, or on its way
// between a scratch block and the table. Either text of its own, or a view
// into the bytes a LineTable holds, which stay in place for the table's life.
class Line {
 public:
  Line() = default;
  explicit Line(std::string text) : own_(std::move(text)) {}

  // A copy of text, as text of the line's own; reuses the line's storage.
  Line& operator=(std::string_view text) {
    own_.assign(text);
    view_ = {};
    viewing_ = false;
    return *this;
  }

  [[nodiscard]] std::string_view text() const { return viewing_ ? view_ : std::string_view(own_); }
  [[nodiscard]] bool empty() const { return text().empty(); }
  [[nodiscard]] const char* data() const { return text().data(); }

  friend bool operator==(const Line& line, std::string_view text) { return line.text() == text; }

 private:
  friend class LineTable;

  std::string own_;
  std::string_view view_;
  bool viewing_ = false;
};

// Lines by number, from 1. Holds indices 0 to MAX_TABLE_LINES from the start,
// all empty; storing past the end grows it, so a longer file loses no line.
// Index 0 is never used. Indices outside the table throw std::out_of_range.
// Reading a line may move a cursor the table keeps for reading in order, so
// a table is for one thread at a time, even to read.
class LineTable {
 public:
  LineTable();

  [[nodiscard]] std::string_view operator[](int index) const;
  // Makes room for index and stores text of its own there.
  void store(int index, std::string text);
  // The highest index the table holds now: MAX_TABLE_LINES or more.
  [[nodiscard]] int last_index() const;

  // Trades the entry at index with `line`: the table takes the line as it is
  // (its own text, or its view) and `line` takes what the table held there.
  // No text is copied.
  void exchange(int index, Line& line);

  // The load's side. The file's bytes, held from now on for the table's life;
  // lines stored with store_view refer into them.
  void hold_file_bytes(console::FileBytes bytes);
  [[nodiscard]] std::string_view file_bytes() const { return bytes_.view(); }
  // Makes room for indices up to last_index at once, so a long file's lines
  // need no growth of the table while they are stored.
  void reserve(int last_index);
  // Stores at index a line that lies within file_bytes(). Lines stored one
  // after the other past MAX_TABLE_LINES, each followed in the bytes by
  // CR LF and the next one, are held as one run instead of one entry each.
  void store_view(int index, std::string_view text) {
    if (continues_tail(index, text)) {
      // The load's usual step, kept in line: the next line of the run.
      if (tail_.count % kTailStride == 0) {
        tail_.starts.push_back(tail_.end);
      }
      ++tail_.count;
      tail_.end += text.size() + 2;
      return;
    }
    store_view_elsewhere(index, text);
  }
  // The line at index with its CR LF, as it stands in file_bytes(), when it
  // is a view of them and a CR LF follows it there: the very bytes
  // write_line writes for it. Empty otherwise.
  [[nodiscard]] std::string_view as_in_file(int index) const;
  // Lines first to at most last that stand in file_bytes() one after the
  // other, each as write_line writes it: their bytes, and the last of them.
  // No bytes and first - 1 when line first does not stand so.
  struct LinesInFile {
    std::string_view bytes;
    int through = 0;
  };
  [[nodiscard]] LinesInFile lines_as_in_file(int first, int last) const;

 private:
  // An entry is a view (offset and length into the bytes) or, with the top
  // bit set, the number of a text of the table's own in own_.
  using Entry = std::uint64_t;

  [[nodiscard]] Entry& entry(int index);
  [[nodiscard]] bool within_bytes(std::string_view text) const;
  [[nodiscard]] bool fits_view(std::string_view text) const;
  [[nodiscard]] Entry view_entry(std::string_view text) const;
  [[nodiscard]] Entry own_entry(std::string text);
  // Gives back the own text of an entry, freeing its place.
  [[nodiscard]] std::string release_own(Entry entry);

  // The run of lines past MAX_TABLE_LINES that stand in the bytes just as
  // they are written: line first + i begins where line first + i - 1's
  // CR LF ends and runs up to the next CR. The table keeps where every
  // kTailStride-th one begins, and reads from there.
  struct Tail {
    int first = 0;  // 0: no run
    int count = 0;
    std::vector<std::uint64_t> starts;  // offsets of lines first, first + kTailStride, ...
    std::uint64_t end = 0;              // just past the last line's CR LF
    // The last line read, its first byte and its CR, to read on from there.
    mutable int cursor_line = 0;
    mutable std::uint64_t cursor_start = 0;
    mutable std::uint64_t cursor_end = 0;
  };
  static constexpr int kTailStride = 256;
  // The longest line an entry can stand for, so that every line of the run
  // can be given one.
  static constexpr std::size_t kMaxTailLineLength = (std::size_t{1} << 23) - 1;
  static constexpr std::size_t kMaxTailOffset = (std::size_t{1} << 40) - 1;

  [[nodiscard]] bool in_tail(int index) const {
    return tail_.count > 0 && index >= tail_.first && index < tail_.first + tail_.count;
  }
  // Line index of the run, as offsets: its first byte and its CR.
  [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> tail_line(int index) const;
  // Whether text, stored at index, is the next line of a run begun already:
  // it starts where the run ends and is followed by CR LF.
  [[nodiscard]] bool continues_tail(int index, std::string_view text) const {
    const std::string_view bytes = bytes_.view();
    const std::size_t end = static_cast<std::size_t>(tail_.end) + text.size();
    return tail_.count > 0 && index == tail_.first + tail_.count && text.data() == bytes.data() + tail_.end &&
           text.size() <= kMaxTailLineLength && end <= kMaxTailOffset && end + 2 <= bytes.size() &&
           bytes[end] == '\r' && bytes[end + 1] == '\n';
  }
  void store_view_elsewhere(int index, std::string_view text);
  [[nodiscard]] bool joins_tail(int index, std::string_view text) const;
  void join_tail(std::string_view text);
  // Gives every line of the run an entry of its own, before the table
  // changes one of them or stores a line the run cannot hold.
  void end_tail();

  std::vector<Entry> entries_;
  std::vector<std::string> own_;
  std::vector<std::size_t> free_own_;  // places in own_ that hold nothing
  console::FileBytes bytes_;
  Tail tail_;
};

// The holding table an exchange copies one block into; entries 1 to 33.
class ScratchBlock {
 public:
  [[nodiscard]] const Line& operator[](int index) const;
  [[nodiscard]] Line& operator[](int index);

 private:
  std::vector<Line> lines_ = std::vector<Line>(LINES_PER_CONFERENCE + 1);
};

}  // namespace conftrade::conference
