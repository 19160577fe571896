#include "console/text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "platform/descriptor.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/error_of.h"
#include "support/faulty_file_system.h"
#include "support/scratch_directory.h"

namespace conftrade::console {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::FaultyFileSystem;
using testing::FileCall;
using testing::read_bytes;
using testing::ScratchDirectory;
using testing::WorkingDirectory;
using testing::write_bytes;

// Answers nothing for every variable, so no drive gets a root from the environment and the tests'
// names are found from the working directory.
std::optional<std::string> no_environment(const std::string&) { return std::nullopt; }

// stat follows symbolic links, so for a link this is the inode of the file it leads to. Equal
// numbers before and after a save mean the same file was written; a different one means another
// file took the name.
unsigned long long inode_of(const fs::path& path) {
  struct stat host {};
  EXPECT_EQ(::stat(path.c_str(), &host), 0);
  return static_cast<unsigned long long>(host.st_ino);
}

// st_mode also holds the file type. The mask 07777 keeps the permission, set-id and sticky bits,
// so a regular file's 0100640 compares as 0640.
unsigned mode_of(const fs::path& path) {
  struct stat host {};
  EXPECT_EQ(::stat(path.c_str(), &host), 0);
  return static_cast<unsigned>(host.st_mode & 07777);
}

// The Failure an operation raises, when it raises one.
std::optional<Failure> failure_from(const std::function<void()>& operation) {
  // Only a Failure is turned into a value. An exception of another type passes through and fails
  // the test, so it can't be mistaken for an expected refusal.
  try {
    operation();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// Sets an attribute and takes it away again, because support depends on the file system that holds
// the path. The removal is tried only after the set worked, and when both succeed the file is left
// without the probe.
bool has_user_attributes(const fs::path& path) {
  return ::setxattr(path.c_str(), "user.conftrade-probe", "1", 1, 0) == 0 &&
         ::removexattr(path.c_str(), "user.conftrade-probe") == 0;
}

// The buffer takes 256 bytes. A longer value makes getxattr fail, so it reads as "(none)" just
// like a missing attribute. The resize cuts the unused zero bytes, without which no comparison
// with a short value could hold.
std::string attribute_of(const fs::path& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t length = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (length < 0) {
    return "(none)";
  }
  value.resize(static_cast<std::size_t>(length));
  return value;
}

// Counts from 1 and ends every line, the last too, with CR LF: count 2 and prefix "a " give "a
// 1\r\na 2\r\n". A count of 0 gives an empty string.
std::string numbered_lines(int count, const std::string& prefix) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    bytes += prefix + std::to_string(i) + "\r\n";
  }
  return bytes;
}

class TextFilesTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  WorkingDirectory working{scratch.path()};
  platform::PosixFileSystem posix;
  FaultyFileSystem host{posix};
  TextFiles files{host, no_environment};

  // Every line until a read meets the end of the file (62).
  std::vector<std::string> read_all(int channel) {
    // The loop has no other way out than a Failure. A Failure with the wrong number is reported
    // and still ends it, so a read error can't make the test run for ever.
    std::vector<std::string> lines;
    for (;;) {
      try {
        lines.push_back(files.read_line(channel));
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.error_number(), kInputPastEndOfFile);
        return lines;
      }
    }
  }

  // `name`, holding `old_bytes`, claimed for saving (its backup NAME.BAK),
  // loaded, and open for replacement on `channel`.
  void open_replacement(const std::string& name, int channel, const std::string& old_bytes = "old\r\n") {
    std::string host_name = name;
    std::replace(host_name.begin(), host_name.end(), '\\', '/');
    write_bytes(scratch / host_name, old_bytes);
    files.claim_for_saving(name, name.substr(0, name.find('.')) + ".bak");
    files.open_for_input(name, channel);
    files.close_all_files();
    files.begin_save(name);
  }
};

// One file's bytes and the lines expected from it. The error 62 that ends the reading is not
// listed, so an empty list means that the first read already meets the end.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(TextFilesTest, ReadLineFollowsTheByteRules) {
  constexpr std::size_t kBuffer = kFileBufferSize;
  const std::string long_text(kBuffer * 2 + 500, 'x');
  const std::string boundary_text(kBuffer - 1, 'y');
  const std::string blanks_to_the_boundary(kBuffer - 3, ' ');  // after "a\r\n"
  const ReadCase cases[] = {
      {"empty file", "", {}},
      {"last line without a line end", "ab\r\ncd", {"ab", "cd"}},
      {"CR LF at the end adds no empty line", "ab\r\n", {"ab"}},
      {"CR LF CR LF ends with one empty line", "ab\r\n\r\n", {"ab", ""}},
      {"Ctrl-Z after the last line end",
       std::string("ab\r\n\x1A"
                   "cd\r\n",
                   9),
       {"ab"}},
      {"Ctrl-Z inside a line ends line and file",
       std::string("ab\x1A"
                   "cd\r\nef\r\n"),
       {"ab"}},
      {"CR alone ends a line", "ab\rcd\r", {"ab", "cd"}},
      {"LF alone is dropped", "ab\ncd\r\n", {"abcd"}},
      {"CR right after a dropped LF is dropped too", "ab\n\rcd\r\n", {"abcd"}},
      {"a NUL between LF and CR leaves the CR a line end", std::string("ab\n\0\rcd", 7), {"ab", "cd"}},
      {"NUL bytes are dropped", std::string("a\0b\r\n", 5), {"ab"}},
      {"CR CR LF gives an empty line", "ab\r\r\n", {"ab", ""}},
      {"a lone LF after the last line end is an empty line", "ab\r\n\n", {"ab", ""}},
      {"blanks around a word", "   word  \r\n", {"word"}},
      {"tab and blank before a word", "\t word\r\n", {"word"}},
      {"tab after a word stays", "word\t\r\n", {"word\t"}},
      {"blanks and tabs inside stay", "  \t x \t y  \r\n", {"x \t y"}},
      {"a line of blanks is empty", "     \r\nz", {"", "z"}},
      {"other bytes unchanged", "\xC9\x01\xCD\x7F\r\n", {"\xC9\x01\xCD\x7F"}},
      {"a line longer than the buffer", long_text + "\r\nnext", {long_text, "next"}},
      {"CR LF split over two buffer loads", boundary_text + "\r\nnext", {boundary_text, "next"}},
      {"Ctrl-Z first in the second buffer load",
       std::string(kBuffer, 'z') + "\x1A"
                                   "more",
       {std::string(kBuffer, 'z')}},
      {"a CR last in one buffer load, its LF first in the next",
       std::string(kBuffer - 1, 'c') + "\r\nd",
       {std::string(kBuffer - 1, 'c'), "d"}},
      {"a dropped LF last in one load, its CR first in the next",
       std::string(kBuffer - 1, 'e') + "\n\rf\r\n",
       {std::string(kBuffer - 1, 'e') + "f"}},
      {"a NUL in a line that spans two loads",
       std::string(kBuffer - 1, 'g') + std::string("\0h\r\n", 4),
       {std::string(kBuffer - 1, 'g') + "h"}},
      {"blanks up to the end of a load before the line", "a\r\n" + blanks_to_the_boundary + "  b \r\n", {"a", "b"}},
  };
  int channel = 1;
  for (const ReadCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string name = "case" + std::to_string(channel) + ".txt";
    write_bytes(scratch / name, row.bytes);
    files.open_for_input(name, channel);
    EXPECT_EQ(read_all(channel), row.lines);
    // The end stays: a read after the 62 meets it again.
    EXPECT_EQ(error_of([&] { (void)files.read_line(channel); }), kInputPastEndOfFile);
    ++channel;
  }
  files.close_all_files();
}

