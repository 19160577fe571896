/*
 * Turns the notices of load, exchange and save into text on a screen it holds by reference. It
 * keeps no count or position of its own: each dot goes where the last print left the cursor, so
 * other output between a start and its dots would misplace them.
 */
#include "screens/progress_screen.h"

#include <optional>
#include <string_view>

namespace conftrade::screens {
namespace {

constexpr std::string_view kLoadingMessage = " Loading file....";

// The dialog leaves "Working.." on this row; the exchange's dots extend it,
// and "Saving file." takes its place.
constexpr int kProgressRow = 3;
constexpr int kLinesPerExchangeDot = 60;
constexpr int kSavingColumn = 33;
constexpr std::string_view kSavingMessage = "Saving file.";
constexpr std::string_view kDot = ".";

}  // namespace

void ProgressScreen::loading_started() {
  screen_.clear_screen();
  screen_.print_text(kLoadingMessage, console::LineEnd::kNo);
}

void ProgressScreen::block_copied(int first_line) {
  screen_.locate(kProgressRow, std::nullopt);
  // Whole division counts the multiples of 60 below first_line: 60 gives 0, 61 gives 1, 166 gives
  // 2.
  const int dots = (first_line - 1) / kLinesPerExchangeDot;
  for (int dot = 1; dot <= dots; ++dot) {
    screen_.print_text(kDot, console::LineEnd::kNo);
  }
}

void ProgressScreen::saving_started() {
  screen_.locate(kProgressRow, kSavingColumn);
  screen_.set_color(console::kBrightWhite, console::kBlack);
  screen_.print_text(kSavingMessage, console::LineEnd::kNo);
}

void ProgressScreen::saving_progressed() { screen_.print_text(kDot, console::LineEnd::kNo); }

}  // namespace conftrade::screens
