#include "conference/line_table.h"

#include "conference/plain_lines.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace conftrade::conference {
namespace {

// A view entry: the offset in the low 40 bits (a terabyte), the length in the
// 23 bits above it. A line that does not fit gets text of its own instead.
constexpr int kLengthShift = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kLengthShift) - 1;
constexpr std::uint64_t kOwnBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kMaxViewLength = (std::uint64_t{1} << (63 - kLengthShift)) - 1;

[[nodiscard]] std::size_t slot(int index) {
  if (index < 0) {
    throw std::out_of_range("line table index below 0");
  }
  return static_cast<std::size_t>(index);
}

[[nodiscard]] bool is_own(std::uint64_t entry) { return (entry & kOwnBit) != 0; }
[[nodiscard]] std::size_t own_place(std::uint64_t entry) { return static_cast<std::size_t>(entry & ~kOwnBit); }

}  // namespace

LineTable::LineTable() : entries_(slot(MAX_TABLE_LINES) + 1) {}

std::string_view LineTable::operator[](int index) const {
  if (in_tail(index)) {
    const auto [start, carriage_return] = tail_line(index);
    return {bytes_.data.get() + start, static_cast<std::size_t>(carriage_return - start)};
  }
  const Entry found = entries_.at(slot(index));
  if (is_own(found)) {
    return own_[own_place(found)];
  }
  if (!bytes_.data) {
    return {};
  }
  return {bytes_.data.get() + (found & kOffsetMask), static_cast<std::size_t>(found >> kLengthShift)};
}

std::string_view LineTable::as_in_file(int index) const {
  if (in_tail(index)) {
    if (open_tail_line(index)) {
      return {};
    }
    const auto [start, carriage_return] = tail_line(index);
    return {bytes_.data.get() + start, static_cast<std::size_t>(carriage_return + 2 - start)};
  }
  const Entry found = entries_.at(slot(index));
  if (is_own(found)) {
    return {};
  }
  const std::string_view bytes = bytes_.view();
  const auto offset = static_cast<std::size_t>(found & kOffsetMask);
  const std::size_t end = offset + static_cast<std::size_t>(found >> kLengthShift);
  if (end + 2 > bytes.size() || bytes[end] != '\r' || bytes[end + 1] != '\n') {
    return {};
  }
  return bytes.substr(offset, end + 2 - offset);
}

LineTable::LinesInFile LineTable::lines_as_in_file(int first, int last) const {
  const std::string_view bytes = bytes_.view();
  std::size_t begin = 0;
  std::size_t end = 0;
  int through = first - 1;
  const auto extend = [&](std::size_t start, std::size_t stop) {
    if (through >= first && start != end) {
      return false;
    }
    begin = through >= first ? begin : start;
    end = stop;
    return true;
  };
  for (int k = first; k <= last && !in_tail(k); ++k) {
    const std::string_view line = as_in_file(k);
    if (line.empty() || !extend(static_cast<std::size_t>(line.data() - bytes.data()),
                                static_cast<std::size_t>(line.data() - bytes.data()) + line.size())) {
      return {bytes.substr(begin, end - begin), through};
    }
    through = k;
  }
  const int k = through + 1;
  // A last line without CR LF is not written as it stands.
  const int tail_last = tail_.first + tail_.count - (tail_.open_end ? 2 : 1);
  if (k <= last && in_tail(k) && k <= tail_last) {
    // The run's lines end at its CRs, one each: the last line's end is found
    // by counting them.
    const std::uint64_t start = tail_line(k).first;
    const int tail_through = std::min(last, tail_last);
    const char* const carriage_return = find_nth_carriage_return(bytes.substr(static_cast<std::size_t>(start)),
                                                                 static_cast<std::size_t>(tail_through - k) + 1);
    const auto stop = static_cast<std::size_t>(carriage_return - bytes.data()) + 2;
    if (extend(static_cast<std::size_t>(start), stop)) {
      through = tail_through;
      // Read on from here next time.
      const std::string_view last_line = bytes.substr(static_cast<std::size_t>(start), stop - 2 - start);
      const std::size_t line_start = last_line.rfind('\r');
      tail_.cursor_line = tail_through;
      tail_.cursor_start = line_start == std::string_view::npos ? start : start + line_start + 2;
      tail_.cursor_end = stop - 2;
    }
  }
  return {bytes.substr(begin, end - begin), through};
}