// Leading blanks are skipped, and here the file ends before anything else comes, so there is no
// line to return. With a CR LF after them the same blanks make an empty line, as a row of the test
// above shows.
TEST_F(TextFilesTest, LastLineOfBlanksWithoutLineEndIsInputPastEnd) {
  write_bytes(scratch / "blanks.txt", "ab\r\n   ");
  files.open_for_input("blanks.txt", 1);
  EXPECT_EQ(files.read_line(1), "ab");
  EXPECT_EQ(error_of([&] { (void)files.read_line(1); }), kInputPastEndOfFile);
  EXPECT_EQ(error_of([&] { (void)files.read_line(1); }), kInputPastEndOfFile);
}

TEST_F(TextFilesTest, ReadsOneSystemCallPerBufferLoad) {
  // With its CR LF the file has 4 * kFileBufferSize - 6 bytes: three full loads and a fourth that
  // is 6 bytes short.
  const std::size_t length = 4 * kFileBufferSize - 8;  // with its CR LF: four loads
  write_bytes(scratch / "big.txt", std::string(length, 'a') + "\r\n");
  files.open_for_input("big.txt", 1);
  host.reset_counts();
  EXPECT_EQ(files.read_line(1).size(), length);
  EXPECT_EQ(host.calls(FileCall::kRead), 4);
  // The first of these two reads asks the system once more and learns that the file has ended. The
  // second must answer from what the channel remembers, which is why the count below is 5 and not
  // 6.
  EXPECT_EQ(error_of([&] { (void)files.read_line(1); }), kInputPastEndOfFile);
  EXPECT_EQ(error_of([&] { (void)files.read_line(1); }), kInputPastEndOfFile);
  EXPECT_EQ(host.calls(FileCall::kRead), 5);  // the one that finds nothing left
}

TEST_F(TextFilesTest, TheRemainingBytesComeWholeInLargePieces) {
  struct Row {
    const char* name;
    std::string bytes;
    bool line_first;       // a line read before, so a buffer load is under way
    std::string grows_by;  // appended after the open, before the read
    int reads;
  };
  const std::string big(3 * kBulkReadPiece + 10, 'b');
  const Row rows[] = {
      {"an empty file", "", false, "", 1},
      {"a Ctrl-Z and what follows it",
       "ab\r\n\x1A"
       "cd\x1A",
       false, "", 2},
      {"after a line",
       "ab\r\n\x1A"
       "cd",
       true, "", 2},
      {"a file of several pieces", big, false, "", 5},
      {"a file that grew since the open", "ab\r\n", false, std::string(5000, 'g'), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_bytes(scratch / "in.txt", row.bytes);
    files.open_for_input("in.txt", 1);
    if (!row.grows_by.empty()) {
      write_bytes(scratch / "in.txt", row.bytes + row.grows_by);
    }
    host.reset_counts();
    std::size_t taken = 0;
    if (row.line_first) {
      const std::string line = files.read_line(1);
      taken = row.bytes.find("\r\n") + 2;
      EXPECT_EQ(line, row.bytes.substr(0, taken - 2));
    }
    const FileBytes bytes = files.read_remaining_bytes(1);
    EXPECT_EQ(bytes.view(), (row.bytes + row.grows_by).substr(taken));
    EXPECT_EQ(host.calls(FileCall::kRead), row.reads);
    EXPECT_EQ(error_of([&] { (void)files.read_line(1); }), kInputPastEndOfFile);
    files.close_all_files();
  }
}

// The Ctrl-Z is met in the first load, so the reads after it must be answered without a system
// call. The count stays at 1 even for the extra read after the end has been reported.
TEST_F(TextFilesTest, NothingAfterCtrlZIsEverRead) {
  write_bytes(scratch / "z.txt", "ab\r\n\x1A" + std::string(4000, 'q'));
  files.open_for_input("z.txt", 1);
  host.reset_counts();
  EXPECT_EQ(read_all(1), std::vector<std::string>{"ab"});
  EXPECT_EQ(error_of([&] { (void)files.read_line(1); }), kInputPastEndOfFile);
  EXPECT_EQ(host.calls(FileCall::kRead), 1);
}

TEST_F(TextFilesTest, WriteLineEndsEveryLineWithCrLf) {
  const std::string long_line(1300, 'L');
  open_replacement("out.txt", 2);
  files.save_line("one");
  files.save_line("");
  files.save_line("  three\t ");
  files.save_line(long_line);
  files.commit_save();
  EXPECT_EQ(read_bytes(scratch / "out.txt"), "one\r\n\r\n  three\t \r\n" + long_line + "\r\n");
}

TEST_F(TextFilesTest, WritesOneSystemCallPerFullBuffer) {
  constexpr std::size_t kBuffer = kFileBufferSize;
  open_replacement("out.txt", 2);
  host.reset_counts();
  files.save_line(std::string(kBuffer - 2, 'a'));  // with its CR LF, exactly fills the buffer
  EXPECT_EQ(host.calls(FileCall::kWrite), 0);
  files.save_line("b");  // the full buffer is stored first
  EXPECT_EQ(host.calls(FileCall::kWrite), 1);
  files.save_line(std::string(2 * kBuffer + 100, 'c'));
  EXPECT_EQ(host.calls(FileCall::kWrite), 3);
  files.commit_save();
  EXPECT_EQ(host.calls(FileCall::kWrite), 4);
  EXPECT_EQ(read_bytes(scratch / "out.txt"),
            std::string(kBuffer - 2, 'a') + "\r\nb\r\n" + std::string(2 * kBuffer + 100, 'c') + "\r\n");
}

TEST_F(TextFilesTest, WholeLinesGoInAsTheyAreInFullBuffers) {
  const std::string lines = numbered_lines(static_cast<int>(kFileBufferSize / 4), "a longer line, number ");
  ASSERT_GT(lines.size(), 3 * kFileBufferSize);
  open_replacement("out.txt", 2);
  host.reset_counts();
  files.save_line("first");
  files.save_whole_lines(lines);
  files.save_line("last");
  files.commit_save();
  const std::size_t total = 7 + lines.size() + 6;
  EXPECT_EQ(host.calls(FileCall::kWrite), static_cast<int>((total + kFileBufferSize - 1) / kFileBufferSize));
  EXPECT_EQ(read_bytes(scratch / "out.txt"), "first\r\n" + lines + "last\r\n");
}

TEST_F(TextFilesTest, AReplacementWithNothingWrittenLeavesAnEmptyFile) {
  open_replacement("old.txt", 1, "something\r\n");
  files.commit_save();
  EXPECT_EQ(read_bytes(scratch / "old.txt"), "");
  EXPECT_EQ(read_bytes(files.last_backup_path()), "something\r\n");
}

TEST_F(TextFilesTest, CloseFreesTheChannelsAndOnlyTheCommitEndsASave) {
  files.close_all_files();  // nothing open: nothing happens
  open_replacement("out.txt", 2);
  write_bytes(scratch / "in.txt", "x\r\n");
  files.open_for_input("in.txt", 1);
  files.save_line("x");
  // Closing the files neither commits the save nor drops it.
  files.close_all_files();
  EXPECT_EQ(error_of([&] { (void)files.read_line(1); }), kBadFileNameOrNumber);
  EXPECT_EQ(read_bytes(scratch / "out.txt"), "old\r\n");
  files.save_line("y");
  files.commit_save();
  EXPECT_EQ(read_bytes(scratch / "out.txt"), "x\r\ny\r\n");
  EXPECT_EQ(error_of([&] { files.save_line("z"); }), kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { files.commit_save(); }), kBadFileNameOrNumber);
  files.open_for_input("out.txt", 1);
  files.open_for_input("in.txt", 2);
  EXPECT_EQ(files.read_line(1), "x");
}

