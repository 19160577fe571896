#include "app/board_config.h"

#include "app/start_up.h"
#include "conference/line_reading.h"
#include "console/failure.h"
#include "console/file_errors.h"
#include "console/line_rules.h"

namespace conftrade::app {

BoardConfigLines board_config_lines(std::string_view bytes) {
  BoardConfigLines lines;
  console::LineRules rules;
  std::string_view rest = bytes;
  int first_stray_line_feed = 0;
  bool ended_at_ctrl_z = false;  // the last line read ended at a Ctrl-Z
  int taken = 0;
  std::string line;
  while (taken < CONF_COUNT_LINE) {
    if (rest.empty() || rest.front() == console::kCtrlZ) {
      break;
    }
    rules.begin_line();
    line.clear();
    const long long line_feeds_before = rules.dropped_line_feeds();
    const console::LineRules::Taken step = rules.take(rest, [&line](std::string_view run) { line += run; });
    rest.remove_prefix(step.consumed);
    if (!rules.started()) {
      break;
    }
    ++taken;
    ended_at_ctrl_z = step.step == console::LineRules::Step::kFileEnded;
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
  if (ended_early && rest.find_first_not_of(console::kCtrlZ) != std::string_view::npos) {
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

}  // namespace conftrade::app
