// The whole run, start-up to end, with each file call in turn failing: the
// run always ends through the error trap with the failure's number, or gets
// over it and ends as the clean run does; no descriptor and no temporary file
// is left behind, the conference file is either as it was or holds the whole
// saved table, never anything in between, and the backup is the original or
// (only while the load goes on) the earlier backup or none. A write that
// stores only part of its bytes, at any write of the run, changes nothing.

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "console/failure.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/fake_host.h"
#include "support/faulty_file_system.h"
#include "support/program_run.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"

namespace conftrade::app {
namespace {

using testing::run_program_with_outcome;
using testing::RunOutcome;

using platform::OpenMode;
using testing::FileCall;
using testing::TracedCall;

constexpr int kReportRow = 4;
constexpr std::string_view kFileNotFoundReport = "File not found.";

// The errnos every call is made to fail with. (EINTR never comes through the
// seam: the host's own calls are made again below it.)
constexpr int kErrors[] = {ENOSPC, EDQUOT, EACCES, EIO, EMFILE};

// What the words after the run call each errno.
std::string_view plain_words_of(int error) {
  switch (error) {
    case ENOSPC:
      return "no space left on device";
    case EDQUOT:
      return "disk quota exceeded";
    case EACCES:
      return "permission denied";
    case EIO:
      return "input/output error";
    case EMFILE:
      return "too many open files";
    default:
      return "?";
  }
}

// The error number a call's failure must reach the trap with, by errno, in
// the order of kErrors.
struct NumbersByErrno {
  int enospc;
  int edquot;
  int eacces;
  int eio;
  int emfile;