TEST_F(TextFilesTest, BakAppendedToANameWithoutExtensionIsSpelledAsWritten) {
  write_bytes(scratch / "cnames", "conference\r\n");
  files.claim_for_saving("cnames", std::string("cnames") + ".bak");
  files.open_for_input("cnames", 1);
  const std::string line = files.read_line(1);
  files.close_all_files();
  files.begin_save("cnames");
  files.save_line(line + " saved");
  files.commit_save();
  EXPECT_EQ(read_bytes(scratch / "cnames.bak"), "conference\r\n");
  EXPECT_EQ(read_bytes(scratch / "cnames"), "conference saved\r\n");
  EXPECT_EQ(error_of([&] { files.claim_for_saving("cnames.dat", "cnames.dat.bak"); }), kBadFileName);
}

TEST_F(TextFilesTest, NamesAreLookedUpIgnoringCase) {
  fs::create_directory(scratch / "Pcb");
  write_bytes(scratch / "Pcb" / "CNames.Dat", "found\r\n");
  files.open_for_input("PCB\\cnames.dat", 1);
  EXPECT_EQ(files.read_line(1), "found");
  // The same file under another spelling is the same full name.
  EXPECT_EQ(error_of([&] { files.begin_save("pcb/CNAMES.DAT"); }), kFileAlreadyOpen);
}

// The setup prepares the directory and the faults before the TextFiles exists; the operation must
// then raise the expected number.
struct ErrorCase {
  const char* name;
  std::function<void(const fs::path&, FaultyFileSystem&)> setup;
  std::function<void(TextFiles&)> operation;
  int expected;
};

TEST_F(TextFilesTest, FailuresCarryTheirErrorNumbers) {
  auto none = [](const fs::path&, FaultyFileSystem&) {};
  auto a_file = [](const fs::path& dir, FaultyFileSystem&) { write_bytes(dir / "a.txt", "a\r\n"); };
  auto a_directory = [](const fs::path& dir, FaultyFileSystem&) { fs::create_directory(dir / "sub"); };
  auto failing = [](FileCall call, int error, int nth = 1) {
    return [call, error, nth](const fs::path& dir, FaultyFileSystem& faulty) {
      write_bytes(dir / "a.txt", "a\r\n");
      faulty.fail(call, nth, error);
    };
  };
  auto input = [](const std::string& name, int channel = 1) {
    return [name, channel](TextFiles& f) { f.open_for_input(name, channel); };
  };
  auto replacement = [](const std::string& name, int channel = 1) {
    return [name, channel](TextFiles& f) { f.begin_save(name); };
  };
  // a.txt claimed, loaded and open for replacement on channel 1.
  auto replacing = [](TextFiles& f) {
    f.claim_for_saving("a.txt", "a.bak");
    f.open_for_input("a.txt", 1);
    f.close_all_files();
    f.begin_save("a.txt");
  };
  const ErrorCase cases[] = {
      {"no such file", none, input("pcboard.dat"), kFileNotFound},
      {"no such directory", none, input("nodir\\pcboard.dat"), kPathNotFound},
      {"no such directory for a replacement", none, replacement("nodir\\out.txt"), kPathNotFound},
      {"a file where a directory should be", a_file, input("a.txt\\b.txt"), kPathNotFound},
      {"empty name", none, input(""), kBadFileNameOrNumber},
      {"wildcard", none, input("a*.txt"), kBadFileName},
      {"forbidden character", none, replacement("a<b.txt"), kBadFileName},
      {"second dot", none, replacement("a.b.c"), kBadFileName},
      {"device name", none, input("COM1:"), kDeviceUnavailable},
      {"device name in lower case for a replacement", none, replacement("lpt2:report"), kDeviceUnavailable},
      {"a directory named for input", a_directory, input("sub"), kPathFileAccessError},
      {"channel 0", a_file, input("a.txt", 0), kBadFileNameOrNumber},
      {"channel 256", a_file, replacement("b.txt", 256), kBadFileNameOrNumber},
      {"channel already open", a_file,
       [](TextFiles& f) {
         f.open_for_input("a.txt", 1);
         f.open_for_input("a.txt", 1);
       },
       kFileAlreadyOpen},
      {"replacement of a name open for input elsewhere", a_file,
       [](TextFiles& f) {
         f.open_for_input("a.txt", 1);
         f.begin_save("A.TXT");
       },
       kFileAlreadyOpen},
      {"a second save begun before the first is committed", a_file,
       [&](TextFiles& f) {
         replacing(f);
         f.begin_save(".\\a.txt");
       },
       kFileAlreadyOpen},
      {"access refused for input", failing(FileCall::kOpen, EACCES), input("a.txt"), kPathFileAccessError},
      {"no handle left for input", failing(FileCall::kOpen, EMFILE), input("a.txt"), kTooManyFiles},
      {"failing read", failing(FileCall::kRead, EIO),
       [](TextFiles& f) {
         f.open_for_input("a.txt", 1);
         (void)f.read_line(1);
       },
       kPathFileAccessError},
      {"read meets a lock", failing(FileCall::kRead, EAGAIN),
       [](TextFiles& f) {
         f.open_for_input("a.txt", 1);
         (void)f.read_line(1);
       },
       kPermissionDenied},
      // A save is on no channel: the channel it was once opened on is free.
      {"read_line on the channel the file was loaded on, a save begun", a_file,
       [&](TextFiles& f) {
         replacing(f);
         (void)f.read_line(1);
       },
       kBadFileNameOrNumber},
      {"save_line with only a file open for input", a_file,
       [](TextFiles& f) {
         f.open_for_input("a.txt", 1);
         f.save_line("x");
       },
       kBadFileNameOrNumber},
      {"read_remaining_bytes with only a save begun", a_file,
       [&](TextFiles& f) {
         replacing(f);
         (void)f.read_remaining_bytes(1);
       },
       kBadFileNameOrNumber},
      {"check_saving with only a save begun", a_file,
       [&](TextFiles& f) {
         replacing(f);
         f.check_saving(1);
       },
       kBadFileNameOrNumber},
      {"read_line on a closed channel", none, [](TextFiles& f) { (void)f.read_line(3); }, kBadFileNameOrNumber},
      {"save_line with nothing open", none, [](TextFiles& f) { f.save_line("x"); }, kBadFileNameOrNumber},
      {"commit_save with no save begun", none, [](TextFiles& f) { f.commit_save(); }, kBadFileNameOrNumber},
      {"read_remaining_bytes on channel 0", none, [](TextFiles& f) { (void)f.read_remaining_bytes(0); },
       kBadFileNameOrNumber},
  };
  for (const ErrorCase& row : cases) {
    SCOPED_TRACE(row.name);
    ScratchDirectory directory;
    WorkingDirectory inside(directory.path());
    FaultyFileSystem faulty(posix);
    row.setup(directory.path(), faulty);
    TextFiles text_files(faulty, no_environment);
    EXPECT_EQ(error_of([&] { row.operation(text_files); }), row.expected);
  }
}

