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
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_paths.h"
#include "platform/host_file_system.h"
#include "platform/replacement_file.h"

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
  // every replacement's final rename first asks `check`; once it says yes,
  // the file work stops there and stopped_by_termination() tells so: reads
  // give what they had (a line read gives no 62), stores into a replacement
  // store nothing, and a replacement is not put in place but dropped, so the
  // named file stays as it was. Plain output files go on being stored. The
  // caller asks after each step whether it may go on.
  void set_termination_check(TerminationCheck check);
  // True once a termination request stopped the file work (see above).
  [[nodiscard]] bool stopped_by_termination() const { return terminated_; }

  void open_for_input(std::string_view name, int channel);
  void open_for_output(std::string_view name, int channel);

  // Like open_for_output, and refused for exactly the same names and files,
  // but the lines go to a new file beside the named one; close_all_files puts
  // it in the named file's place in one atomic step, after flushing it to the
  // disk, with the old file's mode, owner, group and extended attributes.
  // Until then, and on any failure, the named file stays exactly as it was.
  // Where a new file cannot stand for the old one (platform/replacement_file.h)
  // the lines are copied into it in place instead. A file that back_up copied
  // in this run is only replaced while it is still the file that was copied
  // (same file, size and times): one changed, replaced or removed since is
  // left as it is and the close refuses with 70. Every backup is on the disk
  // before the named file changes.
  void open_for_replacement(std::string_view name, int channel);

  // Takes the lock that keeps other runs of the program off the named file
  // (its symbolic links followed) until the end of the run: on its
  // directory, which the save's rename leaves in place. Refused with 70
  // when another run holds it. Also refused (75) when an earlier in-place
  // save into the file was cut short, naming the copy to restore from. A
  // run that holds the lock removes what killed saves left beside the file.
  void lock_for_run(std::string_view name);

  // Makes the file `backup_name` a copy of the bytes of the file open for
  // input on `channel`, every byte from the first, whatever has been read of
  // it: a new file renamed over any old one (a link of that name is
  // replaced, not followed), with the source's mode and, where the process
  // may, its owner, group and attributes. It is on the disk before any
  // replacement changes a file; a run that replaces nothing leaves its
  // flushing to the host. Refused with 55 when the name leads to the source
  // itself. Gives the backup's host path.
  std::string back_up(int channel, std::string_view backup_name);
  // The host path of the backup made last in this run, as it stands on the
  // disk; empty when none was made.
  [[nodiscard]] std::string last_backup_path() const;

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
  [[nodiscard]] bool at_end_of_file(int channel);

  // Stores what is pending and closes every channel; output files are flushed
  // to the disk and replacements put in place.
  void close_all_files();

  // The closing at the end of the run: every output is stored and closed as
  // by close_all_files, but a replacement not yet put in place is dropped,
  // and the run's lock is given up.
  // Never throws: a failure here can no longer be reported.
  void close_all_files_at_exit() noexcept;

 private:
  struct OpenFile;

  [[nodiscard]] bool is_open(int channel) const;
  // The open file of `channel`; 52 when there is none.
  [[nodiscard]] OpenFile& open_file(int channel);
  [[nodiscard]] std::string host_path_of(const platform::DosName& name);
  // The file a chain of symbolic links at `host_path` ends in.
  [[nodiscard]] std::string follow_links(std::string host_path);
  // Flushes every backup made to the disk.
  void make_backups_durable();
  // 55 when another channel has the file at `host_path` open.
  void refuse_if_open_elsewhere(const std::string& host_path);
  [[nodiscard]] int open_existing_for_writing(const std::string& host_path, platform::FileStatus& status);
  // Fills status for the open descriptor; closes it and throws 75 or 68
  // unless it is a plain file.
  void require_plain_file(int descriptor, platform::FileStatus& status);
  [[nodiscard]] std::optional<std::byte> peek_byte(OpenFile& file);
  // Makes sure an input file's buffer has an unread byte, reading the next
  // piece when it is used up; false at the end of the file.
  [[nodiscard]] bool fill_buffer(OpenFile& file);
  void store_buffer(OpenFile& file);
  // The pieces go into the buffer in order, stored whenever it is full.
  void write_pieces(int channel, std::initializer_list<std::string_view> pieces);
  // Closes the channel's file, putting a replacement in place.
  void finish(OpenFile& file);
  // Closes a file that failed, dropping a replacement.
  void abandon(OpenFile& file) noexcept;
  // Asks the termination check and remembers a yes. The closing at the exit
  // never asks: it reads nothing and drops replacements.
  [[nodiscard]] bool terminated();

  platform::HostFileSystem& host_;
  platform::DosPaths paths_;
  std::array<std::unique_ptr<OpenFile>, kLastChannel + 1> channels_;
  TerminationCheck termination_requested_;
  bool terminated_ = false;
  // Backups made, kept open until they are on the disk.
  struct Backup {
    std::string dos_name;
    std::unique_ptr<platform::ReplacementFile> file;
    std::string source_target;  // the copied file, its links followed
    platform::FileStatus source_status;
  };
  std::vector<Backup> backups_;
  int run_lock_ = -1;  // the locked directory's descriptor
  bool locked_ = false;
};

}  // namespace conftrade::console
