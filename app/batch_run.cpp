// The runs without a screen: the command line as the run's front.

#include "app/batch_run.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/concatenated.h"
#include "app/emergency_words.h"
#include "app/error_trap.h"
#include "app/main_loop.h"
#include "app/program_state.h"
#include "app/run_front.h"
#include "app/start_up.h"
#include "conference/conference_file.h"
#include "conference/pair_rules.h"
#include "conference/restore.h"
#include "platform/safe_text.h"

namespace conftrade::app {
namespace {

// A conference name is code page 437: every byte one glyph, none acting.
std::string name_shown(std::string_view name, platform::Charset charset) {
  return platform::safe_text(name, charset, platform::TextBytes::kCodePage437);
}

std::string_view name_of(const conference::LineTable& table, int conference_number) {
  return table[conference::block_start(conference_number)];
}

std::string refusal_words(const conference::ConferencePair& pair, const conference::PairRefusal& refusal,
                          int line_count) {
  const std::string from_conf = std::to_string(pair.from_conf);
  const std::string to_conf = std::to_string(pair.to_conf);
  const std::string number = std::to_string(refusal.conference);
  std::string reason;
  switch (refusal.reason) {
    case conference::Refusal::kNotAConference:
      reason = concatenated({number, " is not a conference (1 to ", std::to_string(conference::CONFERENCE_COUNT), ")"});
      break;
    case conference::Refusal::kSameConference:
      reason = "a conference cannot trade places with itself";
      break;
    case conference::Refusal::kBeyondFile:
      reason = concatenated({"conference ", number, " lies beyond the end of the conference file (",
                             std::to_string(line_count), " lines)"});
      break;
    case conference::Refusal::kNone:
      break;
  }
  return concatenated({"--swap ", from_conf, " ", to_conf, ": ", reason, "; nothing was written"});
}

// Every pair by the rules the dialog applies; the words for the first one refused.
std::optional<std::string> refused_pair(const CommandLine& line, int line_count) {
  for (const conference::ConferencePair& pair : line.swaps) {
    const conference::PairRefusal refusal = conference::pair_refusal(pair.from_conf, pair.to_conf, line_count);
    if (refusal.reason != conference::Refusal::kNone) {
      return refusal_words(pair, refusal, line_count);
    }
  }
  return std::nullopt;
}

// The command line as the run's front: its pairs in order, then the save
// (or, for a dry run, the leave); for --list the list, then the leave.
class CommandLineFront final : public RunFront {
 public:
  CommandLineFront(const CommandLine& line, std::ostream& out, platform::Charset charset, RunResult& result)
      : line_(line), out_(out), charset_(charset), result_(result) {}

  [[nodiscard]] conference::ProgressObserver& progress() override { return quiet_; }
  void board_refused() override {}

  [[nodiscard]] RunStep next_step(const ProgramState& state) override {
    if (line_.mode == Mode::kList) {
      list_conferences(state);
      return {Step::kLeave, {}};
    }
    if (next_pair_ < line_.swaps.size()) {
      const conference::ConferencePair& pair = line_.swaps[next_pair_++];
      if (line_.dry_run) {
        // The names that would trade places, as the table would stand then.
        out_ << "would exchange " << pair.from_conf << " (" << shown(name_of(state.table, pair.from_conf)) << ") and "
             << pair.to_conf << " (" << shown(name_of(state.table, pair.to_conf)) << ")\n";
      }
      return {Step::kExchange, pair};
    }
    return {line_.dry_run ? Step::kLeave : Step::kSave, {}};
  }

  void exchanged(const ProgramState& /*state*/) override {}

  void saved(const ProgramState& state) override {
    for (const conference::ConferencePair& pair : line_.swaps) {
      out_ << "exchanged " << pair.from_conf << " and " << pair.to_conf << '\n';
    }
    if (state.files.last_save_unchanged()) {
      out_ << "no line moved; nothing was written\n";
    } else {
      // The backup's host path as it stands on disk.
      out_ << "backup: " << platform::safe_text(state.files.backup_host_path(), charset_) << '\n';
    }
    out_.flush();
  }

  void left() override {
    if (line_.dry_run) {
      out_ << "nothing written (dry run)\n";
      out_.flush();
    }
  }

  // The command line gives no break: there are no keys.
  [[nodiscard]] RunEnd after_break() override { return RunEnd::kBreak; }

 private:
  [[nodiscard]] std::string shown(std::string_view name) const { return name_shown(name, charset_); }

