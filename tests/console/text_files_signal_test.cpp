// A termination requested from outside (a signal) while files are open: the
// file layer stops at its next read, store or rename and says so, and the
// named file of a replacement is then the old one or the new one, never a mix.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/text_files.h"
#include "platform/journal.h"
#include "platform/posix_file_system.h"
#include "platform/signal_watch.h"
#include "sample_board.h"
#include "support/faulty_file_system.h"
#include "support/scratch_directory.h"

namespace conftrade::console {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::ScratchDirectory;
using testing::WorkingDirectory;
using testing::write_bytes;
using tools::dos_text;

std::optional<std::string> no_environment(const std::string&) { return std::nullopt; }

std::vector<std::string> numbered(int count, const std::string& prefix) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back(prefix + std::to_string(i));
  }
  return lines;
}

// A check that says yes from its nth question on (never with nth 0).
struct CountingCheck {
  int nth = 0;
  int asked = 0;
  bool operator()() { return ++asked >= nth && nth > 0; }
};

class TerminationTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  WorkingDirectory working{scratch.path()};
  platform::PosixFileSystem posix;
  testing::FaultyFileSystem host{posix};
};

// The save as the program makes it, ended the way run_program ends every
// run; gives whether a termination request stopped it.
bool save(TextFiles& files, const std::vector<std::string>& lines) {
  files.claim_for_saving("cnames", "cnames.bak");
  files.open_for_input("cnames", 1);
  files.close_all_files();
  files.begin_save("cnames");
  for (const std::string& line : lines) {
    files.save_line(line);
  }
  files.commit_save();
  const bool stopped = files.stopped_by_termination();
  files.close_all_files_at_exit();
  return stopped;
}

TEST_F(TerminationTest, DuringASaveLeavesTheOldFileOrTheNewOneAndNoTemporary) {
  // Several buffers' worth (each line over 30 bytes), so the request can come
  // between stores.
  const std::vector<std::string> old_lines = numbered(60, "old conference line ");
  const std::vector<std::string> new_lines =
      numbered(static_cast<int>(3 * kFileBufferSize / 30), "the new conference line number ");

  // How often a whole save asks.
  int asks_in_a_save = 0;
  {
    write_bytes(scratch / "cnames", dos_text(old_lines));
    CountingCheck check;
    TextFiles files(host, no_environment);
    files.set_termination_check(std::ref(check));
    ASSERT_FALSE(save(files, new_lines));
    asks_in_a_save = check.asked;
  }
  ASSERT_GT(asks_in_a_save, 2);

  for (int nth = 1; nth <= asks_in_a_save; ++nth) {
    SCOPED_TRACE("termination at question " + std::to_string(nth) + " of " + std::to_string(asks_in_a_save));
    write_bytes(scratch / "cnames", dos_text(old_lines));
    CountingCheck check{nth};
    TextFiles files(host, no_environment);
    files.set_termination_check(std::ref(check));
    // Every question is a point of return, the last one (before the rename)
    // included: the save stops and the old file stays.
    EXPECT_TRUE(save(files, new_lines));
    EXPECT_EQ(read_bytes(scratch / "cnames"), dos_text(old_lines));
    // Only a run ended after the backup was made leaves one: the file as it was.
    const std::vector<std::string> names = testing::directory_names(scratch.path());
    if (names.size() == 2) {
      EXPECT_EQ(names, (std::vector<std::string>{"cnames", "cnames.bak"}));
      EXPECT_EQ(read_bytes(scratch / "cnames.bak"), dos_text(old_lines));
      std::filesystem::remove(scratch / "cnames.bak");
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"cnames"});
    }
    EXPECT_EQ(check.asked, nth) << "asked again after saying yes";
  }
}

TEST_F(TerminationTest, DuringTheFlushBeforeTheRenameKeepsTheOldFile) {
  const std::string old_bytes = dos_text(numbered(60, "old "));
  write_bytes(scratch / "cnames", old_bytes);
  TextFiles files(host, no_environment);
  // The signal comes while the backup and the new file are flushed to the
  // disk, after the last store.
  files.set_termination_check([this] { return host.calls(testing::FileCall::kSync) > 0; });
  EXPECT_TRUE(save(files, numbered(120, "new ")));
  EXPECT_EQ(read_bytes(scratch / "cnames"), old_bytes);
  // The backup takes its name only just before the file changes: a save
  // called off before leaves no backup where there was none.
  EXPECT_EQ(testing::directory_names(scratch.path()), (std::vector<std::string>{"cnames"}));
  EXPECT_EQ(host.calls(testing::FileCall::kRename), 0);
}

