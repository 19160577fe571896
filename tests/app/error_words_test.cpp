// The words after a run: what every row of the failure words must hold,
// the hints worked out from where a name leads, and the line for each end.

#include "app/error_words.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/file_errors.h"
#include "console/save_words.h"

namespace conftrade::app {
namespace {

using console::Cause;
using console::Failure;
using console::FailureContext;

// An environment that holds only the given variables.
platform::EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
  // The lambda owns the map, so the lookup stays usable after this function has returned. Tests
  // pass it in place of the process's own variables, which keeps a CONFTRADE_DRIVE_C set on the
  // host out of the expected words.
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    // A variable that is not in the map gives nullopt, which is not the same as one set to an
    // empty string. The drive hints depend on this: "set CONFTRADE_DRIVE_D" when it is absent,
    // "check that CONFTRADE_DRIVE_D (/srv/d)" when it is there.
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  };
}

// The parts of a failure's words: "NAME (HOST): CAUSE (error N): DETAIL; HINT".
struct WordsParts {
  std::string file;
  std::string cause;
  std::string after_number;  // the detail and the hint, as they follow the number
};

WordsParts parts_of(const std::string& words, int error_number) {
  const std::string number = " (error " + std::to_string(error_number) + ")";
  const std::size_t at = words.find(number);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no error number in: " << words;
    return {};
  }
  // The file's part ends with the first ": " that is not inside the host path.
  const std::size_t host_end = words.find("): ");
  const std::size_t file_end = host_end != std::string::npos && host_end < at ? host_end + 1 : words.find(": ");
  if (file_end == std::string::npos || file_end > at) {
    return {"", words.substr(0, at), words.substr(at + number.size())};
  }
  return {words.substr(0, file_end), words.substr(file_end + 2, at - file_end - 2), words.substr(at + number.size())};
}

