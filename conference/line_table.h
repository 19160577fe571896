#pragma once
// The conference file in memory, and the layout of its conference blocks.
//
// The table holds the head of the file, the lines an exchange can reach,
// with their bytes once, as they were read, and most lines are views into
// them; only lines the line rules had to change (a NUL dropped from inside)
// and lines an exchange brought in from a scratch block have text of their
// own. An entry costs eight bytes a line. Past the head the table holds
// only where the lines stand in the file, run by run, and the text of the
// lines the rules change: a long file costs little more than its head, and
// the save copies the rest from the file itself.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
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
//
// A load holds the head, lines 1 to MAX_TABLE_LINES (every line an exchange,
// the screen or the list can reach), with the bytes they came from. The
// lines past the head (the rest) are not held: the table keeps where runs of
// them stand in the file as loaded, just as the save writes them, and the
// text of the few the line rules change. Lines of the rest cannot be stored
// or exchanged.
class LineTable {
 public:
  LineTable();

  // A line of the rest that stands in the file is not held: reading it
  // throws std::out_of_range (line_as_loaded reads it from the file's bytes).
  [[nodiscard]] std::string_view operator[](int index) const;
  // Makes room for index and stores text of its own there.
  void store(int index, std::string text);
  // The highest index the table holds now: MAX_TABLE_LINES or more.
  [[nodiscard]] int last_index() const;

  // Trades the entry at index with `line`: the table takes the line as it is
  // (its own text, or its view) and `line` takes what the table held there.
  // No text is copied.
  void exchange(int index, Line& line);

  // The load's side. The head's bytes, the file's first bytes, held from now
  // on for the table's life; lines stored with store_view refer into them.
  void hold_file_bytes(console::FileBytes bytes);
  [[nodiscard]] std::string_view file_bytes() const { return bytes_.view(); }
  // From now on the held bytes are their first `size` (at most as many as
  // they are); the block stays as it is.
  void cut_file_bytes(std::size_t size);
  // Stores at index a line that lies within file_bytes() as a view of them
  // (a line elsewhere as a copy).
  void store_view(int index, std::string_view text);
  // The line at index with its CR LF, as it stands in file_bytes(), when it
  // is a view of them and a CR LF follows it there: the very bytes
  // write_line writes for it. Empty otherwise.
  [[nodiscard]] std::string_view as_in_file(int index) const;
  // Lines first to at most last, of those held with entries, that stand in
  // file_bytes() one after the other, each as write_line writes it: their
  // bytes, and the last of them. No bytes and first - 1 when line first does
  // not stand so.
  struct LinesInFile {
    std::string_view bytes;
    int through = 0;
  };
  [[nodiscard]] LinesInFile lines_as_in_file(int first, int last) const;

  // The rest, in order from the line after the last entry, in pieces of
  // `lines` lines: a run that stands in the file from `offset` on, `length`
  // bytes with their CR LF, or lines of text of their own, the rest's texts
  // from `first_text` on (rest_text).
  static constexpr std::uint64_t kInFile = UINT64_MAX;
  struct RestPiece {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t lines = 0;
    std::uint64_t first_text = kInFile;
    [[nodiscard]] bool in_file() const { return first_text == kInFile; }
  };
  // Adds to the rest `lines` lines that stand in the file just as the save
  // writes them, `length` bytes from `offset` on; a run that goes on from
  // the last one joins it.
  void add_rest_run(std::uint64_t offset, std::uint64_t length, std::uint64_t lines);
  // Adds to the rest one line whose text the line rules made, as a copy.
  void add_rest_line(std::string_view text);
  [[nodiscard]] const std::vector<RestPiece>& rest() const { return rest_; }
  // The text of the rest's n-th line of text of its own, from 0.
  [[nodiscard]] std::string_view rest_text(std::uint64_t n) const;
  // The last line held with an entry of its own: the rest begins after it.
  [[nodiscard]] int last_entry() const { return static_cast<int>(entries_.size()) - 1; }

  // Line index as the load took it from `file`, the whole file as loaded:
  // held lines from the table, lines of the rest from `file`. For checks.
  [[nodiscard]] std::string line_as_loaded(int index, std::string_view file) const;

  // The bytes the table holds for its lines: the head's bytes, the entries,
  // texts of their own and the rest's pieces, as allocated.
  [[nodiscard]] std::size_t held_bytes() const;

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
  // The rest's piece that holds line index, or nullptr when index is not in
  // the rest; `within` is then the index's place among the piece's lines.
  [[nodiscard]] const RestPiece* rest_piece(int index, std::uint64_t& within) const;
  // Throws std::logic_error for an index in the rest: its lines stay as loaded.
  void refuse_rest_index(int index) const;

  std::vector<Entry> entries_;
  std::vector<std::string> own_;
  std::vector<std::size_t> free_own_;  // places in own_ that hold nothing
  console::FileBytes bytes_;
  std::size_t bytes_allocated_ = 0;  // of the block bytes_ holds
  std::vector<RestPiece> rest_;
  std::vector<std::uint64_t> rest_firsts_;  // the first line of each piece of the rest
  std::uint64_t rest_lines_ = 0;
  // The rest's texts, packed one after the other into blocks of their own
  // (a text never crosses from one block into the next), each found by its
  // place: the block in the bits above kTextBlockBits, where in it below,
  // and its length above kTextPlaceBits. Kept in a deque, which grows
  // without moving what it holds; a text too long for a place is a string
  // of its own (kLongText set, its number in long_texts_).
  static constexpr int kTextBlockBits = 23;  // a block: at most 8 MiB
  static constexpr int kTextPlaceBits = 40;
  static constexpr std::uint64_t kLongText = std::uint64_t{1} << 63;
  static constexpr std::size_t kFirstTextBlock = 4096;
  static constexpr std::size_t kTextBlock = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> text_blocks_;
  std::size_t text_block_size_ = 0;  // of the last block
  std::size_t text_block_used_ = 0;  // of the last block
  std::size_t text_bytes_allocated_ = 0;
  std::deque<std::uint64_t> rest_texts_;
  std::vector<std::string> long_texts_;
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