// The failed open uses channel 1 and so does the next one. If the first had kept the channel, the
// second would be refused as already open.
TEST_F(TextFilesTest, AFailedOpenLeavesTheChannelClosed) {
  EXPECT_EQ(error_of([&] { files.open_for_input("missing.txt", 1); }), kFileNotFound);
  write_bytes(scratch / "there.txt", "here\r\n");
  files.open_for_input("there.txt", 1);
  EXPECT_EQ(files.read_line(1), "here");
}

TEST_F(TextFilesTest, AShortWriteIsOfferedAgain) {
  open_replacement("out.txt", 2);
  host.shorten_write(2);
  files.save_line(std::string(kFileBufferSize + 200, 's'));
  files.commit_save();
  EXPECT_EQ(read_bytes(scratch / "out.txt"), std::string(kFileBufferSize + 200, 's') + "\r\n");
}

// Opening a pipe for reading normally waits for a writer, and this test has none. An open that
// waited would hang here instead of failing, so the pipe has to be recognised without blocking.
TEST_F(TextFilesTest, PipesAreRefusedAsDevicesWithoutWaiting) {
  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error_of([&] { files.open_for_input("pipe", 1); }), kDeviceUnavailable);
}

TEST_F(TextFilesTest, DriveRootsComeFromTheEnvironment) {
  fs::create_directories(scratch / "dosbox" / "c" / "PCB");
  fs::create_directories(scratch / "dosbox" / "d");
  write_bytes(scratch / "dosbox" / "c" / "PCB" / "CNAMES", "on drive c\r\n");
  const std::string c_root = (scratch / "dosbox" / "c").string();
  const std::string d_root = (scratch / "dosbox" / "d").string();
  TextFiles board(host, [&](const std::string& variable) -> std::optional<std::string> {
    if (variable == "CONFTRADE_DRIVE_C") return c_root;
    if (variable == "CONFTRADE_DRIVE_D") return d_root;
    return std::nullopt;
  });
  write_bytes(scratch / "dosbox" / "d" / "board.txt", "old\r\n");
  board.claim_for_saving("d:board.txt", "d:board.bak");
  board.open_for_input("d:board.txt", 2);
  board.close_all_files();
  board.open_for_input("C:\\PCB\\cnames", 1);
  EXPECT_EQ(board.read_line(1), "on drive c");
  board.begin_save("d:board.txt");
  board.save_line("on drive d");
  EXPECT_EQ(error_of([&] { board.open_for_input("E:\\CNAMES", 3); }), kPathNotFound);
  board.commit_save();
  EXPECT_EQ(read_bytes(scratch / "dosbox" / "d" / "board.txt"), "on drive d\r\n");
  EXPECT_EQ(read_bytes(board.last_backup_path()), "old\r\n");
}

// The replacement of a file by a new one.

class ReplacementTest : public TextFilesTest {
 protected:
  const std::string old_bytes = numbered_lines(40, "old conference line ");
  // The long line makes the lines more than one buffer's worth.
  const std::vector<std::string> new_lines = {"new one", std::string(kFileBufferSize + 200, 'n'), "new three"};
  // The lines in the form the save should store them. It is built from new_lines and so must be
  // declared after it, as members are initialised in the order of their declaration.
  const std::string new_bytes = tools::dos_text(new_lines);

  void SetUp() override {
    fs::create_directory(scratch / "pcb");
    write_bytes(scratch / "pcb" / "cnames", old_bytes);
    // Set explicitly, since the mode of a freshly written file depends on the process's umask.
    // Later checks for 0640 rely on it.
    fs::permissions(scratch / "pcb" / "cnames", fs::perms(0640));
  }

  void write_new_lines(TextFiles& text_files) const {
    for (const std::string& line : new_lines) {
      text_files.save_line(line);
    }
  }

  // The file as the program has it before a save: claimed, and loaded on a
  // channel of its own.
  static void claim(TextFiles& text_files, std::string_view name = "pcb\\cnames") {
    // A number the tests don't use for their own channels. The backup's name is made by appending,
    // so a name passed here must have no extension, or the backup's name would have two dots.
    constexpr int kLoadChannel = 9;
    text_files.claim_for_saving(name, std::string(name) + ".bak");
    text_files.open_for_input(name, kLoadChannel);
    text_files.close_all_files();
  }
};

TEST_F(ReplacementTest, PutsTheNewFileInPlaceAtTheClose) {
  const auto inode = inode_of(scratch / "pcb" / "cnames");
  claim(files);
  files.begin_save("PCB\\CNAMES");
  write_new_lines(files);
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), old_bytes);
  host.reset_counts();
  files.commit_save();
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), new_bytes);
  EXPECT_EQ(mode_of(scratch / "pcb" / "cnames"), 0640U);
  EXPECT_NE(inode_of(scratch / "pcb" / "cnames"), inode);  // a new file, renamed over the old
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames.bak"), old_bytes);
  EXPECT_EQ(testing::directory_names(scratch / "pcb"), (std::vector<std::string>{"cnames", "cnames.bak"}));
  // The backup is the old file itself, its name given by a link: no copy.
  EXPECT_EQ(inode_of(scratch / "pcb" / "cnames.bak"), inode);
  EXPECT_EQ(mode_of(scratch / "pcb" / "cnames.bak"), 0640U);
  EXPECT_EQ(fs::hard_link_count(scratch / "pcb" / "cnames.bak"), 1U);
}