// Every row of the words: each cause the run can meet, with the number and
// on the file it meets it with. What must hold of each: the words name the
// file, say what happened in words of their own, carry the error number, and
// say what to do, except where nothing more is known than the number or the
// detail itself says it.
TEST(ErrorWords, EveryRowNamesTheFileTheCauseAndWhatToDo) {
  enum class Hint { kGiven, kNone };
  struct Case {
    const char* label;
    Failure failure;
    Hint hint;
  };
  const auto on = [](std::string dos_name, std::string host_path, Cause cause, std::string detail = {}) {
    return FailureContext{std::move(dos_name), std::move(host_path), std::move(detail), cause, 0};
  };
  const auto cnames = [&](Cause cause, std::string detail = {}) {
    return on("C:\\PCB\\CNAMES", "/srv/dos/c/PCB/CNAMES", cause, std::move(detail));
  };
  const auto backup = [&](Cause cause) { return on("cnames.bak", "/srv/pcb/cnames.bak", cause); };
  const auto board = [&](Cause cause) { return on("pcboard.dat", "/srv/pcb/pcboard.dat", cause); };
  const Case cases[] = {
      {"a drive's path not found", Failure(76, cnames(Cause::kNoSuchFile)), Hint::kGiven},
      {"a path not found, nothing known", Failure(76, cnames(Cause::kUnspecified)), Hint::kGiven},
      {"the conference file not found", Failure(53, cnames(Cause::kNoSuchFile)), Hint::kGiven},
      {"no pcboard.dat here", Failure(53, board(Cause::kNoSuchFile)), Hint::kGiven},
      {"no backup to restore", Failure(53, backup(Cause::kNoSuchFile)), Hint::kGiven},
      {"a name gone between two looks", Failure(75, cnames(Cause::kNoSuchFile)), Hint::kNone},
      {"a file on the way", Failure(76, cnames(Cause::kNotADirectory)), Hint::kGiven},
      {"the conference file may not be used", Failure(75, cnames(Cause::kAccessDenied)), Hint::kGiven},
      {"the backup's folder may not be written", Failure(75, backup(Cause::kAccessDenied)), Hint::kGiven},
      {"pcboard.dat may not be read", Failure(75, board(Cause::kAccessDenied)), Hint::kGiven},
      {"chattr +i", Failure(75, cnames(Cause::kNotPermitted)), Hint::kGiven},
      {"a read-only mount", Failure(75, cnames(Cause::kReadOnlyFileSystem)), Hint::kGiven},
      {"a folder named as the conference file", Failure(75, cnames(Cause::kIsADirectory)), Hint::kGiven},
      {"a folder named pcboard.dat", Failure(75, board(Cause::kIsADirectory)), Hint::kGiven},
      {"a folder where the backup goes", Failure(75, backup(Cause::kIsADirectory)), Hint::kGiven},
      {"a ring of links", Failure(75, cnames(Cause::kSymbolicLinkLoop)), Hint::kGiven},
      {"a host path too long", Failure(64, cnames(Cause::kHostNameTooLong)), Hint::kGiven},
      {"a failing disk", Failure(75, cnames(Cause::kInputOutput)), Hint::kGiven},
      {"a full disk", Failure(61, cnames(Cause::kNoSpace)), Hint::kGiven},
      {"a full disk, nothing known", Failure(61, cnames(Cause::kUnspecified)), Hint::kGiven},
      {"a quota", Failure(61, cnames(Cause::kQuotaExceeded)), Hint::kGiven},
      {"a size limit", Failure(61, cnames(Cause::kFileTooLarge)), Hint::kGiven},
      {"a full folder", Failure(67, cnames(Cause::kTooManyLinks)), Hint::kGiven},
      {"no handle left", Failure(67, cnames(Cause::kProcessFileLimit)), Hint::kGiven},
      {"no handle left in the system", Failure(67, cnames(Cause::kSystemFileLimit)), Hint::kGiven},
      {"EBUSY", Failure(70, backup(Cause::kBusy)), Hint::kGiven},
      {"a lease held elsewhere", Failure(70, cnames(Cause::kLockedElsewhere)), Hint::kGiven},
      {"a device behind the name", Failure(68, cnames(Cause::kNoSuchDevice)), Hint::kGiven},
      {"a device, nothing known", Failure(68, cnames(Cause::kUnspecified)), Hint::kGiven},
      {"another run holds the board", Failure(70, cnames(Cause::kAnotherRun)), Hint::kGiven},
      {"the hidden names ran out", Failure(67, cnames(Cause::kNoFreeName)), Hint::kGiven},
      {"an empty line 31", Failure(52, FailureContext{"", "", "", Cause::kEmptyName, 0}), Hint::kGiven},
      {"control bytes in a name", Failure(64, on("cn\x01mes", "", Cause::kForbiddenCharacter)), Hint::kGiven},
      {"a doubled separator", Failure(64, on("pcb\\\\cnames", "", Cause::kEmptyNamePart)), Hint::kGiven},
      {"a second dot", Failure(64, on("cn.a.b", "", Cause::kExtraDot)), Hint::kGiven},
      {"an extension that cannot take .bak", Failure(64, on("CNAMES.DAT.bak", "", Cause::kExtraDot)), Hint::kGiven},
      {".. above /", Failure(64, on("\\..\\cnames", "", Cause::kAboveRoot)), Hint::kGiven},
      {"a path of 5000 bytes", Failure(64, on("C:\\PCB\\LONG", "", Cause::kDosNameTooLong)), Hint::kGiven},
      {"a device name", Failure(68, on("COM1:", "", Cause::kDeviceName)), Hint::kGiven},
      {"a pipe as the conference file", Failure(68, cnames(Cause::kNotAPlainFile)), Hint::kGiven},
      {"a pipe as pcboard.dat", Failure(68, board(Cause::kNotAPlainFile)), Hint::kGiven},
      {"the backup is the file", Failure(55, backup(Cause::kBackupIsTheFile)), Hint::kGiven},
      {"changed during the run", Failure(70, cnames(Cause::kChangedSinceLoad, "it was left as it is")), Hint::kGiven},
      {"a short pcboard.dat", Failure(62, board(Cause::kEndsBeforeLine)), Hint::kGiven},
      {"a short pcboard.dat, nothing known", Failure(62, board(Cause::kUnspecified)), Hint::kGiven},
      {"a conference file that ends in blanks", Failure(62, cnames(Cause::kBlankLastLine)), Hint::kGiven},
      // What to do is in the detail, which names the line and the fix, or
      // the backup to restore from.
      {"lines that would run together", Failure(54, cnames(Cause::kLossyLines, "line 7 ends in a LF")), Hint::kNone},
      {"the marker of a save cut short",
       Failure(75, cnames(Cause::kUnfinishedSave, "restore it from /srv/pcb/cnames.bak")), Hint::kNone},
      // Nothing known beyond the number, or beyond what the host said.
      {"a host error with no words of ours",
       Failure(75, FailureContext{"cnames", "/srv/pcb/cnames", "", Cause::kOtherHostError, EXDEV}), Hint::kNone},
      {"a file open twice", Failure(55, cnames(Cause::kUnspecified)), Hint::kNone},
  };
  std::map<std::string, std::string> cause_words_seen;  // the file and the words: the cause that had them
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const FailureContext& context = c.failure.context();
    const std::string words = failure_words(c.failure, environment_of({}));
    SCOPED_TRACE(words);
    const WordsParts parts = parts_of(words, c.failure.error_number());
    const std::string named =
        context.host_path.empty() ? context.dos_name : context.dos_name + " (" + context.host_path + ")";
    EXPECT_EQ(parts.file, named);
    EXPECT_FALSE(parts.cause.empty());
    if (!context.detail.empty()) {
      EXPECT_TRUE(parts.after_number.starts_with(": " + context.detail));
    }
    const std::string after_detail =
        context.detail.empty() ? parts.after_number : parts.after_number.substr(context.detail.size() + 2);
    if (c.hint == Hint::kGiven) {
      EXPECT_TRUE(after_detail.starts_with("; ") && after_detail.size() > 2);
    } else {
      EXPECT_EQ(after_detail, "");
    }
    // Causes with words of their own are told apart: two of them on one
    // file never read alike.
    if (parts.cause != error_meaning(c.failure.error_number())) {
      const std::string cause = std::to_string(static_cast<int>(context.cause));
      const auto [seen, first] = cause_words_seen.emplace(parts.file + " " + parts.cause, cause);
      EXPECT_EQ(seen->second, cause) << "the same words as another cause";
    }
  }
}

