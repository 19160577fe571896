// Saves and restores killed with SIGKILL on entry to the k-th call of each
// kind they make, for every k, on a real file system. Then the next run
// (--list) must find the board whole by itself, a run of the dialog left
// with 0 must find it whole too and change nothing, and a save or a
// restore after them must work. Whole means the file holds its old or its
// new bytes, the backup the old ones wherever the file holds the new,
// nothing only under a hidden name, and the second hard link still the
// file.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
using testing::Injection;
using testing::Invocation;
using testing::SavePath;

const std::string kProgram = CONFTRADE_BINARY;

Invocation program(const fs::path& folder, std::vector<std::string> arguments) {
  return testing::program_in(kProgram, folder, std::move(arguments));
}

// The runs after a cut and what they find wrong. First --list, which must
// find the board whole by itself, saying what it mended; then the dialog
// left with 0, which must find it whole too (where --list did not mend it,
// this run shows what mending does) and change nothing more. `whole` tells
// what is wrong with a state of the folder; `after` receives the last.
std::vector<std::string> runs_after_cut(const fs::path& folder, const FolderState& left,
                                        const std::function<std::vector<std::string>(const FolderState&)>& whole,
                                        FolderState& after) {
  std::vector<std::string> problems;
  const Ending listed = testing::run_to_end(program(folder, {"--list"}));
  const FolderState after_list = testing::look_at(folder);
  testing::add_problems(problems, testing::next_run_problems(left, after_list, listed));
  testing::add_problems(problems, whole(after_list));
  const Ending left_with_0 = testing::run_to_end({{kProgram}, folder, "0\n", true});
  after = testing::look_at(folder);
  testing::add_problems(problems, testing::next_run_problems(after_list, after, left_with_0, "the dialog left with 0"));
  for (std::string& problem : whole(after)) {
    problems.push_back("after the dialog left with 0: " + problem);
  }
  if (problems.empty() &&
      (testing::bytes_of(after, testing::kFileName) != testing::bytes_of(after_list, testing::kFileName) ||
       testing::bytes_of(after, testing::kBackupName) != testing::bytes_of(after_list, testing::kBackupName))) {
    problems.emplace_back("the dialog left with 0 changed the file or its backup after --list found them whole");
  }
  return problems;
}

struct SaveCase {
  const char* label;
  SavePath path;
  bool grows;  // CR-only line ends, which the save writes as CR LF
  bool earlier_backup;
  int lines;
  bool thorough_only;  // only in the thorough sweep
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.label; }

class KilledSaves : public testing::JournalSweep, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(KilledSaves, LeaveTheOldOrTheNewFileAndTheNextRunRecovers) {
  const SaveCase& c = GetParam();
  const std::string earlier = testing::sample_file(c.lines, false, 7, 9);
  BoardLayout layout{c.path, c.lines, testing::sample_file(c.lines, c.grows),
                     c.earlier_backup ? std::optional(earlier) : std::nullopt};
  const Invocation save = program(folder, {"--swap", "1", "2"});

  testing::lay_out(folder, layout);
  const Ending whole = testing::run_to_end(save);
  ASSERT_TRUE(whole.exited_with(0)) << whole.told() << ": " << whole.errors;
  const testing::SaveExpectation expected{layout.file, testing::read_bytes(folder / testing::kFileName), layout.backup,
                                          c.path};
  ASSERT_NE(expected.fresh, expected.old);
  ASSERT_TRUE(testing::save_problems(testing::look_at(folder), expected).empty());

  testing::lay_out(folder, layout);
  const std::vector<std::string> kinds = testing::kinds_to_cut(testing::count_calls(save, logs), testing::CutBy::kKill);
  ASSERT_FALSE(kinds.empty());

  Contents contents;
  contents.name("old", expected.old);
  contents.name("new", expected.fresh);
  testing::Tally tally(std::string("kill, ") + c.label);
  tally.sweep(kinds, [&](const testing::Cut& cut) {
    testing::lay_out(folder, layout);
    CutResult result = cut_by("SIGKILL", save, cut);
    if (!result.reached) {
      return result;
    }
    const FolderState left = testing::look_at(folder);
    FolderState after;
    result.problems = runs_after_cut(
        folder, left, [&](const FolderState& state) { return testing::save_problems(state, expected); }, after);
    if (!result.problems.empty()) {
      result.problems.push_back("left by the kill: " + contents.describe(left));
      result.problems.push_back("after the runs that follow: " + contents.describe(after));
      return result;
    }
    // On the board found whole, a save works and backs up what the file held.
    const Ending again = testing::run_to_end(save);
    const FolderState saved = testing::look_at(folder);
    if (!again.exited_with(0)) {
      result.problems.push_back("a save after the runs that follow ended with " + again.told() + ": " + again.errors);
    } else if (testing::bytes_of(saved, testing::kBackupName) != testing::bytes_of(after, testing::kFileName)) {
      result.problems.push_back("a save after the runs that follow left a backup that is not what the file held");
    }
    if (!result.problems.empty()) {
      result.problems.push_back("left by the kill: " + contents.describe(left));
    }
    return result;
  });
  tally.report();
}