TEST_F(ReplacementTest, ASymbolicLinkStaysAndItsFileIsReplaced) {
  fs::create_symlink("pcb/cnames", scratch / "conf");
  claim(files, "conf");
  files.begin_save("conf");
  write_new_lines(files);
  files.commit_save();
  EXPECT_TRUE(fs::is_symlink(scratch / "conf"));
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), new_bytes);
  // The backup stands beside the name the board gives the file.
  EXPECT_EQ(testing::directory_names(scratch / "pcb"), std::vector<std::string>{"cnames"});
  EXPECT_EQ(testing::directory_names(scratch.path()), (std::vector<std::string>{"conf", "conf.bak", "pcb"}));
}

TEST_F(ReplacementTest, IsRefusedForBadNamesChannelsAndFiles) {
  fs::create_directory(scratch / "pcb" / "sub");
  struct Refusal {
    const char* name;
    std::function<void(TextFiles&)> operation;
    std::optional<FileCall> fail_call;
    int error;
    int expected;
  };
  const Refusal cases[] = {
      {"empty name", [](TextFiles& f) { f.begin_save(""); }, {}, 0, kBadFileNameOrNumber},
      {"bad name", [](TextFiles& f) { f.begin_save("pcb\\cnames.dat.bak"); }, {}, 0, kBadFileName},
      {"device", [](TextFiles& f) { f.begin_save("PIPE:"); }, {}, 0, kDeviceUnavailable},
      {"missing directory", [](TextFiles& f) { f.begin_save("none\\cnames"); }, {}, 0, kPathNotFound},
      {"a file not claimed for saving", [](TextFiles& f) { f.begin_save("pcb\\sub"); }, {}, 0, kBadFileNameOrNumber},
      {"open on another channel",
       [](TextFiles& f) {
         f.open_for_input("pcb\\cnames", 1);
         f.begin_save("PCB\\CNAMES");
       },
       {},
       0,
       kFileAlreadyOpen},
      {"a save already begun",
       [](TextFiles& f) {
         f.begin_save("pcb\\cnames");
         f.begin_save("pcb\\cnames");
       },
       {},
       0,
       kFileAlreadyOpen},
      {"the file cannot be written", [](TextFiles& f) { f.begin_save("pcb\\cnames"); }, FileCall::kOpen, EACCES,
       kPathFileAccessError},
      {"the file is locked", [](TextFiles& f) { f.begin_save("pcb\\cnames"); }, FileCall::kOpen, ETXTBSY,
       kPermissionDenied},
  };
  for (const Refusal& row : cases) {
    SCOPED_TRACE(row.name);
    FaultyFileSystem faulty(posix);
    {
      TextFiles text_files(faulty, no_environment);
      claim(text_files);
      if (row.fail_call) {
        faulty.fail(row.fail_call, 1, row.error);
      }
      EXPECT_EQ(error_of([&] { row.operation(text_files); }), row.expected);
    }
    EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), old_bytes);
    EXPECT_EQ(testing::directory_names(scratch / "pcb"), (std::vector<std::string>{"cnames", "sub"}));
    std::error_code ignored;
    fs::remove(scratch / "other.txt", ignored);
  }
}

TEST_F(ReplacementTest, AFailingCallLeavesTheOriginalAsItWas) {
  struct Fault {
    const char* name;
    FileCall call;
    int nth;
    int error;
    int expected;
  };
  const Fault cases[] = {
      {"disk full while writing", FileCall::kWrite, 1, ENOSPC, kDiskFull},
      {"disk full at the close", FileCall::kWrite, 2, ENOSPC, kDiskFull},
      {"write refused", FileCall::kWrite, 2, EIO, kPathFileAccessError},
      {"write meets a lock", FileCall::kWrite, 2, EAGAIN, kPermissionDenied},
      {"the file grows too large", FileCall::kWrite, 1, EFBIG, kDiskFull},
      {"the quota is reached at the close", FileCall::kWrite, 2, EDQUOT, kDiskFull},
      {"the mode cannot be given", FileCall::kSetMode, 1, EPERM, kPathFileAccessError},
      {"the owner meets an I/O error", FileCall::kSetOwner, 1, EIO, kPathFileAccessError},
      {"the attributes cannot be read", FileCall::kReadAttributes, 1, EIO, kPathFileAccessError},
      {"flush fails", FileCall::kSync, 1, EIO, kPathFileAccessError},
      {"flush finds the disk full", FileCall::kSync, 1, ENOSPC, kDiskFull},
      {"rename refused", FileCall::kRename, 1, EACCES, kPathFileAccessError},
  };
  for (const Fault& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove(scratch / "pcb" / "cnames.bak");
    FaultyFileSystem faulty(posix);
    TextFiles text_files(faulty, no_environment);
    claim(text_files);
    faulty.fail(row.call, row.nth, row.error);
    const int error = error_of([&] {
      text_files.begin_save("pcb\\cnames");
      write_new_lines(text_files);
      text_files.commit_save();
    });
    EXPECT_EQ(error, row.expected);
    EXPECT_EQ(faulty.faults_struck(), 1);
    EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), old_bytes);
    EXPECT_EQ(mode_of(scratch / "pcb" / "cnames"), 0640U);
    const std::vector<std::string> names = testing::directory_names(scratch / "pcb");
    EXPECT_TRUE(names == std::vector<std::string>{"cnames"} ||
                names == (std::vector<std::string>{"cnames", "cnames.bak"}));
    // Nothing is left open.
    EXPECT_EQ(error_of([&] { text_files.save_line("x"); }), kBadFileNameOrNumber);
  }
}

