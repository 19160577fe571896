#pragma once
// What the text files keep for one open channel, shared by the files that
// implement TextFiles; not for use outside them.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/file_names.h"
#include "console/text_files.h"

namespace conftrade::console {

inline constexpr std::string_view kLineEnd = "\r\n";

// A name checked by the same rules as for an open, for a file that takes no
// channel (the lock's, the backup's).
[[nodiscard]] inline platform::DosName resolve_name_only(std::string_view name) {
  return resolve_file_name(name, kFirstChannel, [](int) { return false; });
}

enum class FileMode { kInput, kReplacement };

struct TextFiles::OpenFile {
  FileMode mode = FileMode::kInput;
  int descriptor = -1;
  std::string dos_name;  // as the program gave it
  // Replacement: the file to be replaced, its symbolic links followed. The
  // replacement's new file is the safe save's.
  std::string host_path;
  bool has_identity = false;
  platform::FileStatus identity;  // the file's status when it was opened
  std::array<std::byte, kFileBufferSize> buffer{};
  std::size_t position = 0;  // input: the next unread byte
  std::size_t length = 0;    // input: bytes read ahead; replacement: bytes pending
  bool at_end = false;
  long long size_at_open = 0;  // input: the file's length when it was opened
  std::size_t stored_unsent = 0;  // replacement: bytes stored since the disk was last asked to take them

  void set_identity(const platform::FileStatus& status) {
    has_identity = true;
    identity = status;
  }
};

}  // namespace conftrade::console
