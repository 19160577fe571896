// Saves on a small tmpfs filled to every 4 KB level, from no room at all
// to room enough for the save, on both paths, with a save that grows the
// file and one that keeps its size. At every level the file holds its old
// or its new bytes (never the old ones padded with NULs), the words say
// what happened, and the next run works: at once, on the full disk, and
// a save once room is made. Where the file system sets no room aside
// (fallocate refused, as on ext2) a write in place goes ahead all the
// same; where it then meets a full disk and is rolled back, the words say
// the file system sets no room aside rather than ask for room.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/journal_board.h"
#include "support/journal_fixture.h"
#include "support/journal_mount.h"
#include "support/journal_run.h"
#include "support/journal_sweep.h"
#include "support/scratch_directory.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::BoardLayout;
using testing::Ending;
using testing::FolderState;
using testing::SavePath;

const std::string kProgram = CONFTRADE_BINARY;
constexpr unsigned long long kPage = 4096;

struct FillCase {
  const char* label;
  SavePath path;
  bool grows;  // CR-only line ends, which the save writes as CR LF
  bool earlier_backup;
  // The file system sets no room aside (fallocate refused, as on ext2):
  // the save writes all the same.
  bool no_reserve;
  bool thorough_only;
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.label; }

class FullDisks : public ::testing::TestWithParam<FillCase> {};

