// The load and the save when the host's file calls fail.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "conference/conference_file.h"
#include "conference/conference_test_support.h"
#include "console/failure.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/faulty_file_system.h"
#include "support/sample_table.h"
#include "support/scratch_directory.h"

namespace conftrade::conference {
namespace {

using platform::FileCall;
using testing::directory_names;
using testing::read_bytes;
using testing::write_bytes;
using tools::dos_text;

// Some 360 kB: every load and save takes several of the file layer's pieces.
constexpr int kLineCount = 20000;
static_assert(kLineCount * 17 > 5 * static_cast<int>(console::kFileBufferSize));

struct Fault {
  const char* name;
  FileCall call;
  int nth;
  int error;
  int expected_error_number;
  // The call before the failing one, a write, stores only half its bytes, so
  // the failure comes when the rest is offered again.
  bool short_write_before = false;
};

class FileFaultsTest : public ::testing::Test {
 protected:
  void arm(const Fault& fault) {
    if (fault.short_write_before) {
      faulty_.shorten_write(fault.nth - 1);
    }
    faulty_.fail(fault.call, fault.nth, fault.error);
  }

  // Runs work to its failure, then ends as the program does after the error
  // trap; gives the error number, or 0 when nothing failed.
  int failure_of(const std::function<void()>& work) {
    int error_number = 0;
    try {
      work();
    } catch (const console::Failure& failure) {
      error_number = failure.error_number();
    }
    test_console_.console.files().close_all_files_at_exit();
    return error_number;
  }

  testing::ScratchDirectory directory_;
  testing::WorkingDirectory working_{directory_.path()};
  platform::PosixFileSystem real_;
  testing::FaultyFileSystem faulty_{real_};
  testing::TestConsole test_console_{faulty_};
  const std::vector<std::string> lines_ = tools::sample_conference_lines(kLineCount);
};

TEST_F(FileFaultsTest, AFailedSaveLeavesTheConferenceFileAsItWas) {
  const Fault faults[] = {
      {"the disk fills on a write", FileCall::kWrite, 3, ENOSPC, console::kDiskFull},
      {"the quota runs out on the first write", FileCall::kWrite, 1, EDQUOT, console::kDiskFull},
      {"the disk fills after a write stored half", FileCall::kWrite, 3, ENOSPC, console::kDiskFull, true},
      {"a write meets an I/O error", FileCall::kWrite, 5, EIO, console::kPathFileAccessError},
      {"the flush to the disk fails", FileCall::kSync, 1, EIO, console::kPathFileAccessError},
      {"the flush finds the disk full", FileCall::kSync, 1, ENOSPC, console::kDiskFull},
      {"the rename is refused", FileCall::kRename, 1, EACCES, console::kPathFileAccessError},
      {"the rename meets an I/O error", FileCall::kRename, 1, EIO, console::kPathFileAccessError},
      {"the temporary file cannot be created", FileCall::kOpen, 1, EACCES, console::kPathFileAccessError},
  };
  const std::string original = "the board's own\r\nconference file\r\n";
  const LineTable table = testing::sample_line_table(kLineCount);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    write_bytes(directory_ / "cnames", original);
    faulty_.heal();
    arm(fault);
    EXPECT_EQ(failure_of([&] { write_conference_file(test_console_.console, table, kLineCount, "cnames"); }),
              fault.expected_error_number);
    faulty_.heal();
    EXPECT_EQ(read_bytes(directory_ / "cnames"), original);
    EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames"}));
  }
}

TEST_F(FileFaultsTest, ASaveAfterAFailedOneSucceeds) {
  const LineTable table = testing::sample_line_table(kLineCount);
  write_bytes(directory_ / "cnames", "old\r\n");
  faulty_.fail(FileCall::kRename, 1, EIO);
  EXPECT_EQ(failure_of([&] { write_conference_file(test_console_.console, table, kLineCount, "cnames"); }),
            console::kPathFileAccessError);
  faulty_.heal();
  EXPECT_EQ(failure_of([&] { write_conference_file(test_console_.console, table, kLineCount, "cnames"); }), 0);
  EXPECT_EQ(read_bytes(directory_ / "cnames"), dos_text(lines_));
  EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames"}));
}

TEST_F(FileFaultsTest, AFailedLoadLeavesTheConferenceFileAlone) {
  const Fault faults[] = {
      {"a read fails", FileCall::kRead, 2, EIO, console::kPathFileAccessError},
      {"the disk fills on a backup write", FileCall::kWrite, 2, ENOSPC, console::kDiskFull},
      {"the disk fills after a backup write stored half", FileCall::kWrite, 2, ENOSPC, console::kDiskFull, true},
      {"the backup's flush to the disk fails", FileCall::kSync, 1, EIO, console::kPathFileAccessError},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    tools::write_dos_text_file(directory_ / "cnames", lines_);
    faulty_.heal();
    arm(fault);
    LineTable table;
    EXPECT_EQ(failure_of([&] { (void)load_conference_file(test_console_.console, "cnames", table); }),
              fault.expected_error_number);
    faulty_.heal();
    EXPECT_EQ(read_bytes(directory_ / "cnames"), dos_text(lines_));
    // The file is read whole before the backup is begun, so a failed read
    // makes none.
    if (fault.call == FileCall::kRead) {
      EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames"}));
      continue;
    }
    // Whatever reached the backup is a beginning of the file's lines.
    const std::string backup = read_bytes(directory_ / "cnames.bak");
    EXPECT_EQ(dos_text(lines_).compare(0, backup.size(), backup), 0);
    EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

}  // namespace
}  // namespace conftrade::conference
