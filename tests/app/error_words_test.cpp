#include "app/error_words.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/file_errors.h"

namespace conftrade::app {
namespace {

using console::Cause;
using console::Failure;
using console::FailureContext;

// An environment that holds only the given variables.
platform::EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  };
}

// Every error number with every cause the run can meet it with, on the
// file it can meet it on: the words name what happened, not what the error
// number meant on DOS, and the hint fits that cause on that file.
TEST(ErrorWords, EveryCauseOfEveryErrorNumber) {
  struct Case {
    const char* label;
    Failure failure;
    std::map<std::string, std::string> environment;
    std::string expected;
  };
  const auto on = [](std::string dos_name, std::string host_path, Cause cause, std::string detail = {}) {
    return FailureContext{std::move(dos_name), std::move(host_path), std::move(detail), cause, 0};
  };
  const auto cnames = [&](Cause cause, std::string detail = {}) {
    return on("C:\\PCB\\CNAMES", "/srv/dos/c/PCB/CNAMES", cause, std::move(detail));
  };
  const auto backup = [&](Cause cause) { return on("cnames.bak", "/srv/pcb/cnames.bak", cause); };
  const auto board = [&](Cause cause) { return on("pcboard.dat", "/srv/pcb/pcboard.dat", cause); };
  const std::string kCnames = "C:\\PCB\\CNAMES (/srv/dos/c/PCB/CNAMES): ";
  const std::string kBackup = "cnames.bak (/srv/pcb/cnames.bak): ";
  const std::string kBoard = "pcboard.dat (/srv/pcb/pcboard.dat): ";
  const std::string kLine31 = "line 31 of pcboard.dat must name the conference file in DOS form";
  const Case cases[] = {
      // Not found: where the name was looked for.
      {"a drive with no root set",
       Failure(76, cnames(Cause::kNoSuchFile)),
       {},
       kCnames + "path not found (error 76); set CONFTRADE_DRIVE_C to the folder that is drive C:"},
      {"a drive whose root is set",
       Failure(76, on("D:\\PCB\\CNAMES", "/srv/d/PCB/CNAMES", Cause::kUnspecified)),
       {{"CONFTRADE_DRIVE_D", "/srv/d"}},
       "D:\\PCB\\CNAMES (/srv/d/PCB/CNAMES): path not found (error 76); "
       "check that CONFTRADE_DRIVE_D (/srv/d) is the folder that is drive D:"},
      {"another drive with no root: no host path",
       Failure(76, on("E:\\CNAMES", "", Cause::kUnspecified)),
       {},
       "E:\\CNAMES: path not found (error 76); set CONFTRADE_DRIVE_E to the folder that is drive E:"},
      {"a missing file on a drive",
       Failure(53, cnames(Cause::kNoSuchFile)),
       {},
       kCnames + "file not found (error 53); set CONFTRADE_DRIVE_C to the folder that is drive C:"},
      {"a relative name not found",
       Failure(53, on("conf\\cnames", "/srv/pcb/conf/cnames", Cause::kNoSuchFile)),
       {},
       "conf\\cnames (/srv/pcb/conf/cnames): file not found (error 53); a name without a drive or a leading \\ "
       "is taken from the folder conftrade was started in"},
      {"no pcboard.dat here",
       Failure(53, board(Cause::kNoSuchFile)),
       {},
       kBoard + "file not found (error 53); start conftrade in the board's folder, the one that holds pcboard.dat"},
      {"a file on the way",
       Failure(76, cnames(Cause::kNotADirectory)),
       {},
       kCnames + "a name on the way is a file, not a folder (error 76); every name in the path but the last must "
                 "be a folder"},
      // 75: every reason a file or its folder cannot be used, each its own.
      {"the conference file may not be read or written",
       Failure(75, cnames(Cause::kAccessDenied)),
       {},
       kCnames + "permission denied (error 75); conftrade must be able to read and write the conference file "
                 "and to make files in its folder (ls -ld shows who may)"},
      {"a folder that cannot be written, for the backup",
       Failure(75, backup(Cause::kAccessDenied)),
       {},
       kBackup + "permission denied (error 75); the backup is made in the conference file's folder: conftrade "
                 "must be able to write that folder and any backup already there (ls -ld shows who may)"},
      {"pcboard.dat may not be read",
       Failure(75, board(Cause::kAccessDenied)),
       {},
       kBoard + "permission denied (error 75); conftrade must be able to read pcboard.dat and to enter its "
                "folder (ls -ld shows who may)"},
      {"chattr +i",
       Failure(75, cnames(Cause::kNotPermitted)),
       {},
       kCnames + "operation not permitted (immutable or append-only) (error 75); lsattr -d shows an i or a flag "
                 "on the file or its folder; root clears them with chattr -i -a"},
      {"a read-only mount",
       Failure(75, cnames(Cause::kReadOnlyFileSystem)),
       {},
       kCnames + "read-only file system (error 75); the file system that holds it is mounted read-only; mount "
                 "it read-write, or work on a copy of the board"},
      {"a failing disk",
       Failure(75, cnames(Cause::kInputOutput)),
       {},
       kCnames + "input/output error (error 75); the disk or the network file system failed; the kernel's log "
                 "(dmesg) names the device"},
      {"a folder named as the conference file",
       Failure(75, cnames(Cause::kIsADirectory)),
       {},
       kCnames + "is a folder, not a file (error 75); " + kLine31},
      {"a folder where the backup goes",
       Failure(75, backup(Cause::kIsADirectory)),
       {},
       kBackup + "is a folder, not a file (error 75); a folder stands where the backup is to be made; move it out "
                 "of the way"},
      {"a ring of links",
       Failure(75, cnames(Cause::kSymbolicLinkLoop)),
       {},
       kCnames + "too many levels of symbolic links (error 75); a symbolic link on the way leads round in a "
                 "circle or through too many others (ls -l shows where each leads)"},
      {"the marker of a save cut short",
       Failure(75, cnames(Cause::kUnfinishedSave, "restore it from /srv/pcb/cnames.bak, then remove the marker")),
       {},
       kCnames + "an earlier save into the file was cut short and may have left it incomplete (error 75): "
                 "restore it from /srv/pcb/cnames.bak, then remove the marker"},
      {"a host error with no words of ours",
       Failure(75, FailureContext{"cnames", "/srv/pcb/cnames", "", Cause::kOtherHostError, EXDEV}),
       {},
       "cnames (/srv/pcb/cnames): " +
           [] {
             std::string words = std::strerror(EXDEV);
             words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
             return words;
           }() +
           " (error 75)"},
      // 70: the lock and who else holds the file.
      {"another run holds the board",
       Failure(70, cnames(Cause::kAnotherRun)),
       {},
       kCnames + "another conftrade run has the board (error 70); wait until that run ends (0 or 99 there), then "
                 "start again"},
      {"EBUSY on the backup",
       Failure(70, backup(Cause::kBusy)),
       {},
       kBackup + "device or resource busy (error 70); another program is using it, or it is a mount point; "
                 "fuser -v names the programs that hold it"},
      {"a lease held elsewhere",
       Failure(70, cnames(Cause::kLockedElsewhere)),
       {},
       kCnames + "locked by another program (error 70); another program holds a lock or a lease on it (fuser -v "
                 "names it); start again once it is done"},
      {"changed during the run",
       Failure(70, cnames(Cause::kChangedSinceLoad, "it was left as it is")),
       {},
       kCnames + "another program changed it during the run (error 70): it was left as it is; start again to "
                 "work on the file as it is now"},
      // 61 and 67: room and handles.
      {"a full disk",
       Failure(61, cnames(Cause::kNoSpace)),
       {},
       kCnames + "no space left on device (error 61); make room on the file system that holds it (df shows "
                 "what is free), then start again"},
      {"a quota",
       Failure(61, cnames(Cause::kQuotaExceeded)),
       {},
       kCnames + "disk quota exceeded (error 61); the user's disk quota is used up (quota -s shows it); make room "
                 "or have it raised"},
      {"a size limit",
       Failure(61, cnames(Cause::kFileTooLarge)),
       {},
       kCnames + "file too large (error 61); the file would grow past the size a file may have here (ulimit -f, "
                 "or the file system's own limit)"},
      {"no handle left",
       Failure(67, cnames(Cause::kProcessFileLimit)),
       {},
       kCnames + "too many open files (error 67); raise the limit of open files (ulimit -n)"},
      {"no handle left in the system",
       Failure(67, cnames(Cause::kSystemFileLimit)),
       {},
       kCnames + "too many open files in system (error 67); the system's table of open files is full; end "
                 "other programs, or raise fs.file-max"},
      {"the hidden names ran out",
       Failure(67, cnames(Cause::kNoFreeName)),
       {},
       kCnames + "no free name for a new file beside it (error 67); hidden files of earlier runs "
                 "(.NAME.conftrade-1 and on) take every name; remove them from its folder"},
      {"a full folder",
       Failure(67, cnames(Cause::kTooManyLinks)),
       {},
       kCnames + "too many links (error 67); the folder holds as many entries or links as its file system allows"},
      // 64 and 52: what is wrong with the name.
      {"a name with two extensions",
       Failure(64, on("cnames.dat.bak", "", Cause::kExtraDot)),
       {},
       "cnames.dat.bak: a part of the name holds a second dot (error 64); DOS names have at most 8 characters, "
       "a dot and 3 more in each part, so a name that already has an extension cannot take .bak as well"},
      {"control bytes in a name",
       Failure(64, on("cn\x01mes", "", Cause::kForbiddenCharacter)),
       {},
       "cn\x01mes: the name holds a control byte or a character DOS names cannot have (\"+,:;<=>[]|*?) "
       "(error 64); " +
           kLine31},
      {".. above /",
       Failure(64, on("\\..\\cnames", "", Cause::kAboveRoot)),
       {},
       "\\..\\cnames: the name leads above the root of its drive with .. (error 64); " + kLine31},
      {"a path of 5000 bytes",
       Failure(64, on("C:\\PCB\\LONG", "", Cause::kDosNameTooLong)),
       {},
       "C:\\PCB\\LONG: the name is longer than a DOS path may be (error 64); a DOS path holds at most 128 "
       "characters after its drive"},
      {"a doubled separator",
       Failure(64, on("pcb\\\\cnames", "", Cause::kEmptyNamePart)),
       {},
       "pcb\\\\cnames: the name has an empty part (a doubled \\, or one at its end) (error 64); " + kLine31},
      {"a host path too long",
       Failure(64, cnames(Cause::kHostNameTooLong)),
       {},
       kCnames + "file name too long (error 64); the host path is longer than the system allows; a drive folder "
                 "(CONFTRADE_DRIVE_x) nearer the file makes it shorter"},
      {"an empty line 31",
       Failure(52, FailureContext{"", "", "", Cause::kEmptyName, 0}),
       {},
       "pcboard.dat line 31, the conference file's name, is empty (error 52); set the conference file's name with "
       "PCBSETUP"},
      // 62 and 54: what was read.
      {"a short pcboard.dat",
       Failure(62, board(Cause::kEndsBeforeLine)),
       {},
       kBoard + "input past end of file (error 62); pcboard.dat ends before line 108; it must be a PCBoard "
                "configuration with CR LF line ends"},
      {"a conference file that ends in blanks",
       Failure(62, cnames(Cause::kBlankLastLine)),
       {},
       kCnames + "its last line holds only blanks and has no line end (error 62); remove the blanks after the "
                 "last line end, then start again"},
      {"lines that would run together",
       Failure(54, cnames(Cause::kLossyLines, "line 7 ends in a LF")),
       {},
       kCnames + "not a DOS text file (error 54): line 7 ends in a LF"},
      // 68 and 55.
      {"a device name",
       Failure(68, on("COM1:", "", Cause::kDeviceName)),
       {},
       "COM1:: the name is a DOS device's (error 68); device names (COM1:, LPT1:, ...) and special files are not "
       "conference files"},
      {"a pipe",
       Failure(68, cnames(Cause::kNotAPlainFile)),
       {},
       kCnames + "not a plain file (a pipe, a device, a socket) (error 68); device names (COM1:, LPT1:, ...) and "
                 "special files are not conference files"},
      {"the backup is the file",
       Failure(55, backup(Cause::kBackupIsTheFile)),
       {},
       kBackup + "the backup's name leads to the conference file itself, not to a copy of it (error 55); a link "
                 "with the backup's name points at the conference file; remove the link"},
      // Failures of the program itself: the number's meaning alone.
      {"out of memory", Failure(7), {}, "out of memory (error 7)"},
      {"an illegal function call", Failure(5), {}, "illegal function call (error 5)"},
      {"a bad channel", Failure(52), {}, "bad file name or number (error 52)"},
      {"a bad file mode", Failure(54), {}, "bad file mode (error 54)"},
      {"a file open twice", Failure(55, cnames(Cause::kUnspecified)), {}, kCnames + "file already open (error 55)"},
      {"a host path only",
       Failure(75, on("", "/srv/pcb", Cause::kInputOutput, "the folder could not be synced")),
       {},
       "/srv/pcb: input/output error (error 75): the folder could not be synced; the disk or the network file "
       "system failed; the kernel's log (dmesg) names the device"},
      {"a number never raised", Failure(99), {}, "unknown error (error 99)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failure_words(c.failure, environment_of(c.environment)), c.expected);
  }
}

// What the host says goes into words of its own: no errno the file calls can
// meet comes out as no more than the error number's DOS meaning.
TEST(ErrorWords, EveryHostErrorIsNamed) {
  struct Case {
    int error;
    std::string_view words;
  };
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
    std::vector<Failure> failures = {console::transfer_failure(c.error)};
    for (const console::OpenKind kind : kinds) {
      failures.push_back(console::open_failure(c.error, kind));
    }
    for (const Failure& failure : failures) {
      const std::string words = failure_words(console::about(failure, "cnames", "/srv/pcb/cnames"), {});
      const std::string expected = "cnames (/srv/pcb/cnames): " + std::string(c.words) + " (error " +
                                   std::to_string(failure.error_number()) + ")";
      EXPECT_TRUE(words.starts_with(expected)) << words;
    }
  }
  // Every other errno still says what the host said.
  for (int error = 1; error < 134; ++error) {
    const std::string words = failure_words(console::transfer_failure(error), {});
    SCOPED_TRACE(words);
    EXPECT_EQ(words.find("path/file access error"), std::string::npos);
  }
}