TEST_F(ReplacementTest, EachCallFailingInTurnLeavesOldOrNewAndNoTemporaryFile) {
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth));
    write_bytes(scratch / "pcb" / "cnames", old_bytes);
    write_bytes(scratch / "pcb" / "cnames.bak", "an earlier backup\r\n");
    FaultyFileSystem faulty(posix);
    const int error = [&] {
      TextFiles text_files(faulty, no_environment);
      claim(text_files);
      faulty.fail(std::nullopt, nth, EIO);
      return error_of([&] {
        text_files.begin_save("pcb\\cnames");
        write_new_lines(text_files);
        text_files.commit_save();
      });
    }();
    if (faulty.faults_struck() == 0) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), new_bytes);
      EXPECT_GT(nth, 10);
      break;
    }
    const std::string now = read_bytes(scratch / "pcb" / "cnames");
    if (error != 0 && now != new_bytes) {
      EXPECT_EQ(now, old_bytes);
    }
    if (error == 0) {
      EXPECT_EQ(now, new_bytes);
    }
    // The backup is whole: the earlier one, or the file as it was.
    const std::string backup = read_bytes(scratch / "pcb" / "cnames.bak");
    EXPECT_TRUE(backup == old_bytes || backup == "an earlier backup\r\n");
    if (now == new_bytes) {
      EXPECT_EQ(backup, old_bytes);
    }
    EXPECT_EQ(testing::directory_names(scratch / "pcb"), (std::vector<std::string>{"cnames", "cnames.bak"}));
  }
}

TEST_F(ReplacementTest, TheEndOfTheRunDropsAReplacement) {
  {
    TextFiles text_files(host, no_environment);
    claim(text_files);
    text_files.begin_save("pcb\\cnames");
    write_new_lines(text_files);
    text_files.close_all_files_at_exit();
  }
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), old_bytes);
  EXPECT_EQ(testing::directory_names(scratch / "pcb"), std::vector<std::string>{"cnames"});
}

TEST_F(ReplacementTest, WritesInPlaceWhereANewFileCannotStandForTheOld) {
  struct Case {
    const char* name;
    std::function<void(FaultyFileSystem&)> arrange;
    std::vector<std::string> names_after;
  };
  const bool attributes = has_user_attributes(scratch / "pcb" / "cnames");
  std::vector<Case> cases = {
      {"another name links to the file",
       [this](FaultyFileSystem&) { fs::create_hard_link(scratch / "pcb" / "cnames", scratch / "pcb" / "other"); },
       {"cnames", "other"}},
      {"the owner cannot be given back",
       [](FaultyFileSystem& faulty) { faulty.fail_always(FileCall::kSetOwner, EPERM); },
       {"cnames"}},
      {"the file is a mount point of its own",
       [this](FaultyFileSystem& faulty) { faulty.fail_rename_onto((scratch / "pcb" / "cnames").string(), EBUSY); },
       {"cnames"}},
      {"the file is on another file system than its directory",
       [this](FaultyFileSystem& faulty) { faulty.fail_rename_onto((scratch / "pcb" / "cnames").string(), EXDEV); },
       {"cnames"}},
  };
  if (attributes) {
    cases.push_back({"an attribute cannot be set",
                     [this](FaultyFileSystem& faulty) {
                       ASSERT_EQ(::setxattr((scratch / "pcb" / "cnames").c_str(), "user.board", "kept", 4, 0), 0);
                       faulty.fail_always(FileCall::kWriteAttribute, EPERM);
                     },
                     {"cnames"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(scratch / "pcb" / "cnames", old_bytes);
    fs::permissions(scratch / "pcb" / "cnames", fs::perms(0640));
    const auto inode = inode_of(scratch / "pcb" / "cnames");
    FaultyFileSystem faulty(posix);
    c.arrange(faulty);
    {
      TextFiles text_files(faulty, no_environment);
      claim(text_files);
      text_files.begin_save("pcb\\cnames");
      write_new_lines(text_files);
      EXPECT_EQ(error_of([&] { text_files.commit_save(); }), 0);
    }
    EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames.bak"), old_bytes);
    fs::remove(scratch / "pcb" / "cnames.bak");
    // The same file, with its names, mode and attributes, holds the new lines.
    EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), new_bytes);
    EXPECT_EQ(inode_of(scratch / "pcb" / "cnames"), inode);
    EXPECT_EQ(mode_of(scratch / "pcb" / "cnames"), 0640U);
    for (const std::string& name : c.names_after) {
      EXPECT_EQ(read_bytes(scratch / "pcb" / name), new_bytes) << name;
    }
    EXPECT_EQ(testing::directory_names(scratch / "pcb"), c.names_after) << "a marker or new file was left";
    std::error_code ignored;
    fs::remove(scratch / "pcb" / "other", ignored);
  }
}

TEST_F(ReplacementTest, KeepsExtendedAttributesOnTheNewFile) {
  if (!has_user_attributes(scratch / "pcb" / "cnames")) {
    GTEST_SKIP() << "the scratch file system keeps no user attributes";
  }
  ASSERT_EQ(::setxattr((scratch / "pcb" / "cnames").c_str(), "user.board", "main", 4, 0), 0);
  claim(files);
  files.begin_save("pcb\\cnames");
  write_new_lines(files);
  files.commit_save();
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), new_bytes);
  EXPECT_EQ(attribute_of(scratch / "pcb" / "cnames", "user.board"), "main");
}

TEST_F(ReplacementTest, WithoutNamelessFilesTheNewFileHasAHiddenNameUntilTheRename) {
  claim(files);
  host.fail(FileCall::kOpen, 2, EOPNOTSUPP);  // after the file's own open: the nameless create
  files.begin_save("pcb\\cnames");
  EXPECT_EQ(host.faults_struck(), 1);
  EXPECT_EQ(testing::directory_names(scratch / "pcb"), (std::vector<std::string>{".cnames.conftrade-1", "cnames"}));
  write_new_lines(files);
  files.commit_save();
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), new_bytes);
  EXPECT_EQ(testing::directory_names(scratch / "pcb"), (std::vector<std::string>{"cnames", "cnames.bak"}));
}

// The backup copy, the run's lock and the checks of the save.
class BackupTest : public ReplacementTest {
 protected:
  // The load as the program makes it: claim, open, read, check the save.
  void load(TextFiles& text_files) {
    text_files.claim_for_saving("pcb\\cnames", "pcb\\cnames.bak");
    text_files.open_for_input("pcb\\cnames", 1);
    (void)text_files.read_remaining_bytes(1);
    text_files.check_saving(1);
    text_files.close_all_files();
  }
  int save(TextFiles& text_files) {
    return error_of([&] {
      text_files.begin_save("pcb\\cnames");
      write_new_lines(text_files);
      text_files.commit_save();
    });
  }
};

