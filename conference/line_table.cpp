/*
 * Keeps numbered lines compactly, copying text only where it has to. A line of the head is one
 * 64-bit entry: either an offset and length into the held file bytes, or a place among the texts
 * the table owns. Lines past the head are kept as pieces in line order, each a run of the file's
 * bytes known only by offset or a row of texts packed into blocks. The file bytes must be held
 * before views into them are stored, and the head must have its full size before the first line
 * past it is added, because those lines are numbered on from its end.
 */
#include "conference/line_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace conftrade::conference {
namespace {

// A view entry: the offset in the low 40 bits (a terabyte), the length in the
// 23 bits above it. A line that does not fit gets text of its own instead.
constexpr int kLengthShift = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kLengthShift) - 1;
// Bit 63 is free for this mark, as a view's length ends at bit 62.
constexpr std::uint64_t kOwnBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kMaxViewLength = (std::uint64_t{1} << (63 - kLengthShift)) - 1;

// Without this test a negative index would turn into a huge unsigned one. Too large an index is
// left to at() to refuse.
[[nodiscard]] std::size_t slot(int index) {
  if (index < 0) {
    throw std::out_of_range("line table index below 0");
  }
  return static_cast<std::size_t>(index);
}

[[nodiscard]] bool is_own(std::uint64_t entry) { return (entry & kOwnBit) != 0; }
[[nodiscard]] std::size_t own_place(std::uint64_t entry) { return static_cast<std::size_t>(entry & ~kOwnBit); }

}  // namespace

// One entry more than MAX_TABLE_LINES, so that this number is itself a valid index. A zero entry
// is a view of length 0 and reads as an empty line.
LineTable::LineTable() : entries_(slot(MAX_TABLE_LINES) + 1) {}