// The refusals the replacement and the lock make reach the words as causes.
TEST(ErrorWords, RefusalsOfTheSaveKeepTheirCause) {
  const Failure no_name = console::replacement_failure({EEXIST, platform::ReplacementStage::kCreating});
  EXPECT_EQ(no_name.error_number(), console::kTooManyFiles);
  EXPECT_EQ(no_name.context().cause, Cause::kNoFreeName);
  const Failure changed = console::replacement_failure({ESTALE, platform::ReplacementStage::kChanged});
  EXPECT_EQ(changed.context().cause, Cause::kChangedSinceLoad);
  EXPECT_EQ(failure_words(console::replacement_failure({EROFS, platform::ReplacementStage::kCreating}), {}),
            "read-only file system (error 75); the file system that holds it is mounted read-only; mount it "
            "read-write, or work on a copy of the board");
}

TEST(ErrorWords, TheLineForEachWayARunEnds) {
  struct Case {
    const char* label;
    RunResult result;
    std::optional<std::string> expected;
  };
  RunResult failed{app::RunEnd::kFailed, console::about(console::transfer_failure(ENOSPC), "cnames", "/b/cnames"), "",
                   "", ""};
  RunResult aborted{app::RunEnd::kAborted, std::nullopt, "40", "", ""};
  RunResult refused{app::RunEnd::kPairRefused, std::nullopt, "", "--swap 5 5: the reason", ""};
  RunResult terminal_gone{app::RunEnd::kInputEnded, std::nullopt, "", "", ""};
  terminal_gone.keys_from_terminal = true;
  const Case cases[] = {
      {"saved", {app::RunEnd::kSaved, std::nullopt, "", "", ""}, std::nullopt},
      {"left", {app::RunEnd::kLeft, std::nullopt, "", "", ""}, std::nullopt},
      {"a break", {app::RunEnd::kBreak, std::nullopt, "", "", ""}, std::nullopt},
      {"terminated", {app::RunEnd::kTerminated, std::nullopt, "", "", ""}, std::nullopt},
      {"a failure", failed,
       "conftrade: cnames (/b/cnames): no space left on device (error 61); make room on the file system that "
       "holds it (df shows what is free), then start again\n"},
      {"the abort screen", aborted,
       "conftrade: pcboard.dat line 108 reads \"40\", not 39; run PCBSETUP, set the number of conferences to 39, "
       "and start again\n"},
      {"keys ran out",
       {app::RunEnd::kInputEnded, std::nullopt, "", "", ""},
       "conftrade: the keys ran out before 0 or 99; nothing was saved\n"},
      {"the terminal went away", terminal_gone,
       "conftrade: the terminal went away before 0 or 99; nothing was saved\n"},
      {"a refused pair", refused, "conftrade: --swap 5 5: the reason\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(end_line(c.result, environment_of({})), c.expected);
  }
}

}  // namespace
}  // namespace conftrade::app
