// A termination (SIGTERM) that arrives at the k-th call of each kind, for
// every k, across a save from the dialog (99), --swap, --restore and
// --list. A termination is no crash: the run itself must end with the file
// old or new and the backup whole, tidy, with nothing left for the next
// run to mend; a save that was not in place by then saved nothing, and a
// run ends with status 0 exactly when its save or restore was made.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/journal_fixture.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::BoardLayout;
using testing::Contents;
using testing::CutResult;
using testing::Ending;
using testing::FolderState;
using testing::Invocation;
using testing::SavePath;

const std::string kProgram = CONFTRADE_BINARY;

enum class Mode { kDialog, kSwap, kRestore, kList };

struct TerminationCase {
  const char* label;
  Mode mode;
  SavePath path;
  bool grows;  // CR-only line ends, which a save writes as CR LF
  bool thorough_only;
};

void PrintTo(const TerminationCase& c, std::ostream* out) { *out << c.label; }

Invocation run_of(const TerminationCase& c, const fs::path& folder) {
  switch (c.mode) {
    case Mode::kDialog:
      return {{kProgram}, folder, "1\n2\n99\n", true};
    case Mode::kSwap:
      return testing::program_in(kProgram, folder, {"--swap", "1", "2"});
    case Mode::kRestore:
      return testing::program_in(kProgram, folder, {"--restore"});
    case Mode::kList:
      break;
  }
  return testing::program_in(kProgram, folder, {"--list"});
}

// Names that a run left beside the file that were not there before.
std::vector<std::string> hidden_names(const FolderState& state) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : state) {
    if (testing::is_hidden_name(name)) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<std::string> names_of(const FolderState& state) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : state) {
    names.push_back(name);
  }
  return names;
}

// The same names holding the same bytes.
bool same_files(const FolderState& a, const FolderState& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.kind == y.second.kind && x.second.bytes == y.second.bytes;
  });
}

class TerminatedRuns : public testing::JournalSweep, public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(TerminatedRuns, EndTidyWithTheFileOldOrNew) {
  const TerminationCase& c = GetParam();
  const bool restores = c.mode == Mode::kRestore;
  const std::string old = testing::sample_file(1320, c.grows);
  const std::string earlier =
      restores ? testing::sample_file(1320, true, 1, 2) : testing::sample_file(1320, false, 7, 9);
  const BoardLayout layout{c.path, 1320, old, earlier};
  const Invocation run = run_of(c, folder);

  testing::lay_out(folder, layout);
  const Ending whole = testing::run_to_end(run);
  ASSERT_TRUE(whole.exited_with(0)) << whole.told() << ": " << whole.errors;
  const FolderState done = testing::look_at(folder);
  const std::string fresh = *testing::bytes_of(done, testing::kFileName);
  if (c.mode == Mode::kList) {
    ASSERT_EQ(fresh, old);
  } else {
    ASSERT_NE(fresh, old);
  }
  const testing::SaveExpectation saved{old, fresh, earlier, c.path};
  const testing::RestoreExpectation restored{old, earlier, c.path};

  testing::lay_out(folder, layout);
  const std::vector<std::string> kinds =
      testing::kinds_to_cut(testing::count_calls(run, logs), testing::CutBy::kTermination);
  ASSERT_FALSE(kinds.empty());