TEST_F(TerminationTest, DuringTheFlushBeforeTheRenameKeepsTheEarlierBackup) {
  const std::string old_bytes = dos_text(numbered(60, "old "));
  const std::string earlier_backup = dos_text(numbered(30, "earlier "));
  write_bytes(scratch / "cnames", old_bytes);
  write_bytes(scratch / "cnames.bak", earlier_backup);
  TextFiles files(host, no_environment);
  files.set_termination_check([this] { return host.calls(testing::FileCall::kSync) > 0; });
  EXPECT_TRUE(save(files, numbered(120, "new ")));
  EXPECT_EQ(read_bytes(scratch / "cnames"), old_bytes);
  EXPECT_EQ(read_bytes(scratch / "cnames.bak"), earlier_backup);
  EXPECT_EQ(testing::directory_names(scratch.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
}

TEST_F(TerminationTest, AfterTheRenameTheSaveFinishes) {
  write_bytes(scratch / "cnames", dos_text(numbered(60, "old ")));
  const std::vector<std::string> new_lines = numbered(120, "new ");
  bool requested = false;
  TextFiles files(host, no_environment);
  files.set_termination_check([&requested] { return requested; });
  files.claim_for_saving("cnames", "cnames.bak");
  files.open_for_input("cnames", 1);
  files.close_all_files();
  files.begin_save("cnames");
  for (const std::string& line : new_lines) {
    files.save_line(line);
  }
  files.commit_save();
  // The signal comes now, after the new file took the old one's place.
  requested = true;
  files.close_all_files_at_exit();
  EXPECT_EQ(read_bytes(scratch / "cnames"), dos_text(new_lines));
  EXPECT_EQ(testing::directory_names(scratch.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
}

TEST_F(TerminationTest, DuringALoadTheReadingStopsWithTheLinesReadWhole) {
  // Three buffers' worth: each line is over 20 bytes.
  const std::vector<std::string> lines = numbered(static_cast<int>(3 * kFileBufferSize / 20), "conference line ");
  write_bytes(scratch / "cnames", dos_text(lines));
  // The second read of the input asks for the second time.
  CountingCheck check{2};
  TextFiles files(host, no_environment);
  files.set_termination_check(std::ref(check));
  std::vector<std::string> read;
  files.open_for_input("cnames", 1);
  for (;;) {
    // Once stopped, a read gives no 62: the line it gives may be cut short.
    std::string line = files.read_line(1);
    if (files.stopped_by_termination()) {
      break;
    }
    read.push_back(std::move(line));
  }
  files.close_all_files_at_exit();
  ASSERT_FALSE(read.empty());
  ASSERT_LT(read.size(), lines.size());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), lines.begin()));
  EXPECT_EQ(read_bytes(scratch / "cnames"), dos_text(lines));
  // Every channel was closed: the name can be opened again.
  files.open_for_input("cnames", 1);
  files.open_for_input("cnames", 2);
  files.close_all_files();
}

// The emergency end's words are made once for each save, before it begins,
// for the file and for what undoes that save: the backup, or for a restore
// the file it replaces.
TEST_F(TerminationTest, EachSaveIsHandedTheWordsForItsFileAndWhatUndoesIt) {
  struct Case {
    const char* label;
    platform::SavePurpose purpose;
    bool undone_from_backup;
  };
  const Case cases[] = {
      {"save", platform::SavePurpose::kSave, true},
      {"restore", platform::SavePurpose::kRestore, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_bytes(scratch / "cnames", dos_text(numbered(3, "old ")));
    write_bytes(scratch / "cnames.bak", dos_text(numbered(3, "kept ")));
    std::vector<std::pair<std::string, std::string>> asked;
    TextFiles files(host, no_environment);
    files.set_emergency_wording([&asked](const std::string& file, const std::string& backup) {
      asked.emplace_back(file, backup);
      return platform::EmergencyWords{"a\n", "b\n", "c\n", "d\n"};
    });
    files.claim_for_saving("cnames", "cnames.bak", c.purpose);
    const std::string file = files.claimed_host_path();
    const std::string backup = files.backup_host_path();
    files.open_for_input("cnames", 1);
    files.close_all_files();
    files.begin_save("cnames");
    files.save_line("new");
    EXPECT_TRUE(asked.empty()) << "made before the save was committed";
    EXPECT_EQ(files.commit_save(), TextFiles::SaveOutcome::kWritten);
    files.close_all_files_at_exit();
    const std::string undone_from = c.undone_from_backup ? backup : platform::replaced_file_of(backup);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{file, undone_from}}));
    EXPECT_EQ(read_bytes(scratch / "cnames"), dos_text({"new"}));
    platform::clear_emergency_words();
  }
}

}  // namespace
}  // namespace conftrade::console