TEST_F(BackupTest, IsTheFilesBytesInANewFileWithItsMode) {
  // Bytes the line rules drop or stop at: blanks, NULs, lone LFs, Ctrl-Z.
  const std::string bytes = std::string("  padded  \r\na\0b\r\nlone\nlf\r\n\x1A after the end\r\n", 42);
  write_bytes(scratch / "pcb" / "cnames", bytes);
  // Different from the 0640 of SetUp, so the check on the backup's mode can't pass by way of a
  // fixed value.
  fs::permissions(scratch / "pcb" / "cnames", fs::perms(0600));
  write_bytes(scratch / "victim", "not to be touched");
  // The backup's name is taken by a link to another file. The backup must replace the link itself;
  // written through the link, it would destroy the contents of "victim".
  fs::create_symlink(scratch / "victim", scratch / "pcb" / "cnames.bak");
  load(files);
  // Made at the save, not at the load.
  EXPECT_TRUE(fs::is_symlink(scratch / "pcb" / "cnames.bak"));
  EXPECT_EQ(save(files), 0);
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames.bak"), bytes);
  EXPECT_FALSE(fs::is_symlink(scratch / "pcb" / "cnames.bak")) << "the planted link was followed";
  EXPECT_EQ(read_bytes(scratch / "victim"), "not to be touched");
  EXPECT_EQ(mode_of(scratch / "pcb" / "cnames.bak"), 0600U);
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), new_bytes);
  EXPECT_EQ(testing::directory_names(scratch / "pcb"), (std::vector<std::string>{"cnames", "cnames.bak"}));
}

TEST_F(BackupTest, TheFileItselfIsNeverTakenForItsBackup) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const fs::path pcb = scratch / "pcb";
  const Case cases[] = {
      {"the file is a link to its backup's name",
       [&] {
         fs::rename(pcb / "cnames", pcb / "cnames.bak");
         fs::create_symlink("cnames.bak", pcb / "cnames");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pcb / "cnames");
    fs::remove(pcb / "cnames.bak");
    write_bytes(pcb / "cnames", old_bytes);
    c.arrange();
    const auto inode = inode_of(pcb / "cnames.bak");
    {
      TextFiles text_files(host, no_environment);
      const std::optional<Failure> failure = failure_from([&] { load(text_files); });
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->error_number(), kFileAlreadyOpen);
      EXPECT_EQ(failure->context().dos_name, "pcb\\cnames.bak");
      EXPECT_EQ(failure->context().cause, Cause::kBackupIsTheFile);
    }
    // Had the load gone on, its save would have written over the only copy.
    EXPECT_EQ(inode_of(pcb / "cnames.bak"), inode);
    EXPECT_EQ(read_bytes(pcb / "cnames"), old_bytes);
    EXPECT_EQ(read_bytes(pcb / "cnames.bak"), old_bytes);
  }
}

TEST_F(BackupTest, IsOnTheDiskBeforeTheFileChangesAndTheSaveStopsWhenItCannotBe) {
  load(files);
  // The save's flushes: the new file, then the backup's folder once the old
  // file has taken the backup's name.
  host.fail(FileCall::kSync, 2, EIO);
  // The file has its old bytes because the backup's flush comes before the change. A backup that
  // may not be on the disk must stop the save.
  EXPECT_EQ(save(files), kPathFileAccessError);
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), old_bytes);
  host.heal();
  // Saved again without a new load: a failed save keeps the claim and what is known of the file,
  // so the user can try again.
  EXPECT_EQ(save(files), 0);
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames"), new_bytes);
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames.bak"), old_bytes);
}

