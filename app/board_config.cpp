#include "app/board_config.h"

#include <utility>

#include "app/start_up.h"
#include "conference/line_reading.h"
#include "console/failure.h"
#include "console/file_errors.h"
#include "console/line_rules.h"

namespace conftrade::app {
namespace {

// The bytes after a Ctrl-Z that ended the file early: whether anything but
// more Ctrl-Z bytes follows. One more piece is looked at; a file that goes on
// past it counts as hiding something, so that the look stays bounded.
bool hides_more(std::string_view rest, const BytePieces& next, bool at_end) {
  if (rest.find_first_not_of(console::kCtrlZ) != std::string_view::npos) {
    return true;
  }
  if (at_end) {
    return false;
  }
  const std::string_view more = next();
  return !more.empty() && (more.find_first_not_of(console::kCtrlZ) != std::string_view::npos || !next().empty());
}

// Lines of pcboard.dat taken piece by piece by the line rules, up to line
// 108, keeping only lines 31 and 108 and what the checks after need.
class BoardConfigReader {
 public:
  explicit BoardConfigReader(const BytePieces& next) : next_(next), rest_(next()), at_end_(rest_.empty()) {}

  // Takes lines until line 108 has ended or the file has.
  void read() {
    while (taken_ < CONF_COUNT_LINE && take_line()) {
    }
  }

  // The two lines, or the failure of a file that ends early or would be misread.
  [[nodiscard]] BoardConfigLines lines() {
    const bool ended_early = taken_ < CONF_COUNT_LINE;
    // A Ctrl-Z counts only where it ends the file before line 108 and hides
    // something other than more Ctrl-Z bytes. It stands in the line it ended
    // or the one it begins, counted as an editor counts, each dropped LF
    // ending one more line.
    int ctrl_z_line = 0;
    if (ended_early && hides_more(rest_, next_, at_end_)) {
      ctrl_z_line = (ended_at_ctrl_z_ ? taken_ : taken_ + 1) + static_cast<int>(rules_.dropped_line_feeds());
    }
    const std::string lossy =
        conference::lossy_line_words(first_stray_line_feed_, rules_.dropped_line_feeds(), ctrl_z_line);
    if (!lossy.empty()) {
      throw console::Failure(console::kBadFileMode, {.dos_name = std::string(kBoardConfigName),
                                                     .host_path = {},
                                                     .detail = lossy,
                                                     .cause = console::Cause::kLossyLines});
    }
    if (ended_early) {
      throw console::Failure(console::kInputPastEndOfFile, {.dos_name = std::string(kBoardConfigName),
                                                            .host_path = {},
                                                            .detail = {},
                                                            .cause = console::Cause::kEndsBeforeLine});
    }
    return lines_;
  }

 private:
  // Takes the next line, over as many pieces as it spans; false when the
  // file ends before another line.
  bool take_line() {
    if (rest_.empty() && !at_end_) {
      refill();
    }
    if (at_end_ || rest_.front() == console::kCtrlZ) {
      return false;
    }
    rules_.begin_line();
    line_.clear();
    const long long line_feeds_before = rules_.dropped_line_feeds();
    console::LineRules::Step step = console::LineRules::Step::kMore;
    while (step == console::LineRules::Step::kMore && !at_end_) {
      const console::LineRules::Taken piece = rules_.take(rest_, [this](std::string_view run) { keep(run); });
      rest_.remove_prefix(piece.consumed);
      step = piece.step;
      if (step == console::LineRules::Step::kMore) {
        refill();  // the line goes on in the next piece, or ends with the file
      }
    }
    if (!rules_.started()) {
      return false;  // only blanks before a Ctrl-Z or the end: no line
    }
    ++taken_;
    ended_at_ctrl_z_ = step == console::LineRules::Step::kFileEnded;
    if (first_stray_line_feed_ == 0 && rules_.dropped_line_feeds() > line_feeds_before) {
      first_stray_line_feed_ = taken_;
    }
    if (taken_ == CONF_FILE_LINE) {
      lines_.conference_path = std::string(console::trim_line(line_));
    } else if (taken_ == CONF_COUNT_LINE) {
      lines_.conference_count = std::string(console::trim_line(line_));
    }
    return !ended_at_ctrl_z_;
  }

  void refill() {
    rest_ = next_();
    at_end_ = rest_.empty();
  }

  // Only lines 31 and 108 are kept: the others cost no memory, however long.
  void keep(std::string_view run) {
    if (taken_ + 1 == CONF_FILE_LINE || taken_ + 1 == CONF_COUNT_LINE) {
      line_ += run;
    }
  }

  const BytePieces& next_;
  std::string_view rest_;
  bool at_end_;
  console::LineRules rules_;
  BoardConfigLines lines_;
  std::string line_;
  int taken_ = 0;
  int first_stray_line_feed_ = 0;
  bool ended_at_ctrl_z_ = false;  // the last line taken ended at a Ctrl-Z
};

}  // namespace

BoardConfigLines board_config_lines(const BytePieces& next) {
  BoardConfigReader reader(next);
  reader.read();
  return reader.lines();
}

BoardConfigLines board_config_lines(std::string_view bytes) {
  return board_config_lines([bytes]() mutable { return std::exchange(bytes, std::string_view()); });
}

std::optional<BoardConfigLines> read_board_config_lines(console::TextFiles& files, int channel) {
  try {
    BoardConfigLines lines = board_config_lines([&files, channel] { return files.read_piece(channel); });
    if (files.stopped_by_termination()) {
      return std::nullopt;
    }
    return lines;
  } catch (const console::Failure&) {
    // A file cut short by the termination is not the file's fault.
    if (files.stopped_by_termination()) {
      return std::nullopt;
    }
    throw;
  }
}

}  // namespace conftrade::app
