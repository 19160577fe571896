#include "conference/line_reading.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "conference/plain_lines.h"
#include "console/line_rules.h"

namespace conftrade::conference {
namespace {

using console::LineRules;

// Plain lines taken one after the other past the head before the run of
// lines as written is tried again: enough to get past a line that stops it.
constexpr std::size_t kLinesBetweenRuns = 64;

std::string stray_line_feed_words(int line, long long count) {
  std::string words = "line " + std::to_string(line) + " ends in a LF without a CR";
  if (count > 1) {
    words += " (" + std::to_string(count) + " such line ends in all)";
  }
  return words + ", and lines would run together";
}

std::string ctrl_z_words(int line) {
  return "line " + std::to_string(line) + " has a Ctrl-Z (the DOS end of file) with more after it, which would be lost";
}

// The runs of bytes the rules keep of one line: the first as it stands, and
// from a second on all of them joined in text of the line's own.
struct KeptRuns {
  std::string_view first;
  int count = 0;
  std::string& joined;

  void operator()(std::string_view run) {
    if (++count == 1) {
      first = run;
      return;
    }
    if (count == 2) {
      joined.assign(first);
    }
    joined += run;
  }
};

// Whether a line stands in its bytes just as the save writes it: its text,
// then CR LF, and nothing else.
bool as_written(std::string_view text, std::string_view consumed) {
  return text.data() == consumed.data() && consumed.size() == text.size() + 2 &&
         consumed[text.size()] == console::kCarriageReturn && consumed[text.size() + 1] == console::kLineFeed;
}

// One load: the bytes pass through a buffer, lines are taken from its front
// while their ends can be told, and more is read when they cannot. Until
// the head is taken whole the buffer is the table's block and keeps every
// byte from the file's start (the head's lines are views of them); after
// it, the loader's own, it keeps only the bytes from the line being taken
// on.
class Loader {
 public:
  // The buffer starts at kFirstBuffer (a board's file fits, and so does its
  // head), held by the table; past the head the loader reads into a buffer
  // of its own, of `buffer` bytes.
  Loader(const ByteSource& read, LineTable& table, std::size_t buffer)
      : read_(read),
        table_(table),
        target_(std::max<std::size_t>(buffer, 1)),
        capacity_(std::min(target_, kFirstBuffer)) {
    console::FileBytes block{std::make_unique_for_overwrite<char[]>(capacity_), capacity_};
    data_ = block.data.get();
    table_.hold_file_bytes(std::move(block));
  }

  LinesTaken run() {
    while (!take_available()) {
      read_more();
    }
    head_done_ = true;
    LinesTaken taken;
    taken.line_count = next_ - 1;
    taken.ends_in_blanks = ends_in_blanks_;
    // What is left is nothing, or a Ctrl-Z and what follows it; a final run
    // of Ctrl-Z bytes is the DOS end mark and loses nothing. Else the Ctrl-Z
    // stands in the line it ended or the one it begins, counted as an editor
    // counts lines, where each LF the rules dropped ends one more.
    int ctrl_z_line = 0;
    if (more_after_ctrl_z()) {
      ctrl_z_line = (ended_at_ctrl_z_ ? next_ - 1 : next_) + static_cast<int>(dropped_line_feeds_);
    }
    taken.refusal = lossy_line_words(stray_line_feed_line_, dropped_line_feeds_, ctrl_z_line);
    if (lent_) {
      // The whole file came in the table's block: it keeps the head's bytes.
      table_.cut_file_bytes(static_cast<std::size_t>(head_end_));
    }
    return taken;
  }

 private:
  // Takes every line whose end can be told from the bytes read so far. True
  // when the lines are done: at the end of the bytes, at a Ctrl-Z, or at a
  // last line of blanks.
  bool take_available() {
    const char* const data = data_;
    std::size_t end = size_;
    if (!at_end_) {
      // Whether a LF follows a CR is told only by the byte after it.
      while (end > position_ && data[end - 1] == console::kCarriageReturn) {
        --end;
      }
    }
    for (;;) {
      const std::string_view rest(data + position_, end - position_);
      bool may_go_on = false;
      const std::size_t fast = take_fast_lines(rest, may_go_on);
      position_ += fast;
      ended_at_ctrl_z_ = ended_at_ctrl_z_ && fast == 0;
      if (position_ != end && data[position_] == console::kCtrlZ) {
        return true;
      }
      if (position_ == end) {
        return at_end_;
      }
      if (may_go_on) {
        continue;
      }
      const std::string_view left(data + position_, end - position_);
      if (const std::optional<console::PlainLine> plain = console::take_plain_line(left)) {
        take_line(plain->text, left.substr(0, plain->consumed));
        position_ += plain->consumed;
        ended_at_ctrl_z_ = false;
        continue;
      }
      switch (take_by_rules(left)) {
        case Taken::kLine:
          continue;
        case Taken::kNeedMore:
          return false;
        case Taken::kLast:
          return true;
      }
    }
  }