const SaveCase kSaveCases[] = {
    {"rename path, same size, an earlier backup", SavePath::kRename, false, true, 1320, false},
    {"rename path, growing, a first save", SavePath::kRename, true, false, 1320, false},
    {"in-place path, same size, an earlier backup", SavePath::kInPlace, false, true, 1320, false},
    {"in-place path, growing, a first save", SavePath::kInPlace, true, false, 1320, false},
    {"rename path, same size, a first save", SavePath::kRename, false, false, 1320, true},
    {"rename path, growing, an earlier backup", SavePath::kRename, true, true, 1320, true},
    {"in-place path, same size, a first save", SavePath::kInPlace, false, false, 1320, true},
    {"in-place path, growing, an earlier backup", SavePath::kInPlace, true, true, 1320, true},
    {"rename path, growing, 100k lines", SavePath::kRename, true, true, 100'000, true},
    {"in-place path, growing, 100k lines", SavePath::kInPlace, true, true, 100'000, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, KilledSaves, ::testing::ValuesIn(testing::cases_to_run(kSaveCases)),
                         [](const ::testing::TestParamInfo<SaveCase>& param) {
                           return testing::test_name(param.param.label);
                         });

struct RestoreCase {
  const char* label;
  SavePath path;
  bool exchange_refused;  // the file system refuses RENAME_EXCHANGE (EINVAL)
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.label; }

class KilledRestores : public testing::JournalSweep, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(KilledRestores, LeaveTheTwoContentsOneEach) {
  const RestoreCase& c = GetParam();
  // The backup is of another size than the file, so that a restore in
  // place must change the file's size too.
  const BoardLayout layout{c.path, 1320, testing::sample_file(1320), testing::sample_file(1320, true, 1, 2)};
  const testing::RestoreExpectation expected{layout.file, *layout.backup, c.path};
  const Invocation restore = program(folder, {"--restore"});
  std::vector<Injection> refusal;
  if (c.exchange_refused) {
    refusal.push_back({"renameat2", 0, "error=EINVAL"});
  }

  testing::lay_out(folder, layout);
  const Ending whole = testing::run_to_end(testing::under_strace(restore, refusal, logs / "whole"));
  ASSERT_TRUE(whole.exited_with(0)) << whole.told() << ": " << whole.errors;
  ASSERT_EQ(testing::bytes_of(testing::look_at(folder), testing::kFileName), expected.backup);
  ASSERT_TRUE(testing::restore_problems(testing::look_at(folder), expected).empty());

  testing::lay_out(folder, layout);
  std::vector<std::string> kinds = testing::kinds_to_cut(testing::count_calls(restore, logs), testing::CutBy::kKill);
  if (c.exchange_refused) {
    // Each renameat2 is refused here; a kill cannot share its injection.
    std::erase(kinds, "renameat2");
  }
  ASSERT_FALSE(kinds.empty());

  Contents contents;
  contents.name("the file's bytes", expected.file);
  contents.name("the backup's bytes", expected.backup);
  testing::Tally tally(std::string("kill, restore, ") + c.label);
  tally.sweep(kinds, [&](const testing::Cut& cut) {
    testing::lay_out(folder, layout);
    CutResult result = cut_by("SIGKILL", restore, cut, refusal);
    if (!result.reached) {
      return result;
    }
    const FolderState left = testing::look_at(folder);
    FolderState after;
    result.problems = runs_after_cut(
        folder, left, [&](const FolderState& state) { return testing::restore_problems(state, expected); }, after);
    if (!result.problems.empty()) {
      result.problems.push_back("left by the kill: " + contents.describe(left));
      result.problems.push_back("after the runs that follow: " + contents.describe(after));
      return result;
    }
    // On the board found whole, a second restore trades the two back.
    const Ending again = testing::run_to_end(testing::under_strace(restore, refusal, logs / "again"));
    const FolderState traded = testing::look_at(folder);
    if (!again.exited_with(0)) {
      result.problems.push_back("a restore after the runs that follow ended with " + again.told() + ": " +
                                again.errors);
    } else if (testing::bytes_of(traded, testing::kFileName) != testing::bytes_of(after, testing::kBackupName) ||
               testing::bytes_of(traded, testing::kBackupName) != testing::bytes_of(after, testing::kFileName)) {
      result.problems.push_back("a restore after the runs that follow did not trade the file and its backup");
    }
    if (!result.problems.empty()) {
      result.problems.push_back("left by the kill: " + contents.describe(left));
    }
    return result;
  });
  tally.report();
}

const RestoreCase kRestoreCases[] = {
    {"rename path", SavePath::kRename, false},
    {"rename path, RENAME_EXCHANGE refused", SavePath::kRename, true},
    {"in-place path", SavePath::kInPlace, false},
    {"in-place path, RENAME_EXCHANGE refused", SavePath::kInPlace, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, KilledRestores, ::testing::ValuesIn(kRestoreCases),
                         [](const ::testing::TestParamInfo<RestoreCase>& param) {
                           return testing::test_name(param.param.label);
                         });

}  // namespace
}  // namespace conftrade
