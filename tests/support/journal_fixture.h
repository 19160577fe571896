#pragma once
// What the sweeps that cut the real program short at the k-th call share:
// a board folder (on a tmpfs of its own in ctest when the superuser may
// mount one, which spares a disk's syncs; on the ordinary scratch disk in
// the thorough sweep), a place for strace's logs, the cut itself, and what
// the next run after a cut must do. Header only: it is used by end-to-end
// tests only.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/journal_board.h"
#include "support/journal_mount.h"
#include "support/journal_run.h"
#include "support/journal_sweep.h"
#include "support/scratch_directory.h"

namespace conftrade::testing {

// The program run in `folder` with these arguments, its output to files.
inline Invocation program_in(const std::string& binary, const std::filesystem::path& folder,
                             std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), binary);
  return {arguments, folder, std::nullopt, false};
}

// What the next run after a cut must do: end well, and say on standard
// error what it did when it put the file back or cleared a marker.
inline std::vector<std::string> next_run_problems(const FolderState& before, const FolderState& after,
                                                  const Ending& next, const std::string& run = "--list") {
  std::vector<std::string> problems;
  if (!next.exited_with(0)) {
    problems.push_back("the next run (" + run + ") ended with " + next.told() + ": " + next.errors);
  }
  const bool put_back = bytes_of(before, kFileName) != bytes_of(after, kFileName) ||
                        bytes_of(before, kBackupName) != bytes_of(after, kBackupName);
  const bool cleared = before.contains(kMarkerName) && !after.contains(kMarkerName);
  if ((put_back || cleared) && !names_the_file(next.errors)) {
    problems.push_back("the next run (" + run + ") " +
                       (put_back ? "changed cnames or cnames.bak" : "removed the marker") +
                       " and did not say so on standard error (it said \"" + next.errors + "\")");
  }
  return problems;
}

// Appends `more` to `problems`.
inline void add_problems(std::vector<std::string>& problems, std::vector<std::string> more) {
  for (std::string& problem : more) {
    problems.push_back(std::move(problem));
  }
}

class JournalSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = why_no_strace()) {
      GTEST_SKIP() << why.value();
    }
    std::filesystem::path base = work.path();
    if (!full_sweep()) {
      fast = std::make_unique<TmpfsMount>("64m");
      if (fast->mounted()) {
        base = *fast->mounted();
      }
    }
    folder = base / "board";
    logs = base / "logs";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(logs);
  }

  // The run with a signal on entry to the cut's call, `also` injected with
  // it; the ending in `ending` when given.
  CutResult cut_by(const std::string& signal, const Invocation& run, const Cut& cut, std::vector<Injection> also = {},
                   Ending* ending = nullptr) {
    const Injection injection{cut.call, cut.nth, "signal=" + signal};
    also.push_back(injection);
    const std::filesystem::path log = logs / "trace";
    const Ending ended = run_to_end(under_strace(run, also, log));
    if (ending != nullptr) {
      *ending = ended;
    }
    CutResult result;
    result.reached = injection_reached(log, injection);
    if (!result.reached && !ended.exited_with(0)) {
      // Not cut, the run is the whole run, which must work.
      result.problems.push_back("the run, not cut, ended with " + ended.told() + ": " + ended.errors);
    }
    return result;
  }

  const ScratchDirectory work;
  std::unique_ptr<TmpfsMount> fast;
  std::filesystem::path folder;
  std::filesystem::path logs;
};

}  // namespace conftrade::testing
