// The words after a run: the table of error numbers and causes with their
// hints, and the lines for the ends that need words.

#include "app/error_words.h"

#include <algorithm>
#include <cctype>
#include <csignal>

#include "app/concatenated.h"
#include "app/start_up.h"
#include "console/file_names.h"
#include "console/save_words.h"
#include "platform/journal.h"

namespace conftrade::app {
namespace {

// One error number with its general meaning, used when the cause has no better words of its own.
struct ErrorWords {
  int error_number;
  std::string_view meaning;
};

// Every number the console and the file layer raise.
constexpr ErrorWords kErrorWords[] = {
    {console::kIllegalFunctionCall, "illegal function call"},
    {console::kOutOfMemory, "out of memory"},
    {console::kBadFileNameOrNumber, "bad file name or number"},
    {console::kFileNotFound, "file not found"},
    {console::kBadFileMode, "bad file mode"},
    {console::kFileAlreadyOpen, "file already open"},
    {console::kDiskFull, "disk full"},
    {console::kInputPastEndOfFile, "input past end of file"},
    {console::kBadFileName, "bad file name"},
    {console::kTooManyFiles, "too many files"},
    {console::kDeviceUnavailable, "device unavailable"},
    {console::kPermissionDenied, "permission denied"},
    {console::kPathFileAccessError, "path/file access error"},
    {console::kPathNotFound, "path not found"},
};

constexpr std::string_view kUnknownError = "unknown error";
constexpr std::string_view kInputEndedWords = "the keys ran out before 0 or 99; ";
constexpr std::string_view kTerminalGoneWords = "the terminal went away before 0 or 99; ";
constexpr std::string_view kNothingSaved = "nothing was saved";

// The signals that ask a run to end, by the names the shell's kill takes.
struct SignalName {
  int number;
  std::string_view name;
};
constexpr SignalName kTerminationSignals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

// What a run that ended by a termination had not done, by what it was for.
struct UndoneWords {
  Work work;
  std::string_view words;
};
constexpr UndoneWords kUndoneWords[] = {
    {Work::kSave, "nothing was saved"},
    {Work::kList, "nothing was listed"},
    {Work::kDryRun, "nothing was written"},
    {Work::kRestore, "nothing was restored"},
};

// Which file a failure concerned, told by its name: the backup is the
// conference file's name with .bak added, which no conference file's name
// can end in (a DOS name part holds one dot at most).
enum class FileRole { kAny, kUnnamed, kBoardConfig, kConferenceFile, kBackup };

// The words for one cause of one error number on one file, and what to do
// about it. Empty words: the error number's own meaning. kAnyNumber and
// FileRole::kAny match every number and every file; the first row that
// matches is taken, so rows for one file come before the row for any.
constexpr int kAnyNumber = 0;
// A kText hint is printed as the row has it. kWhereNotFound means the hint depends on the failing
// name and the drive variables, so not_found_hint builds it and the row's own hint is not read.
enum class HintKind { kText, kWhereNotFound };
// hint_kind stands last and has a default, so that rows with a fixed hint can leave it out. An
// empty hint adds nothing to the line.
struct CauseWords {
  console::Cause cause;
  int error_number;
  FileRole file;
  std::string_view words;
  std::string_view hint;
  HintKind hint_kind = HintKind::kText;
};

using console::Cause;

constexpr std::string_view kStartInBoardHint = "start conftrade in the board's folder, the one that holds pcboard.dat";
constexpr std::string_view kRelativeNameHint =
    "a name without a drive or a leading \\ is taken from the folder "
    "conftrade was started in";
constexpr std::string_view kLine31Hint = "line 31 of pcboard.dat must name the conference file in DOS form";
constexpr std::string_view kNamedByLine31 =
    "line 31 of pcboard.dat names the conference file (PCBSETUP sets it), so check the name there";
constexpr std::string_view kDeviceHint = "device names (COM1:, LPT1:, ...) and special files are not conference files";

constexpr CauseWords kCauseWords[] = {
    // Nothing known beyond the number.
    {Cause::kUnspecified, console::kFileNotFound, FileRole::kAny, "", "", HintKind::kWhereNotFound},
    {Cause::kUnspecified, console::kPathNotFound, FileRole::kAny, "", "", HintKind::kWhereNotFound},
    {Cause::kUnspecified, console::kInputPastEndOfFile, FileRole::kBoardConfig, "",
     "pcboard.dat ends before line 108; it must be a PCBoard configuration with CR LF line ends"},
    {Cause::kUnspecified, console::kDeviceUnavailable, FileRole::kAny, "", kDeviceHint},
    {Cause::kUnspecified, console::kDiskFull, FileRole::kAny, "", "make room on the disk, then start again"},
    {Cause::kUnspecified, kAnyNumber, FileRole::kAny, "", ""},

    // What the host said.
    // Only a restore reads the backup.
    {Cause::kNoSuchFile, console::kFileNotFound, FileRole::kBackup, "there is no backup to restore from",
     "the backup is made by a save (99, or --swap)"},
    {Cause::kNoSuchFile, console::kFileNotFound, FileRole::kAny, "", "", HintKind::kWhereNotFound},
    {Cause::kNoSuchFile, console::kPathNotFound, FileRole::kAny, "", "", HintKind::kWhereNotFound},
    // A name that went away between two looks at it.
    {Cause::kNoSuchFile, kAnyNumber, FileRole::kAny, "no such file or folder", ""},
    {Cause::kNotADirectory, kAnyNumber, FileRole::kAny, "a name on the way is a file, not a folder",
     "every name in the path but the last must be a folder"},
    {Cause::kAccessDenied, kAnyNumber, FileRole::kBoardConfig, "permission denied",
     "conftrade must be able to read pcboard.dat and to enter its folder (ls -ld shows who may)"},
    {Cause::kAccessDenied, kAnyNumber, FileRole::kBackup, "permission denied",
     "the backup is made in the conference file's folder: conftrade must be able to write that folder and "
     "any backup already there (ls -ld shows who may)"},
    {Cause::kAccessDenied, kAnyNumber, FileRole::kAny, "permission denied",
     "conftrade must be able to read and write the conference file and to make files in its folder "
     "(ls -ld shows who may)"},
    {Cause::kNotPermitted, kAnyNumber, FileRole::kAny, "operation not permitted (immutable or append-only)",
     "lsattr -d shows an i or a flag on the file or its folder; root clears them with chattr -i -a"},
    {Cause::kReadOnlyFileSystem, kAnyNumber, FileRole::kAny, "read-only file system",
     "the file system that holds it is mounted read-only; mount it read-write, or work on a copy of the board"},
    {Cause::kIsADirectory, kAnyNumber, FileRole::kBoardConfig, "is a folder, not a file",
     "pcboard.dat must be the board's configuration file"},
    {Cause::kIsADirectory, kAnyNumber, FileRole::kBackup, "is a folder, not a file",
     "a folder stands where the backup is to be made; move it out of the way"},
    {Cause::kIsADirectory, kAnyNumber, FileRole::kAny, "is a folder, not a file", kLine31Hint},
    {Cause::kSymbolicLinkLoop, kAnyNumber, FileRole::kAny, "too many levels of symbolic links",
     "a symbolic link on the way leads round in a circle or through too many others (ls -l shows where each "
     "leads)"},
    {Cause::kHostNameTooLong, kAnyNumber, FileRole::kAny, "file name too long",
     "the host path is longer than the system allows; a drive folder (CONFTRADE_DRIVE_x) nearer the file "
     "makes it shorter"},
    {Cause::kInputOutput, kAnyNumber, FileRole::kAny, "input/output error",
     "the disk or the network file system failed; the kernel's log (dmesg) names the device"},
    {Cause::kNoSpace, kAnyNumber, FileRole::kAny, "no space left on device",
     "make room on the file system that holds it (df shows what is free), then start again"},
    {Cause::kQuotaExceeded, kAnyNumber, FileRole::kAny, "disk quota exceeded",
     "the user's disk quota is used up (quota -s shows it); make room or have it raised"},
    {Cause::kFileTooLarge, kAnyNumber, FileRole::kAny, "file too large",
     "the file would grow past the size a file may have here (ulimit -f, or the file system's own limit)"},
    {Cause::kTooManyLinks, kAnyNumber, FileRole::kAny, "too many links",
     "the folder holds as many entries or links as its file system allows"},
    {Cause::kProcessFileLimit, kAnyNumber, FileRole::kAny, "too many open files",
     "raise the limit of open files (ulimit -n)"},
    {Cause::kSystemFileLimit, kAnyNumber, FileRole::kAny, "too many open files in system",
     "the system's table of open files is full; end other programs, or raise fs.file-max"},
    {Cause::kBusy, kAnyNumber, FileRole::kAny, "device or resource busy",
     "another program is using it, or it is a mount point; fuser -v names the programs that hold it"},
    {Cause::kLockedElsewhere, kAnyNumber, FileRole::kAny, "locked by another program",
     "another program holds a lock or a lease on it (fuser -v names it); start again once it is done"},
    {Cause::kNoSuchDevice, kAnyNumber, FileRole::kAny, "no such device or address", kDeviceHint},
    {Cause::kOtherHostError, kAnyNumber, FileRole::kAny, "", ""},

    // The program's own refusals.
    {Cause::kAnotherRun, kAnyNumber, FileRole::kAny, "another conftrade run has the board",
     "wait until that run ends (0 or 99 there), then start again"},
    {Cause::kNoFreeName, kAnyNumber, FileRole::kAny, "no free name for a new file beside it",
     "hidden files of earlier runs (.NAME.conftrade-1 and on) take every name; remove them from its folder"},
    {Cause::kEmptyName, kAnyNumber, FileRole::kAny, "pcboard.dat line 31, the conference file's name, is empty",
     "set the conference file's name with PCBSETUP"},
    {Cause::kForbiddenCharacter, kAnyNumber, FileRole::kAny,
     "the name holds a control byte or a character DOS names cannot have (\"+,:;<=>[]|*?)", kLine31Hint},
    {Cause::kEmptyNamePart, kAnyNumber, FileRole::kAny, "the name has an empty part (a doubled \\, or one at its end)",
     kLine31Hint},
    {Cause::kExtraDot, kAnyNumber, FileRole::kBackup, "a part of the name holds a second dot",
     "DOS names have at most 8 characters, a dot and 3 more in each part, so a name that already has "
     "an extension cannot take .bak as well; rename the conference file to a name without one (CNAMES, not "
     "CNAMES.DAT) and set that name on line 31 of pcboard.dat with PCBSETUP"},
    {Cause::kExtraDot, kAnyNumber, FileRole::kAny, "a part of the name holds a second dot",
     "each part of a DOS name holds one dot at most"},
    {Cause::kAboveRoot, kAnyNumber, FileRole::kAny, "the name leads above the root of its drive with ..", kLine31Hint},
    {Cause::kDosNameTooLong, kAnyNumber, FileRole::kAny, "the name is longer than a DOS path may be",
     "a DOS path holds at most 128 characters after its drive"},
    {Cause::kDeviceName, kAnyNumber, FileRole::kAny, "the name is a DOS device's", kDeviceHint},
    {Cause::kNotAPlainFile, kAnyNumber, FileRole::kBoardConfig, "not a plain file (a pipe, a device, a socket)",
     "pcboard.dat must be the board's configuration file"},
    {Cause::kNotAPlainFile, kAnyNumber, FileRole::kAny, "not a plain file (a pipe, a device, a socket)", kDeviceHint},
    {Cause::kBackupIsTheFile, kAnyNumber, FileRole::kAny,
     "the backup's name leads to the conference file itself, not to a copy of it",
     "a link with the backup's name points at the conference file; remove the link"},
    {Cause::kChangedSinceLoad, kAnyNumber, FileRole::kAny, "another program changed it during the run",
     "start again to work on the file as it is now"},
    {Cause::kUnfinishedSave, kAnyNumber, FileRole::kAny,
     "an earlier save into the file was cut short and may have left it incomplete", ""},
    {Cause::kEndsBeforeLine, kAnyNumber, FileRole::kBoardConfig, "",
     "pcboard.dat ends before line 108; it must be a PCBoard configuration with CR LF line ends"},
    {Cause::kEndsBeforeLine, kAnyNumber, FileRole::kAny, "", ""},
    {Cause::kBlankLastLine, kAnyNumber, FileRole::kAny, "its last line holds only blanks and has no line end",
     "remove the blanks after the last line end, then start again"},
    {Cause::kLossyLines, kAnyNumber, FileRole::kAny, "not a DOS text file", ""},

    // What a save that did not end well left in the file.
    {Cause::kSavedNotMadeSure, kAnyNumber, FileRole::kAny, "the exchanges were saved",
     "do not make them again: that would undo them"},
    {Cause::kPutBack, kAnyNumber, FileRole::kAny, "nothing was saved", "mend the cause, then start again"},
    {Cause::kDamagedBySave, kAnyNumber, FileRole::kAny, "the file is damaged", ""},
    {Cause::kBackupFailed, kAnyNumber, FileRole::kAny, "nothing was saved", "mend the cause, then start again"},
    {Cause::kNotRestored, kAnyNumber, FileRole::kAny, "nothing was restored", "mend the cause, then start again"},
    // The detail says why room could not be set aside, once.
    {Cause::kNoRoomSetAside, kAnyNumber, FileRole::kAny, "nothing was saved", ""},
    {Cause::kRestoredNotMadeSure, kAnyNumber, FileRole::kAny, "the backup was put back",
     "do not restore again: that would put back the file it replaced"},

    // What the next run found of a save or restore cut short; the detail
    // names the files and what to do.
    {Cause::kUnfinishedUnlocked, kAnyNumber, FileRole::kAny, "an earlier save into the file was cut short", ""},
    {Cause::kUntrustedName, kAnyNumber, FileRole::kAny, "a name conftrade makes beside the file is not its own",
     "another user may have planted it: ls -la shows the owner and where a link leads"},
    {Cause::kMarkerNotOurs, kAnyNumber, FileRole::kAny, "a save into the file may have been cut short", ""},
    {Cause::kJournalMismatch, kAnyNumber, FileRole::kAny, "an earlier save into the file was cut short", ""},
    {Cause::kRestoreUnclear, kAnyNumber, FileRole::kAny, "an earlier restore was cut short", ""},
    {Cause::kRecoveryFailed, kAnyNumber, FileRole::kAny, "an earlier save into the file was cut short", ""},
};

constexpr std::string_view kBoardConfigFileName = kBoardConfigName;
// role_of knows a backup by this ending alone, so it has to agree with the ending the backup is
// really given. Upper and lower case count as the same.
constexpr std::string_view kBackupEnd = ".bak";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has, and
  // would run past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is defined only for EOF and values an unsigned char can hold. A name
           // byte above 127 may be negative as a plain char, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Goes by the text of the name and never looks at the disk. kAny is not among the results: it
// belongs to the table's rows, where it matches every role.
FileRole role_of(std::string_view dos_name) {
  if (dos_name.empty()) {
    return FileRole::kUnnamed;
  }
  // The whole name must match, so a path that merely ends in the configuration file's name is not
  // taken for it.
  if (equal_ignoring_case(dos_name, kBoardConfigFileName)) {
    return FileRole::kBoardConfig;
  }
  // The size test keeps substr's start in range and asks for at least one character before the
  // ending. "MAIN.BAK" has 8 characters, so the last 4 are compared and it is a backup; ".bak"
  // alone is not longer than the ending and counts as a conference file.
  if (dos_name.size() > kBackupEnd.size() &&
      equal_ignoring_case(dos_name.substr(dos_name.size() - kBackupEnd.size()), kBackupEnd)) {
    return FileRole::kBackup;
  }
  return FileRole::kConferenceFile;
}

// Gives the first row that fits, or null when the cause has none for this number and role. No row
// names kUnnamed or kConferenceFile, so those two roles are served by the kAny rows. The pointer
// leads into the constant table and stays valid for the whole run.
const CauseWords* row_for(console::Cause cause, int error_number, FileRole role) {
  for (const CauseWords& row : kCauseWords) {
    if (row.cause == cause && (row.error_number == kAnyNumber || row.error_number == error_number) &&
        (row.file == FileRole::kAny || row.file == role)) {
      return &row;
    }
  }
  return nullptr;
}

// Searches twice: under the failure's own cause, then as if no cause were known. A cause that has
// no row yet therefore still gets a line, worded from its error number.
const CauseWords& words_for(const console::Failure& failure) {
  const FileRole role = role_of(failure.context().dos_name);
  if (const CauseWords* row = row_for(failure.context().cause, failure.error_number(), role)) {
    return *row;
  }
  // The rows for no known cause end in one for any number and any file.
  return *row_for(Cause::kUnspecified, failure.error_number(), role);
}

// Where a name from pcboard.dat leads, told by its DOS form; none when the
// name breaks the DOS rules, so that nothing can be said of its drive.
std::optional<platform::DosName> dos_form(std::string_view dos_name) {
  // A name that breaks the DOS rules makes resolve_file_name throw. Catching that here keeps the
  // wording of one failure from raising a second one; the only loss is the hint.
  try {
    return console::resolve_file_name(dos_name, console::kFirstChannel, [](int) { return false; });
  } catch (const console::Failure&) {
    return std::nullopt;
  }
}

// Where the DOS name was looked for on the host: where its drive's root is,
// or where a relative name is taken from.
std::string where_looked_for(std::string_view dos_name, const platform::EnvironmentLookup& environment) {
  const std::optional<platform::DosName> name = dos_form(dos_name);
  if (!name) {
    return {};
  }
  if (name->from_current_directory) {
    return std::string(kRelativeNameHint);
  }
  const std::string variable = platform::drive_root_variable(name->drive);
  const std::string drive = std::string(1, name->drive) + platform::kDriveSeparator;
  // Drive C's root is the host's root while its variable is unset, which is
  // rarely where a board lives.
  const std::optional<std::string> root = environment ? environment(variable) : std::nullopt;
  if (!root || root->empty()) {
    return concatenated({"set ", variable, " to the folder that is drive ", drive});
  }
  return concatenated({"check that ", variable, " (", *root, ") is the folder that is drive ", drive});
}

// For a name that was not found: the folder to start in for pcboard.dat;
// for the conference file, where its name comes from and where it was
// looked for, since either may be what is wrong.
std::string not_found_hint(std::string_view dos_name, const platform::EnvironmentLookup& environment) {
  const FileRole role = role_of(dos_name);
  if (role == FileRole::kBoardConfig) {
    return std::string(kStartInBoardHint);
  }
  std::string where = where_looked_for(dos_name, environment);
  if (role != FileRole::kConferenceFile) {
    return where;
  }
  return where.empty() ? std::string(kNamedByLine31) : concatenated({kNamedByLine31, "; ", where});
}

std::string hint_for(const console::Failure& failure, const CauseWords& row,
                     const platform::EnvironmentLookup& environment) {
  if (row.hint_kind == HintKind::kWhereNotFound) {
    const std::string& dos_name = failure.context().dos_name;
    // Without a DOS name there is no drive or folder to speak of, so no hint is given.
    return dos_name.empty() ? std::string() : not_found_hint(dos_name, environment);
  }
  return std::string(row.hint);
}

// What went wrong, in plain words: the cause's, or the error number's own
// meaning where the cause adds nothing to it.
std::string cause_words(const console::Failure& failure, const CauseWords& row) {
  // The row's words win over everything else. Only rows that leave them empty reach the errno text
  // or the general meaning below.
  if (!row.words.empty()) {
    return std::string(row.words);
  }
  const int host_error = failure.context().host_error;
  // The errno is worded only for kOtherHostError, the cause whose row has no words. A host_error
  // of 0 says nothing, so the error number's meaning is used then.
  if (failure.context().cause == Cause::kOtherHostError && host_error != 0) {
    return host_error_words(host_error);
  }
  return std::string(error_meaning(failure.error_number()));
}

}  // namespace

std::string host_error_words(int error) { return console::errno_words(error); }

// The view leads to constant text, so callers may keep it. A number that is not in the table gives
// "unknown error" rather than an empty text.
std::string_view error_meaning(int error_number) {
  for (const ErrorWords& words : kErrorWords) {
    if (words.error_number == error_number) {
      return words.meaning;
    }
  }
  return kUnknownError;
}

// Puts the pieces in a fixed order: name, host path, words, number, detail, hint. A missing
// L:\CONF that maps to /bbs/conf, with cause kNoSuchFile and number 53, finds a row without words,
// so the line begins "L:\CONF (/bbs/conf): file not found (error 53)" and the drive hint follows
// after a semicolon.
std::string failure_words(const console::Failure& failure, const platform::EnvironmentLookup& environment) {
  const console::FailureContext& context = failure.context();
  std::string words;
  if (!context.dos_name.empty()) {
    words += context.dos_name;
    if (!context.host_path.empty()) {
      words += concatenated({" (", context.host_path, ")"});
    }
    words += ": ";
  } else if (!context.host_path.empty()) {
    // With no DOS name the host path stands alone, without brackets; with neither, the line begins
    // at the words themselves.
    words += concatenated({context.host_path, ": "});
  }
  const CauseWords& row = words_for(failure);
  words += cause_words(failure, row);
  words += concatenated({" (error ", std::to_string(failure.error_number()), ")"});
  // The detail comes after the number and before the hint, so the advice stays last on the line.
  if (!context.detail.empty()) {
    words += concatenated({": ", context.detail});
  }
  const std::string hint = hint_for(failure, row, environment);
  if (!hint.empty()) {
    words += concatenated({"; ", hint});
  }
  return words;
}

std::string abort_words(std::string_view conference_count) {
  return concatenated({kBoardConfigName, " line ", std::to_string(CONF_COUNT_LINE), " reads \"", conference_count,
                       "\", not ", kRequiredConferenceCount,
                       "; run PCBSETUP, set the number of conferences to 39, and start again"});
}

std::optional<std::string> recovery_line(const RunResult& result) {
  const platform::Recovery& done = result.recovered;
  std::string what;
  const bool from_backup = !done.of_restore;
  switch (done.end) {
    case platform::RecoveryEnd::kPutBack:
      what = from_backup ? concatenated({"an earlier save was cut short; it was put back as it was before that save, "
                                         "from ",
                                         done.journal})
                         : concatenated({"an earlier restore was cut short; it was put back as it was before that "
                                         "restore, from ",
                                         done.journal});
      break;
    case platform::RecoveryEnd::kMarkerDropped:
      what = from_backup ? "an earlier save was cut short before it changed a byte; its marker was removed"
                         : "an earlier restore was cut short before it changed a byte; its marker was removed";
      break;
    case platform::RecoveryEnd::kSecondNameCopied:
      // What was found, not a guess at how: a save cut short leaves it so,
      // and so does a hard link made by hand.
      what = concatenated({done.journal,
                           " was a second name of the file rather than a copy of it; it now holds a copy, so that the "
                           "file can change without it"});
      break;
    case platform::RecoveryEnd::kRestoreFinished:
      what = concatenated({"an earlier restore was cut short after the file took the backup's bytes; it was finished: ",
                           done.journal, " took the backup's name"});
      break;
    case platform::RecoveryEnd::kRestoreUndone:
      what = concatenated({"an earlier restore was cut short before the file changed; the copy it kept, ", done.journal,
                           ", was removed"});
      break;
    default:
      return std::nullopt;
  }
  return concatenated({kProgramName, ": ", result.recovered_name, ": ", what, "\n"});
}

namespace {

std::string signal_name(int signal) {
  for (const SignalName& known : kTerminationSignals) {
    if (known.number == signal) {
      return std::string(known.name);
    }
  }
  return "signal " + std::to_string(signal);
}

// The last part of a DOS path as line 31 gives it ("C:\PCB\CNAMES" is CNAMES).
std::string_view conference_file_name(std::string_view dos_path) {
  const std::size_t last_separator = dos_path.find_last_of("\\/:");
  return last_separator == std::string_view::npos ? dos_path : dos_path.substr(last_separator + 1);
}

std::string unsaved_words(const UnsavedExchanges& unsaved) {
  if (unsaved.exchanges <= 0) {
    return {};
  }
  const std::string count = std::to_string(unsaved.exchanges);
  const std::string_view noun = unsaved.exchanges == 1 ? " exchange" : " exchanges";
  // Exchanges that undid one another lost nothing: the words say so rather
  // than alarm.
  const std::string_view lost = unsaved.changes ? " not saved; " : " not saved, but together they changed nothing; ";
  return concatenated({count, noun, lost, conference_file_name(unsaved.conference_file), " is as it was"});
}

std::string termination_words(const RunResult& result) {
  std::string undone = result.work == Work::kSave ? unsaved_words(result.unsaved) : std::string();
  if (undone.empty()) {
    const auto row = std::find_if(std::begin(kUndoneWords), std::end(kUndoneWords),
                                  [&result](const UndoneWords& words) { return words.work == result.work; });
    undone = std::string(row->words);
  }
  if (result.termination_signal == 0) {
    return concatenated({"asked to end; ", undone});
  }
  return concatenated({"ended by ", signal_name(result.termination_signal), "; ", undone});
}

}  // namespace

std::optional<std::string> end_line(const RunResult& result, const platform::EnvironmentLookup& environment) {
  std::string words;
  switch (result.end) {
    case RunEnd::kFailed:
      words = result.failure ? failure_words(*result.failure, environment) : std::string(error_meaning(0));
      break;
    case RunEnd::kAborted:
      words = abort_words(result.conference_count);
      break;
    case RunEnd::kInputEnded: {
      // What was dropped is said as a leave with 0 says it.
      std::string dropped = result.work == Work::kSave ? unsaved_words(result.unsaved) : std::string();
      words = concatenated({result.keys_from_terminal ? kTerminalGoneWords : kInputEndedWords,
                            dropped.empty() ? kNothingSaved : std::string_view(dropped)});
      break;
    }
    case RunEnd::kPairRefused:
      words = result.refusal;
      break;
    case RunEnd::kTerminated:
      words = termination_words(result);
      break;
    case RunEnd::kLeft:
    case RunEnd::kBreak:
      // A dry run's exchanges were never meant to be saved.
      words = result.work == Work::kSave ? unsaved_words(result.unsaved) : std::string();
      if (words.empty()) {
        return std::nullopt;
      }
      break;
    case RunEnd::kSaved:
    case RunEnd::kUsageError:
      return std::nullopt;
  }
  return concatenated({kProgramName, ": ", words, "\n"});
}

}  // namespace conftrade::app