// The hints that depend on where a name leads: the drive's root as the
// environment sets it, the folder a relative name is taken from, the folder
// pcboard.dat is looked for in, and for the conference file the line of
// pcboard.dat that names it.
TEST(ErrorWords, NotFoundSaysWhereTheNameWasLookedFor) {
  struct Case {
    const char* label;
    Failure failure;
    std::map<std::string, std::string> environment;
    std::vector<std::string> hints;  // each stands in the hint, in this order
    bool names_line_31 = true;       // only the conference file's name comes from line 31
  };
  const auto on = [](std::string dos_name, std::string host_path) {
    return FailureContext{std::move(dos_name), std::move(host_path), "", Cause::kNoSuchFile, 0};
  };
  const std::string kLine31 = "line 31 of pcboard.dat names the conference file";
  const Case cases[] = {
      {"a drive with no root set",
       Failure(76, on("C:\\PCB\\CNAMES", "/PCB/CNAMES")),
       {},
       {kLine31, "set CONFTRADE_DRIVE_C to the folder that is drive C:"}},
      {"a drive whose root is set",
       Failure(53, on("D:\\PCB\\CNAMES", "/srv/d/PCB/CNAMES")),
       {{"CONFTRADE_DRIVE_D", "/srv/d"}},
       {kLine31, "check that CONFTRADE_DRIVE_D (/srv/d) is the folder that is drive D:"}},
      {"another drive, no host path", Failure(76, on("E:\\CNAMES", "")), {}, {kLine31, "CONFTRADE_DRIVE_E"}},
      {"a relative name",
       Failure(53, on("conf\\cnames", "/srv/pcb/conf/cnames")),
       {},
       {kLine31, "taken from the folder conftrade was started in"}},
      {"pcboard.dat",
       Failure(53, on("pcboard.dat", "/srv/pcb/pcboard.dat")),
       {},
       {"start conftrade in the board's folder"},
       false},
      {"the backup", Failure(76, on("C:\\PCB\\CNAMES.bak", "")), {}, {"set CONFTRADE_DRIVE_C"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string words = failure_words(c.failure, environment_of(c.environment));
    SCOPED_TRACE(words);
    const WordsParts parts = parts_of(words, c.failure.error_number());
    std::size_t from = 0;
    for (const std::string& hint : c.hints) {
      const std::size_t at = parts.after_number.find(hint, from);
      EXPECT_NE(at, std::string::npos) << hint;
      from = at == std::string::npos ? from : at + hint.size();
    }
    EXPECT_EQ(parts.after_number.find("line 31") != std::string::npos, c.names_line_31);
  }
}

// An errno the program has no words of its own for is said in the host's.
TEST(ErrorWords, AnOtherHostErrorIsSaidInTheHostsWords) {
  std::string expected = std::strerror(EXDEV);
  expected[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(expected[0])));
  const Failure failure(75, FailureContext{"cnames", "/srv/pcb/cnames", "", Cause::kOtherHostError, EXDEV});
  EXPECT_EQ(parts_of(failure_words(failure, {}), 75).cause, expected);
  // The program's own faults: the number's meaning alone.
  for (const int number : {5, 7, 52, 54}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(failure_words(Failure(number), {}),
              std::string(error_meaning(number)) + " (error " + std::to_string(number) + ")");
  }
  EXPECT_EQ(failure_words(Failure(99), {}), "unknown error (error 99)");
}

// What the host says goes into words of its own: no errno the file calls can
// meet comes out as no more than the error number's DOS meaning.
TEST(ErrorWords, EveryHostErrorIsNamed) {
  struct Case {
    int error;
    // Only the cause's words; the prefix and the error number are added in the loop, as the number
    // depends on how the failure arose.
    std::string_view words;
  };
  // Two errnos may share their words, as EBUSY and ETXTBSY do. A new errno needs a row here to
  // have its exact words checked, since the numbered loop at the end of the test only rules out
  // one bad wording.
  const Case cases[] = {
      {EACCES, "permission denied"},
      {EROFS, "read-only file system"},
      {EPERM, "operation not permitted (immutable or append-only)"},
      {EIO, "input/output error"},
      {ENOSPC, "no space left on device"},
      {EDQUOT, "disk quota exceeded"},
      {EFBIG, "file too large"},
      {EMFILE, "too many open files"},
      {ENFILE, "too many open files in system"},
      {EBUSY, "device or resource busy"},
      {ETXTBSY, "device or resource busy"},
      {EAGAIN, "locked by another program"},
      {EISDIR, "is a folder, not a file"},
      {ELOOP, "too many levels of symbolic links"},
      {ENAMETOOLONG, "file name too long"},
      {ENXIO, "no such device or address"},
  };
  const auto kinds = {console::OpenKind::kInput, console::OpenKind::kExisting, console::OpenKind::kCreate};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    // Each errno is tried in four ways, once as a failed transfer and once for each kind of
    // opening, so the 16 rows make 64 checks.
    std::vector<Failure> failures = {console::transfer_failure(c.error)};
    for (const console::OpenKind kind : kinds) {
      failures.push_back(console::open_failure(c.error, kind));
    }
    for (const Failure& failure : failures) {
      // The failures come from an errno alone and know no file; about() supplies the names seen in
      // the prefix. The name has no drive letter, so no drive variable plays a part and a default
      // lookup is enough.
      const std::string words = failure_words(console::about(failure, "cnames", "/srv/pcb/cnames"), {});
      // The number is read back from the failure because one errno can map to several: ENOSPC is
      // kDiskFull from a transfer but kTooManyFiles when a new file is being made. This test
      // therefore checks the words and not the choice of number.
      const std::string expected = "cnames (/srv/pcb/cnames): " + std::string(c.words) + " (error " +
                                   std::to_string(failure.error_number()) + ")";
      // Only the start is compared, as the hint behind it may differ. The error number in the
      // expected text still closes off the words: "too many open files in system" cannot pass for
      // "too many open files", because " (error" has to come next.
      EXPECT_TRUE(words.starts_with(expected)) << words;
    }
  }
  // Every other errno still says what the host said.
  for (int error = 1; error < 134; ++error) {
    // Covers errnos 1 to 133, those of the table among them. No file is named, so the words begin
    // with the cause.
    const std::string words = failure_words(console::transfer_failure(error), {});
    SCOPED_TRACE(words);
    // This is the plain DOS meaning of error 75, which would come out if an errno reached the
    // words without a cause.
    EXPECT_EQ(words.find("path/file access error"), std::string::npos);
  }
}

