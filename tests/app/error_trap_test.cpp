// The error trap: what it keeps of a failure, and what it reports on the
// screen.

#include "app/error_trap.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>

#include "console/failure.h"
#include "console/text_screen.h"
#include "support/screen_text.h"

namespace conftrade::app {
namespace {

// What the trap does with each way the work can end: a value passes, a
// failure is kept with its number and reported on row 4, and memory running
// out is the error number 7 of a failure like any other.
TEST(ErrorTrap, KeepsAndReportsWhatTheWorkThrows) {
  struct Case {
    const char* label;
    std::function<RunEnd()> work;
    RunEnd end;
    std::optional<int> error_number;
    std::string row_4;  // from column 1, as the report leaves it
  };
  const Case cases[] = {
      {"a normal end", [] { return RunEnd::kLeft; }, RunEnd::kLeft, std::nullopt, ""},
      {"file not found", []() -> RunEnd { throw console::Failure(console::kFileNotFound); }, RunEnd::kFailed,
       console::kFileNotFound, "File not found."},
      {"another number", []() -> RunEnd { throw console::Failure(console::kDiskFull); }, RunEnd::kFailed,
       console::kDiskFull, ""},
      {"memory running out", []() -> RunEnd { throw std::bad_alloc(); }, RunEnd::kFailed, console::kOutOfMemory, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    console::TextScreen screen;
    ErrorTrap trap(&screen);
    EXPECT_EQ(trap.run(c.work), c.end);
    if (c.error_number) {
      ASSERT_TRUE(trap.trapped_failure().has_value());
      EXPECT_EQ(trap.trapped_failure()->error_number(), *c.error_number);
      EXPECT_EQ(screen.bell_count(), 1);
    } else {
      EXPECT_FALSE(trap.trapped_failure().has_value());
      EXPECT_EQ(screen.bell_count(), 0);
    }
    const std::string expected_row = c.row_4 + std::string(80 - c.row_4.size(), ' ');
    EXPECT_EQ(testing::row_text(screen, 4), expected_row);
  }
}

// Without a screen (the runs from the command line) the failure is kept all
// the same, for the words after the run.
TEST(ErrorTrap, WithoutAScreenKeepsTheFailure) {
  ErrorTrap trap(nullptr);
  EXPECT_EQ(trap.run([]() -> RunEnd { throw std::bad_alloc(); }), RunEnd::kFailed);
  ASSERT_TRUE(trap.trapped_failure().has_value());
  EXPECT_EQ(trap.trapped_failure()->error_number(), console::kOutOfMemory);
}

}  // namespace
}  // namespace conftrade::app
