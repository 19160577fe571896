#pragma once
// The runs without a screen, for scripts: --list and --swap. They are the
// interactive run's steps (the start-up check, the load, the pair rules, the
// main loop with its exchange and save) with the command line for a front:
// its pairs are the choices, and standard output shows what was done.

#include <ostream>

#include "app/command_line.h"
#include "app/program.h"
#include "console/text_files.h"
#include "platform/safe_text.h"

namespace conftrade::app {

// Runs line (kList or kSwap) on files, writing what it did to out, and gives
// back how it ended, as run_program does, every file closed. Nothing is
// written for a pair the dialog would refuse, nor for --list and --dry-run,
// which read the board only. Names and paths are written for `charset`:
// UTF-8 for a pipe or a file, the locale's for a terminal.
// `end_known` is told the end before the files are closed.
// The work the command line asks for.
[[nodiscard]] Work work_of(const CommandLine& line);

[[nodiscard]] RunResult run_batch(console::TextFiles& files, const CommandLine& line, std::ostream& out,
                                  platform::Charset charset = platform::Charset::kUtf8, const EndKnown& end_known = {});

}  // namespace conftrade::app