  enum class Taken {
    kLine,      // a line, and maybe more after it
    kNeedMore,  // the line goes on past the bytes read: taken again with more
    kLast,      // no line: the bytes end in blanks
  };

  // The next line by the rules themselves, from the front of `left`.
  Taken take_by_rules(std::string_view left) {
    LineRules rules;
    // A line of no bytes stands where it begins.
    KeptRuns kept{left.substr(0, 0), 0, joined_};
    const LineRules::Taken step = rules.take(left, kept);
    if (step.step == LineRules::Step::kMore && !at_end_) {
      return Taken::kNeedMore;
    }
    position_ += step.consumed;
    if (!rules.started()) {
      ends_in_blanks_ = true;
      return Taken::kLast;
    }
    ended_at_ctrl_z_ = step.step == LineRules::Step::kFileEnded;
    if (stray_line_feed_line_ == 0 && rules.dropped_line_feeds() > 0) {
      stray_line_feed_line_ = next_;
    }
    dropped_line_feeds_ += rules.dropped_line_feeds();
    if (kept.count <= 1) {
      take_line(console::trim_line(kept.first), left.substr(0, step.consumed));
    } else {
      // A NUL (or a dropped LF) split the line: it gets text of its own.
      take_own_line(std::string(console::trim_line(joined_)));
    }
    return Taken::kLine;
  }

  // What the fast paths take at the front of `rest`: past the head, lines as
  // written as one run; then plain lines, up to the head's end and between
  // runs a few at a time. `may_go_on`: they stopped at that limit, or after a
  // run, not at a line neither of them takes.
  std::size_t take_fast_lines(std::string_view rest, bool& may_go_on) {
    LinesAsWritten run;
    if (next_ > MAX_TABLE_LINES) {
      run = count_lines_as_written(rest);
      count_lines(run.lines);
      table_.add_rest_run(offset_of(rest.data()), run.bytes, run.lines);
      next_ += static_cast<int>(run.lines);
    }
    const std::size_t most =
        next_ <= MAX_TABLE_LINES ? static_cast<std::size_t>(MAX_TABLE_LINES + 1 - next_) : kLinesBetweenRuns;
    const std::string_view plain = rest.substr(run.bytes);
    const char* line_start = plain.data();
    const char* const end = plain.data() + plain.size();
    std::size_t lines = 0;
    const std::size_t plain_bytes = take_plain_lines(
        plain,
        [&](std::string_view text) {
          // A plain line holds no CR: the first after its text ends it.
          const char* line_end = text.data() + text.size();
          while (*line_end != console::kCarriageReturn) {
            ++line_end;
          }
          ++line_end;
          if (line_end != end && *line_end == console::kLineFeed) {
            ++line_end;
          }
          take_line(text, std::string_view(line_start, static_cast<std::size_t>(line_end - line_start)));
          line_start = line_end;
          ++lines;
        },
        most);
    may_go_on = lines == most || run.lines > 0;
    return run.bytes + plain_bytes;
  }

  [[nodiscard]] std::uint64_t offset_of(const char* byte) const {
    return base_ + static_cast<std::uint64_t>(byte - data_);
  }

  // Makes room for `lines` more line numbers.
  void count_lines(std::size_t lines) {
    if (lines > static_cast<std::size_t>(INT_MAX - next_)) {
      throw std::bad_alloc();  // more lines than a table can number
    }
  }

  // The next line: its text as the rules keep it, a part of `consumed`, the
  // bytes it took with its line end. A line of the head is a view of the
  // table's block, which the buffer is until the head is taken.
  void take_line(std::string_view text, std::string_view consumed) {
    count_lines(1);
    if (next_ <= MAX_TABLE_LINES) {
      table_.store_view(next_, text);
      end_head_at(offset_of(consumed.data() + consumed.size()));
    } else if (as_written(text, consumed)) {
      table_.add_rest_run(offset_of(consumed.data()), consumed.size(), 1);
    } else {
      table_.add_rest_line(text);
    }
    ++next_;
  }

  void take_own_line(std::string text) {
    count_lines(1);
    if (next_ <= MAX_TABLE_LINES) {
      table_.store(next_, std::move(text));
      // The line's bytes end where the bytes taken do.
      end_head_at(offset_of(data_ + position_));
    } else {
      table_.add_rest_line(text);
    }
    ++next_;
  }