// The view lasts only while the line's storage does: replacing the file bytes, changing an owned
// text or growing own_ can leave it dangling.
std::string_view LineTable::operator[](int index) const {
  std::uint64_t within = 0;
  if (const RestPiece* piece = rest_piece(index, within)) {
    if (piece->in_file()) {
      throw std::out_of_range("a line past the head that stands in the file is not held");
    }
    return rest_text(piece->first_text + within);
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

// Gives the line with its CR LF, or nothing when its bytes are not directly followed by one. An
// empty line that stands in the file gives two bytes, so an empty result always means no match.
std::string_view LineTable::as_in_file(int index) const {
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

// Gathers the longest stretch from first on that is one unbroken piece of the file, so it can be
// handled as a single block. When not even the first line qualifies, the bytes are empty and
// through is first - 1.
LineTable::LinesInFile LineTable::lines_as_in_file(int first, int last) const {
  const std::string_view bytes = bytes_.view();
  std::size_t begin = 0;
  std::size_t end = 0;
  int through = first - 1;
  for (int k = first; k <= std::min(last, last_entry()); ++k) {
    const std::string_view line = as_in_file(k);
    if (line.empty()) {
      break;
    }
    const auto start = static_cast<std::size_t>(line.data() - bytes.data());
    // Each line must begin where the last one's CR LF ended. Blanks dropped from the front of a
    // line leave a gap: with lines at bytes 0 to 4 and "  ab" from byte 5, the second view starts
    // at 7, not 5, and the stretch stops before it.
    if (through >= first && start != end) {
      break;
    }
    begin = through >= first ? begin : start;
    end = start + line.size();
    through = k;
  }
  return {bytes.substr(begin, end - begin), through};
}

LineTable::Entry& LineTable::entry(int index) { return entries_.at(slot(index)); }

// Pieces record absolute line numbers, and an index counts as past the head when it exceeds
// last_entry(). Growing the head after that would make both wrong.
void LineTable::refuse_rest_index(int index) const {
  if (rest_lines_ > 0 && index > last_entry()) {
    throw std::logic_error("the lines past the head stay as they were loaded");
  }
}

void LineTable::store(int index, std::string text) {
  refuse_rest_index(index);
  if (index > last_index()) {
    // The vector grows geometrically, so a long table fills in linear time.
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

int LineTable::last_index() const { return last_entry() + static_cast<int>(rest_lines_); }

// Swaps a head line with one held outside, moving text or passing views on. An index past the head
// has no entry, so entry() throws.
void LineTable::exchange(int index, Line& line) {
  Entry& held = entry(index);
  if (is_own(held) && !line.viewing_) {
    // The usual case after the first exchange: text for text, in place.
    std::swap(own_[own_place(held)], line.own_);
    return;
  }
  // The old line is taken out before the new one goes in, so the place release_own frees is the
  // one own_entry fills again, and own_ does not grow.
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

// Entries hold offsets, not pointers, so they stay right if the new block has the same bytes at
// the same places. Views handed out earlier do not.
void LineTable::hold_file_bytes(console::FileBytes bytes) {
  bytes_ = std::move(bytes);
  bytes_allocated_ = bytes_.size;
}

// Only the visible size shrinks; the allocation stays, which is why held_bytes counts
// bytes_allocated_ instead.
void LineTable::cut_file_bytes(std::size_t size) { bytes_.size = std::min(size, bytes_.size); }

void LineTable::store_view(int index, std::string_view text) {
  refuse_rest_index(index);
  if (!fits_view(text)) {
    store(index, std::string(text));
    return;
  }
  if (index > last_index()) {
    entries_.resize(slot(index) + 1);
  }
  Entry& stored = entry(index);
  // Overwriting the entry alone would lose track of the owned text's place, which could then never
  // be reused.
  if (is_own(stored)) {
    (void)release_own(stored);
  }
  stored = view_entry(text);
}

// Whether text lies within the held bytes; an empty text at their end too.
bool LineTable::within_bytes(std::string_view text) const {
  // The text may belong to another allocation, and only the std function objects promise a total
  // order over such pointers.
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
  // Callers check fits_view first, so only an empty text from elsewhere gets here, and offset 0
  // with length 0 stands for it.
  if (!within_bytes(text)) {
    return 0;
  }
  const auto offset = static_cast<std::uint64_t>(text.data() - bytes_.data.get());
  // A text of 3 bytes at offset 10 becomes (3 << 40) | 10.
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

// The entry passed in still names the freed place, so the caller must overwrite it before another
// text moves in there.
std::string LineTable::release_own(Entry entry) {
  const std::size_t place = own_place(entry);
  std::string text = std::move(own_[place]);
  own_[place] = std::string();
  free_own_.push_back(place);
  return text;
}

void LineTable::add_rest_run(std::uint64_t offset, std::uint64_t length, std::uint64_t lines) {
  if (lines == 0) {
    return;
  }
  // A run that begins where the last one ends extends it: 2000 bytes at 5000 with 100 lines, then
  // 20 bytes at 7000 with one line, make one piece of 2020 bytes and 101 lines.
  if (!rest_.empty() && rest_.back().in_file() && rest_.back().offset + rest_.back().length == offset) {
    rest_.back().length += length;
    rest_.back().lines += lines;
  } else {
    // rest_firsts_ runs parallel to rest_ for the binary search. The number is taken before
    // rest_lines_ grows, so it is that of the piece's first line.
    rest_firsts_.push_back(static_cast<std::uint64_t>(last_index()) + 1);
    rest_.push_back({offset, length, lines, kInFile});
  }
  rest_lines_ += lines;
}

void LineTable::add_rest_line(std::string_view text) {
  std::uint64_t place = 0;
  constexpr std::size_t kMostBlocks = std::size_t{1} << (kTextPlaceBits - kTextBlockBits);
  // A text whose length would reach bit 63 of the packed place, or one that comes when the block
  // numbers are used up, is kept as a separate string.
  if (text.size() >= (std::size_t{1} << (63 - kTextPlaceBits)) || text_blocks_.size() >= kMostBlocks) {
    place = kLongText | static_cast<std::uint64_t>(long_texts_.size());
    long_texts_.emplace_back(text);
  } else {
    if (text_blocks_.empty() || text_block_size_ - text_block_used_ < text.size()) {
      // A new block, twice the last up to kTextBlock (a few texts take
      // little room), as large as the text where it is longer.
      text_block_size_ = std::max(std::clamp(text_block_size_ * 2, kFirstTextBlock, kTextBlock), text.size());
      text_blocks_.push_back(std::make_unique_for_overwrite<char[]>(text_block_size_));
      text_bytes_allocated_ += text_block_size_;
      text_block_used_ = 0;
    }
    std::memcpy(text_blocks_.back().get() + text_block_used_, text.data(), text.size());
    // From the top down: the text's length, its block's number and its offset in that block.
    // rest_text takes them apart the same way.
    place = (static_cast<std::uint64_t>(text.size()) << kTextPlaceBits) |
            (static_cast<std::uint64_t>(text_blocks_.size() - 1) << kTextBlockBits) | text_block_used_;
    text_block_used_ += text.size();
  }
  rest_texts_.push_back(place);
  if (rest_.empty() || rest_.back().in_file()) {
    rest_firsts_.push_back(static_cast<std::uint64_t>(last_index()) + 1);
    // Only the first text's number is stored. Later texts of the piece follow it directly in
    // rest_texts_, so a line is found by adding its distance from the piece's start.
    rest_.push_back({0, 0, 0, rest_texts_.size() - 1});
  }
  ++rest_.back().lines;
  ++rest_lines_;
}

std::string_view LineTable::rest_text(std::uint64_t n) const {
  const std::uint64_t place = rest_texts_.at(static_cast<std::size_t>(n));
  if ((place & kLongText) != 0) {
    return long_texts_[static_cast<std::size_t>(place & ~kLongText)];
  }
  const std::uint64_t where = place & ((std::uint64_t{1} << kTextPlaceBits) - 1);
  const char* const block = text_blocks_[static_cast<std::size_t>(where >> kTextBlockBits)].get();
  return {block + (where & ((std::uint64_t{1} << kTextBlockBits) - 1)),
          static_cast<std::size_t>(place >> kTextPlaceBits)};
}

const LineTable::RestPiece* LineTable::rest_piece(int index, std::uint64_t& within) const {
  if (rest_lines_ == 0 || index <= last_entry() || index > last_index()) {
    return nullptr;
  }
  const auto line = static_cast<std::uint64_t>(index);
  const auto after = std::upper_bound(rest_firsts_.begin(), rest_firsts_.end(), line);
  const auto place = static_cast<std::size_t>(after - rest_firsts_.begin()) - 1;
  within = line - rest_firsts_[place];
  return &rest_[place];
}

// The caller passes the file's bytes from offset 0, unchanged since the load, as runs are known
// only by offset. The lines before it in the run are skipped one by one, so a line deep in a long
// run costs more.
std::string LineTable::line_as_loaded(int index, std::string_view file) const {
  std::uint64_t within = 0;
  const RestPiece* piece = rest_piece(index, within);
  if (piece == nullptr || !piece->in_file()) {
    return std::string((*this)[index]);
  }
  // The run's lines end at its CRs, one each.
  std::string_view lines =
      file.substr(static_cast<std::size_t>(piece->offset), static_cast<std::size_t>(piece->length));
  for (; within > 0; --within) {
    lines.remove_prefix(lines.find('\r') + 2);
  }
  return std::string(lines.substr(0, lines.find('\r')));
}

// Counts what is allocated, not what is in use, so spare vector capacity and unfilled block ends
// are included.
std::size_t LineTable::held_bytes() const {
  std::size_t held = bytes_allocated_ + entries_.capacity() * sizeof(Entry) + own_.capacity() * sizeof(std::string) +
                     free_own_.capacity() * sizeof(std::size_t) + rest_.capacity() * sizeof(RestPiece) +
                     rest_firsts_.capacity() * sizeof(std::uint64_t) + text_bytes_allocated_ +
                     rest_texts_.size() * sizeof(std::uint64_t) + long_texts_.capacity() * sizeof(std::string);
  const auto text_beyond = [](const std::string& text) {
    // Short texts live within the string itself.
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
  };
  for (const std::string& text : own_) {
    held += text_beyond(text);
  }
  for (const std::string& text : long_texts_) {
    held += text_beyond(text);
  }
  return held;
}

const Line& ScratchBlock::operator[](int index) const { return lines_.at(slot(index)); }

Line& ScratchBlock::operator[](int index) { return lines_.at(slot(index)); }

}  // namespace conftrade::conference
