#pragma once
// The one safe save of a file: the lock that keeps other runs off it, the
// mending of what a cut-short save left (platform/journal.h), the file's
// identity as it was loaded, the checks that the save can happen, and the new
// content that takes the file's place with the backup made on the way
// (platform/replacement_file.h). The steps are numbered in "The save's
// protocol" in docs/architecture.md.
//
// A run that saves nothing, or whose new content is the file's own bytes,
// leaves the file and an existing backup as they were and makes none.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/content_digest.h"
#include "platform/descriptor.h"
#include "platform/host_file_system.h"
#include "platform/journal.h"
#include "platform/replacement_file.h"
#include "platform/status_trust.h"

namespace conftrade::platform {

// What keeps a save from happening, found before any work is done.
enum class SaveBarrier {
  kNone,
  kNotWritable,         // the file does not open for writing
  kFolderTakesNoFile,   // no new file can be made in its folder
  kReadOnlyFileSystem,  // its file system is mounted read-only
  kImmutable,           // the file (or its backup) has the immutable attribute
  kAppendOnly,          // the file (or its backup) has the append-only attribute
};

struct SaveCheck {
  SaveBarrier barrier = SaveBarrier::kNone;
  int error = 0;           // errno, for kNotWritable and kFolderTakesNoFile
  bool on_backup = false;  // the barrier is the backup's, not the file's

  [[nodiscard]] bool ok() const { return barrier == SaveBarrier::kNone; }
};

class SafeSave {
 public:
  // The pieces copy_from_file reads and writes where the kernel cannot copy.
  static constexpr std::size_t kCopyPiece = 256 * 1024;
  // How many bytes copy_from_file takes from the file between two looks at
  // its status.
  static constexpr long long kStatusCheckStep = 4LL * 1024 * 1024;

  // `target`: the file's host path, its symbolic links followed; `backup`:
  // the backup's host path.
  SafeSave(HostFileSystem& host, std::string target, std::string backup);
  // Drops an unfinished new content and gives up the lock.
  ~SafeSave();
  SafeSave(const SafeSave&) = delete;
  SafeSave& operator=(const SafeSave&) = delete;

  [[nodiscard]] const std::string& target() const { return target_; }
  [[nodiscard]] const std::string& backup() const { return backup_; }
  // Whether a save of this run made the backup that stands now.
  [[nodiscard]] bool backup_made() const { return backup_made_; }

  // Takes the lock that keeps other runs of the program off the file until
  // the object goes: on its folder, which a rename leaves in place.
  // EWOULDBLOCK when another run holds it, a save in progress among them; on
  // a file system that cannot lock, the run goes on unlocked (the check of
  // the file at the save still keeps it from reverting another's change). A
  // run that holds the lock removes the hidden new files killed saves left
  // beside the file, its backup and a restore's copy of the replaced file
  // (step 0).
  [[nodiscard]] ReplacementResult lock();
  [[nodiscard]] bool locked() const { return locked_; }

  // Mends what a cut-short save or restore left, under the lock only; a run
  // without one is refused where anything is left to mend.
  [[nodiscard]] Recovery recover();

  // The file as it was loaded; a save goes ahead only while it still is.
  // Where its status cannot show every change (`trust`,
  // platform/status_trust.h), that is told from its bytes: the loader hands
  // their digest to loaded_content once it has read them all, and until it
  // has, a commit refuses the save as for a changed file.
  void loaded(const FileStatus& identity, StatusTrust trust = StatusTrust::kShowsEveryChange);
  // The digest of every byte of the file loaded, read from its start to its
  // end, for a file whose status cannot be trusted.
  void loaded_content(const ContentDigest& digest) { loaded_content_ = digest; }
  // Whether the file loaded must be told unchanged by its bytes.
  [[nodiscard]] bool checks_content() const { return checks_content_; }

  // Whether a save could happen now, as far as can be told without making
  // one: the file opens for writing, its folder takes a new file (made and
  // dropped, leaving no trace where the file system makes unnamed ones), its
  // file system is not read-only, and neither the file nor an existing
  // backup is immutable or append-only. Where the backup stands in another
  // folder (the file is reached through a symbolic link), that folder too
  // must take a new file.
  [[nodiscard]] SaveCheck check_can_save();

