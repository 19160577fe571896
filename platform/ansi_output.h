#pragma once
// The escape sequences the renderer sends, and the one buffer a render writes
// its bytes into. Moves and counted sequences are written straight into the
// buffer (or sized without being written, to choose between them): a render
// makes no string per sequence.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace conftrade::platform {

// Every sequence the renderer sends, each with what it is there for.
struct EscapeSequences {
  // SGR 0. Before a clear in the terminal's own colours, and at the end.
  std::string_view reset_attributes = "\x1b[0m";
  // DECAWM off while drawing: writing the bottom-right cell must not scroll
  // the terminal, and a glyph in the last column must not run on into the
  // next row. On again for the shell after us.
  std::string_view autowrap_off = "\x1b[?7l";
  std::string_view autowrap_on = "\x1b[?7h";
  // DECTCEM. The cursor is hidden while cells are drawn away from it so it
  // does not flit across the screen, and shown again at its place afterwards.
  std::string_view hide_cursor = "\x1b[?25l";
  std::string_view show_cursor = "\x1b[?25h";
  // ED 2: the whole terminal, in the current background on a terminal with
  // background colour erase. The cursor does not move.
  std::string_view clear_terminal = "\x1b[2J";
  // DECSCUSR. The console's cursors blink, so the blinking shapes: underline
  // (3) in overwrite mode, block (1) for the half-height insert cursor, which
  // terminals cannot show. 0 is the terminal's (or its user's) own shape.
  // Terminals without DECSCUSR (the Linux console among them) ignore it.
  std::string_view underline_cursor = "\x1b[3 q";
  std::string_view block_cursor = "\x1b[1 q";
  std::string_view default_cursor = "\x1b[0 q";
  // SCS G0: the line-drawing set (DEC Special Graphics) and back to ASCII.
  // Only 7-bit output switches; every render and every restore ends in ASCII.
  std::string_view line_drawing_set = "\x1b(0";
  std::string_view ascii_set = "\x1b(B";
  // EL 0: from the cursor to the end of the terminal's row, in the current
  // background. The cursor stays.
  std::string_view erase_to_row_end = "\x1b[K";
  // CR LF: from the terminal's last row the line feed scrolls it by one row
  // (the CR makes the column 1 also where ONLCR is off).
  std::string_view next_line = "\r\n";
  std::string_view control_sequence = "\x1b[";
  char parameter_separator = ';';
  char cursor_position = 'H';  // CUP: row ; column, each left out when 1
  char cursor_up = 'A';        // CUU, CUD, CUF, CUB: a count, left out when 1;
  char cursor_down = 'B';      // they stop at the terminal's edges and never scroll
  char cursor_forward = 'C';
  char cursor_back = 'D';
  char erase_characters = 'X';  // ECH: n cells from the cursor, in the current background; the cursor stays
  char attributes = 'm';        // SGR
};
inline constexpr EscapeSequences kEscape{};

struct Position {
  int row = 1;
  int column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

// The most bytes one sequence written below takes: CSI, two parameters of
// up to ten digits each, the separator and the final byte.
inline constexpr std::size_t kLongestSequence = 32;

// The bytes of a control sequence with one count, the count left out when it is 1.
[[nodiscard]] std::size_t counted_size(int count);
// CUP to `to`, its parameters left out where they are 1.
[[nodiscard]] std::size_t absolute_move_size(Position to);
// Each writes its sequence at `out`, which has room for kLongestSequence
// bytes, and gives the end of what it wrote.
char* write_counted(char* out, char final_byte, int count);
char* write_absolute_move(char* out, Position to);
char* write_number(char* out, int number);
// The same CUP as a string, for the sequences sent outside a render.
[[nodiscard]] std::string absolute_move(Position to);

// The bytes of one render, written in place: what has been written is its
// size; room beyond it is made in doubling steps, never per sequence.
class OutputBuffer {
 public:
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::string_view view() const { return {bytes_.data(), size_}; }

  void append(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  // Room for `count` bytes at the end, to be taken with `commit_to`.
  char* room(std::size_t count) {
    if (bytes_.size() - size_ < count) {
      grow(count);
    }
    return bytes_.data() + size_;
  }
  // What was written into the room, up to `end`.
  void commit_to(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.data()); }
  void append_counted(char final_byte, int count) {
    commit_to(write_counted(room(kLongestSequence), final_byte, count));
  }
  void append_absolute_move(Position to) { commit_to(write_absolute_move(room(kLongestSequence), to)); }

  // Drops what was written from `size` on.
  void truncate(std::size_t size) { size_ = size; }
  // Drops the bytes from `from` up to `to`; those after `to` move down.
  void erase(std::size_t from, std::size_t to);

  // The bytes written; the buffer is empty after.
  [[nodiscard]] std::string take();

 private:
  void grow(std::size_t count);

  std::string bytes_;  // its size is the room; what is written ends at size_
  std::size_t size_ = 0;
};

}  // namespace conftrade::platform
