#include "screens/closing_screen.h"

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

constexpr PlacedText kCredits[] = {
    {6, 33, "conftrade " CONFTRADE_VERSION},
    {7, 34, "Two conferences traded places"},
    {8, 36, "Backup: conference file + .bak"},
};

static_assert(kReminder.fits());
static_assert(kCredits[0].fits() && kCredits[1].fits() && kCredits[2].fits());

void write_at(console::TextScreen& screen, const PlacedText& piece) {
  screen.locate(piece.row, piece.column);
  screen.print_text(piece.text, console::LineEnd::kNo);
}

}  // namespace

void draw_closing_screen(console::TextScreen& screen) {
  screen.set_color(kClosingColor, kClosingBackground);
  screen.clear_screen();
  write_at(screen, kReminder);
  for (const PlacedText& credit : kCredits) {
    write_at(screen, credit);
  }
}

void draw_leaving_screen(console::TextScreen& screen) {
  screen.set_color(kClosingColor, kClosingBackground);
  screen.clear_screen();
}

}  // namespace conftrade::screens