  // Makes the new file that the content is written into.
  [[nodiscard]] ReplacementResult begin();
  [[nodiscard]] int content_descriptor() const;
  // Appends `length` bytes of the file, from `offset` on, to the content,
  // for bytes of the content that stand in the file as loaded: by the
  // kernel's copy where it can copy between the two files, else read from
  // the file and written in pieces of kCopyPiece. Bytes are taken only while
  // the file is still the one loaded, as its status says when asked: before
  // the first piece, then once every kStatusCheckStep bytes; a change between
  // two asks is the commit's to find (step 2). Gives the count appended; with
  // it ESTALE where the file is no longer the one loaded or is shorter than
  // that, and the commit then refuses the save (step 2). Any other error is
  // a failure to read the file or write the content.
  [[nodiscard]] SysResult copy_from_file(long long offset, long long length);

  // Puts the content written since begin() in the file's place, the backup
  // made on the way (platform/replacement_file.h), once the file is still
  // the one loaded: by its status, and where that cannot be trusted by its
  // bytes read again. For a save the file
  // becomes the backup; for a restore (the content is the backup's) the file
  // replaced becomes the backup once the content is in its place.
  // `may_go_on` is asked at the points of return; false calls the save off
  // (kStopped). Afterwards the file as saved is the one a later save checks
  // against.
  [[nodiscard]] SaveResult commit(SavePurpose purpose, const std::function<bool()>& may_go_on,
                                  const EmergencyWords& words);

  // Drops the content written since begin(); the file stays as it was.
  void abandon() noexcept;

 private:
  // Whether the file open since begin() is still the one loaded, unchanged.
  [[nodiscard]] bool unchanged_since_load();
  // The same, asked of the host only once kStatusCheckStep bytes were taken
  // since it was last asked; `copying` bytes are about to be.
  [[nodiscard]] bool still_unchanged(long long copying);
  // For a file whose status cannot be trusted, whether its bytes, read again
  // from its start, are the ones loaded: kChanged when not, or when they were
  // never all read; another error is a failure to read it. Nothing for others.
  [[nodiscard]] SaveResult check_content();
  // Marks the content as lacking bytes, `copied` of them appended: ESTALE.
  [[nodiscard]] SysResult stale(long long copied);
  // One piece of copy_from_file where the kernel cannot copy: `length` bytes
  // at most kCopyPiece, read from the file at `offset` and appended to the
  // content; all or, with an error, none of them.
  [[nodiscard]] SysResult read_and_write(long long offset, long long length);
  // Whether the folder of `path` takes a new file, made and dropped.
  [[nodiscard]] SaveCheck probe_folder_of(const std::string& path, bool on_backup);

  HostFileSystem& host_;
  std::string target_;
  std::string backup_;
  Descriptor lock_;
  bool locked_ = false;
  std::optional<FileStatus> loaded_;
  bool checks_content_ = false;                  // the status of the file loaded cannot be trusted
  std::optional<ContentDigest> loaded_content_;  // its bytes as loaded, once all were read
  bool backup_made_ = false;
  std::unique_ptr<Replacement> content_;
  Descriptor original_;  // the file, open for reading and writing, from begin() on
  // copy_from_file found the file changed: the content lacks bytes.
  bool content_stale_ = false;
  // The kernel refused to copy between the file and the content.
  bool kernel_copy_refused_ = false;
  long long copied_since_check_ = kStatusCheckStep;  // bytes taken since the status was last asked
  std::unique_ptr<std::byte[]> copy_buffer_;         // kCopyPiece bytes, made at the first read and write
};

// The backup's name beside the file whose host name is `file_name` in
// `directory`: an existing NAME.bak in any case of letters is reused; else
// the suffix takes the case of the file's name on disk (CNAMES.BAK beside
// CNAMES, cnames.bak beside cnames).
[[nodiscard]] std::string backup_name_beside(HostFileSystem& host, const std::string& directory,
                                             const std::string& file_name);

}  // namespace conftrade::platform
