#pragma once
// Whether a file's status (size and times) shows every change of its bytes.
// The save goes ahead only while the file is the one loaded; where status
// alone can tell, it does (platform/new_file.h, same_file_unchanged). It
// cannot where the file system keeps times to the second (ext3, ext4 with
// small inodes, FAT): another program may write the file twice within one
// second, the same size, with the load in between; nor where the file system
// may answer from a cached status (network and user-space file systems).
// There the load keeps a digest of every byte it read, and the save reads
// the file again to compare (step 2 of "The save's protocol" in
// docs/architecture.md).

#include <optional>

#include "platform/host_file_system.h"

namespace conftrade::platform {

enum class StatusTrust {
  kShowsEveryChange,  // a local file system that keeps times finer than the second
  kTimesInSeconds,    // its last change and last status change both fall on a whole second
  kCachedStatus,      // its file system may answer from a status it cached (network, FUSE)
  kUnknownHost,       // the host could not tell what file system it is on
};

// Whether a save may tell a change from `status` alone, for a file whose
// file system statfs numbers `file_system_type` (none: the host could not
// tell).
[[nodiscard]] StatusTrust status_trust(const FileStatus& status, std::optional<unsigned long long> file_system_type);

// The same for the open file `descriptor`, whose status is `status`.
[[nodiscard]] StatusTrust status_trust_of(HostFileSystem& host, int descriptor, const FileStatus& status);

}  // namespace conftrade::platform