  [[nodiscard]] int of(int error) const {
    switch (error) {
      case ENOSPC:
        return enospc;
      case EDQUOT:
        return edquot;
      case EACCES:
        return eacces;
      case EIO:
        return eio;
      case EMFILE:
        return emfile;
      default:
        return 0;
    }
  }
};

// Opening a file to read: no handle left is "too many files"; the rest a
// refused access, or for no known reason "file not found".
constexpr NumbersByErrno kOpeningToRead{console::kFileNotFound, console::kFileNotFound, console::kPathFileAccessError,
                                        console::kPathFileAccessError, console::kTooManyFiles};
// Opening an existing file to write over it.
constexpr NumbersByErrno kOpeningToWrite{console::kPathFileAccessError, console::kPathFileAccessError,
                                         console::kPathFileAccessError, console::kPathFileAccessError,
                                         console::kTooManyFiles};
// Making a new file: no room for it in the directory is "too many files".
constexpr NumbersByErrno kCreating{console::kTooManyFiles, console::kTooManyFiles, console::kPathFileAccessError,
                                   console::kPathFileAccessError, console::kTooManyFiles};
// Reading, storing, flushing, closing, renaming, and the directory's flush.
constexpr NumbersByErrno kTransferring{console::kDiskFull, console::kDiskFull, console::kPathFileAccessError,
                                       console::kPathFileAccessError, console::kPathFileAccessError};
// Asking what an open descriptor is.
constexpr NumbersByErrno kDescribing{console::kPathFileAccessError, console::kPathFileAccessError,
                                     console::kPathFileAccessError, console::kPathFileAccessError,
                                     console::kPathFileAccessError};

// The numbers a failure of this call may reach the trap with (any one of
// the sets); empty for a call whose failure the program must get over
// without a report (looking names up, closing what was only read).
std::vector<NumbersByErrno> numbers_for(const TracedCall& call) {
  switch (call.call) {
    case FileCall::kOpen:
      if (call.on_directory) {
        return {kTransferring};
      }
      switch (*call.mode) {
        // Reading the conference file, or, at the save, the backup made
        // (an existing file, as when opened to write).
        case OpenMode::kRead:
        // The backup opened to be restored from, or the next run's look at
        // what a cut-short save left.
        case OpenMode::kReadNotFollowing:
          return {kOpeningToRead, kOpeningToWrite};
        case OpenMode::kWrite:
        case OpenMode::kReadWrite:
          return {kOpeningToWrite};
        case OpenMode::kCreate:
        case OpenMode::kCreateUnnamed:
          return {kCreating};
      }
      break;
    case FileCall::kStatus:
      // Looking a name up: got over, or the open refused as it would be; the
      // save's last look at the file it replaces fails as a transfer.
      return call.on_descriptor ? std::vector{kDescribing} : std::vector{kOpeningToWrite, kTransferring};
    case FileCall::kListDirectory:
      return {};
    case FileCall::kBarriers:
      // Asking what stops the file from being written is part of opening it to write.
      return {kOpeningToWrite};
    case FileCall::kReadLink:
      // Finding where a link leads is part of opening the file it leads to.
      return {kOpeningToWrite};
    default:
      return {kTransferring};
  }
  return {};
}

// A failure the program may also get over, as long as the run then ends just
// as it does with no failure at all.
bool may_pass_unnoticed(const TracedCall& call, int error) {
  // An attribute the process may not read or set: the backup keeps only the
  // owner's permissions, the save writes in place.
  if ((call.call == FileCall::kReadAttributes || call.call == FileCall::kWriteAttribute) && error == EACCES) {
    return true;
  }
  if (numbers_for(call).empty() || (call.call == FileCall::kStatus && !call.on_descriptor)) {
    return true;
  }
  // A descriptor that nothing was written to loses nothing when its close fails.
  if (call.call == FileCall::kClose && !call.descriptor_written) {
    return true;
  }
  // What stops an existing backup from being replaced is only asked in
  // passing: the rename over it would tell anyway.
  if (call.call == FileCall::kBarriers ||
      (call.call == FileCall::kOpen && (call.mode == OpenMode::kRead || call.mode == OpenMode::kReadNotFollowing) &&
       call.path.ends_with(".bak"))) {
    return true;
  }
  // A new file needs no identity: it cannot be open on another channel yet.
  return call.call == FileCall::kStatus && call.right_after_create;
}

std::string error_name(int error) {
  switch (error) {
    case ENOSPC:
      return "ENOSPC";
    case EDQUOT:
      return "EDQUOT";
    case EACCES:
      return "EACCES";
    case EIO:
      return "EIO";
    case EMFILE:
      return "EMFILE";
    default:
      return std::to_string(error);
  }
}

std::string describe(const TracedCall& call) {
  static const char* const kNames[] = {
      "open",      "read",           "write",          "truncate",        "seek",
      "reserve",   "write_barriers", "sync",           "close",           "rename",
      "remove",    "status",         "list_directory", "set_mode",        "read_link",
      "set_owner", "link",           "copy",           "read_attributes", "write_attribute",
      "lock"};
  static_assert(std::size(kNames) == testing::kFileCallKinds);
  std::string text = kNames[static_cast<int>(call.call)];
  if (call.on_directory) {
    text += " (directory)";
  }
  if (call.mode) {
    text += *call.mode == OpenMode::kRead               ? " (read)"
            : *call.mode == OpenMode::kWrite            ? " (write)"
            : *call.mode == OpenMode::kReadWrite        ? " (read and write)"
            : *call.mode == OpenMode::kCreate           ? " (create)"
            : *call.mode == OpenMode::kReadNotFollowing ? " (read, no link followed)"
                                                        : " (create unnamed)";
  }
  if (call.on_descriptor) {
    text += " (descriptor)";
  }
  if (!call.path.empty()) {
    // Step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on " " + text.
    text += ' ';
    text += call.path.substr(call.path.find_last_of('/') + 1);
  }
  return text;
}

enum class Board {
  kPlain,
  kEarlierBackup,  // a backup from an earlier run is there
  kLinked,         // the conference file is a symbolic link to the lines
  kAttributed,     // the conference file has an extended attribute to carry over
  kHardLinked,     // the conference file has a second name: it is saved in place
};

constexpr std::string_view kEarlierBackup = "an earlier run's backup\r\n";
constexpr const char* kLinkTarget = "conf.dat";
constexpr const char* kSecondName = "conf.two";
constexpr const char* kUnfinishedMarker = ".cnames.conftrade-unfinished";

struct Flow {
  const char* label;
  const char* typed;
  int conference_lines;
  bool saves;
  std::vector<std::pair<int, int>> exchanges;
  Board board = Board::kPlain;
  std::vector<FileCall> must_reach = {};  // calls the clean run has to make
};

// One run of the whole program in a fresh board, its file calls going
// through a fault injector (and, for the clean run, a trace).
struct Run {
  testing::ScratchDirectory board;
  testing::RecordingDisplay display;
  testing::HookedKeyboard keyboard;
  platform::PosixFileSystem posix;
  testing::TracingFileSystem tracing{posix};
  testing::FaultyFileSystem faulty{tracing};
  console::Console console{display, keyboard, faulty};
  // The calls made before the program first waited for a key: the load's.
  int calls_before_first_key = -1;
  bool attributed = false;

