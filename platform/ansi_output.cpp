// The counted sequences and moves of platform/ansi_output.h, and the growth
// of the output buffer.

#include "platform/ansi_output.h"

#include <algorithm>
#include <charconv>

namespace conftrade::platform {
namespace {

// Decimal digits of a count or position (one at least).
std::size_t digits(int number) {
  std::size_t count = 1;
  for (; number >= 10; number /= 10) {
    ++count;
  }
  return count;
}

char* write_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A key echo's bytes and more; a first paint grows it twice or three times.
constexpr std::size_t kFirstRoom = 512;

}  // namespace

std::size_t counted_size(int count) { return kEscape.control_sequence.size() + (count != 1 ? digits(count) : 0) + 1; }

std::size_t absolute_move_size(Position to) {
  std::size_t size = kEscape.control_sequence.size() + 1;
  if (to.row != 1 || to.column != 1) {
    size += digits(to.row);
  }
  if (to.column != 1) {
    size += 1 + digits(to.column);
  }
  return size;
}

// An int has at most ten digits and a sign.
char* write_number(char* out, int number) { return std::to_chars(out, out + 11, number).ptr; }

char* write_counted(char* out, char final_byte, int count) {
  out = write_text(out, kEscape.control_sequence);
  if (count != 1) {
    out = write_number(out, count);
  }
  *out = final_byte;
  return out + 1;
}

char* write_absolute_move(char* out, Position to) {
  out = write_text(out, kEscape.control_sequence);
  if (to.row != 1 || to.column != 1) {
    out = write_number(out, to.row);
  }
  if (to.column != 1) {
    *out++ = kEscape.parameter_separator;
    out = write_number(out, to.column);
  }
  *out = kEscape.cursor_position;
  return out + 1;
}

std::string absolute_move(Position to) {
  char sequence[kLongestSequence];
  return {sequence, write_absolute_move(sequence, to)};
}

void OutputBuffer::erase(std::size_t from, std::size_t to) {
  std::memmove(bytes_.data() + from, bytes_.data() + to, size_ - to);
  size_ -= to - from;
}

std::string OutputBuffer::take() {
  bytes_.resize(size_);
  size_ = 0;
  return std::move(bytes_);
}

void OutputBuffer::grow(std::size_t count) { bytes_.resize(std::max({bytes_.size() * 2, size_ + count, kFirstRoom})); }

}  // namespace conftrade::platform
