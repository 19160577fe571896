#include "conference/line_reading.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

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

// What the fast paths took at the front of the bytes left: lines as written
// into the table's run past the head, then plain lines, up to where the run
// can begin and between runs a few at a time. `may_go_on`: they stopped at
// that limit, or after a run, not at a line neither of them takes.
struct FastStep {
  std::size_t bytes = 0;
  bool may_go_on = false;
};

FastStep take_fast_lines(LineTable& table, std::string_view rest, int& next) {
  const LinesAsWritten run = table.extend_run(next, rest);
  next += static_cast<int>(run.lines);
  const std::size_t most =
      next <= MAX_TABLE_LINES + 1 ? static_cast<std::size_t>(MAX_TABLE_LINES + 2 - next) : kLinesBetweenRuns;
  const int before_plain = next;
  const std::size_t plain_bytes = take_plain_lines(
      rest.substr(run.bytes), [&](std::string_view line) { table.store_view(next++, line); }, most);
  return {run.bytes + plain_bytes, static_cast<std::size_t>(next - before_plain) == most || run.lines > 0};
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

LinesTaken take_lines(console::FileBytes bytes, LineTable& table) {
  table.hold_file_bytes(std::move(bytes));
  const std::string_view text = table.file_bytes();
  // Every line but the last ends in a CR, so this many entries are enough
  // and the table is sized once.
  const auto most_lines = count_carriage_returns(text) + 1;
  if (most_lines >= static_cast<std::size_t>(INT_MAX)) {
    throw std::bad_alloc();
  }
  table.reserve(static_cast<int>(most_lines));

  LinesTaken taken;
  LineRules rules;
  std::string_view rest = text;
  int stray_line_feed_line = 0;
  bool ended_at_ctrl_z = false;  // the last line read ended at a Ctrl-Z, not at a CR
  std::string joined;
  int next = 1;
  for (;;) {
    const FastStep fast = take_fast_lines(table, rest, next);
    rest.remove_prefix(fast.bytes);
    ended_at_ctrl_z = ended_at_ctrl_z && fast.bytes == 0;
    if (rest.empty() || rest.front() == console::kCtrlZ) {
      break;
    }
    if (fast.may_go_on) {
      continue;
    }
    if (const std::optional<console::PlainLine> plain = console::take_plain_line(rest)) {
      table.store_view(next++, plain->text);
      rest.remove_prefix(plain->consumed);
      ended_at_ctrl_z = false;
      continue;
    }
    rules.begin_line();
    const long long line_feeds_before = rules.dropped_line_feeds();
    // A line of no bytes stands where it begins.
    KeptRuns kept{rest.substr(0, 0), 0, joined};
    const LineRules::Taken step = rules.take(rest, kept);
    rest.remove_prefix(step.consumed);
    if (!rules.started()) {
      taken.ends_in_blanks = true;
      break;
    }
    ended_at_ctrl_z = step.step == LineRules::Step::kFileEnded;
    if (stray_line_feed_line == 0 && rules.dropped_line_feeds() > line_feeds_before) {
      stray_line_feed_line = next;
    }
    if (kept.count <= 1) {
      table.store_view(next, console::trim_line(kept.first));
    } else {
      // A NUL (or a dropped LF) split the line: it gets text of its own.
      table.store(next, std::string(console::trim_line(joined)));
    }
    ++next;
  }
  taken.line_count = next - 1;
  // What is left is nothing, or a Ctrl-Z and what follows it; a final run of
  // Ctrl-Z bytes is the DOS end mark and loses nothing. Else the Ctrl-Z
  // stands in the line it ended or the one it begins, counted as an editor
  // counts lines, where each LF the rules dropped ends one more.
  int ctrl_z_line = 0;
  if (rest.find_first_not_of(console::kCtrlZ) != std::string_view::npos) {
    ctrl_z_line = (ended_at_ctrl_z ? next - 1 : next) + static_cast<int>(rules.dropped_line_feeds());
  }
  taken.refusal = lossy_line_words(stray_line_feed_line, rules.dropped_line_feeds(), ctrl_z_line);
  return taken;
}

}  // namespace conftrade::conference
