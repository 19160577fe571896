// What reaches the display while the program works: the messages and dots
// of the real save, on the sample board.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/program.h"
#include "console/console.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/fake_host.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"

namespace conftrade {
namespace {

using testing::row_text;

constexpr int kStatusRow = 3;
constexpr int kSavingColumn = 33;
constexpr std::string_view kSaving = "Saving file.";

// The dots after "Saving file." on row 3; -1 when the message is not there.
int saving_dots(const platform::Frame& frame) {
  if (row_text(frame, kStatusRow, kSavingColumn, kSavingColumn + 11) != kSaving) {
    return -1;
  }
  const std::string rest = row_text(frame, kStatusRow, kSavingColumn + 12, 80);
  return static_cast<int>(std::min(rest.find_first_not_of('.'), rest.size()));
}

bool is_closing_screen(const platform::Frame& frame) { return row_text(frame, 2, 12, 26) == "Now use PCSETUP"; }

TEST(Progress, TheSavesMessageAndDotsReachTheDisplayBeforeTheClosingScreen) {
  testing::ScratchDirectory board;
  tools::write_sample_board(board.path());
  testing::RecordingDisplay display;
  display.keep_every_frame();
  testing::ScriptedKeyboard keyboard;
  platform::PosixFileSystem files;
  // Every look at the clock finds 3 ms of work gone by.
  std::chrono::steady_clock::time_point now{};
  console::Console console(display, keyboard, files, [&now] { return now += std::chrono::milliseconds(3); });
  keyboard.type("99\r");
  {
    testing::WorkingDirectory cwd(board.path());
    (void)app::run_program(console);
  }

  std::vector<int> dots;  // of each frame between the key wait and the closing screen
  std::size_t closing = 0;
  for (std::size_t i = 0; i < display.frames().size(); ++i) {
    if (is_closing_screen(display.frames()[i])) {
      closing = i;
      break;
    }
    if (const int shown = saving_dots(display.frames()[i]); shown >= 0) {
      dots.push_back(shown);
      EXPECT_FALSE(display.frames()[i].cursor_visible) << "the cursor shows only while a key is awaited";
    }
  }
  ASSERT_GT(closing, 0U) << "the closing screen was shown";
  ASSERT_GE(dots.size(), 3U) << "the message, then dots as they come";
  EXPECT_EQ(dots.front(), 0) << "the message goes out before the first line is written";
  EXPECT_TRUE(std::is_sorted(dots.begin(), dots.end()));
  EXPECT_GT(dots.back(), dots.front());
  // 1320 lines: a dot after line 20 and every 60th after it. Each frame shows
  // a few more, never one frame per dot.
  constexpr int kAllDots = 22;
  EXPECT_LE(dots.back(), kAllDots);
  EXPECT_LT(dots.size(), static_cast<std::size_t>(kAllDots));
  // The closing screen goes out whole: the frame after the last dots is it.
  EXPECT_EQ(saving_dots(display.frames()[closing - 1]), dots.back());
}

}  // namespace
}  // namespace conftrade