  explicit Run(const Flow& flow) {
    tools::SampleBoardOptions options;
    options.conference_lines = flow.conference_lines;
    tools::write_sample_board(board.path(), options);
    if (flow.board == Board::kEarlierBackup) {
      testing::write_bytes(board / "cnames.bak", std::string(kEarlierBackup));
    }
    if (flow.board == Board::kLinked) {
      std::filesystem::rename(board / "cnames", board / kLinkTarget);
      std::filesystem::create_symlink(kLinkTarget, board / "cnames");
    }
    if (flow.board == Board::kAttributed) {
      attributed = ::setxattr((board / "cnames").c_str(), "user.board", "main", 4, 0) == 0;
    }
    if (flow.board == Board::kHardLinked) {
      std::filesystem::create_hard_link(board / "cnames", board / kSecondName);
    }
    keyboard.before_key = [this](int key) {
      if (key == 0) {
        calls_before_first_key = faulty.total_calls();
      }
    };
  }

  RunOutcome start(std::string_view typed) {
    testing::WorkingDirectory cwd(board.path());
    keyboard.type(typed);
    return run_program_with_outcome(console);
  }
};

// What a file holds, told briefly: the failures are many and the files long.
std::string contents(const std::filesystem::path& path, const std::string& original, const std::string& saved) {
  if (!std::filesystem::exists(path)) {
    return "missing";
  }
  const std::string bytes = testing::read_bytes(path);
  if (bytes == original) {
    return "the original";
  }
  if (bytes == saved) {
    return "the saved table";
  }
  if (bytes == kEarlierBackup) {
    return "the earlier backup";
  }
  if (original.compare(0, bytes.size(), bytes) == 0) {
    return "a beginning of the original";
  }
  return "something else, " + std::to_string(bytes.size()) + " bytes";
}

void sweep(const Flow& flow) {
  SCOPED_TRACE(flow.label);
  const std::vector<std::string> lines = tools::sample_conference_lines(flow.conference_lines);
  const std::string original = tools::dos_text(lines);
  std::vector<std::string> exchanged = lines;
  for (const auto& [a, b] : flow.exchanges) {
    tools::exchange_blocks_in(exchanged, a, b);
  }
  const std::string saved = tools::dos_text(exchanged);

  // The clean run: what every other run is measured against.
  Run clean(flow);
  const std::string pcboard = testing::read_bytes(clean.board / "pcboard.dat");
  const int descriptors = testing::open_descriptor_count();
  if (flow.board == Board::kAttributed && !clean.attributed) {
    GTEST_SKIP() << "the scratch file system keeps no user attributes";
  }
  const RunOutcome clean_outcome = clean.start(flow.typed);
  ASSERT_EQ(clean_outcome.exit_status, 0);
  ASSERT_EQ(clean_outcome.trapped_error_number, std::nullopt);
  ASSERT_EQ(clean.display.bells(), 0);
  const std::string data_file = flow.board == Board::kLinked ? kLinkTarget : "cnames";
  ASSERT_EQ(testing::read_bytes(clean.board / data_file), flow.saves ? saved : original);
  // The backup is made at the save; a run that saves nothing leaves what was there.
  const std::string backup_before = flow.board == Board::kEarlierBackup ? "the earlier backup" : "missing";
  ASSERT_EQ(contents(clean.board / "cnames.bak", original, saved), flow.saves ? "the original" : backup_before);
  ASSERT_EQ(testing::open_descriptor_count(), descriptors);
  const std::vector<TracedCall> trace = clean.tracing.trace();
  ASSERT_EQ(static_cast<int>(trace.size()), clean.faulty.total_calls());
  const auto reached = [&trace](FileCall kind) {
    return std::any_of(trace.begin(), trace.end(), [kind](const TracedCall& call) { return call.call == kind; });
  };
  for (const FileCall kind : flow.must_reach) {
    TracedCall named;
    named.call = kind;
    EXPECT_TRUE(reached(kind)) << "the sweep never reaches " << describe(named);
  }
  const int load_calls = clean.calls_before_first_key;
  ASSERT_GT(load_calls, 0);
  // The call that puts the saved file in place; from then on the file is the new one.
  int rename_index = static_cast<int>(trace.size()) + 1;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const std::string& to = trace[i].path;
    if (trace[i].call == FileCall::kRename && to.substr(to.find_last_of('/') + 1) == data_file) {
      rename_index = static_cast<int>(i) + 1;
    }
  }
  // The call that puts the new backup in place.
  int backup_index = static_cast<int>(trace.size()) + 1;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].call == FileCall::kRename && trace[i].path.ends_with("cnames.bak")) {
      backup_index = static_cast<int>(i) + 1;
    }
  }
  ASSERT_EQ(backup_index <= static_cast<int>(trace.size()), flow.saves);
  const bool in_place = flow.board == Board::kHardLinked;
  // Where an in-place save is complete: its marker is removed. The new file
  // it copied from is only dropped after that.
  int in_place_finished = static_cast<int>(trace.size()) + 1;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].call == FileCall::kRemove && trace[i].path.ends_with(kUnfinishedMarker)) {
      in_place_finished = static_cast<int>(i) + 1;
    }
  }
  ASSERT_EQ(in_place_finished <= static_cast<int>(trace.size()), in_place);
  ASSERT_EQ(rename_index <= static_cast<int>(trace.size()), flow.saves && !in_place);

  // A write that stores only part of its bytes (a signal came) is no
  // failure: the rest is offered again and the run is the clean one.
  int writes = 0;
  for (const TracedCall& call : trace) {
    if (call.call != FileCall::kWrite) {
      continue;
    }
    ++writes;
    SCOPED_TRACE("write " + std::to_string(writes) + " stores half its bytes");
    Run run(flow);
    run.faulty.shorten_write(writes);
    const RunOutcome outcome = run.start(flow.typed);
    EXPECT_EQ(outcome.trapped_error_number, std::nullopt);
    EXPECT_EQ(run.faulty.faults_struck(), 1);
    EXPECT_TRUE(run.display.last_frame() == clean.display.last_frame()) << "the run ended on another screen";
    EXPECT_EQ(contents(run.board / data_file, original, saved), flow.saves ? "the saved table" : "the original");
    EXPECT_EQ(contents(run.board / "cnames.bak", original, saved), flow.saves ? "the original" : backup_before);
    EXPECT_EQ(testing::open_descriptor_count(), descriptors) << "a descriptor was left open";
    if (::testing::Test::HasFailure()) {
      return;
    }
  }

  for (int point = 1; point <= static_cast<int>(trace.size()); ++point) {
    const TracedCall& call = trace[static_cast<std::size_t>(point - 1)];
    for (const int error : kErrors) {
      SCOPED_TRACE("call " + std::to_string(point) + " of " + std::to_string(trace.size()) + ", " + describe(call) +
                   ", " + error_name(error));
      Run run(flow);
      const auto conference_file = [&] { return contents(run.board / data_file, original, saved); };
      const auto backup_file = [&] { return contents(run.board / "cnames.bak", original, saved); };
      run.faulty.fail(std::nullopt, point, error);
      const RunOutcome outcome = run.start(flow.typed);
      // A failure that reached the trap ends with 1, as every failure does.
      EXPECT_EQ(outcome.exit_status, outcome.trapped_error_number ? 1 : clean_outcome.exit_status);
      ASSERT_EQ(run.faulty.faults_struck(), 1);

      const std::vector<NumbersByErrno> numbers = numbers_for(call);
      const bool unnoticed = !outcome.trapped_error_number.has_value();
      if (unnoticed) {
        // Got over: the run is the clean one.
        // Closing what was flushed to the disk and is in place loses nothing.
        EXPECT_TRUE(may_pass_unnoticed(call, error) ||
                    (call.call == FileCall::kClose && (point > in_place_finished || point > rename_index)))
            << "a failure no one was told of";
        EXPECT_EQ(run.display.bells(), 0);
        EXPECT_TRUE(run.display.last_frame() == clean.display.last_frame()) << "the run ended on another screen";
        EXPECT_EQ(conference_file(), flow.saves ? "the saved table" : "the original");
        EXPECT_EQ(backup_file(), flow.saves ? "the original" : backup_before);
      } else {
        ASSERT_FALSE(numbers.empty()) << "a failure that should pass unnoticed ended the run";
        EXPECT_TRUE(
            std::any_of(numbers.begin(), numbers.end(),
                        [&](const NumbersByErrno& set) { return set.of(error) == *outcome.trapped_error_number; }))
            << "trapped with " << *outcome.trapped_error_number;
        EXPECT_EQ(run.display.bells(), 1);
        const std::string report_row = testing::row_text(run.display.last_frame(), kReportRow, 1, 80);
        EXPECT_EQ(report_row.find(kFileNotFoundReport) != std::string::npos,
                  *outcome.trapped_error_number == console::kFileNotFound)
            << report_row;
        if (in_place) {
          // Written into in place: the old lines, the new ones, or (only
          // with the marker that tells the next run so) a mix.
          const std::string now = conference_file();
          EXPECT_TRUE(now == "the original" || now == "the saved table" ||
                      std::filesystem::exists(run.board / kUnfinishedMarker))
              << now;
          if (point <= load_calls) {
            EXPECT_EQ(now, "the original");
          }
        } else {
          // Either the file as it was or, once the new one is in place, the saved table.
          EXPECT_EQ(conference_file(), point > rename_index ? "the saved table" : "the original");
        }
        // The backup: as it was until the save's new one took its place;
        // whole, and the file as it was, from then on.
        EXPECT_EQ(backup_file(), point > backup_index ? "the original" : backup_before);
        // The words tell whether the exchanges were saved: running the swap
        // again would undo them.
        const bool says_saved = outcome.detail.find(" was saved, but ") != std::string::npos;
        EXPECT_EQ(says_saved, conference_file() == "the saved table") << outcome.detail;
        // And they name what failed, whatever number it reached the trap with.
        EXPECT_NE(outcome.words.find(plain_words_of(error)), std::string::npos) << outcome.words;
      }
      EXPECT_EQ(testing::read_bytes(run.board / "pcboard.dat"), pcboard);
      const std::vector<std::string> names = testing::directory_names(run.board.path());
      for (const std::string& name : names) {
        EXPECT_TRUE(name == "pcboard.dat" || name == "cnames" || name == "cnames.bak" || name == data_file ||
                    (in_place && (name == kSecondName || name == kUnfinishedMarker)))
            << "left behind: " << name;
      }
      if (in_place) {
        EXPECT_TRUE(std::filesystem::equivalent(run.board / "cnames", run.board / kSecondName)) << "the file was split";
      }
      if (flow.board == Board::kLinked) {
        EXPECT_TRUE(std::filesystem::is_symlink(run.board / "cnames")) << "the link is gone";
      }
      EXPECT_EQ(testing::open_descriptor_count(), descriptors) << "a descriptor was left open";
      if (::testing::Test::HasFailure()) {
        return;  // one failing point tells enough; the rest would repeat it
      }
    }
  }
}

