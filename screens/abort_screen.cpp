#include "screens/abort_screen.h"

#include <optional>
#include <string_view>

namespace conftrade::screens {
namespace {

struct AbortText {
  std::optional<int> row;  // none: the piece follows the one before
  std::optional<int> column;
  int color;
  std::string_view text;
};

// Written in this order, each on black; only "PCBSETUP" blinks.
constexpr AbortText kAbortScreen[] = {
    {5, 32, console::kYellow, "Program aborted"},
    {7, 34, console::kLightGrey, "Run "},
    {std::nullopt, std::nullopt, console::kBlinking + console::kLightRed, "PCBSETUP"},
    {8, 8, console::kLightGrey, "And then set the number of conferences to 39, and restart the program."},
};

}  // namespace

void draw_abort_screen(console::TextScreen& screen) {
  screen.clear_screen();
  for (const AbortText& piece : kAbortScreen) {
    if (piece.row) {
      screen.locate(piece.row, piece.column);
    }
    screen.set_color(piece.color, console::kBlack);
    screen.print_text(piece.text, console::LineEnd::kNo);
  }
}

}  // namespace conftrade::screens