TEST_P(FullDisks, AtEveryFillLevelTheFileIsOldOrNewAndTheWordsTrue) {
  const FillCase& c = GetParam();
  if (c.no_reserve) {
    if (const auto why = testing::why_no_strace()) {
      GTEST_SKIP() << why.value();
    }
  }
  const testing::TmpfsMount mount("2m");
  if (!mount.mounted()) {
    GTEST_SKIP() << mount.why();
  }
  const fs::path root = *mount.mounted();
  // strace's log, off the small file system.
  const testing::ScratchDirectory logs;
  const fs::path folder = root / "board";
  const fs::path filler = root / "filler";
  fs::create_directory(folder);
  // Some 64 KB, 16 pages: the growth of a CR-only file by a byte a line
  // crosses a page.
  constexpr int kLines = 4000;
  const BoardLayout layout{c.path, kLines, testing::sample_file(kLines, c.grows),
                           c.earlier_backup ? std::optional(testing::sample_file(kLines, false, 7, 9)) : std::nullopt};
  const testing::Invocation plain_save = testing::program_in(kProgram, folder, {"--swap", "1", "2"});
  const testing::Invocation save =
      c.no_reserve ? testing::under_strace(plain_save, {{"fallocate", 0, "error=EOPNOTSUPP"}}, logs / "trace")
                   : plain_save;
  const testing::Invocation list = testing::program_in(kProgram, folder, {"--list"});

  testing::lay_out(folder, layout);
  const Ending whole = testing::run_to_end(save);
  ASSERT_TRUE(whole.exited_with(0)) << whole.told() << ": " << whole.errors;
  const testing::SaveExpectation expected{layout.file, testing::read_bytes(folder / testing::kFileName), layout.backup,
                                          c.path};
  testing::Contents contents;
  contents.name("old", expected.old);
  contents.name("new", expected.fresh);
  if (layout.backup) {
    contents.name("earlier backup", *layout.backup);
  }

  testing::Tally tally(std::string("full disk, ") + c.label);
  int saved_levels = 0;
  // Past two levels that take the save there is nothing new to see.
  for (unsigned long long level = 0; saved_levels < 3 && level < 256; ++level) {
    fs::remove(filler);
    testing::lay_out(folder, layout);
    const unsigned long long room = level * kPage;
    const unsigned long long free_now = testing::free_bytes(root);
    ASSERT_GE(free_now, room) << "the tmpfs is too small for the levels the save needs";
    testing::write_bytes(filler, std::string(free_now - room, 'f'));
    const std::string where = "at " + std::to_string(testing::free_bytes(root) / 1024) + " KB free";

    const Ending ending = testing::run_to_end(save);
    const FolderState left = testing::look_at(folder);
    std::vector<std::string> problems = testing::save_problems(left, expected);
    const bool saved = testing::bytes_of(left, testing::kFileName) == expected.fresh;
    if (ending.exited_with(0)) {
      ++saved_levels;
      if (!saved) {
        problems.emplace_back("the run ended with status 0, yet the file is not the new one");
      }
    } else if (ending.exited_with(1)) {
      if (ending.errors.find("(error 61)") == std::string::npos || !testing::names_the_file(ending.errors)) {
        problems.push_back("a full disk was not named in the words: \"" + ending.errors + "\"");
      }
      // The backup made and the file as it was: the write in place failed
      // and was rolled back, where room set aside first would have told.
      const bool rolled_back = !saved && testing::bytes_of(left, testing::kBackupName) == expected.old;
      if (c.no_reserve && rolled_back && ending.errors.find("make room") != std::string::npos) {
        problems.push_back(
            "the write in place was rolled back, and the words say to make room, though this file "
            "system sets none aside: \"" +
            ending.errors + "\"");
      }
      if (!saved && ending.errors.find("were saved") != std::string::npos) {
        problems.push_back("the words say the exchanges were saved, but the file is the old one: \"" + ending.errors +
                           "\"");
      }
      if (saved && ending.errors.find("nothing was saved") != std::string::npos) {
        problems.push_back("the words say nothing was saved, but the file is the new one: \"" + ending.errors + "\"");
      }
      for (const auto& [name, entry] : left) {
        if (testing::is_hidden_name(name)) {
          problems.push_back("the refused save left the hidden name " + name);
        }
      }
    } else {
      problems.push_back("the run ended with " + ending.told() + ": " + ending.errors);
    }

    const Ending next = testing::run_to_end(list);
    if (!next.exited_with(0) || !next.errors.empty()) {
      problems.push_back("the next run (--list), on the full disk, ended with " + next.told() + ", saying \"" +
                         next.errors + "\"");
    }
    fs::remove(filler);
    const std::optional<std::string> before_again = testing::bytes_of(testing::look_at(folder), testing::kFileName);
    const Ending again = testing::run_to_end(plain_save);
    if (!again.exited_with(0)) {
      problems.push_back("a save with room made ended with " + again.told() + ": " + again.errors);
    } else if (testing::bytes_of(testing::look_at(folder), testing::kBackupName) != before_again) {
      problems.emplace_back("a save with room made left a backup that is not what the file held");
    }
    if (!problems.empty()) {
      problems.push_back("the save ended with " + ending.told() + ", saying \"" + ending.errors + "\"");
      problems.push_back("left by the save: " + contents.describe(left));
    }
    tally.add(ending.told(), where, problems);
  }
  EXPECT_GT(saved_levels, 0) << "no fill level took the save";
  tally.report();
}

const FillCase kCases[] = {
    {"rename path, same size, an earlier backup", SavePath::kRename, false, true, false, false},
    {"rename path, growing, a first save", SavePath::kRename, true, false, false, false},
    {"in-place path, same size, an earlier backup", SavePath::kInPlace, false, true, false, false},
    {"in-place path, growing, a first save", SavePath::kInPlace, true, false, false, false},
    {"in-place path, growing, a first save, no room set aside", SavePath::kInPlace, true, false, true, false},
    {"rename path, same size, a first save", SavePath::kRename, false, false, false, true},
    {"rename path, growing, an earlier backup", SavePath::kRename, true, true, false, true},
    {"in-place path, same size, a first save", SavePath::kInPlace, false, false, false, true},
    {"in-place path, growing, an earlier backup", SavePath::kInPlace, true, true, false, true},
    {"in-place path, growing, an earlier backup, no room set aside", SavePath::kInPlace, true, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FullDisks, ::testing::ValuesIn(testing::cases_to_run(kCases)),
                         [](const ::testing::TestParamInfo<FillCase>& param) {
                           return testing::test_name(param.param.label);
                         });

}  // namespace
}  // namespace conftrade
