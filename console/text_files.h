#pragma once
// Line-oriented text files opened by DOS-style name under a channel number.
// Every failure throws Failure with its error number (console/failure.h)
// and, for a named file, the name as given and the host path it leads to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "platform/dos_paths.h"
#include "platform/host_file_system.h"
#include "platform/safe_save.h"
#include "platform/status_trust.h"

namespace conftrade::console {

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 255;
// The pieces in which lines are read from and written to a file: one system
// call per piece. The size shows in nothing written: a file holds the same
// bytes whatever the pieces were.
inline constexpr std::size_t kFileBufferSize = 64 * 1024;
// The most that one system call of read_remaining_bytes asks for, so that a
// termination request is seen between pieces of a long file.
inline constexpr std::size_t kBulkReadPiece = 16 * kFileBufferSize;
// How much is written before the disk is asked to start taking it.
inline constexpr std::size_t kWritebackStep = 64 * kFileBufferSize;

// Bytes of a file in one block of memory, held by whoever takes them.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;

  [[nodiscard]] std::string_view view() const { return {data.get(), size}; }
};

// True once the program has been asked to end from outside (a termination
// signal); asked often, so it must be cheap.
using TerminationCheck = std::function<bool()>;

// The lines an emergency end during a save writes on standard error, one for
// each state of the save, for a save into the host path `file` that `backup`
// undoes (the backup, or for a restore the file it replaces).
using EmergencyWording = std::function<platform::EmergencyWords(const std::string& file, const std::string& backup)>;

class TextFiles {
 public:
  // `environment` gives the host roots of the drives (platform/dos_paths.h).
  explicit TextFiles(platform::HostFileSystem& host,
                     platform::EnvironmentLookup environment = platform::process_environment);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // From now on every read from a file, every store of a save's lines and
  // each point of return of a save first asks `check`; once it says yes,
  // the file work stops there and stopped_by_termination() tells so: reads
  // give what they had (a line read gives no 62), stores of a save store
  // nothing, and the save is not put in place but dropped, so the named
  // file stays as it was (and a save stopped before its backup leaves the
  // earlier backup too). The caller asks after each step whether it may go
  // on.
  void set_termination_check(TerminationCheck check);
  // From now on each save is handed the words that `wording` makes for it,
  // made before the save begins (the emergency end only copies them out).
  // Until it is set, an emergency end during a save says nothing of it.
  void set_emergency_wording(EmergencyWording wording);
  // True once a termination request stopped the file work (see above).
  [[nodiscard]] bool stopped_by_termination() const { return terminated_; }

  void open_for_input(std::string_view name, int channel);

  // The file that this run may save: `name` (its symbolic links followed),
  // with `backup_name` for its backup, for `purpose`. Takes the lock that
  // keeps other runs of the program off it until the end of the run (70 when
  // another run holds it, a save going on among them), removes what killed
  // saves left beside it, and refuses a backup name that breaks the name
  // rules (64). A save or restore an earlier run left cut short is mended
  // now, under the lock (recovered() tells what was done), or, where it
  // cannot be, refused with 75 and words that say which file holds what. The
  // backup's name on the host is an existing NAME.bak in any case of
  // letters, else the file's name on disk with the suffix in its case. The
  // next open_for_input of the file gives the identity that the save checks
  // the file against.
  void claim_for_saving(std::string_view name, std::string_view backup_name,
                        platform::SavePurpose purpose = platform::SavePurpose::kSave);

  // For a run that only looks (--list, a dry run): where a save or restore
  // into the file `name` was cut short, it is mended as claim_for_saving
  // mends it, under the lock (70 while another run holds it: a save going
  // on), or refused; where nothing was left, no lock is taken.
  void mend_if_unfinished(std::string_view name, std::string_view backup_name);

  // What the claim mended of a cut-short save or restore; kNothing when
  // nothing was left.
  [[nodiscard]] const platform::Recovery& recovered() const { return recovered_; }
  // The claimed file's name as the program gave it; empty before a claim.
  [[nodiscard]] const std::string& claimed_name() const { return save_dos_name_; }

  // Opens the claimed file's backup for input on `channel`, not through a
  // link at its name: 53 when there is none, 75 when it is not a regular file
  // owned by the file's owner or by root.
  void open_backup_for_input(int channel);

  // Before any work: the claimed file, open for input on `channel`, can be
  // saved. Refused with 55 when the backup's name leads to the file itself,
  // 75 when it is a folder, and with words naming the cause when the file
  // does not open for writing, its folder takes no new file, its file system
  // is read-only or it is immutable or append-only.
  void check_saving(int channel);

  // The backup's host path as it stands (or will stand) on disk; empty
  // before claim_for_saving.
  [[nodiscard]] std::string backup_host_path() const;
  [[nodiscard]] std::string claimed_host_path() const;
  // The host path of the backup a save of this run made, as it stands on
  // the disk; empty when none was made.
  [[nodiscard]] std::string last_backup_path() const;
  // Whether the last save found the new lines to be the file's own bytes,
  // and so wrote nothing, not even the backup.
  [[nodiscard]] bool last_save_unchanged() const { return last_save_unchanged_; }

