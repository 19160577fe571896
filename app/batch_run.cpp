#include "app/batch_run.h"

#include <string>
#include <string_view>

#include "app/concatenated.h"
#include "app/error_trap.h"
#include "app/program_state.h"
#include "app/start_up.h"
#include "conference/block_exchange.h"
#include "conference/conference_file.h"
#include "console/failure.h"
#include "platform/safe_text.h"
#include "screens/swap_dialog.h"

namespace conftrade::app {
namespace {


// A conference name is code page 437: every byte one glyph, none acting.
std::string name_shown(std::string_view name, platform::Charset charset) {
  return platform::safe_text(name, charset, platform::TextBytes::kCodePage437);
}

std::string_view name_of(const conference::LineTable& table, int conference_number) {
  return table[conference::block_start(conference_number)];
}

std::string refusal_words(const SwapPair& pair, const screens::PairRefusal& refusal, int line_count) {
  const std::string from_conf = std::to_string(pair.from_conf);
  const std::string to_conf = std::to_string(pair.to_conf);
  const std::string number = std::to_string(static_cast<int>(refusal.conference));
  std::string reason;
  switch (refusal.reason) {
    case screens::Refusal::kNotAConference:
      reason = concatenated({number, " is not a conference (1 to ", std::to_string(conference::CONFERENCE_COUNT), ")"});
      break;
    case screens::Refusal::kSameConference:
      reason = "a conference cannot trade places with itself";
      break;
    case screens::Refusal::kBeyondFile:
      reason = concatenated({"conference ", number, " lies beyond the end of the conference file (",
                             std::to_string(line_count), " lines)"});
      break;
    case screens::Refusal::kNone:
      break;
  }
  return concatenated({"--swap ", from_conf, " ", to_conf, ": ", reason, "; nothing was written"});
}

// Every pair by the dialog's rules; the first one refused ends the run.
void check_pairs(const CommandLine& line, int line_count, RunResult& result) {
  for (const SwapPair& pair : line.swaps) {
    const screens::PairRefusal refusal =
        screens::pair_refusal(static_cast<float>(pair.from_conf), static_cast<float>(pair.to_conf), line_count);
    if (refusal.reason != screens::Refusal::kNone) {
      result.refusal = refusal_words(pair, refusal, line_count);
      throw console::ProgramEnd{console::RunEnd::kPairRefused};
    }
  }
}

void exchange(ProgramState& state, const SwapPair& pair) {
  console::TextScreen& screen = state.console.screen();
  state.from_start = conference::copy_block_out(screen, state.table, state.from_scratch, pair.from_conf);
  state.to_start = conference::copy_block_out(screen, state.table, state.to_scratch, pair.to_conf);
  conference::exchange_blocks(state.table, state.from_scratch, state.to_scratch, state.from_start, state.to_start);
}

// Only the conferences whose blocks the file holds whole, the ones the
// dialog would exchange; the note names the rest.
void list_conferences(const ProgramState& state, std::ostream& out, platform::Charset charset, RunResult& result) {
  int first_missing = 0;
  for (int n = 1; n <= conference::CONFERENCE_COUNT; ++n) {
    if (!conference::block_within(state.line_count, n)) {
      first_missing = n;
      break;
    }
    out << n << '\t' << name_shown(name_of(state.table, n), charset) << '\n';
  }
  out.flush();
  if (first_missing == 0) {
    return;
  }
  const std::string lines = std::to_string(state.line_count);
  const std::string first = std::to_string(first_missing);
  const std::string last = std::to_string(conference::CONFERENCE_COUNT);
  result.note = first_missing == conference::CONFERENCE_COUNT
                    ? concatenated({"conference ", first, " lies beyond the end of the conference file (", lines,
                                    " lines) and is not listed"})
                    : concatenated({"conferences ", first, " to ", last,
                                    " lie beyond the end of the conference file (", lines,
                                    " lines) and are not listed"});
}

// The names that would trade places, pair after pair, as the table would
// stand then.
void show_dry_run(ProgramState& state, const CommandLine& line, std::ostream& out, platform::Charset charset) {
  for (const SwapPair& pair : line.swaps) {
    out << "would exchange " << pair.from_conf << " (" << name_shown(name_of(state.table, pair.from_conf), charset) << ") and "
        << pair.to_conf << " (" << name_shown(name_of(state.table, pair.to_conf), charset) << ")\n";
    exchange(state, pair);
  }
  out << "nothing written (dry run)\n";
  out.flush();
}

[[noreturn]] void swap_and_save(ProgramState& state, const CommandLine& line, RunResult& result, std::ostream& out,
                                platform::Charset charset) {
  // The load the interactive run makes, backup and all, then the same
  // checks again: the file may have changed since it was first read.
  state.table = conference::LineTable();
  state.line_count = conference::load_conference_file(state.console, state.conference_path, state.table);
  check_pairs(line, state.line_count, result);
  for (const SwapPair& pair : line.swaps) {
    exchange(state, pair);
  }
  conference::write_conference_file(state.console, state.table, state.line_count, state.conference_path);
  for (const SwapPair& pair : line.swaps) {
    out << "exchanged " << pair.from_conf << " and " << pair.to_conf << '\n';
  }
  out << "backup: " << platform::safe_text(state.conference_path + std::string(conference::kBackupSuffix), charset) << '\n';
  out.flush();
  throw console::ProgramEnd{console::RunEnd::kSaved};
}

[[noreturn]] void run_line(ProgramState& state, const CommandLine& line, RunResult& result, std::ostream& out,
                           platform::Charset charset) {
  // The rules that need no file first, so a pair that can never be
  // exchanged is refused before any file is read. A table of the most lines
  // there can be holds every conference.
  check_pairs(line, conference::MAX_TABLE_LINES, result);
  if (!check_board_config(state)) {
    result.conference_count = state.conference_count;
    throw console::ProgramEnd{console::RunEnd::kAborted};
  }
  state.line_count = conference::read_conference_file(state.console, state.conference_path, state.table);
  if (line.mode == Mode::kList) {
    list_conferences(state, out, charset, result);
    throw console::ProgramEnd{console::RunEnd::kLeft};
  }
  check_pairs(line, state.line_count, result);
  if (line.dry_run) {
    show_dry_run(state, line, out, charset);
    throw console::ProgramEnd{console::RunEnd::kLeft};
  }
  swap_and_save(state, line, result, out, charset);
}

}  // namespace

RunResult run_batch(console::Console& console, const CommandLine& line, std::ostream& out, platform::Charset charset) {
  RunResult result;
  ErrorTrap trap(console);
  try {
    trap.run([&] {
      ProgramState state(console);
      run_line(state, line, result, out, charset);
    });
  } catch (const console::ProgramEnd& end) {
    result.end = end.how;
  }
  result.failure = trap.trapped_failure();
  console.files().close_all_files_at_exit();
  return result;
}

}  // namespace conftrade::app
