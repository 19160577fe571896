#pragma once
// The journal of a write that changes a file in place, and what the next run
// does with one a kill left behind. The backup is the journal: a whole,
// flushed, named copy of the file's bytes, and beside the file a marker
// ".NAME.conftrade-unfinished" that names that copy with its size and
// checksum. The marker names that copy by its role (the backup, or the
// replaced file), never by a path: the board may be reached by another path
// on the next run (a folder bind-mounted into a container, moved, copied), and
// that run finds both copies by the names it always gives them. A restore keeps the file it replaces under
// ".BACKUP.conftrade-replaced" beside the backup until that file can take the
// backup's name. docs/architecture.md ("The save's protocol") numbers the
// steps; the comments here point at them.
//
// Every name here is one the program chose: each is opened without following
// a link, and must be a regular file owned by the file's owner or by root.
// Nothing read from a marker is ever shown.

#include <cstdint>
#include <string>

#include "platform/content_digest.h"
#include "platform/host_file_system.h"
#include "platform/new_file.h"

namespace conftrade::platform {

// The digest of every byte of the open file, read from its start.
[[nodiscard]] SysResult digest_of(HostFileSystem& host, int descriptor, ContentDigest& digest);

// Whether the two open files hold the same bytes, read from their starts to
// their ends (a caller that knows their sizes differ need not ask).
[[nodiscard]] SysResult same_bytes(HostFileSystem& host, int a, int b, bool& same);

// The marker beside `target` and the name a restore keeps the replaced file
// under beside `backup`.
[[nodiscard]] std::string unfinished_marker_of(const std::string& target);
[[nodiscard]] std::string replaced_file_of(const std::string& backup);

// Whether a file the program made beside the file may be trusted: a regular
// file, not a link, owned by the file's owner or by root.
[[nodiscard]] bool trusted_status(const FileStatus& status, unsigned file_owner);

// Which of the two copies the program keeps beside a file a marker names.
enum class JournalRole {
  kBackup,    // the backup: a save's journal
  kReplaced,  // the replaced file's copy: a restore's journal
};

// Writes the marker beside `target` that names the journal by its role, with
// its digest, and makes it durable, name and all (step 10 of a write in
// place). Fails with EEXIST when one stands already.
[[nodiscard]] ReplacementResult write_marker(HostFileSystem& host, const std::string& target, JournalRole journal,
                                             const ContentDigest& digest);
// Removes the marker and makes its removal durable. `gone` (when given) says
// whether the marker's name went, so that a caller can tell a removal that
// failed from one whose folder's flush did.
[[nodiscard]] SysResult remove_marker(HostFileSystem& host, const std::string& target, bool* gone = nullptr);

// Whether a marker stands beside `target` (not looking inside it).
[[nodiscard]] bool marker_stands(HostFileSystem& host, const std::string& target);

// What the next run found and did about what a cut-short save or restore
// left (steps R0 to R4).
enum class RecoveryEnd {
  kNothing,           // nothing was left to mend
  kPutBack,           // a write in place was cut short: the journal's bytes were put back
  kMarkerDropped,     // a write in place was cut short before it changed a byte: its marker went
  kSecondNameCopied,  // a save was cut short while the backup's name was the file's own: a copy took it
  kRestoreFinished,   // a restore was cut short after the file took the backup's bytes: it was finished
  kRestoreUndone,     // a restore was cut short before the file changed: the copy it kept went
  // Refused: nothing was changed.
  kNotLocked,         // a marker stands, and the folder cannot be locked
  kMarkerUntrusted,   // the marker is not one to read, or not one of ours (marker_fault says which)
  kJournalUntrusted,  // the file the marker names, or the replaced file, is not one to trust
  kJournalMismatch,   // the file the marker names is missing or does not hold what the marker says
  kRestoreUnclear,    // the replaced file stands, and the file holds neither it nor the backup
  kFailed,            // a call failed while putting it back (error); the marker stays
};

// Which check refused a marker (kMarkerUntrusted), so that the words can
// name that cause; what the marker says is never shown.
enum class MarkerFault {
  kNone,
  kNotRegular,    // a link, a folder or another kind of file
  kForeignOwner,  // owned by neither the file's owner nor root
  kUnreadable,    // it could not be opened or read (error)
  kOversized,     // longer than any marker this program writes
  kCut,           // it ends before its last line is whole
  kStrangeBytes,  // it holds control bytes (an escape sequence) or bytes beyond ASCII
  kBadHeading,    // its first line is not this program's
  kBadJournal,    // it names neither the backup nor the replaced file
  kBadSize,       // its size is not a whole number
  kBadChecksum,   // its checksum is not a hexadecimal number
  kExtraText,     // text follows its last line
};

struct Recovery {
  RecoveryEnd end = RecoveryEnd::kNothing;
  int error = 0;            // errno, for kFailed (and kMarkerUntrusted with kUnreadable)
  std::string journal;      // the host path of the copy the words name (the backup or the replaced file)
  bool of_restore = false;  // what was cut short was a restore
  MarkerFault marker_fault = MarkerFault::kNone;  // why the marker was refused, for kMarkerUntrusted

  [[nodiscard]] bool refused() const { return end >= RecoveryEnd::kNotLocked; }
  [[nodiscard]] bool mended() const { return end != RecoveryEnd::kNothing && !refused(); }
};

// Mends what a cut-short save or restore left beside `target` (its links
// followed) and its `backup`. Only a run that holds the board's lock may
// mend (`locked`): a marker another run still writes behind is that run's.
// Without the lock it only looks, and a marker is refused as kNotLocked.
[[nodiscard]] Recovery recover(HostFileSystem& host, const std::string& target, const std::string& backup, bool locked);

// Whether a cut-short save or restore left anything beside `target` and its
// `backup` for recover to mend: a look that changes nothing and takes no lock.
[[nodiscard]] bool left_unfinished(HostFileSystem& host, const std::string& target, const std::string& backup);

}  // namespace conftrade::platform