TEST(FaultSweep, EveryCallOfARunThatSaves) {
  sweep({"two exchanges, then 99", "5\r12\r3\r9\r99\r", 1320, true, {{5, 12}, {3, 9}}});
}

TEST(FaultSweep, EveryCallOfASaveOverAnEarlierBackup) {
  // The backup is opened as an existing file and emptied: other calls. The
  // calls are the same for any length past a few stores, so a short file does.
  sweep({"an earlier backup, an exchange, then 99", "2\r1\r99\r", 100, true, {{2, 1}}, Board::kEarlierBackup});
}

TEST(FaultSweep, EveryCallOfASaveThroughASymbolicLink) {
  sweep({"a linked conference file, an exchange, then 99", "1\r2\r99\r", 100, true, {{1, 2}}, Board::kLinked});
}

TEST(FaultSweep, EveryCallOfASaveThatCarriesAnAttribute) {
  // The whole replacement protocol: the lock, the old file linked as the
  // backup, owner, mode and attributes, the nameless file's name, the renames.
  sweep({"an attribute on the conference file, an exchange, then 99",
         "1\r2\r99\r",
         100,
         true,
         {{1, 2}},
         Board::kAttributed,
         {FileCall::kLock, FileCall::kLink, FileCall::kSetOwner, FileCall::kSetMode, FileCall::kReadAttributes,
          FileCall::kWriteAttribute, FileCall::kRename}});
}

TEST(FaultSweep, EveryCallOfASaveInPlace) {
  sweep({"a hard-linked conference file, an exchange, then 99",
         "1\r2\r99\r",
         100,
         true,
         {{1, 2}},
         Board::kHardLinked,
         {FileCall::kCopy, FileCall::kTruncate, FileCall::kRemove}});
}

TEST(FaultSweep, EveryCallOfARunThatEndsWithoutSaving) {
  // The load is the same whatever the file's length; a short file keeps the
  // sweep quick and still has the backup stored in several pieces.
  sweep({"an exchange, then 0", "1\r2\r0\r", 100, false, {{1, 2}}});
}

}  // namespace
}  // namespace conftrade::app
