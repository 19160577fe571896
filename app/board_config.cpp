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

}  // namespace

BoardConfigLines board_config_lines(const BytePieces& next) {
  BoardConfigLines lines;
  console::LineRules rules;
  std::string_view rest = next();
  bool at_end = rest.empty();
  int first_stray_line_feed = 0;
  bool ended_at_ctrl_z = false;  // the last line read ended at a Ctrl-Z
  int taken = 0;
  bool in_line = false;
  long long line_feeds_before = 0;
  std::string line;
  // Only lines 31 and 108 are kept: the others cost no memory, however long.
  const auto keep = [&](std::string_view run) {
    if (taken + 1 == CONF_FILE_LINE || taken + 1 == CONF_COUNT_LINE) {
      line += run;
    }
  };
  while (taken < CONF_COUNT_LINE) {
    if (rest.empty() && !at_end) {
      rest = next();
      at_end = rest.empty();
    }
    if (!in_line) {
      if (at_end || rest.front() == console::kCtrlZ) {
        break;  // the file ends before another line
      }
      rules.begin_line();
      line.clear();
      line_feeds_before = rules.dropped_line_feeds();
      in_line = true;
    }
    console::LineRules::Step step = console::LineRules::Step::kMore;
    if (!at_end) {
      const console::LineRules::Taken piece = rules.take(rest, keep);
      rest.remove_prefix(piece.consumed);
      step = piece.step;
      if (step == console::LineRules::Step::kMore) {
        continue;  // the line goes on in the next piece, or ends with the file
      }
    }
    in_line = false;
    if (!rules.started()) {
      break;  // only blanks before a Ctrl-Z or the end: no line
    }
    ++taken;
    ended_at_ctrl_z = step == console::LineRules::Step::kFileEnded;
    if (first_stray_line_feed == 0 && rules.dropped_line_feeds() > line_feeds_before) {
      first_stray_line_feed = taken;
    }
    if (taken == CONF_FILE_LINE) {
      lines.conference_path = std::string(console::trim_line(line));
    } else if (taken == CONF_COUNT_LINE) {
      lines.conference_count = std::string(console::trim_line(line));
    }
  }
  const bool ended_early = taken < CONF_COUNT_LINE;
  // A Ctrl-Z counts only where it ends the file before line 108 and hides
  // something other than more Ctrl-Z bytes. It stands in the line it ended
  // or the one it begins, counted as an editor counts, each dropped LF
  // ending one more line.
  int ctrl_z_line = 0;
  if (ended_early && hides_more(rest, next, at_end)) {
    ctrl_z_line = (ended_at_ctrl_z ? taken : taken + 1) + static_cast<int>(rules.dropped_line_feeds());
  }
  const std::string lossy =
      conference::lossy_line_words(first_stray_line_feed, rules.dropped_line_feeds(), ctrl_z_line);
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
  return lines;
}

BoardConfigLines board_config_lines(std::string_view bytes) {
  return board_config_lines([bytes]() mutable { return std::exchange(bytes, std::string_view()); });
}

std::optional<BoardConfigLines> read_board_config(console::TextFiles& files, int channel) {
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