  Contents contents;
  contents.name("old", old);
  contents.name(restores ? "the backup's bytes" : "new", restores ? earlier : fresh);
  if (!restores) {
    contents.name("earlier backup", earlier);
  }
  testing::Tally tally(std::string("termination, ") + c.label);
  tally.sweep(kinds, [&](const testing::Cut& cut) {
    testing::lay_out(folder, layout);
    const FolderState before = testing::look_at(folder);
    Ending ending;
    CutResult result = cut_by("SIGTERM", run, cut, {}, &ending);
    if (!result.reached) {
      return result;
    }
    const FolderState left = testing::look_at(folder);
    std::vector<std::string>& problems = result.problems;
    // Before the program takes the signal (while it is loaded and sets up)
    // and after it has given its handler back at the end, the signal's
    // default ends the run: the files must be whole all the same.
    const bool by_default = ending.signal == SIGTERM;
    if (by_default && same_files(left, before)) {
      return result;  // before the program could hear it: nothing to see
    }
    if (!by_default && !ending.exited_with(0) && !ending.exited_with(1)) {
      problems.push_back("the run ended with " + ending.told() + ", not status 0 or 1");
    }
    const bool changed = testing::bytes_of(left, testing::kFileName) != old;
    switch (c.mode) {
      case Mode::kList:
        if (!testing::bytes_of(left, testing::kFileName) || changed) {
          problems.emplace_back("--list changed the file");
        }
        if (names_of(left) != names_of(before)) {
          problems.emplace_back("--list left the folder with other names than it found");
        }
        break;
      case Mode::kRestore:
        testing::add_problems(problems, testing::restore_problems(left, restored));
        break;
      case Mode::kDialog:
      case Mode::kSwap:
        testing::add_problems(problems, testing::save_problems(left, saved));
        break;
    }
    if (c.mode != Mode::kList && !by_default && ending.exited_with(0) != changed) {
      problems.push_back(changed ? "the file changed, yet the run ended with " + ending.told() + ": " + ending.errors
                                 : "the run ended with status 0, yet the file is as it was");
    }
    if (const std::vector<std::string> names = hidden_names(left); !names.empty()) {
      problems.push_back("the run left the hidden name " + names.front() + " for the next run");
    }
    const Ending next = testing::run_to_end(testing::program_in(kProgram, folder, {"--list"}));
    const FolderState after = testing::look_at(folder);
    if (!next.exited_with(0) || !next.errors.empty()) {
      problems.push_back("the next run (--list) ended with " + next.told() + ", saying \"" + next.errors + "\"");
    }
    if (testing::bytes_of(after, testing::kFileName) != testing::bytes_of(left, testing::kFileName)) {
      problems.emplace_back("the next run changed the file");
    }
    if (!problems.empty()) {
      problems.push_back("the run ended with " + ending.told() + "; its words: \"" + ending.errors + "\"");
      problems.push_back("left by the run: " + contents.describe(left));
    }
    return result;
  });
  tally.report();
}

const TerminationCase kCases[] = {
    {"a save from the dialog, rename path", Mode::kDialog, SavePath::kRename, false, false},
    {"a save from the dialog, in-place path", Mode::kDialog, SavePath::kInPlace, false, false},
    {"swap, rename path", Mode::kSwap, SavePath::kRename, false, false},
    {"swap, in-place path", Mode::kSwap, SavePath::kInPlace, false, false},
    {"restore, rename path", Mode::kRestore, SavePath::kRename, false, false},
    {"restore, in-place path", Mode::kRestore, SavePath::kInPlace, false, false},
    {"list, rename path", Mode::kList, SavePath::kRename, false, false},
    {"list, in-place path", Mode::kList, SavePath::kInPlace, false, true},
    {"a growing save from the dialog, in-place path", Mode::kDialog, SavePath::kInPlace, true, true},
    {"swap, growing, rename path", Mode::kSwap, SavePath::kRename, true, true},
    {"swap, growing, in-place path", Mode::kSwap, SavePath::kInPlace, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TerminatedRuns, ::testing::ValuesIn(testing::cases_to_run(kCases)),
                         [](const ::testing::TestParamInfo<TerminationCase>& param) {
                           return testing::test_name(param.param.label);
                         });

class EmergencyEnds : public testing::JournalSweep {};

// A termination whose run cannot reach a safe point in time (each flush held
// for longer than the grace) ends through the emergency end, which says on
// standard error what the save had done to the file at that moment.
TEST_F(EmergencyEnds, SayWhatTheSaveHadDoneToTheFile) {
  const std::string old = testing::sample_file(1320);
  const std::string file = (fs::canonical(folder) / testing::kFileName).string();
  struct Case {
    const char* label;
    int rename;  // the rename whose start brings the signal
    std::string words;
  };
  const Case cases[] = {
      {"at the backup's rename", 1, "conftrade: ended during the save; " + file + " was left as it was\n"},
      {"at the new file's rename", 2,
       "conftrade: ended after the save; " + file + " holds the new lines, but may not all be on the disk yet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::lay_out(folder, BoardLayout{SavePath::kRename, 1320, old, std::nullopt});
    const testing::Injection signal{"rename", c.rename, "signal=SIGTERM"};
    const fs::path log = logs / "emergency";
    const Invocation run =
        testing::under_strace(testing::program_in(kProgram, folder, {"--swap", "1", "2"}),
                              {{"fsync", 0, "delay_exit=800000"}, {"fdatasync", 0, "delay_exit=800000"}, signal}, log);
    const Ending ending = testing::run_to_end(run);
    ASSERT_TRUE(testing::injection_reached(log, signal));
    EXPECT_EQ(ending.signal, SIGTERM) << ending.told();
    EXPECT_EQ(ending.errors, c.words);
  }
}

}  // namespace
}  // namespace conftrade
