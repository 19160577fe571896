// The load and the save when the host's file calls fail.

#include <gtest/gtest.h>
#include <linux/magic.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "conference/conference_file.h"
#include "conference/conference_test_support.h"
#include "conference/line_reading.h"
#include "console/failure.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/error_of.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/sample_table.h"
#include "support/scratch_directory.h"

namespace conftrade::conference {
namespace {

using testing::directory_names;
using testing::FileCall;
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
    const int error_number = testing::error_of(work);
    files_.close_all_files_at_exit();
    return error_number;
  }

  testing::ScratchDirectory directory_;
  testing::WorkingDirectory working_{directory_.path()};
  platform::PosixFileSystem real_;
  testing::FaultyFileSystem faulty_{real_};
  console::TextFiles files_{faulty_};
  ProgressObserver quiet_;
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
      {"the conference file cannot be written", FileCall::kOpen, 1, EACCES, console::kPathFileAccessError},
      {"the new file cannot be created", FileCall::kOpen, 2, EACCES, console::kPathFileAccessError},
      {"the directory has no room for the new file", FileCall::kOpen, 2, ENOSPC, console::kTooManyFiles},
      {"the owner meets an I/O error", FileCall::kSetOwner, 1, EIO, console::kPathFileAccessError},
      {"the new file cannot be named", FileCall::kLink, 1, ENOSPC, console::kDiskFull},
  };
  const std::string original = "the board's own\r\nconference file\r\n";
  const LineTable table = testing::sample_line_table(kLineCount);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    write_bytes(directory_ / "cnames", original);
    std::filesystem::remove(directory_ / "cnames.bak");
    faulty_.heal();
    LineTable loaded;
    (void)load_conference_file(files_, "cnames", loaded);
    arm(fault);
    EXPECT_EQ(failure_of([&] { (void)save_conference_file(files_, table, kLineCount, "cnames", quiet_); }),
              fault.expected_error_number);
    faulty_.heal();
    EXPECT_EQ(read_bytes(directory_ / "cnames"), original);
    // The backup, where it was made before the failure, is the file.
    const std::vector<std::string> names = directory_names(directory_.path());
    if (names.size() == 2) {
      EXPECT_EQ(read_bytes(directory_ / "cnames.bak"), original);
    }
    EXPECT_TRUE(names == std::vector<std::string>{"cnames"} ||
                names == (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

TEST_F(FileFaultsTest, ASaveAfterAFailedOneSucceeds) {
  const LineTable table = testing::sample_line_table(kLineCount);
  write_bytes(directory_ / "cnames", "old\r\n");
  LineTable loaded;
  (void)load_conference_file(files_, "cnames", loaded);
  faulty_.fail_rename_onto((directory_ / "cnames").string(), EIO, /*once=*/true);
  EXPECT_EQ(failure_of([&] { (void)save_conference_file(files_, table, kLineCount, "cnames", quiet_); }),
            console::kPathFileAccessError);
  faulty_.heal();
  EXPECT_EQ(read_bytes(directory_ / "cnames"), "old\r\n");
  (void)load_conference_file(files_, "cnames", loaded);
  EXPECT_EQ(failure_of([&] { (void)save_conference_file(files_, table, kLineCount, "cnames", quiet_); }), 0);
  EXPECT_EQ(read_bytes(directory_ / "cnames"), dos_text(lines_));
  EXPECT_EQ(read_bytes(directory_ / "cnames.bak"), "old\r\n");
  EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
}

TEST_F(FileFaultsTest, LinesAsLoadedAreCopiedFromTheFileOrWrittenWhereTheKernelCannot) {
  // A padded line early on makes the save change bytes; long runs of lines
  // as written follow, broken by lines of their own, and a last line without
  // CR LF. The runs may be copied from the file itself.
  // Some 5 MB: the longest run, after line 26000, takes more than one of
  // the copy's steps.
  constexpr int kLines = 280000;
  static_assert((kLines - 26000) * 17 > static_cast<int>(console::kWritebackStep));
  const std::vector<std::string> lines = tools::sample_conference_lines(kLines);
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool padded = i == 3 || i == 9000 || i == 26000;
    bytes += (padded ? "  " + lines[i] + " " : lines[i]) + (i + 1 < lines.size() ? "\r\n" : "");
  }
  const std::string saved = dos_text(lines);
  struct Row {
    const char* name;
    int error;  // of the first copy, 0 for none
    int expected_error_number;
    int nth = 1;  // the copy that fails
    // Where the kernel cannot copy: the nth read of the file fails with
    // read_error (0: none).
    int read_error = 0;
    int nth_read = 1;
  };
  const Row rows[] = {
      {"the kernel copies", 0, 0},
      {"the kernel cannot copy between the two files", EOPNOTSUPP, 0},
      {"the kernel stops copying within the longest run", EOPNOTSUPP, 0, 3},
      {"the disk fills during the copy", ENOSPC, console::kDiskFull},
      {"the copy meets an I/O error", EIO, console::kPathFileAccessError},
      {"a read of the file, where the kernel cannot copy, meets an I/O error", EOPNOTSUPP,
       console::kPathFileAccessError, 1, EIO, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_bytes(directory_ / "cnames", bytes);
    std::filesystem::remove(directory_ / "cnames.bak");
    faulty_.heal();
    LineTable loaded;
    ASSERT_EQ(load_conference_file(files_, "cnames", loaded), kLines);
    faulty_.reset_counts();
    if (row.error != 0) {
      faulty_.fail(FileCall::kCopy, row.nth, row.error);
    }
    if (row.read_error != 0) {
      faulty_.fail(FileCall::kRead, row.nth_read, row.read_error);
    }
    EXPECT_EQ(failure_of([&] { (void)save_conference_file(files_, loaded, kLines, "cnames", quiet_); }),
              row.expected_error_number);
    EXPECT_GE(faulty_.calls(FileCall::kCopy), row.nth) << "the runs of lines were not offered to the kernel";
    faulty_.heal();
    if (row.expected_error_number == 0) {
      EXPECT_EQ(read_bytes(directory_ / "cnames"), saved);
      EXPECT_EQ(read_bytes(directory_ / "cnames.bak"), bytes);
    } else {
      EXPECT_EQ(read_bytes(directory_ / "cnames"), bytes);
      EXPECT_EQ(directory_names(directory_.path()), std::vector<std::string>{"cnames"});
    }
  }
}

TEST_F(FileFaultsTest, AFileChangedSinceTheLoadIsNeitherCopiedFromNorReplaced) {
  // Another program rewrites a byte of the rest in place, the size kept:
  // the save copies nothing of the changed file and replaces nothing,
  // whether the kernel copies or the bytes are read and written.
  const std::vector<std::string> lines = tools::sample_conference_lines(60000);
  const std::string bytes = "  padded \r\n" + dos_text(lines);
  for (const int copy_error : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(copy_error == 0 ? "the kernel copies" : "read and written");
    write_bytes(directory_ / "cnames", bytes);
    faulty_.heal();
    LineTable loaded;
    ASSERT_EQ(load_conference_file(files_, "cnames", loaded), 60001);
    std::string changed = bytes;
    changed[changed.size() - 10] = changed[changed.size() - 10] == 'x' ? 'y' : 'x';
    {
      std::fstream file(directory_ / "cnames", std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(changed.size() - 10));
      file.put(changed[changed.size() - 10]);
    }
    if (copy_error != 0) {
      faulty_.fail_always(FileCall::kCopy, copy_error);
    }
    faulty_.reset_counts();
    EXPECT_EQ(failure_of([&] { (void)save_conference_file(files_, loaded, 60001, "cnames", quiet_); }),
              console::kPermissionDenied);
    EXPECT_EQ(faulty_.calls(FileCall::kRead), 0) << "bytes were read from the changed file";
    faulty_.heal();
    EXPECT_EQ(read_bytes(directory_ / "cnames"), changed);
    EXPECT_EQ(directory_names(directory_.path()), std::vector<std::string>{"cnames"});
  }
}

TEST_F(FileFaultsTest, ARestOfManyShortRunsAsksTheFileStatusByTheMegabyteNotByTheRun) {
  // Past the head every other line holds a NUL the rules drop: the rest is
  // some 30,000 runs of one line between lines of their own. The save asks
  // the file's status a few times for the copy and the commit, not once a
  // run, and still writes every line.
  std::vector<std::string> lines = tools::sample_conference_lines(60000);
  for (std::size_t k = MAX_TABLE_LINES; k < lines.size(); k += 2) {
    lines[k].insert(2, 1, '\0');
  }
  const std::string bytes = dos_text(lines);
  write_bytes(directory_ / "cnames", bytes);
  LineTable loaded;
  ASSERT_EQ(load_conference_file(files_, "cnames", loaded), 60000);
  const std::string expected = testing::written_from(loaded, 60000, bytes);
  ASSERT_NE(expected, bytes);
  faulty_.reset_counts();
  EXPECT_EQ(save_conference_file(files_, loaded, 60000, "cnames", quiet_), SaveEnd::kSaved);
  EXPECT_LT(faulty_.calls(FileCall::kStatus), 40) << "the status was asked run by run";
  EXPECT_GT(faulty_.calls(FileCall::kCopy), 20000) << "not the many short runs meant";
  files_.close_all_files_at_exit();
  EXPECT_TRUE(read_bytes(directory_ / "cnames") == expected) << "the save lost or changed lines";
}

// A host whose status cannot show every change, as a network file system's
// client that answers from what it cached: once frozen, the file at a path
// keeps the status it had then, whatever is written to it.
class CachedStatusFileSystem final : public testing::ForwardingFileSystem {
 public:
  void freeze(const std::filesystem::path& path) { (void)real_.status(path.string(), frozen_, true); }

  SysResult file_system_type(int d, unsigned long long& t) override {
    (void)d;
    t = NFS_SUPER_MAGIC;
    return {};
  }
  SysResult status(const std::string& p, platform::FileStatus& s, bool f) override {
    return frozen(real_.status(p, s, f), s);
  }
  SysResult descriptor_status(int d, platform::FileStatus& s) override {
    return frozen(real_.descriptor_status(d, s), s);
  }

 private:
  SysResult frozen(SysResult result, platform::FileStatus& status) const {
    if (result.ok() && status.inode == frozen_.inode && status.device == frozen_.device) {
      status = frozen_;
    }
    return result;
  }
  platform::FileStatus frozen_;
};

TEST(FileFaults, WhereStatusCannotShowAChangeTheBytesDo) {
  // Another program rewrites a byte, the size kept, and the status stays
  // as loaded: in the rest, which the save would copy from the file, or in
  // the head, which it writes from memory. The save refuses either, whether
  // the kernel copies or the bytes are read and written, and leaves the file
  // and the earlier backup alone; an unchanged file is saved as on any host.
  const std::string bytes = "  padded \r\n" + dos_text(tools::sample_conference_lines(30000));
  const std::string earlier = "an earlier run's backup\r\n";
  struct Case {
    const char* name;
    std::ptrdiff_t changed_at;  // from the end when negative; none when 0
    int copy_error;
  };
  const std::vector<Case> cases = {
      {"the rest, the kernel copies", -10, 0},
      {"the rest, read and written", -10, EOPNOTSUPP},
      {"the head", 500, 0},
      {"nothing changed, the kernel copies", 0, 0},
      {"nothing changed, read and written", 0, EOPNOTSUPP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDirectory directory;
    testing::WorkingDirectory working{directory.path()};
    CachedStatusFileSystem cached;
    testing::FaultyFileSystem host{cached};
    console::TextFiles files{host};
    write_bytes(directory / "cnames", bytes);
    write_bytes(directory / "cnames.bak", earlier);
    LineTable loaded;
    ASSERT_EQ(load_conference_file(files, "cnames", loaded), 30001);
    cached.freeze(directory / "cnames");
    loaded.store(5, "the fifth line, exchanged");
    std::string now = bytes;
    if (c.changed_at != 0) {
      const std::size_t at = c.changed_at < 0 ? now.size() - static_cast<std::size_t>(-c.changed_at)
                                              : static_cast<std::size_t>(c.changed_at);
      now[at] = now[at] == 'x' ? 'y' : 'x';
      std::fstream file(directory / "cnames", std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(at));
      file.put(now[at]);
    }
    if (c.copy_error != 0) {
      host.fail_always(FileCall::kCopy, c.copy_error);
    }
    ProgressObserver quiet;
    const int error_number =
        testing::error_of([&] { (void)save_conference_file(files, loaded, 30001, "cnames", quiet); });
    files.close_all_files_at_exit();
    if (c.changed_at != 0) {
      EXPECT_EQ(error_number, console::kPermissionDenied);
      EXPECT_TRUE(read_bytes(directory / "cnames") == now) << "the other program's bytes are not the file's";
      EXPECT_EQ(read_bytes(directory / "cnames.bak"), earlier);
    } else {
      EXPECT_EQ(error_number, 0);
      EXPECT_TRUE(read_bytes(directory / "cnames") == testing::written_from(loaded, 30001, bytes))
          << "the save is not the lines loaded and changed";
      EXPECT_TRUE(read_bytes(directory / "cnames.bak") == bytes) << "the backup is not the file as loaded";
    }
    EXPECT_EQ(directory_names(directory.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

// A host whose kernel copy meets the end of the file where the load found
// more, while the file's status is as loaded: the file was cut and grown
// again within one tick of its clock. What was copied lacks bytes.
class ShortCopyFileSystem final : public testing::ForwardingFileSystem {
 public:
  SysResult copy_range(int from, long long from_offset, long long length, int to) override {
    (void)from;
    (void)from_offset;
    (void)length;
    (void)to;
    return {0, 0};
  }
};

TEST(FileFaults, ACopyThatEndsShortOfTheLoadedFileIsNeverCommitted) {
  testing::ScratchDirectory directory;
  testing::WorkingDirectory working{directory.path()};
  ShortCopyFileSystem host;
  console::TextFiles files{host};
  const std::string bytes = "  padded \r\n" + dos_text(tools::sample_conference_lines(30000));
  write_bytes(directory / "cnames", bytes);
  LineTable loaded;
  ASSERT_EQ(load_conference_file(files, "cnames", loaded), 30001);
  ProgressObserver quiet;
  EXPECT_EQ(testing::error_of([&] { (void)save_conference_file(files, loaded, 30001, "cnames", quiet); }),
            console::kPermissionDenied);
  files.close_all_files_at_exit();
  EXPECT_EQ(read_bytes(directory / "cnames"), bytes);
  EXPECT_EQ(directory_names(directory.path()), std::vector<std::string>{"cnames"});
}

TEST_F(FileFaultsTest, AReadThatFailsPartWayThroughTheLoadLeavesEverythingAlone) {
  // Some 3.4 MB: the load reads it in several pieces, the head in the first.
  const std::string bytes = dos_text(tools::sample_conference_lines(200000));
  static_assert(kLoadBuffer < 3 * 1024 * 1024);
  const std::string earlier = "an earlier run's backup\r\n";
  for (const int nth : {2, 3, 4}) {
    SCOPED_TRACE("read " + std::to_string(nth) + " fails");
    write_bytes(directory_ / "cnames", bytes);
    write_bytes(directory_ / "cnames.bak", earlier);
    faulty_.heal();
    LineTable table = testing::sample_line_table(40);
    faulty_.reset_counts();
    faulty_.fail(FileCall::kRead, nth, EIO);
    const int struck_before = faulty_.faults_struck();
    EXPECT_EQ(failure_of([&] { (void)load_conference_file(files_, "cnames", table); }), console::kPathFileAccessError);
    EXPECT_EQ(faulty_.faults_struck(), struck_before + 1);
    faulty_.heal();
    // The table is as it was: a failed load hands nothing over.
    EXPECT_EQ(table[40], tools::sample_conference_line(40));
    EXPECT_EQ(table.last_index(), MAX_TABLE_LINES);
    EXPECT_EQ(read_bytes(directory_ / "cnames"), bytes);
    EXPECT_EQ(read_bytes(directory_ / "cnames.bak"), earlier);
    EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

TEST_F(FileFaultsTest, AFailedLoadOrBackupLeavesTheConferenceFileAndTheEarlierBackupWhole) {
  // Every call of a kind the backup's making uses, failing in turn: the file
  // is as loaded or holds the whole new table, the backup the earlier one or
  // the file as loaded (always that once the file changed), and nothing else
  // is left beside them. The load's own faults leave both alone.
  struct LoadFault {
    const char* name;
    FileCall call;
    int error;
    int expected_error_number;
    bool at_load = false;
  };
  const LoadFault faults[] = {
      {"the directory cannot be locked", FileCall::kLock, EIO, console::kPathFileAccessError, true},
      {"a read of the file fails", FileCall::kRead, EIO, console::kPathFileAccessError, true},
      {"the backup's name cannot be made", FileCall::kLink, EIO, console::kPathFileAccessError},
      {"the directory has no room for a name", FileCall::kLink, ENOSPC, console::kDiskFull},
      {"a rename fails", FileCall::kRename, EIO, console::kPathFileAccessError},
      {"a flush fails", FileCall::kSync, EIO, console::kPathFileAccessError},
      {"an open fails", FileCall::kOpen, EACCES, console::kPathFileAccessError},
  };
  const std::string earlier = "an earlier run's backup\r\n";
  // CR line ends: the save writes them back as CR LF, a change.
  std::string loaded_bytes;
  for (const std::string& line : lines_) {
    loaded_bytes += line + "\r";
  }
  for (const LoadFault& fault : faults) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(fault.name) + ", call " + std::to_string(nth));
      write_bytes(directory_ / "cnames", loaded_bytes);
      write_bytes(directory_ / "cnames.bak", earlier);
      faulty_.heal();
      LineTable table;
      if (!fault.at_load) {
        (void)load_conference_file(files_, "cnames", table);
      }
      faulty_.reset_counts();
      faulty_.fail(fault.call, nth, fault.error);
      const int struck_before = faulty_.faults_struck();
      const int error_number = failure_of([&] {
        if (fault.at_load) {
          (void)load_conference_file(files_, "cnames", table);
        } else {
          (void)save_conference_file(files_, table, kLineCount, "cnames", quiet_);
        }
      });
      const bool struck = faulty_.faults_struck() > struck_before;
      faulty_.heal();
      const std::string now = read_bytes(directory_ / "cnames");
      const std::string backup = read_bytes(directory_ / "cnames.bak");
      EXPECT_EQ(directory_names(directory_.path()), (std::vector<std::string>{"cnames", "cnames.bak"}));
      if (error_number == 0) {
        if (!fault.at_load) {
          EXPECT_EQ(now, dos_text(lines_));
          EXPECT_EQ(backup, loaded_bytes);
        }
      } else {
        EXPECT_EQ(error_number, fault.expected_error_number);
        EXPECT_TRUE(now == loaded_bytes || now == dos_text(lines_));
        EXPECT_TRUE(backup == earlier || backup == loaded_bytes);
        if (now != loaded_bytes) {
          EXPECT_EQ(backup, loaded_bytes) << "the file changed without its backup";
        }
      }
      if (!struck || fault.at_load) {
        break;
      }
    }
  }
}

}  // namespace
}  // namespace conftrade::conference