// The refusals the replacement and the lock make reach the words as causes.
TEST(ErrorWords, RefusalsOfTheSaveKeepTheirCause) {
  // EEXIST while the new file is being created stands for no hidden name being left to take. It
  // has to become kNoFreeName, whose hint tells the user to remove the old hidden files.
  const Failure no_name = console::replacement_failure({EEXIST, platform::ReplacementStage::kCreating});
  EXPECT_EQ(no_name.error_number(), console::kTooManyFiles);
  EXPECT_EQ(no_name.context().cause, Cause::kNoFreeName);
  const Failure changed = console::replacement_failure({ESTALE, platform::ReplacementStage::kChanged});
  // The cause is what tells this refusal apart: error 70 is also used for another run, a busy file
  // and a lock held elsewhere, each with different advice.
  EXPECT_EQ(changed.context().cause, Cause::kChangedSinceLoad);
  // An ordinary host error in the same stage keeps its general cause. The words are those of the
  // read-only row in the first table, without a prefix because about() was not called.
  EXPECT_EQ(failure_words(console::replacement_failure({EROFS, platform::ReplacementStage::kCreating}), {}),
            "read-only file system (error 75); the file system that holds it is mounted read-only; mount it "
            "read-write, or work on a copy of the board");
}

// A result as a run hands it to the words.
RunResult ended(RunEnd end) {
  RunResult result;
  result.end = end;
  return result;
}