TEST_F(BackupTest, ASaveLeavesAFileChangedSinceTheLoad) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& pcb)> change;
    bool backup_gone = false;
    std::optional<std::string> file_after = std::nullopt;  // when not the file as loaded
  };
  const Case cases[] = {
      {"written over in place", [](const fs::path& pcb) { write_bytes(pcb / "cnames", "short\r\n"); }},
      {"replaced by another file",
       [](const fs::path& pcb) {
         write_bytes(pcb / "other", "another program's\r\n");
         fs::rename(pcb / "other", pcb / "cnames");
       }},
      {"removed", [](const fs::path& pcb) { fs::remove(pcb / "cnames"); }},
      // Between the backup's making and the file's replacement.
      {"its backup replaced",
       [](const fs::path& pcb) {
         write_bytes(pcb / "other", "changed\r\n");
         fs::rename(pcb / "other", pcb / "cnames.bak");
       },
       true},
      // The backup is the file itself under a second name until the file is
      // replaced: what is written there is written into the file, and kept.
      {"its backup written over in place", [](const fs::path& pcb) { write_bytes(pcb / "cnames.bak", "cut\r\n"); },
       true, "cut\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pcb = scratch / "pcb";
    write_bytes(pcb / "cnames", old_bytes);
    // A backup from an earlier save, which a save called off must leave.
    const std::string earlier_backup = "earlier\r\n";
    write_bytes(pcb / "cnames.bak", earlier_backup);
    TextFiles text_files(host, no_environment);
    load(text_files);
    std::optional<std::string> changed = c.file_after ? *c.file_after : old_bytes;
    if (c.backup_gone) {
      // The moment the backup has taken its name, just before the file
      // changes.
      host.after_rename_onto((pcb / "cnames.bak").string(), [&] { c.change(pcb); });
    } else {
      c.change(pcb);
      changed = fs::exists(pcb / "cnames") ? std::optional(read_bytes(pcb / "cnames")) : std::nullopt;
    }
    const std::optional<Failure> failure = failure_from([&] {
      text_files.begin_save("pcb\\cnames");
      write_new_lines(text_files);
      text_files.commit_save();
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error_number(), kPermissionDenied);
    EXPECT_NE(failure->context().detail.find(c.backup_gone ? "backup" : "changed"), std::string::npos)
        << failure->context().detail;
    if (changed) {
      EXPECT_EQ(read_bytes(pcb / "cnames"), *changed);
    } else {
      EXPECT_FALSE(fs::exists(pcb / "cnames"));
    }
    text_files.close_all_files_at_exit();
    EXPECT_EQ(testing::directory_names(pcb),
              (changed ? std::vector<std::string>{"cnames", "cnames.bak"} : std::vector<std::string>{"cnames.bak"}));
    if (!c.backup_gone) {
      EXPECT_EQ(read_bytes(pcb / "cnames.bak"), earlier_backup);
    }
  }
}

TEST_F(BackupTest, ASecondRunIsRefusedUntilTheFirstEnds) {
  TextFiles first(host, no_environment);
  // The load closes its channel, yet the run keeps the file to itself until it ends. This covers
  // the time in which a user edits between loading and saving.
  load(first);
  // Recognisable bytes, so that a backup written by the refused run would show.
  write_bytes(scratch / "pcb" / "cnames.bak", "the first run's backup\r\n");
  {
    TextFiles second(host, no_environment);
    const std::optional<Failure> failure = failure_from([&] { load(second); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error_number(), kPermissionDenied);
    EXPECT_EQ(failure->context().cause, Cause::kAnotherRun);
    EXPECT_EQ(failure->context().dos_name, "pcb\\cnames");
  }
  // The second run touched nothing.
  EXPECT_EQ(read_bytes(scratch / "pcb" / "cnames.bak"), "the first run's backup\r\n");
  // The object first still exists, so it is this call and not its destruction that lets the third
  // run in.
  first.close_all_files_at_exit();
  TextFiles third(host, no_environment);
  EXPECT_EQ(error_of([&] { load(third); }), 0);
}

TEST_F(BackupTest, ARunWithTheLockRemovesWhatKilledSavesLeft) {
  const fs::path pcb = scratch / "pcb";
  for (int n = 1; n <= 1000; ++n) {
    write_bytes(pcb / (".cnames.conftrade-" + std::to_string(n)), "a killed save's lines");
  }
  // The backup is also written under a temporary name before it gets its own, so leftovers of that
  // kind must go too.
  write_bytes(pcb / ".cnames.bak.conftrade-3", "a killed load's copy");
  // This name and the next must survive: one has the prefix but no number after it, the other
  // belongs to a different file.
  write_bytes(pcb / ".cnames.conftrade-notes", "not of the pattern");
  write_bytes(pcb / ".other.conftrade-1", "another file's");
  // With a thousand names of the pattern taken, no new file could get one.
  load(files);
  EXPECT_EQ(save(files), 0);
  EXPECT_EQ(read_bytes(pcb / "cnames"), new_bytes);
  EXPECT_EQ(testing::directory_names(pcb),
            (std::vector<std::string>{".cnames.conftrade-notes", ".other.conftrade-1", "cnames", "cnames.bak"}));
}

TEST_F(BackupTest, AFailedWriteInPlacePutsTheOldBytesBack) {
  // Whichever copy fails (the backup's, the write's own, or putting the old
  // bytes back), the file and its other name end as they were loaded or as
  // saved, the backup whole, and no marker stays once the file is whole.
  const fs::path pcb = scratch / "pcb";
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("copy " + std::to_string(nth));
    write_bytes(pcb / "cnames", old_bytes);
    std::error_code ignored;
    fs::remove(pcb / "other", ignored);
    fs::remove(pcb / "cnames.bak", ignored);
    fs::create_hard_link(pcb / "cnames", pcb / "other");
    FaultyFileSystem faulty(posix);
    TextFiles text_files(faulty, no_environment);
    load(text_files);
    faulty.fail(FileCall::kCopy, nth, ENOSPC);
    const std::optional<Failure> failure = failure_from([&] {
      text_files.begin_save("pcb\\cnames");
      write_new_lines(text_files);
      text_files.commit_save();
    });
    const std::string now = read_bytes(pcb / "cnames");
    EXPECT_EQ(read_bytes(pcb / "other"), now) << "the other name was split off";
    if (faulty.faults_struck() == 0) {
      EXPECT_FALSE(failure.has_value());
      EXPECT_EQ(now, new_bytes);
      EXPECT_EQ(read_bytes(pcb / "cnames.bak"), old_bytes);
      break;
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error_number(), kDiskFull);
    EXPECT_EQ(now, old_bytes) << failure->context().detail;
    const std::vector<std::string> names = testing::directory_names(pcb);
    EXPECT_TRUE(names == (std::vector<std::string>{"cnames", "other"}) ||
                names == (std::vector<std::string>{"cnames", "cnames.bak", "other"}));
    if (fs::exists(pcb / "cnames.bak")) {
      EXPECT_EQ(read_bytes(pcb / "cnames.bak"), old_bytes);
    }
  }
}

TEST_F(BackupTest, AnInPlaceSaveCutShortIsPutBackByTheNextRun) {
  const fs::path pcb = scratch / "pcb";
  fs::create_hard_link(pcb / "cnames", pcb / "other");
  {
    TextFiles text_files(host, no_environment);
    load(text_files);
    // Only writes in place cut a file: the write fails, and so does putting
    // the old bytes back.
    host.fail_always(FileCall::kTruncate, EIO);
    const std::optional<Failure> failure = failure_from([&] {
      text_files.begin_save("pcb\\cnames");
      write_new_lines(text_files);
      text_files.commit_save();
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error_number(), kPathFileAccessError);
    EXPECT_EQ(failure->context().cause, Cause::kDamagedBySave);
    EXPECT_NE(failure->context().detail.find(".cnames.conftrade-unfinished"), std::string::npos)
        << failure->context().detail;
    host.heal();
  }
  EXPECT_TRUE(fs::exists(pcb / ".cnames.conftrade-unfinished"));
  EXPECT_NE(read_bytes(pcb / "cnames"), old_bytes);
  {
    // While another run holds the board's lock, its marker is a save going
    // on: a run that only looks is refused and changes nothing.
    platform::PosixFileSystem other_run;
    platform::Descriptor folder(other_run, other_run.open_directory(pcb.string()));
    ASSERT_TRUE(other_run.lock(folder.get()).ok());
    TextFiles looking(host, no_environment);
    const std::optional<Failure> refused =
        failure_from([&] { looking.mend_if_unfinished("pcb\\cnames", "pcb\\cnames.bak"); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->context().cause, Cause::kAnotherRun);
    EXPECT_NE(read_bytes(pcb / "cnames"), old_bytes);
  }
  // The next run puts the old bytes back, even one that only looks, and
  // goes on.
  TextFiles looking(host, no_environment);
  EXPECT_EQ(error_of([&] { looking.mend_if_unfinished("pcb\\cnames", "pcb\\cnames.bak"); }), 0);
  EXPECT_EQ(looking.recovered().end, platform::RecoveryEnd::kPutBack);
  looking.close_all_files_at_exit();
  EXPECT_EQ(read_bytes(pcb / "cnames"), old_bytes);
  EXPECT_EQ(read_bytes(pcb / "other"), old_bytes);
  EXPECT_EQ(read_bytes(pcb / "cnames.bak"), old_bytes);
  EXPECT_EQ(testing::directory_names(pcb), (std::vector<std::string>{"cnames", "cnames.bak", "other"}));
  TextFiles next(host, no_environment);
  EXPECT_EQ(error_of([&] { load(next); }), 0);
  EXPECT_EQ(next.recovered().end, platform::RecoveryEnd::kNothing);
  EXPECT_EQ(save(next), 0);
  EXPECT_EQ(read_bytes(pcb / "other"), new_bytes);
}

TEST_F(TextFilesTest, FailuresNameTheFileAndWhereItLeads) {
  fs::create_directory(scratch / "pcb");
  const std::optional<Failure> missing = failure_from([&] { files.open_for_input("PCB\\NONE", 1); });
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->error_number(), kFileNotFound);
  EXPECT_EQ(missing->context().dos_name, "PCB\\NONE");
  EXPECT_EQ(fs::path(missing->context().host_path).filename(), "NONE");

  open_replacement("pcb\\out.txt", 2);
  host.fail(FileCall::kWrite, 1, ENOSPC);
  const std::optional<Failure> full = failure_from([&] {
    files.save_line("x");
    files.commit_save();
  });
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->error_number(), kDiskFull);
  EXPECT_EQ(full->context().dos_name, "pcb\\out.txt");
  EXPECT_EQ(full->context().host_path, (scratch / "pcb" / "out.txt").string());
}

}  // namespace
}  // namespace conftrade::console
