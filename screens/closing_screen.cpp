#include "screens/closing_screen.h"

#include <string>
#include <string_view>

namespace conftrade::screens {
namespace {

struct PlacedText {
  int row;
  int column;
  std::string_view text;

  // Ends on the row it starts on, so it is never moved down by the fit rule.
  [[nodiscard]] constexpr bool fits() const { return column + static_cast<int>(text.size()) - 1 <= console::kColumns; }
};

constexpr int kClosingColor = console::kLightGrey;
constexpr int kClosingBackground = console::kBlack;

// "conferencs" is the reminder as boards have always been shown it.
constexpr PlacedText kReminder = {2, 12, "Now use PCSETUP to set the number of conferencs accordingly."};

// The credit lines start where they always have; each must end by column 80.
constexpr PlacedText kProgramCredit = {6, 33, "conftrade " CONFTRADE_VERSION};
constexpr PlacedText kExchangesCredit = {7, 34, ""};
constexpr PlacedText kBackupCredit = {8, 36, ""};

constexpr std::string_view kNoExchange = "No exchange; the file was written back as read";
constexpr std::string_view kNothingWritten = "No exchange; nothing was written";
constexpr std::string_view kNoLineMoved = "No line moved; nothing was written";
constexpr std::string_view kBackupLabel = "Backup: ";
constexpr std::string_view kNoBackup = "no backup was made";
constexpr std::string_view kLeftOut = "...";

static_assert(kReminder.fits());
static_assert(kProgramCredit.fits());
static_assert(PlacedText{kExchangesCredit.row, kExchangesCredit.column, kNoExchange}.fits());
static_assert(PlacedText{kExchangesCredit.row, kExchangesCredit.column, kNothingWritten}.fits());
static_assert(PlacedText{kExchangesCredit.row, kExchangesCredit.column, kNoLineMoved}.fits());

constexpr std::size_t room_from(int column) {
  return static_cast<std::size_t>(console::kColumns) + 1 - static_cast<std::size_t>(column);
}

void write_at(console::TextScreen& screen, const PlacedText& piece) {
  screen.locate(piece.row, piece.column);
  screen.print_text(piece.text, console::LineEnd::kNo);
}

// Text that holds a name from a file: every byte its glyph, none acting.
void write_glyphs_at(console::TextScreen& screen, const PlacedText& piece) {
  screen.locate(piece.row, piece.column);
  screen.print_glyphs(piece.text, console::LineEnd::kNo);
}

std::string exchanges_words(int exchanges, bool nothing_written) {
  if (nothing_written) {
    // Exchanges that cancel out leave every line where it was.
    return std::string(exchanges <= 0 ? kNothingWritten : kNoLineMoved);
  }
  if (exchanges <= 0) {
    return std::string(kNoExchange);
  }
  return std::to_string(exchanges) + (exchanges == 1 ? " exchange saved" : " exchanges saved");
}

// The name whole when it fits in `room`, else its start and its end around "...".
std::string fitted(const std::string& name, std::size_t room) {
  if (name.size() <= room) {
    return name;
  }
  const std::size_t kept = room - kLeftOut.size();
  const std::size_t head = (kept + 1) / 2;
  return name.substr(0, head) + std::string(kLeftOut) + name.substr(name.size() - (kept - head));
}

std::string backup_words(const std::string& backup_name) {
  if (backup_name.empty()) {
    return std::string(kBackupLabel) + std::string(kNoBackup);
  }
  return std::string(kBackupLabel) + fitted(backup_name, room_from(kBackupCredit.column) - kBackupLabel.size());
}

}  // namespace

void draw_closing_screen(console::TextScreen& screen, const SavedRun& saved) {
  screen.set_color(kClosingColor, kClosingBackground);
  screen.clear_screen();
  write_at(screen, kReminder);
  write_at(screen, kProgramCredit);
  const std::string exchanges = exchanges_words(saved.exchanges, saved.nothing_written);
  write_at(screen, {kExchangesCredit.row, kExchangesCredit.column, exchanges});
  const std::string backup = backup_words(saved.backup_name);
  write_glyphs_at(screen, {kBackupCredit.row, kBackupCredit.column, backup});
}

void draw_leaving_screen(console::TextScreen& screen) {
  screen.set_color(kClosingColor, kClosingBackground);
  screen.clear_screen();
}

}  // namespace conftrade::screens
