#include "platform/status_trust.h"

#include <linux/magic.h>

#include <algorithm>
#include <array>

namespace conftrade::platform {
namespace {

constexpr long long kNanosecondsPerSecond = 1'000'000'000;

// Not in every version of the kernel's headers.
constexpr unsigned long long kOrangeFsMagic = 0x20030528;
constexpr unsigned long long kVirtualBoxSharedFolderMagic = 0x786f4256;

// File systems whose client may give a status it cached while the file
// changes on the server or in the process behind it: a program there, or on
// another machine, can change the bytes without the status showing it here.
constexpr auto kCachingFileSystems = std::to_array<unsigned long long>({
    NFS_SUPER_MAGIC,
    SMB_SUPER_MAGIC,
    CIFS_SUPER_MAGIC,
    SMB2_SUPER_MAGIC,
    FUSE_SUPER_MAGIC,  // sshfs, virtiofs, a DOS emulator's or a container's shares
    V9FS_MAGIC,        // 9P: WSL's drives, QEMU's shared folders
    AFS_SUPER_MAGIC,
    AFS_FS_MAGIC,
    CEPH_SUPER_MAGIC,
    CODA_SUPER_MAGIC,
    NCP_SUPER_MAGIC,
    kOrangeFsMagic,
    kVirtualBoxSharedFolderMagic,
});

bool on_a_whole_second(long long nanoseconds) { return nanoseconds % kNanosecondsPerSecond == 0; }

}  // namespace

StatusTrust status_trust(const FileStatus& status, std::optional<unsigned long long> file_system_type) {
  if (!file_system_type) {
    return StatusTrust::kUnknownHost;
  }
  if (std::find(kCachingFileSystems.begin(), kCachingFileSystems.end(), *file_system_type) !=
      kCachingFileSystems.end()) {
    return StatusTrust::kCachedStatus;
  }
  // A file system that keeps nanoseconds puts both times on a whole second
  // once in a billion writes: a digest made for nothing, never a change missed.
  if (on_a_whole_second(status.modified_ns) && on_a_whole_second(status.changed_ns)) {
    return StatusTrust::kTimesInSeconds;
  }
  return StatusTrust::kShowsEveryChange;
}

StatusTrust status_trust_of(HostFileSystem& host, int descriptor, const FileStatus& status) {
  unsigned long long type = 0;
  const SysResult asked = host.file_system_type(descriptor, type);
  return status_trust(status, asked.ok() ? std::optional(type) : std::nullopt);
}

}  // namespace conftrade::platform
