#pragma once
// Line-oriented text files opened by DOS-style name under a channel number.
// Every failure throws Failure with its error number (console/failure.h).

#include <string>
#include <string_view>

#include "platform/host_file_system.h"

namespace conftrade::console {

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 255;
inline constexpr std::size_t kFileBufferSize = 512;

class TextFiles {
 public:
  explicit TextFiles(platform::HostFileSystem& host);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  void open_for_input(std::string_view name, int channel);
  void open_for_output(std::string_view name, int channel);

  // Like open_for_output, and refused for exactly the same names and files,
  // but the lines go to a new file beside the named one; close_all_files puts
  // it in the named file's place in one atomic step, after flushing it to the
  // disk, with the old file's permissions. Until then, and on any failure, the
  // named file stays exactly as it was.
  void open_for_replacement(std::string_view name, int channel);

  [[nodiscard]] std::string read_line(int channel);
  void write_line(int channel, std::string_view text);
  [[nodiscard]] bool at_end_of_file(int channel);

  // Stores what is pending and closes every channel; output files are flushed
  // to the disk and replacements put in place.
  void close_all_files();

  // The closing at the end of the run: every output is stored and closed as
  // by close_all_files, but a replacement not yet put in place is dropped.
  // Never throws: a failure here can no longer be reported.
  void close_all_files_at_exit() noexcept;

 private:
  // Implementation's choice.
};

}  // namespace conftrade::console