LineTable::Entry& LineTable::entry(int index) {
  if (tail_.count > 0 && index >= tail_.first) {
    end_tail();
  }
  return entries_.at(slot(index));
}

void LineTable::store(int index, std::string text) {
  if (tail_.count > 0 && index >= tail_.first) {
    end_tail();
  }
  if (index > last_index()) {
    // The vector grows geometrically, so a long file loads in linear time.
    // Running out of memory here throws std::bad_alloc, which the error trap
    // reports like any other failure.
    entries_.resize(slot(index) + 1);
  }
  Entry& stored = entry(index);
  if (is_own(stored)) {
    own_[own_place(stored)] = std::move(text);
    return;
  }
  stored = own_entry(std::move(text));
}

int LineTable::last_index() const {
  return tail_.count > 0 ? tail_.first + tail_.count - 1 : static_cast<int>(entries_.size()) - 1;
}

void LineTable::exchange(int index, Line& line) {
  Entry& held = entry(index);
  if (is_own(held) && !line.viewing_) {
    // The usual case after the first exchange: text for text, in place.
    std::swap(own_[own_place(held)], line.own_);
    return;
  }
  Line outgoing;
  if (is_own(held)) {
    outgoing.own_ = release_own(held);
  } else {
    outgoing.view_ = (*this)[index];
    outgoing.viewing_ = true;
  }
  if (line.viewing_ && fits_view(line.view_)) {
    held = view_entry(line.view_);
  } else {
    // A view into other bytes than the table's (never made by the table) is
    // taken as a copy, the one case where text is copied.
    held = own_entry(line.viewing_ ? std::string(line.view_) : std::move(line.own_));
  }
  line = std::move(outgoing);
}

void LineTable::hold_file_bytes(console::FileBytes bytes) { bytes_ = std::move(bytes); }

void LineTable::reserve(int last_index) { entries_.reserve(slot(last_index) + 1); }

void LineTable::store_view_elsewhere(int index, std::string_view text) {
  if (joins_tail(index, text)) {
    join_tail(text);
    return;
  }
  if (tail_.count > 0 && index >= tail_.first) {
    end_tail();
  }
  if (!fits_view(text)) {
    store(index, std::string(text));
    return;
  }
  if (index == this->last_index() + 1) {
    // The load stores lines one after the other into room it reserved.
    entries_.push_back(view_entry(text));
    return;
  }
  if (index > this->last_index()) {
    entries_.resize(slot(index) + 1);
  }
  Entry& stored = entry(index);
  if (is_own(stored)) {
    (void)release_own(stored);
  }
  stored = view_entry(text);
}

// Whether text lies within the held bytes; an empty text at their end too.
bool LineTable::within_bytes(std::string_view text) const {
  const std::less_equal<const char*> at_or_before;
  const std::string_view bytes = bytes_.view();
  return bytes_.data && at_or_before(bytes.data(), text.data()) &&
         at_or_before(text.data() + text.size(), bytes.data() + bytes.size());
}

bool LineTable::fits_view(std::string_view text) const {
  if (text.empty()) {
    return true;
  }
  if (!within_bytes(text)) {
    return false;
  }
  const auto offset = static_cast<std::uint64_t>(text.data() - bytes_.data.get());
  return offset <= kOffsetMask && text.size() <= kMaxViewLength;
}

// An empty line keeps its place in the bytes too, so that as_in_file finds
// the CR LF after it.
LineTable::Entry LineTable::view_entry(std::string_view text) const {
  if (!within_bytes(text)) {
    return 0;
  }
  const auto offset = static_cast<std::uint64_t>(text.data() - bytes_.data.get());
  return offset | (static_cast<std::uint64_t>(text.size()) << kLengthShift);
}

LineTable::Entry LineTable::own_entry(std::string text) {
  std::size_t place = own_.size();
  if (free_own_.empty()) {
    own_.push_back(std::move(text));
  } else {
    place = free_own_.back();
    free_own_.pop_back();
    own_[place] = std::move(text);
  }
  return kOwnBit | static_cast<std::uint64_t>(place);
}

std::string LineTable::release_own(Entry entry) {
  const std::size_t place = own_place(entry);
  std::string text = std::move(own_[place]);
  own_[place] = std::string();
  free_own_.push_back(place);
  return text;
}

