#pragma once
// The byte rules that make one line of a DOS text file, as a state machine fed
// runs of bytes: read_line feeds it its buffer piece by piece, the conference
// load feeds it the whole file at once. Both get the same lines.
//
// A line: blanks before it are skipped; it ends at a CR (a LF right after it
// goes with it), at the end of the bytes, or at a Ctrl-Z, which ends the file
// and is never consumed. A LF anywhere else is dropped, and so is a CR right
// after such a LF; NUL bytes are dropped. What is kept is then trimmed of
// blanks and tabs in front and blanks behind (trim_line).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace conftrade::console {

inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kNul = '\0';
inline constexpr char kCtrlZ = '\x1a';
inline constexpr char kBlank = ' ';
inline constexpr char kTab = '\t';

[[nodiscard]] constexpr bool is_line_control(char byte) {
  return byte == kCarriageReturn || byte == kLineFeed || byte == kNul || byte == kCtrlZ;
}

// The first of CR, LF, NUL or Ctrl-Z in [begin, end), or end. Looks at eight
// bytes at a time: a word with no byte below 0x20 holds none of them, and in
// one that has some, each such byte (often just a tab) is looked at alone.
[[nodiscard]] inline const char* find_line_control(const char* begin, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kBelowBlank = kOnes * 0x20;
  const char* p = begin;
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      // The high bit of every byte below 0x20, and perhaps of bytes above
      // the first of them (a borrow): the lowest one is always right, the
      // others are only candidates.
      for (std::uint64_t below = (word - kBelowBlank) & ~word & kHighBits; below != 0; below &= below - 1) {
        const char* const candidate = p + std::countr_zero(below) / 8;
        if (is_line_control(*candidate)) {
          return candidate;
        }
      }
    }
  }
  for (; p != end; ++p) {
    if (is_line_control(*p)) {
      return p;
    }
  }
  return end;
}

// What is kept of a line, trimmed: no blanks or tabs in front, no blanks behind.
[[nodiscard]] inline std::string_view trim_line(std::string_view taken) {
  std::size_t first = 0;
  while (first != taken.size() && (taken[first] == kBlank || taken[first] == kTab)) {
    ++first;
  }
  if (first == taken.size()) {
    return taken.substr(first);  // empty, where the blanks end
  }
  std::size_t end = taken.size();
  while (taken[end - 1] == kBlank) {
    --end;
  }
  return taken.substr(first, end - first);
}

// What take_plain_line took: the line's text, trimmed, and how many bytes
// it took with its line end.
struct PlainLine {
  std::string_view text;
  std::size_t consumed = 0;
};

// The usual line, taken at once as LineRules would take it: one that ends at
// a CR with no LF, NUL or Ctrl-Z before it. `rest` must be all the bytes the
// file has left, so that a CR last in them is known to have no LF after it.
// Nothing for any other line.
[[nodiscard]] inline std::optional<PlainLine> take_plain_line(std::string_view rest) {
  const char* const begin = rest.data();
  const char* const end = begin + rest.size();
  const char* const line_end = find_line_control(begin, end);
  if (line_end == end || *line_end != kCarriageReturn) {
    return std::nullopt;
  }
  const char* first = begin;
  while (first != line_end && (*first == kBlank || *first == kTab)) {
    ++first;
  }
  const char* last = line_end;
  while (last != first && last[-1] == kBlank) {
    --last;
  }
  const char* const next = line_end + 1 != end && line_end[1] == kLineFeed ? line_end + 2 : line_end + 1;
  return PlainLine{std::string_view(first, static_cast<std::size_t>(last - first)),
                   static_cast<std::size_t>(next - begin)};
}

class LineRules {
 public:
  enum class Step {
    kMore,       // every byte was taken; the line goes on, or waits to see whether a LF follows its CR
    kLineEnded,  // the line ended at a CR; the rest of the bytes belong to the next line
    kFileEnded,  // a Ctrl-Z: the file ends there; it was not taken
  };
  struct Taken {
    std::size_t consumed = 0;
    Step step = Step::kMore;
  };

  // Takes bytes from the front of `bytes` for the current line, handing each
  // run of bytes that stays in the line to keep(std::string_view), in order.
  // After kLineEnded or kFileEnded, call begin_line before the next line.
  template <typename Keep>
  Taken take(std::string_view bytes, Keep&& keep) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    const auto taken = [&](Step step) { return Taken{static_cast<std::size_t>(p - begin), step}; };
    while (p != end) {
      if (state_ == State::kLineStart) {
        if (*p == kBlank) {
          ++p;
          continue;
        }
        if (*p == kCtrlZ) {
          return taken(Step::kFileEnded);
        }
        state_ = State::kInLine;
        started_ = true;
      }
      if (state_ == State::kAfterCarriageReturn) {
        if (*p == kLineFeed) {
          ++p;
        }
        state_ = State::kEnded;
        return taken(Step::kLineEnded);
      }
      if (state_ == State::kEnded) {
        return taken(Step::kLineEnded);
      }
      const char* const control = find_line_control(p, end);
      if (control != p) {
        keep(std::string_view(p, static_cast<std::size_t>(control - p)));
        after_dropped_line_feed_ = false;
        p = control;
        continue;
      }
      switch (*p) {
        case kCarriageReturn:
          ++p;
          if (after_dropped_line_feed_) {
            after_dropped_line_feed_ = false;
          } else {
            state_ = State::kAfterCarriageReturn;
          }
          break;
        case kLineFeed:
          ++p;
          // "Right after" means the very next byte: a NUL between the LF and
          // a CR leaves the CR to end the line.
          after_dropped_line_feed_ = true;
          ++dropped_line_feeds_;
          break;
        case kNul:
          ++p;
          after_dropped_line_feed_ = false;
          break;
        default:  // Ctrl-Z
          return taken(Step::kFileEnded);
      }
    }
    return taken(state_ == State::kEnded ? Step::kLineEnded : Step::kMore);
  }

  // Starts the next line; the count of dropped LFs goes on.
  void begin_line() {
    state_ = State::kLineStart;
    started_ = false;
    after_dropped_line_feed_ = false;
  }

  // True once the line has a byte other than the blanks before it. A line
  // that meets the end of the file before that is no line: error 62.
  [[nodiscard]] bool started() const { return started_; }

  // LFs that were not part of a CR LF and were dropped, since construction.
  [[nodiscard]] long long dropped_line_feeds() const { return dropped_line_feeds_; }

 private:
  enum class State { kLineStart, kInLine, kAfterCarriageReturn, kEnded };

  State state_ = State::kLineStart;
  bool started_ = false;
  bool after_dropped_line_feed_ = false;
  long long dropped_line_feeds_ = 0;
};

}  // namespace conftrade::console