  void end_head_at(std::uint64_t end) {
    head_end_ = end;
    if (next_ == MAX_TABLE_LINES) {
      head_done_ = true;
    }
  }

  // Reads more bytes after those not yet taken (at_end_ once there are none).
  void read_more() {
    if (head_done_ && lent_) {
      // The table keeps the head's bytes, a block of their own; the rest
      // goes through the loader's own buffer.
      const std::size_t left = size_ - position_;
      capacity_ = std::max(target_, left);
      own_ = std::make_unique_for_overwrite<char[]>(capacity_);
      std::memcpy(own_.get(), data_ + position_, left);
      console::FileBytes head{std::make_unique_for_overwrite<char[]>(std::max<std::uint64_t>(head_end_, 1)),
                              static_cast<std::size_t>(head_end_)};
      std::memcpy(head.data.get(), data_, head.size);
      table_.hold_file_bytes(std::move(head));
      data_ = own_.get();
      lent_ = false;
      base_ += position_;
      size_ = left;
      position_ = 0;
    } else if (head_done_ && position_ > 0) {
      std::memmove(data_, data_ + position_, size_ - position_);
      base_ += position_;
      size_ -= position_;
      position_ = 0;
    }
    if (size_ == capacity_) {
      // A line longer than the buffer, or a head that is.
      grow(capacity_ * 2);
    }
    const std::size_t got = read_(std::span<char>(data_ + size_, capacity_ - size_));
    at_end_ = got == 0;
    size_ += got;
  }

  void grow(std::size_t larger) {
    auto grown = std::make_unique_for_overwrite<char[]>(larger);
    std::memcpy(grown.get(), data_, size_);
    data_ = grown.get();
    if (lent_) {
      // The head's views are offsets: they stand in the larger block too.
      table_.hold_file_bytes({std::move(grown), larger});
    } else {
      own_ = std::move(grown);
    }
    capacity_ = larger;
  }

  // Whether anything but Ctrl-Z bytes follows where the lines ended, reading
  // on as far as it takes to tell.
  bool more_after_ctrl_z() {
    for (;;) {
      const std::string_view left(data_ + position_, size_ - position_);
      if (left.find_first_not_of(console::kCtrlZ) != std::string_view::npos) {
        return true;
      }
      position_ = size_;
      if (at_end_) {
        return false;
      }
      read_more();
    }
  }

  static constexpr std::size_t kFirstBuffer = 64 * 1024;

  const ByteSource& read_;
  LineTable& table_;
  std::size_t target_;  // the buffer's size past the head
  std::size_t capacity_;
  char* data_ = nullptr;         // the buffer: the table's block (lent_), then own_
  std::unique_ptr<char[]> own_;  // the buffer past the head
  bool lent_ = true;
  std::size_t size_ = 0;      // bytes in the buffer
  std::size_t position_ = 0;  // the first byte not yet taken
  std::uint64_t base_ = 0;    // the file offset of the buffer's first byte
  bool at_end_ = false;

  int next_ = 1;
  std::uint64_t head_end_ = 0;  // just past the bytes of the head's last line
  bool head_done_ = false;
  std::string joined_;
  int stray_line_feed_line_ = 0;
  long long dropped_line_feeds_ = 0;
  bool ended_at_ctrl_z_ = false;  // the last line read ended at a Ctrl-Z, not at a CR
  bool ends_in_blanks_ = false;
};

}  // namespace

std::string lossy_line_words(int stray_line_feed_line, long long stray_line_feeds, int ctrl_z_line) {
  std::string found;
  std::string advice;
  if (stray_line_feeds > 0) {
    found = stray_line_feed_words(stray_line_feed_line, stray_line_feeds);
    advice = "convert the file to CR LF line ends with unix2dos (Debian package dos2unix)";
  }
  if (ctrl_z_line > 0) {
    found += found.empty() ? "" : "; ";
    found += ctrl_z_words(ctrl_z_line);
    advice += advice.empty() ? "" : ", ";
    advice += "remove the Ctrl-Z or what follows it";
  }
  if (found.empty()) {
    return {};
  }
  return found + ". Nothing was changed: " + advice + ", then start again";
}

LinesTaken take_lines(const ByteSource& read, LineTable& table, std::size_t buffer) {
  return Loader(read, table, buffer).run();
}

LinesTaken take_lines(console::FileBytes bytes, LineTable& table) {
  std::string_view left = bytes.view();
  const ByteSource from_memory = [&left](std::span<char> into) {
    const std::size_t piece = std::min(into.size(), left.size());
    std::memcpy(into.data(), left.data(), piece);
    left.remove_prefix(piece);
    return piece;
  };
  return take_lines(from_memory, table);
}

}  // namespace conftrade::conference