bool LineTable::joins_tail(int index, std::string_view text) const {
  if (index <= MAX_TABLE_LINES || index != last_index() + 1 || !fits_view(text) || !within_bytes(text)) {
    return false;
  }
  const auto start = static_cast<std::uint64_t>(text.data() - bytes_.data.get());
  // A line without CR LF after it ends the run; as the file's last line,
  // it is the only one.
  return tail_.count == 0 || (start == tail_.end && !tail_.open_end);
}

bool LineTable::line_end_at(std::size_t end) const {
  const std::string_view bytes = bytes_.view();
  return end + 2 <= bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
}

void LineTable::join_tail(std::string_view text) {
  // The line rules never keep a CR in a line, so the next CR ends it.
  assert(text.find('\r') == std::string_view::npos);
  const auto start = static_cast<std::uint64_t>(text.data() - bytes_.data.get());
  if (tail_.count == 0) {
    tail_ = Tail{};
    tail_.first = static_cast<int>(entries_.size());
  }
  if (tail_.count % kTailStride == 0) {
    tail_.starts.push_back(start);
  }
  ++tail_.count;
  const std::uint64_t end = start + text.size();
  tail_.open_end = !line_end_at(static_cast<std::size_t>(end));
  tail_.end = tail_.open_end ? end : end + 2;
}

LinesAsWritten LineTable::extend_run(int index, std::string_view rest) {
  const std::string_view bytes = bytes_.view();
  if (tail_.count == 0 || tail_.open_end || index != tail_.first + tail_.count ||
      rest.data() != bytes.data() + tail_.end || rest.data() + rest.size() != bytes.data() + bytes.size() ||
      bytes.size() > kMaxTailOffset) {
    return {};
  }
  const std::uint64_t base = tail_.end;
  const std::size_t starts_before = tail_.starts.size();
  LinesAsWritten taken;
  try {
    taken = count_lines_as_written(rest, static_cast<std::size_t>(tail_.count), kTailStride, kMaxTailLineLength,
                                   [&](std::size_t start) { tail_.starts.push_back(base + start); });
  } catch (...) {
    // Out of memory for a start: the run stays as it was.
    tail_.starts.resize(starts_before);
    throw;
  }
  tail_.count += static_cast<int>(taken.lines);
  tail_.end += taken.bytes;
  return taken;
}

std::pair<std::uint64_t, std::uint64_t> LineTable::tail_line(int index) const {
  const char* const bytes = bytes_.data.get();
  // Only the last line of an open end has no CR: it ends where the run does.
  const auto carriage_return_from = [&](std::uint64_t from) {
    const void* found = std::memchr(bytes + from, '\r', static_cast<std::size_t>(tail_.end - from));
    return found == nullptr ? tail_.end : static_cast<std::uint64_t>(static_cast<const char*>(found) - bytes);
  };
  if (index != tail_.cursor_line) {
    const int stride = (index - tail_.first) / kTailStride;
    int line = tail_.first + stride * kTailStride;
    std::uint64_t start = tail_.starts[static_cast<std::size_t>(stride)];
    if (tail_.cursor_line >= line && tail_.cursor_line < index) {
      // Reading on, as the save does: from the line after the last one read.
      line = tail_.cursor_line + 1;
      start = tail_.cursor_end + 2;
    }
    for (; line < index; ++line) {
      start = carriage_return_from(start) + 2;
    }
    tail_.cursor_line = index;
    tail_.cursor_start = start;
    tail_.cursor_end = carriage_return_from(start);
  }
  return {tail_.cursor_start, tail_.cursor_end};
}

void LineTable::end_tail() {
  if (tail_.count == 0) {
    return;
  }
  const Tail tail = std::move(tail_);
  tail_ = Tail{};
  entries_.reserve(entries_.size() + static_cast<std::size_t>(tail.count));
  const char* const bytes = bytes_.data.get();
  std::uint64_t start = tail.starts.front();
  for (int k = 0; k < tail.count; ++k) {
    const auto* carriage_return =
        static_cast<const char*>(std::memchr(bytes + start, '\r', static_cast<std::size_t>(tail.end - start)));
    if (carriage_return == nullptr) {  // the last line of an open end
      carriage_return = bytes + tail.end;
    }
    const auto length = static_cast<std::uint64_t>(carriage_return - (bytes + start));
    entries_.push_back(start | (length << kLengthShift));
    start += length + 2;
  }
}

const Line& ScratchBlock::operator[](int index) const { return lines_.at(slot(index)); }

Line& ScratchBlock::operator[](int index) { return lines_.at(slot(index)); }

}  // namespace conftrade::conference