  // The save, one explicit sequence that lives beside the channels, never on
  // one: begin_save makes the new file beside the claimed file `name` (55
  // when a channel has the file open or a save is begun already, 52 for a
  // file that was not claimed);
  // save_line and save_whole_lines put lines into it; commit_save puts it in
  // the file's place with the backup made on the way, after flushing it to
  // the disk, with the old file's mode, owner, group and extended
  // attributes, or where a new file cannot stand for the old one writes the
  // lines into it in place behind its journal (platform/replacement_file.h).
  // Until the commit, and on any failure before its first change, the file
  // stays exactly as it was; a failure afterwards says what state the file
  // is in. No close commits a save.
  void begin_save(std::string_view name);
  void save_line(std::string_view text);
  // Bytes that already are whole lines, each ended by CR LF, as they are:
  // the same bytes as save_line gives for each of those lines, in one call.
  void save_whole_lines(std::string_view lines);
  // Lines that stand in the claimed file as loaded, just as save_line would
  // give them: `length` bytes from `offset` on. They are taken from the file
  // itself, copied by the kernel where it can and else read and written in
  // pieces, each only while the file is still the one loaded; where it is
  // not, nothing more is taken from it and the commit refuses the save as
  // for a file changed since the load.
  void save_loaded_range(std::uint64_t offset, std::uint64_t length);
  enum class SaveOutcome {
    kWritten,    // the lines are in the file's place
    kUnchanged,  // the lines are the file's own bytes: nothing was written, not even the backup
    kStopped,    // a termination request came first: nothing was written
  };
  SaveOutcome commit_save();
  // Drops a save begun and not committed; the file stays as it was.
  void abandon_save() noexcept;

  // The host path the file open on `channel` was found at; 52 when none is open.
  [[nodiscard]] std::string host_path(int channel);

  [[nodiscard]] std::string read_line(int channel);
  // Every byte the input file still holds, from where the reading stands:
  // a Ctrl-Z and whatever follows it included, for a caller that applies the
  // line rules itself (console/line_rules.h) and wants to know what they would
  // leave unread. Read straight into one block sized from the file's length,
  // in pieces of kBulkReadPiece. Afterwards the file reads as ended.
  [[nodiscard]] FileBytes read_remaining_bytes(int channel);
  // The next bytes of the input file, as they are, put at the front of
  // `into`: as many as fill it, fewer only at the end of the file (none
  // there, or once a termination request stopped the reading). Read in
  // pieces of kBulkReadPiece at most.
  [[nodiscard]] std::size_t read_bytes(int channel, std::span<char> into);
  // The next bytes of the input file, as they are, up to a buffer's worth:
  // empty at its end (or once a termination request stopped the reading).
  // Good until the next read on the channel.
  [[nodiscard]] std::string_view read_piece(int channel);

  // Closes every channel. A save begun is not a channel's: it is neither
  // committed nor dropped here.
  void close_all_files();

  // The closing at the end of the run: every channel is closed, a save not
  // committed is dropped, and the run's lock is given up. Never throws: a
  // failure here can no longer be reported.
  void close_all_files_at_exit() noexcept;

 private:
  // The file on a channel.
  struct InputFile;
  // The save's lines on their way.
  struct SaveLines;

  [[nodiscard]] bool is_open(int channel) const;
  // The input file of `channel`; 52 when there is none.
  [[nodiscard]] InputFile& input_file(int channel);
  [[nodiscard]] std::string host_path_of(const platform::DosName& name);
  // The host paths of the file `name` (its links followed) and of its backup.
  [[nodiscard]] std::pair<std::string, std::string> save_paths_of(std::string_view name, std::string_view backup_name);
  // The file a chain of symbolic links at `host_path` ends in.
  [[nodiscard]] std::string follow_links(std::string host_path);
  // 55 when another channel has the file at `host_path` open.
  void refuse_if_open_elsewhere(const std::string& host_path);
  // Fills status for the open descriptor; closes it and throws 75 or 68
  // unless it is a plain file.
  void require_plain_file(platform::Descriptor& descriptor, platform::FileStatus& status);
  // Every read from an input file hands the bytes it got here, none at the
  // file's end: the claimed file's digest, where the save checks its bytes,
  // takes them, and at the end goes to the save.
  void took(InputFile& file, std::span<const std::byte> bytes);
  // Makes sure an input file's buffer has an unread byte, reading the next
  // piece when it is used up; false at the end of the file.
  [[nodiscard]] bool fill_buffer(InputFile& file);
  void store_buffer(SaveLines& lines);
  // Writes pending to the new file whole (or drops it once the run is ended
  // from outside).
  void store_bytes(SaveLines& lines, std::span<const std::byte> pending);
  // The pieces go into the save's buffer in order, stored whenever it is full.
  void save_pieces(std::initializer_list<std::string_view> pieces);
  // Stores the buffer's bytes, then the loaded lines pending after them.
  void store_pending(SaveLines& lines);
  // Stores the loaded lines pending, from the claimed file.
  void store_loaded(SaveLines& lines);
  // Asks the termination check and remembers a yes. The closing at the exit
  // never asks: it reads nothing and drops a save.
  [[nodiscard]] bool terminated();

  platform::HostFileSystem& host_;
  platform::DosPaths paths_;
  std::array<std::unique_ptr<InputFile>, kLastChannel + 1> channels_;
  // The save begun and not yet committed or dropped.
  std::unique_ptr<SaveLines> saving_;
  TerminationCheck termination_requested_;
  EmergencyWording emergency_wording_;
  bool terminated_ = false;
  // The file this run may save, from claim_for_saving on.
  std::unique_ptr<platform::SafeSave> save_;
  std::string save_dos_name_;
  std::string backup_dos_name_;
  platform::SavePurpose purpose_ = platform::SavePurpose::kSave;
  platform::Recovery recovered_;
  bool last_save_unchanged_ = false;
  // Host paths already resolved in this run, by the DOS name's full form:
  // each name is looked up on the host once.
  std::vector<std::pair<std::string, std::string>> resolved_;
};

}  // namespace conftrade::console