  // Only the conferences whose blocks the file holds whole, the ones the
  // dialog would exchange; the note names the rest.
  void list_conferences(const ProgramState& state) {
    int first_missing = 0;
    for (int n = 1; n <= conference::CONFERENCE_COUNT; ++n) {
      if (!conference::block_within(state.line_count, n)) {
        first_missing = n;
        break;
      }
      out_ << n << '\t' << shown(name_of(state.table, n)) << '\n';
    }
    out_.flush();
    if (first_missing == 0) {
      return;
    }
    const std::string lines = std::to_string(state.line_count);
    const std::string first = std::to_string(first_missing);
    const std::string last = std::to_string(conference::CONFERENCE_COUNT);
    result_.note =
        first_missing == conference::CONFERENCE_COUNT
            ? concatenated({"conference ", first, " lies beyond the end of the conference file (", lines,
                            " lines) and is not listed"})
            : concatenated({"conferences ", first, " to ", last, " lie beyond the end of the conference file (", lines,
                            " lines) and are not listed"});
  }

  const CommandLine& line_;
  std::ostream& out_;
  platform::Charset charset_;
  RunResult& result_;
  conference::ProgressObserver quiet_;
  std::size_t next_pair_ = 0;
};

// --restore: the backup put back, or for a dry run the names that would change.
RunEnd restore(ProgramState& state, const CommandLine& line, std::ostream& out, platform::Charset charset) {
  const std::optional<conference::RestorePlan> plan =
      conference::restore_conference_file(state.files, state.conference_path, !line.dry_run);
  if (!plan) {
    return RunEnd::kTerminated;
  }
  const auto shown = [charset](std::string_view name) { return name_shown(name, charset); };
  for (const conference::NameChange& change : plan->changes) {
    out << (line.dry_run ? "would change " : "changed ") << change.conference << " (" << shown(change.now) << ") to ("
        << shown(change.restored) << ")\n";
  }
  if (line.dry_run) {
    out << "nothing written (dry run)\n";
  } else if (!plan->written) {
    out << platform::safe_text(plan->file_host_path, charset) << " already holds what "
        << platform::safe_text(plan->backup_host_path, charset) << " holds; nothing was written\n";
  } else {
    out << "restored " << platform::safe_text(plan->file_host_path, charset) << " from "
        << platform::safe_text(plan->backup_host_path, charset) << ", which now holds the file it replaced\n";
  }
  out.flush();
  return line.dry_run ? RunEnd::kLeft : RunEnd::kSaved;
}

RunEnd run_line(ProgramState& state, const CommandLine& line, RunResult& result, std::ostream& out,
                platform::Charset charset) {
  // The rules that need no file first, so a pair that can never be
  // exchanged is refused before any file is read. A table of the most lines
  // there can be holds every conference.
  if (std::optional<std::string> refusal = refused_pair(line, conference::MAX_TABLE_LINES)) {
    result.refusal = std::move(*refusal);
    return RunEnd::kPairRefused;
  }
  CommandLineFront front(line, out, charset, result);
  if (const std::optional<RunEnd> end = check_board_config(state, front)) {
    if (*end == RunEnd::kAborted) {
      result.conference_count = state.conference_count;
    }
    return *end;
  }
  if (line.mode == Mode::kRestore) {
    return restore(state, line, out, charset);
  }
  // Only a swap that saves takes the lock and checks that the save can
  // happen; the backup is made at the save, so a pair refused below leaves
  // every file as it was.
  const bool saves = line.mode == Mode::kSwap && !line.dry_run;
  const std::optional<int> line_count =
      saves ? conference::load_conference_file(state.files, state.conference_path, state.table)
            : conference::read_conference_file(state.files, state.conference_path, state.table);
  if (!line_count) {
    return RunEnd::kTerminated;
  }
  state.line_count = *line_count;
  if (std::optional<std::string> refusal = refused_pair(line, state.line_count)) {
    result.refusal = std::move(*refusal);
    return RunEnd::kPairRefused;
  }
  return main_loop(state, front);
}

}  // namespace

Work work_of(const CommandLine& line) {
  if (line.mode == Mode::kList) {
    return Work::kList;
  }
  if (line.dry_run) {
    return Work::kDryRun;
  }
  return line.mode == Mode::kRestore ? Work::kRestore : Work::kSave;
}

RunResult run_batch(console::TextFiles& files, const CommandLine& line, std::ostream& out, platform::Charset charset,
                    const EndKnown& end_known) {
  RunResult result;
  result.work = work_of(line);
  files.set_emergency_wording(emergency_words);
  ErrorTrap trap(nullptr);
  result.end = trap.run([&] {
    ProgramState state(files);
    const RunEnd end = run_line(state, line, result, out, charset);
    if (end != RunEnd::kSaved) {
      result.unsaved = unsaved_in(state);
    }
    return end;
  });
  result.failure = trap.trapped_failure();
  result.recovered = files.recovered();
  result.recovered_name = files.claimed_name();
  if (end_known) {
    end_known(result.end);
  }
  files.close_all_files_at_exit();
  return result;
}

}  // namespace conftrade::app
