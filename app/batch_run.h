#pragma once
// The runs without a screen, for scripts: --list and --swap. They share the
// interactive run's start-up check, load, pair rules, exchange and save, on
// a console whose display shows nothing and whose keyboard has no keys.

#include <ostream>

#include "app/command_line.h"
#include "app/program.h"
#include "console/console.h"
#include "platform/safe_text.h"

namespace conftrade::app {

// Runs line (kList or kSwap) on console, writing what it did to out, and
// gives back how it ended, as run_program does. Nothing is written for a
// pair the dialog would refuse, nor for --list and --dry-run, which read the
// board only. Names and paths are written for `charset`: UTF-8 for a pipe or
// a file, the locale's for a terminal.
[[nodiscard]] RunResult run_batch(console::Console& console, const CommandLine& line, std::ostream& out,
                                  platform::Charset charset = platform::Charset::kUtf8);

}  // namespace conftrade::app
