#pragma once
// Line-oriented text files opened by DOS-style name under a channel number.
// Every failure throws Failure with its error number (console/failure.h)
// and, for a named file, the name as given and the host path it leads to.

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_paths.h"
#include "platform/host_file_system.h"
#include "platform/safe_save.h"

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

class TextFiles {
 public:
  // `environment` gives the host roots of the drives (platform/dos_paths.h).
  explicit TextFiles(platform::HostFileSystem& host,
                     platform::EnvironmentLookup environment = platform::process_environment);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // From now on every read from a file, every store into a replacement and
  // each point of return of a save first asks `check`; once it says yes,
  // the file work stops there and stopped_by_termination() tells so: reads
  // give what they had (a line read gives no 62), stores into a replacement
  // store nothing, and a replacement is not put in place but dropped, so the
  // named file stays as it was (and a save stopped before its backup leaves
  // the earlier backup too). The caller asks after each step whether it may
  // go on.
  void set_termination_check(TerminationCheck check);
  // True once a termination request stopped the file work (see above).
  [[nodiscard]] bool stopped_by_termination() const { return terminated_; }

  void open_for_input(std::string_view name, int channel);

  // The file that this run may save: `name` (its symbolic links followed),
  // with `backup_name` for its backup. Takes the lock that keeps other runs
  // of the program off it until the end of the run (70 when another run
  // holds it), removes what killed saves left beside it, and refuses a
  // backup name that breaks the name rules (64) and, unless `restoring`, a
  // file whose earlier write in place was cut short (75, naming the backup
  // to restore from). A restoring run's save puts the backup's bytes back:
  // the file it replaces becomes the backup only once they are in its
  // place, and a marker of a cut-short write goes once the file is whole.
  // The backup's name on the host is an existing NAME.bak in any case of
  // letters, else the file's name on disk with the suffix in its case. The
  // next open_for_input of the file gives the identity that the save checks
  // the file against.
  void claim_for_saving(std::string_view name, std::string_view backup_name, bool restoring = false);

  // 75, naming the backup to restore from, when an earlier write in place
  // into the file `name` was cut short.
  void refuse_if_unfinished(std::string_view name);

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

  // The lines go to a new file beside the claimed file `name`; the close
  // makes the backup a copy of the file (once it is checked to be the one
  // loaded), then puts the new file in the file's place in one step, after
  // flushing it to the disk, with the old file's mode, owner, group and
  // extended attributes, or where a new file cannot stand for the old one
  // writes the lines into it in place (platform/replacement_file.h). Until
  // then, and on any failure before that step, the file stays exactly as it
  // was. A failure afterwards says what state the file is in. 52 for a file
  // that was not claimed.
  void open_for_replacement(std::string_view name, int channel);

  // The host path the file open on `channel` was found at; 52 when none is open.
  [[nodiscard]] std::string host_path(int channel);

  [[nodiscard]] std::string read_line(int channel);
  // Every byte the input file still holds, from where the reading stands:
  // a Ctrl-Z and whatever follows it included, for a caller that applies the
  // line rules itself (console/line_rules.h) and wants to know what they would
  // leave unread. Read straight into one block sized from the file's length,
  // in pieces of kBulkReadPiece. Afterwards the file reads as ended.
  [[nodiscard]] FileBytes read_remaining_bytes(int channel);
  void write_line(int channel, std::string_view text);
  // Bytes that already are whole lines, each ended by CR LF, as they are:
  // the same bytes as write_line gives for each of those lines, in one call.
  void write_whole_lines(int channel, std::string_view lines);

  // Stores what is pending and closes every channel; replacements are put in
  // place.
  void close_all_files();

  // The closing at the end of the run: every channel is closed, a
  // replacement not yet put in place is dropped, and the run's lock is given
  // up.
  // Never throws: a failure here can no longer be reported.
  void close_all_files_at_exit() noexcept;

 private:
  struct InputFile;
  struct ReplacementFile;
  // The file on a channel: one of the modes above.
  struct OpenFile;

  [[nodiscard]] bool is_open(int channel) const;
  // The open file of `channel`; 52 when there is none.
  [[nodiscard]] OpenFile& open_file(int channel);
  // The input file of `channel`; 52 when none is open, `wrong_mode` (naming
  // the file) when the channel's file is open in another mode.
  [[nodiscard]] InputFile& input_file(int channel, int wrong_mode);
  [[nodiscard]] std::string host_path_of(const platform::DosName& name);
  // The file a chain of symbolic links at `host_path` ends in.
  [[nodiscard]] std::string follow_links(std::string host_path);
  // 55 when another channel has the file at `host_path` open.
  void refuse_if_open_elsewhere(const std::string& host_path);
  // Fills status for the open descriptor; closes it and throws 75 or 68
  // unless it is a plain file.
  void require_plain_file(int descriptor, platform::FileStatus& status);
  // Makes sure an input file's buffer has an unread byte, reading the next
  // piece when it is used up; false at the end of the file.
  [[nodiscard]] bool fill_buffer(InputFile& file);
  void store_buffer(ReplacementFile& file);
  // Writes pending to the file whole (or drops it once the run is ended
  // from outside).
  void store_bytes(ReplacementFile& file, std::span<const std::byte> pending);
  // The pieces go into the buffer in order, stored whenever it is full.
  void write_pieces(int channel, std::initializer_list<std::string_view> pieces);
  // Closes the channel's file, putting a replacement in place.
  void finish(OpenFile& file);
  void commit(ReplacementFile& file);
  // Closes a file that failed, dropping a replacement.
  void abandon(OpenFile& file) noexcept;
  void abandon(ReplacementFile& file) noexcept;
  // Asks the termination check and remembers a yes. The closing at the exit
  // never asks: it reads nothing and drops replacements.
  [[nodiscard]] bool terminated();

  platform::HostFileSystem& host_;
  platform::DosPaths paths_;
  std::array<std::unique_ptr<OpenFile>, kLastChannel + 1> channels_;
  TerminationCheck termination_requested_;
  bool terminated_ = false;
  // The file this run may save, from claim_for_saving on.
  std::unique_ptr<platform::SafeSave> save_;
  std::string save_dos_name_;
  std::string backup_dos_name_;
  bool restoring_ = false;
  bool marker_stands_ = false;
  // Host paths already resolved in this run, by the DOS name's full form:
  // each name is looked up on the host once.
  std::vector<std::pair<std::string, std::string>> resolved_;
};

}  // namespace conftrade::console
