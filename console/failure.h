#pragma once
// How console and file operations fail.
//
// A failing operation throws Failure with its error number; control never
// comes back to the caller, and the program's one error trap takes it. The
// ends of a run that are no failure (a break, the keys running out, a
// termination request) are given back by the operations that meet them.

#include <exception>
#include <string>
#include <utility>

namespace conftrade::console {

// The error numbers the console and the file layer raise.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

// What really went wrong behind an error number: the host's error that was
// met, or the program's own reason to refuse. One error number stands for
// many of them (75 for a folder that cannot be written as for a failing
// disk), and the words after the run must name the one that happened.
enum class Cause {
  kUnspecified,  // nothing more is known than the error number
  // Errors the host gave (errno), in classes that call for the same advice.
  kNoSuchFile,          // ENOENT
  kNotADirectory,       // ENOTDIR: a name on the way is a file
  kAccessDenied,        // EACCES
  kNotPermitted,        // EPERM: an immutable or append-only file
  kReadOnlyFileSystem,  // EROFS
  kIsADirectory,        // EISDIR
  kSymbolicLinkLoop,    // ELOOP
  kHostNameTooLong,     // ENAMETOOLONG
  kInputOutput,         // EIO
  kNoSpace,             // ENOSPC
  kQuotaExceeded,       // EDQUOT
  kFileTooLarge,        // EFBIG
  kTooManyLinks,        // EMLINK
  kProcessFileLimit,    // EMFILE
  kSystemFileLimit,     // ENFILE
  kBusy,                // EBUSY, ETXTBSY
  kLockedElsewhere,     // EAGAIN, EWOULDBLOCK, EDEADLK, ENOLCK: a lease or a mandatory lock
  kNoSuchDevice,        // ENXIO, ENODEV
  kOtherHostError,      // any other errno; FailureContext::host_error holds it
  // The program's own refusals.
  kAnotherRun,          // another run of the program holds the board's lock
  kNoFreeName,          // every hidden name for a new file beside the target is taken
  kEmptyName,           // a file name of no characters
  kForbiddenCharacter,  // a control byte or a character DOS keeps out of names
  kEmptyNamePart,       // a doubled separator, or one at the end
  kExtraDot,            // a second dot in one part of the name
  kAboveRoot,           // ".." above the root of its drive
  kDosNameTooLong,      // longer than a DOS path may be
  kDeviceName,          // COM1:, LPT1: and the like
  kNotAPlainFile,       // a special file (a pipe, a device, a socket)
  kBackupIsTheFile,     // the backup's name leads to the file it is to copy
  kChangedSinceLoad,    // another program changed, replaced or removed the file during the run
  kUnfinishedSave,      // an earlier save into the file was cut short
  // What the next run found beside a file whose save or restore was cut short.
  kUnfinishedUnlocked,  // the folder cannot be locked, so the cut-short save cannot be told from one going on
  kUntrustedName,       // a name the program makes is a link, not a regular file, or someone else's
  kMarkerNotOurs,       // the marker beside the file is not in the form the program writes
  kJournalMismatch,     // the copy the marker names is missing or does not hold what it records
  kRestoreUnclear,      // a restore's kept file stands, and the file holds neither it nor the backup
  kRecoveryFailed,      // putting the file back failed; the marker stays
  kEndsBeforeLine,      // a file ends before the line that was to be read
  kBlankLastLine,       // the last line holds only blanks and has no line end
  kLossyLines,          // lines a LF alone or a Ctrl-Z would make lose bytes
  // What a save that did not end well left; the detail says what could not
  // be done.
  kSavedNotMadeSure,     // the file holds the exchanges, but something after could not be made sure
  kPutBack,              // writing in place failed, and the file's old bytes were put back
  kDamagedBySave,        // writing in place failed, and the old bytes could not be put back
  kBackupFailed,         // the backup could not be made, so nothing was saved
  kNotRestored,          // a restore failed before the file changed, or its old bytes were put back
  kRestoredNotMadeSure,  // a restore put the backup's bytes in place, but something after could not be made sure
  kNoRoomSetAside,       // a write in place ran out of room its file system could not set aside; nothing was saved
};

// What a failure concerned, for the words the operator reads after the run.
// Every part may be empty.
struct FailureContext {
  std::string dos_name;   // the file's name as the program was given it
  std::string host_path;  // where that name leads on the host, when known
  std::string detail;     // more words on what was found (a line number, a count)
  Cause cause = Cause::kUnspecified;
  int host_error = 0;  // the errno behind the cause, when the host gave one
};

class Failure : public std::exception {
 public:
  explicit Failure(int error_number, FailureContext context = {})
      : error_number_(error_number), context_(std::move(context)) {}
  [[nodiscard]] int error_number() const { return error_number_; }
  [[nodiscard]] const FailureContext& context() const { return context_; }
  [[nodiscard]] const char* what() const noexcept override { return "console or file operation failed"; }

 private:
  int error_number_;
  FailureContext context_;
};

}  // namespace conftrade::console
