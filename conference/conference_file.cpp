#include "conference/conference_file.h"

#include <optional>
#include <utility>

#include "conference/closing_screen.h"
#include "console/failure.h"

namespace conftrade::conference {
namespace {

constexpr int kSavingRow = 3;
constexpr int kSavingColumn = 33;
constexpr std::string_view kSavingMessage = "Saving file.";
constexpr std::string_view kDot = ".";
// A dot follows line 20, then every 60th line after it.
constexpr int kFirstDotLine = 20;
constexpr int kLinesPerDot = 60;

}  // namespace

namespace {

// Before anything is touched: no other run may work on the file, and what
// killed saves left beside it goes.
void claim_conference_file(console::TextFiles& files, const std::string& conference_path) {
  files.lock_for_run(conference_path);
}

// The backup is made only once the conference file is known to open, so a
// missing conference file leaves any earlier backup alone. It is a copy of
// the file's bytes, not of the lines the table holds: what the line rules
// drop (blanks around lines, NULs, anything after a Ctrl-Z) is kept there.
void back_up_conference_file(console::TextFiles& files, const std::string& conference_path) {
  (void)files.back_up(kConferenceChannel, conference_path + std::string(kBackupSuffix));
}

}  // namespace

int load_conference_file(console::Console& console, const std::string& conference_path, LineTable& table) {
  console::TextFiles& files = console.files();
  claim_conference_file(files, conference_path);
  files.open_for_input(conference_path, kConferenceChannel);
  back_up_conference_file(files, conference_path);
  int next_free = 1;
  // The test comes before every read: an empty file reads no line.
  while (!files.at_end_of_file(kConferenceChannel)) {
    std::string line = files.read_line(kConferenceChannel);
    table.store(next_free, std::move(line));
    ++next_free;
  }
  files.close_all_files();
  return next_free - 1;
}

void write_conference_file(console::Console& console, const LineTable& table, int line_count,
                           const std::string& conference_path) {
  console::TextScreen& screen = console.screen();
  console::TextFiles& files = console.files();
  screen.locate(kSavingRow, kSavingColumn);
  screen.set_color(console::kBrightWhite, console::kBlack);
  screen.print_text(kSavingMessage, console::LineEnd::kNo);
  int next_dot = kFirstDotLine;
  // The lines go to a new file beside the conference file; the close puts it
  // in the old one's place, so a failure half way loses nothing. The close
  // refuses when the file is no longer the one loaded (another program
  // changed it), and makes the backup durable first.
  files.open_for_replacement(conference_path, kConferenceChannel);
  for (int i = 1; i <= line_count; ++i) {
    files.write_line(kConferenceChannel, table[i]);
    if (i == next_dot) {
      screen.print_text(kDot, console::LineEnd::kNo);
      next_dot += kLinesPerDot;
    }
  }
  files.close_all_files();
}

void save_conference_file(console::Console& console, const LineTable& table, int line_count,
                          const std::string& conference_path) {
  write_conference_file(console, table, line_count, conference_path);
  draw_closing_screen(console.screen());
  throw console::ProgramEnd{console::RunEnd::kSaved};
}

}  // namespace conftrade::conference
