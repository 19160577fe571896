// A save that would change no byte writes nothing: 99 with no exchange,
// exchanges that cancel out, --swap pairs that undo each other, on both
// paths. The file keeps its inode, its times and its bytes, and the backup
// from the save before stays as it was, the only copy of that earlier
// state. A file whose bytes a save does change with no exchange (CR-only
// line ends come back as CR LF) is still saved.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/journal_board.h"
#include "support/journal_fixture.h"
#include "support/journal_run.h"
#include "support/scratch_directory.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using testing::Ending;
using testing::Entry;
using testing::FolderState;
using testing::SavePath;

const std::string kProgram = CONFTRADE_BINARY;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What differs between two looks at one entry, in words.
std::vector<std::string> differences(const std::string& name, const std::optional<Entry>& before,
                                     const std::optional<Entry>& after) {
  if (!before || !after) {
    return before.has_value() == after.has_value() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{name + (before ? " went" : " was made")};
  }
  std::vector<std::string> found;
  if (before->inode != after->inode) {
    found.push_back(name + " has a new inode");
  }
  if (before->bytes != after->bytes) {
    found.push_back(name + " has other bytes");
  }
  if (!same_time(before->modified, after->modified)) {
    found.push_back(name + "'s modification time changed");
  }
  if (!same_time(before->changed, after->changed)) {
    found.push_back(name + "'s change time changed");
  }
  return found;
}

std::optional<Entry> entry_of(const FolderState& state, const std::string& name) {
  const auto found = state.find(name);
  return found == state.end() ? std::nullopt : std::optional(found->second);
}

TEST(SavesThatChangeNoByte, WriteNothing) {
  struct Case {
    const char* label;
    SavePath path;
    bool earlier_backup;
    std::optional<std::string> keys;  // in the dialog; else the arguments
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"99 at once", SavePath::kRename, true, "99\n", {}},
      {"99 at once, no backup yet", SavePath::kRename, false, "99\n", {}},
      {"99 at once, in place", SavePath::kInPlace, true, "99\n", {}},
      {"an exchange made twice", SavePath::kRename, true, "1\n2\n1\n2\n99\n", {}},
      {"an exchange and its reverse, in place", SavePath::kInPlace, true, "5\n12\n12\n5\n99\n", {}},
      {"four exchanges that cancel out", SavePath::kRename, true, "1\n2\n2\n3\n2\n3\n1\n2\n99\n", {}},
      {"--swap 1 2 --swap 1 2", SavePath::kRename, true, std::nullopt, {"--swap", "1", "2", "--swap", "1", "2"}},
      {"--swap 5 9 --swap 9 5, in place", SavePath::kInPlace, true, std::nullopt, {"-s", "5", "9", "-s", "9", "5"}},
      {"--swap 5 9 --swap 9 5, no backup yet",
       SavePath::kRename,
       false,
       std::nullopt,
       {"-s", "5", "9", "-s", "9", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testing::ScratchDirectory board;
    const std::optional<std::string> earlier =
        c.earlier_backup ? std::optional(testing::sample_file(1320, false, 7, 9)) : std::nullopt;
    testing::lay_out(board.path(), {c.path, 1320, testing::sample_file(1320), earlier});
    // Times well in the past, and a pause, so that any write would show in
    // them whatever the clock's grain.
    const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(board / testing::kFileName, past);
    if (earlier) {
      fs::last_write_time(board / testing::kBackupName, past);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const FolderState before = testing::look_at(board.path());

    testing::Invocation run = testing::program_in(kProgram, board.path(), c.arguments);
    if (c.keys) {
      run.keys = c.keys;
      run.on_terminal = true;
    }
    const Ending ending = testing::run_to_end(run);
    const FolderState after = testing::look_at(board.path());
    EXPECT_TRUE(ending.exited_with(0)) << ending.told() << ": " << ending.errors;
    std::string changed;
    for (const char* name : {testing::kFileName, testing::kBackupName, testing::kLinkName}) {
      for (const std::string& difference : differences(name, entry_of(before, name), entry_of(after, name))) {
        changed += difference + "\n";
      }
    }
    EXPECT_EQ(changed, "") << "a save that changes no byte wrote";
    std::vector<std::string> names_before;
    std::vector<std::string> names_after;
    for (const auto& [name, entry] : before) {
      names_before.push_back(name);
    }
    for (const auto& [name, entry] : after) {
      names_after.push_back(name);
    }
    EXPECT_EQ(names_after, names_before);
  }
}

TEST(SavesThatChangeNoByte, StillSaveAFileTheyWriteBackOtherwise) {
  // CR-only line ends are written back as CR LF: with no exchange, or with
  // exchanges that cancel out, the bytes change all the same.
  struct Case {
    const char* label;
    SavePath path;
    std::optional<std::string> keys;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"99 at once", SavePath::kRename, "99\n", {}},
      {"99 at once, in place", SavePath::kInPlace, "99\n", {}},
      {"--swap 1 2 --swap 1 2, in place", SavePath::kInPlace, std::nullopt, {"--swap", "1", "2", "--swap", "1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testing::ScratchDirectory board;
    const std::string old = testing::sample_file(1320, true);
    testing::lay_out(board.path(), {c.path, 1320, old, testing::sample_file(1320, false, 7, 9)});
    testing::Invocation run = testing::program_in(kProgram, board.path(), c.arguments);
    if (c.keys) {
      run.keys = c.keys;
      run.on_terminal = true;
    }
    const Ending ending = testing::run_to_end(run);
    EXPECT_TRUE(ending.exited_with(0)) << ending.told() << ": " << ending.errors;
    const FolderState after = testing::look_at(board.path());
    EXPECT_EQ(testing::bytes_of(after, testing::kFileName), testing::sample_file(1320));
    EXPECT_EQ(testing::bytes_of(after, testing::kBackupName), old) << "the backup is not the file as it was";
    for (const std::string& problem : testing::common_problems(after, c.path, {{"the old bytes", old}})) {
      ADD_FAILURE() << problem;
    }
  }
}

}  // namespace
}  // namespace conftrade