TEST(ErrorWords, TheLineForEachWayARunEnds) {
  struct Case {
    const char* label;
    RunResult result;
    std::optional<std::string> expected;
  };
  RunResult failed = ended(RunEnd::kFailed);
  failed.failure = console::about(console::transfer_failure(ENOSPC), "cnames", "/b/cnames");
  RunResult aborted = ended(RunEnd::kAborted);
  aborted.conference_count = "40";
  RunResult refused = ended(RunEnd::kPairRefused);
  refused.refusal = "--swap 5 5: the reason";
  RunResult terminal_gone = ended(RunEnd::kInputEnded);
  terminal_gone.keys_from_terminal = true;
  RunResult terminal_gone_after_two = terminal_gone;
  terminal_gone_after_two.unsaved = {2, true, "cnames"};
  const Case cases[] = {
      {"saved", ended(RunEnd::kSaved), std::nullopt},
      {"left", ended(RunEnd::kLeft), std::nullopt},
      {"a break", ended(RunEnd::kBreak), std::nullopt},
      {"a usage error, told where it was found", ended(RunEnd::kUsageError), std::nullopt},
      {"a failure", failed,
       "conftrade: cnames (/b/cnames): no space left on device (error 61); make room on the file system that "
       "holds it (df shows what is free), then start again\n"},
      {"the abort screen", aborted,
       "conftrade: pcboard.dat line 108 reads \"40\", not 39; run PCBSETUP, set the number of conferences to 39, "
       "and start again\n"},
      {"keys ran out", ended(RunEnd::kInputEnded), "conftrade: the keys ran out before 0 or 99; nothing was saved\n"},
      {"the terminal went away", terminal_gone,
       "conftrade: the terminal went away before 0 or 99; nothing was saved\n"},
      {"the terminal gone after two exchanges", terminal_gone_after_two,
       "conftrade: the terminal went away before 0 or 99; 2 exchanges not saved; cnames is as it was\n"},
      {"a refused pair", refused, "conftrade: --swap 5 5: the reason\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(end_line(c.result, environment_of({})), c.expected);
  }
}

// A run that ends without its save says what it dropped: how many exchanges,
// whether they changed anything, and that the conference file is untouched;
// a termination also says which signal ended it.
TEST(ErrorWords, TheLineForARunThatDroppedWork) {
  struct Case {
    const char* label;
    RunEnd end;
    Work work;
    UnsavedExchanges unsaved;
    int signal;
    std::optional<std::string> expected;
  };
  const UnsavedExchanges none{};
  const UnsavedExchanges one{1, true, "C:\\PCB\\CNAMES"};
  const UnsavedExchanges two{2, true, "cnames"};
  const UnsavedExchanges undone{2, false, "C:CNAMES"};
  const Case cases[] = {
      {"0 with nothing done", RunEnd::kLeft, Work::kSave, none, 0, std::nullopt},
      {"0 after one exchange", RunEnd::kLeft, Work::kSave, one, 0,
       "conftrade: 1 exchange not saved; CNAMES is as it was\n"},
      {"0 after two", RunEnd::kLeft, Work::kSave, two, 0, "conftrade: 2 exchanges not saved; cnames is as it was\n"},
      {"0 after two that undid each other", RunEnd::kLeft, Work::kSave, undone, 0,
       "conftrade: 2 exchanges not saved, but together they changed nothing; CNAMES is as it was\n"},
      {"a break after one", RunEnd::kBreak, Work::kSave, one, 0,
       "conftrade: 1 exchange not saved; CNAMES is as it was\n"},
      {"the keys running out after one", RunEnd::kInputEnded, Work::kSave, one, 0,
       "conftrade: the keys ran out before 0 or 99; 1 exchange not saved; CNAMES is as it was\n"},
      {"the keys running out after two that undid each other", RunEnd::kInputEnded, Work::kSave, undone, 0,
       "conftrade: the keys ran out before 0 or 99; 2 exchanges not saved, but together they changed nothing; "
       "CNAMES is as it was\n"},
      {"SIGTERM before any exchange", RunEnd::kTerminated, Work::kSave, none, SIGTERM,
       "conftrade: ended by SIGTERM; nothing was saved\n"},
      {"SIGHUP after two", RunEnd::kTerminated, Work::kSave, two, SIGHUP,
       "conftrade: ended by SIGHUP; 2 exchanges not saved; cnames is as it was\n"},
      {"SIGINT during --list", RunEnd::kTerminated, Work::kList, none, SIGINT,
       "conftrade: ended by SIGINT; nothing was listed\n"},
      {"SIGTERM during a dry run, exchanges or not", RunEnd::kTerminated, Work::kDryRun, two, SIGTERM,
       "conftrade: ended by SIGTERM; nothing was written\n"},
      {"SIGTERM during --restore", RunEnd::kTerminated, Work::kRestore, none, SIGTERM,
       "conftrade: ended by SIGTERM; nothing was restored\n"},
      {"a signal without a name of ours", RunEnd::kTerminated, Work::kSave, none, SIGUSR1,
       "conftrade: ended by signal " + std::to_string(SIGUSR1) + "; nothing was saved\n"},
      {"no signal known", RunEnd::kTerminated, Work::kSave, none, 0, "conftrade: asked to end; nothing was saved\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult result = ended(c.end);
    result.work = c.work;
    result.unsaved = c.unsaved;
    result.termination_signal = c.signal;
    EXPECT_EQ(end_line(result, environment_of({})), c.expected);
  }
}

TEST(ErrorWords, AWriteInPlaceWithoutRoomSetAsideSaysWhyOnce) {
  // Where the file system cannot set room aside, a full disk in a write in
  // place is said once, for a save and for a restore alike.
  const console::SaveWords names{"cnames", "/srv/pcb/cnames", "/srv/pcb/cnames.bak"};
  const std::string clause = "cannot set room aside";
  for (const platform::SavePurpose purpose : {platform::SavePurpose::kSave, platform::SavePurpose::kRestore}) {
    for (const platform::SaveState state : {platform::SaveState::kUntouched, platform::SaveState::kPutBack}) {
      platform::SaveResult result{ENOSPC, platform::ReplacementStage::kWriting, state, platform::SaveConcern::kFile};
      result.room_not_reserved = true;
      const std::string words = failure_words(console::save_failure(result, names, purpose), {});
      SCOPED_TRACE(words);
      const std::size_t first = words.find(clause);
      ASSERT_NE(first, std::string::npos);
      EXPECT_EQ(words.find(clause, first + 1), std::string::npos);
      EXPECT_EQ(words.find("make room"), std::string::npos);
    }
  }
}

TEST(ErrorWords, ABackupFoundAsASecondNameOfTheFileIsToldAsFoundNotAsACutShortSave) {
  RunResult result;
  result.recovered = {platform::RecoveryEnd::kSecondNameCopied, 0, "/srv/pcb/cnames.bak"};
  result.recovered_name = "cnames";
  const std::optional<std::string> line = recovery_line(result);
  ASSERT_TRUE(line.has_value());
  SCOPED_TRACE(*line);
  EXPECT_NE(line->find("/srv/pcb/cnames.bak was a second name of the file"), std::string::npos);
  EXPECT_NE(line->find("now holds a copy"), std::string::npos);
  EXPECT_EQ(line->find("cut short"), std::string::npos);
}

}  // namespace
}  // namespace conftrade::app
