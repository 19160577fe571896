#include "console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "support/fake_host.h"
#include "support/screen_text.h"

namespace conftrade::console {
namespace {

using std::chrono::milliseconds;
using testing::row_text;
using testing::ScriptedKeyboard;

// What reached the display, in order: a frame or a bell.
struct Shown {
  bool bell = false;
  platform::Frame frame{};
};

class LoggingDisplay final : public platform::Display {
 public:
  void present(const platform::Frame& frame) override { log.push_back({false, frame}); }
  void bell() override { log.push_back({true, {}}); }
  void repaint() override {}

  [[nodiscard]] int frames() const {
    int count = 0;
    for (const Shown& shown : log) count += shown.bell ? 0 : 1;
    return count;
  }
  [[nodiscard]] int bells() const { return static_cast<int>(log.size()) - frames(); }
  [[nodiscard]] const platform::Frame& last_frame() const {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (!it->bell) return it->frame;
    }
    throw std::logic_error("no frame shown");
  }

  std::vector<Shown> log;
};

// A clock that moves only when the test says so.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  ProgressClock function() {
    return [this] { return now; };
  }
};

class ConsoleTest : public ::testing::Test {
 protected:
  ManualClock clock;
  LoggingDisplay display;
  ScriptedKeyboard keyboard;
  platform::PosixFileSystem files;
  Console console{display, keyboard, files, clock.function()};
  TextScreen& screen = console.screen();

  void wait_for_a_key() {
    keyboard.type("x");
    (void)console.read_key();
  }
};

TEST_F(ConsoleTest, TheFirstTextOfTheRunGoesOutAtOnceAfterTheClearing) {
  screen.clear_screen();
  EXPECT_EQ(display.frames(), 0) << "a clearing alone is not shown";
  screen.print_text(" Loading file....", LineEnd::kNo);
  ASSERT_EQ(display.frames(), 1);
  EXPECT_EQ(row_text(display.last_frame(), 1, 1, 17), " Loading file....");
}

TEST_F(ConsoleTest, AMessageAfterAKeyGoesOutAtOnceAndItsDotsAtMostEveryInterval) {
  wait_for_a_key();
  const int before = display.frames();
  screen.locate(3, 33);
  screen.print_text("Saving file.", LineEnd::kNo);
  ASSERT_EQ(display.frames(), before + 1) << "the message is shown before the work it announces";
  EXPECT_EQ(row_text(display.last_frame(), 3, 33, 44), "Saving file.");

  // 100 dots, 2 ms of work apart: a frame for every 20 ms at most, each
  // showing all the dots drawn until then.
  for (int dot = 1; dot <= 100; ++dot) {
    clock.now += milliseconds(2);
    screen.print_text(".", LineEnd::kNo);
    if (display.frames() > before + 1) {
      const std::string row = row_text(display.last_frame(), 3, 45, 80);
      EXPECT_LE(static_cast<int>(row.find_first_not_of('.')), dot);
    }
  }
  EXPECT_EQ(display.frames(), before + 1 + 100 * 2 / 20);
  EXPECT_EQ(row_text(display.last_frame(), 3, 45, 80), std::string(36, '.'));
}

TEST_F(ConsoleTest, AScreenDrawnAfterAClearingShowsWhenItIsDone) {
  wait_for_a_key();
  const int before = display.frames();
  screen.clear_screen();
  for (int row = 1; row <= 24; ++row) {
    clock.now += milliseconds(1);  // quick, but together longer than the interval
    screen.locate(row, 1);
    screen.print_text("row", LineEnd::kNo);
  }
  // One frame part way at most (after 20 ms of drawing), none per text.
  EXPECT_LE(display.frames(), before + 1);
  wait_for_a_key();
  EXPECT_EQ(row_text(display.last_frame(), 24, 1, 3), "row");
}

TEST_F(ConsoleTest, BellsRingAfterTheirFrameAndOncePerFrame) {
  wait_for_a_key();
  // What number entry echoes sends no notice: a key wait shows it.
  screen.locate(24, 20);
  screen.write_character('4');
  screen.write_character('0');
  display.log.clear();
  screen.beep();
  ASSERT_EQ(display.log.size(), 2U) << "the first bell after a key goes out at once";
  EXPECT_FALSE(display.log[0].bell);
  EXPECT_EQ(row_text(display.log[0].frame, 24, 20, 21), "40");
  EXPECT_TRUE(display.log[1].bell);

  // A name of many bell bytes: one bell when the screen next shows.
  display.log.clear();
  screen.locate(10, 1);
  screen.print_text(std::string(100'000, '\a'), LineEnd::kNo);
  EXPECT_EQ(display.bells(), 0);
  wait_for_a_key();
  EXPECT_EQ(display.bells(), 1);
  EXPECT_EQ(display.frames(), 1);
  EXPECT_TRUE(display.log.back().bell) << "the bell comes after its frame";
  EXPECT_EQ(screen.bell_count(), 1 + 100'000);
}

TEST_F(ConsoleTest, BellsDuringLongWorkAreOnePerInterval) {
  wait_for_a_key();
  screen.print_text("x", LineEnd::kNo);  // the first text after the key goes out at once
  display.log.clear();
  for (int i = 0; i < 1000; ++i) {
    clock.now += milliseconds(1);
    screen.beep();
  }
  EXPECT_EQ(display.bells(), 1000 / 20);
}

}  // namespace
}  // namespace conftrade::console
