#include "conference/conference_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "conference/line_reading.h"
#include "console/failure.h"

namespace conftrade::conference {
namespace {

// The save reports its progress after line 20, then every 60th line after it.
constexpr int kFirstReportLine = 20;
constexpr int kLinesPerReport = 60;

// A file the table cannot stand for is not a DOS text file as the line rules
// read it: the board's error number for a file not in the form it reads.
constexpr int kNotDosText = console::kBadFileMode;

// Ends the run before the backup is made, or anything else is written, when
// saving the table would lose part of the file; the words say what was found.
void refuse_unless_table_stands_for_file(const LinesTaken& taken, const std::string& conference_path) {
  if (!taken.refusal.empty()) {
    throw console::Failure(
        kNotDosText,
        {.dos_name = conference_path, .host_path = {}, .detail = taken.refusal, .cause = console::Cause::kLossyLines});
  }
}

// Puts held lines first to last into the save, each as save_line writes it.
// Lines that stand in the head's bytes just as they are written (the text,
// then CR LF), one after the other, go as one run of bytes.
void save_table_lines(console::TextFiles& files, const LineTable& table, int first, int last) {
  for (int k = first; k <= last;) {
    const LineTable::LinesInFile run = table.lines_as_in_file(k, last);
    if (run.through < k) {
      files.save_line(table[k]);
      ++k;
      continue;
    }
    files.save_whole_lines(run.bytes);
    k = run.through + 1;
  }
}

// The progress reports after line 20 and every 60th line after it.
class SaveReports {
 public:
  explicit SaveReports(ProgressObserver& progress) : progress_(progress) {}
  // The next line after which a report is due.
  [[nodiscard]] int next() const { return next_; }
  // Lines up to `written` are in the save.
  void written(int written) {
    for (; next_ <= written; next_ += kLinesPerReport) {
      progress_.saving_progressed();
    }
  }

 private:
  ProgressObserver& progress_;
  int next_ = kFirstReportLine;
};

// Before anything is touched: no other run may work on the file, what
// killed saves left beside it goes, and a save or restore cut short is put
// right (or, where it cannot be, refused). The backup is not made here but
// at the save: a run that saves nothing leaves an earlier backup as it was.
void claim_conference_file(console::TextFiles& files, const std::string& conference_path) {
  files.claim_for_saving(conference_path, backup_name_of(conference_path));
}

// Reads the conference file on kConferenceChannel into a table of its own,
// refusing a file that table could not stand for; the caller closes the file.
// None when a termination request cut the reading short.
std::optional<LinesTaken> take_conference_lines(console::TextFiles& files, const std::string& conference_path,
                                                LineTable& loaded) {
  files.open_for_input(conference_path, kConferenceChannel);
  LinesTaken taken =
      take_lines([&files](std::span<char> into) { return files.read_bytes(kConferenceChannel, into); }, loaded);
  if (files.stopped_by_termination()) {
    return std::nullopt;
  }
  refuse_unless_table_stands_for_file(taken, conference_path);
  return taken;
}

// Gives the loaded lines to the caller once nothing more can go wrong.
std::optional<int> hand_over(const LinesTaken& taken, LineTable& loaded, LineTable& table,
                             const std::string& conference_path) {
  table = std::move(loaded);
  if (taken.ends_in_blanks) {
    // The load's last read found only blanks: the run ends, and nothing has
    // been written.
    throw console::Failure(
        console::kInputPastEndOfFile,
        {.dos_name = conference_path, .host_path = {}, .detail = {}, .cause = console::Cause::kBlankLastLine});
  }
  return taken.line_count;
}

}  // namespace

std::optional<int> load_conference_file(console::TextFiles& files, const std::string& conference_path,
                                        LineTable& table) {
  claim_conference_file(files, conference_path);
  // The lines are taken in a table of their own and given to the caller only
  // once the checks are done: a run that ends before leaves table alone.
  LineTable loaded;
  const std::optional<LinesTaken> taken = take_conference_lines(files, conference_path, loaded);
  if (!taken) {
    return std::nullopt;
  }
  // Before the main screen: a run of exchanges that could not be saved is
  // never typed.
  files.check_saving(kConferenceChannel);
  files.close_all_files();
  return hand_over(*taken, loaded, table, conference_path);
}

std::optional<int> read_conference_file(console::TextFiles& files, const std::string& conference_path,
                                        LineTable& table) {
  // A file whose write in place was cut short may be incomplete: it is put
  // back before it is shown.
  files.mend_if_unfinished(conference_path, backup_name_of(conference_path));
  LineTable loaded;
  const std::optional<LinesTaken> taken = take_conference_lines(files, conference_path, loaded);
  if (!taken) {
    return std::nullopt;
  }
  files.close_all_files();
  return hand_over(*taken, loaded, table, conference_path);
}

SaveEnd save_conference_file(console::TextFiles& files, const LineTable& table, int line_count,
                             const std::string& conference_path, ProgressObserver& progress) {
  progress.saving_started();
  SaveReports reports(progress);
  // The save asked for, its lines written, then committed: the lines go to
  // a new file beside the conference file, and the commit keeps the old
  // file as the backup and then puts the new file in its place, so a
  // failure half way loses nothing. The commit refuses when the file is no
  // longer the one loaded (another program changed it).
  files.begin_save(conference_path);
  const auto abandoned = [&files] {
    if (!files.stopped_by_termination()) {
      return false;
    }
    files.abandon_save();
    return true;
  };
  // The held lines, from one report to the next in one call.
  const int held_last = std::min(line_count, table.last_entry());
  int written = 0;
  while (written < held_last) {
    const int up_to = std::min(held_last, reports.next());
    save_table_lines(files, table, written + 1, up_to);
    if (abandoned()) {
      return SaveEnd::kTerminated;
    }
    written = up_to;
    reports.written(written);
  }
  // The rest: its runs copied from the file as loaded, its other lines as
  // the rules made them. A run's reports come as the file layer takes it.
  for (const LineTable::RestPiece& piece : table.rest()) {
    if (written == line_count) {
      break;
    }
    const std::uint64_t through = static_cast<std::uint64_t>(written) + piece.lines;
    if (through > static_cast<std::uint64_t>(line_count)) {
      throw std::logic_error("a save ends within a run of lines it does not hold");
    }
    if (piece.in_file()) {
      files.save_loaded_range(piece.offset, piece.length);
    } else {
      for (std::uint64_t k = 0; k < piece.lines; ++k) {
        files.save_line(table.rest_text(piece.first_text + k));
      }
    }
    if (abandoned()) {
      return SaveEnd::kTerminated;
    }
    written = static_cast<int>(through);
    reports.written(written);
  }
  // Lines past what the table holds (none in a table the load made): reading
  // them throws std::out_of_range.
  for (; written < line_count; ++written) {
    files.save_line(table[written + 1]);
  }
  switch (files.commit_save()) {
    case console::TextFiles::SaveOutcome::kWritten:
      return SaveEnd::kSaved;
    case console::TextFiles::SaveOutcome::kUnchanged:
      return SaveEnd::kUnchanged;
    case console::TextFiles::SaveOutcome::kStopped:
      break;
  }
  return SaveEnd::kTerminated;
}

}  // namespace conftrade::conference
