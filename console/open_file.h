#pragma once
// What the text files keep for one open channel, and for the save, shared by
// the files that implement TextFiles; not for use outside them. A channel
// holds a file open for input only; the save is a sequence of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/file_names.h"
#include "console/text_files.h"
#include "platform/content_digest.h"
#include "platform/descriptor.h"

namespace conftrade::console {

inline constexpr std::string_view kLineEnd = "\r\n";

// A name checked by the same rules as for an open, for a file that takes no
// channel (the lock's, the backup's).
[[nodiscard]] inline platform::DosName resolve_name_only(std::string_view name) {
  return resolve_file_name(name, kFirstChannel, [](int) { return false; });
}

// A file's piece of bytes on its way in or out. Not cleared when made: no
// byte of it is looked at before a read or a copy fills it, and the pages
// of a piece never used are never touched. Kept apart from the channel's
// record, which stays small.
class FileBuffer {
 public:
  [[nodiscard]] std::byte* data() { return bytes_.get(); }
  [[nodiscard]] const std::byte* data() const { return bytes_.get(); }
  [[nodiscard]] static constexpr std::size_t size() { return kFileBufferSize; }
  [[nodiscard]] std::byte* begin() { return data(); }
  [[nodiscard]] std::byte* end() { return data() + size(); }

 private:
  std::unique_ptr<std::byte[]> bytes_ = std::make_unique_for_overwrite<std::byte[]>(kFileBufferSize);
};

// A file read line by line or all at once.
struct TextFiles::InputFile {
  platform::Descriptor descriptor;
  std::string dos_name;  // as the program gave it
  std::string host_path;
  platform::FileStatus identity;  // the file's status when it was opened
  long long size_at_open = 0;     // the file's length when it was opened
  FileBuffer buffer;
  std::size_t position = 0;  // the next unread byte
  std::size_t length = 0;    // bytes read ahead
  bool at_end = false;
  bool claimed = false;  // the file the run may save, as the save checks it against
  // The bytes read so far, where the save tells the claimed file unchanged
  // by its bytes (platform/status_trust.h); handed to the save at the end.
  std::optional<platform::ContentDigest> digest;
};

// The lines of a save, on their way into the safe save's new file: held by
// the text files beside the channels, never on one.
struct TextFiles::SaveLines {
  int descriptor = -1;   // the safe save's new file: it owns it and closes it
  std::string dos_name;  // as the program gave it
  // The file to be replaced, its symbolic links followed.
  std::string host_path;
  FileBuffer buffer;
  std::size_t length = 0;         // bytes pending
  std::size_t stored_unsent = 0;  // bytes stored since the disk was last asked to take them
  // Lines that stand in the file as loaded, loaded_length bytes at
  // loaded_offset, after the buffer's bytes: stored from the file once the
  // run of them ends.
  std::uint64_t loaded_offset = 0;
  std::uint64_t loaded_length = 0;
};

}  // namespace conftrade::console
