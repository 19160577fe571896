// Which files a save may tell unchanged by their status alone.

#include "platform/status_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/posix_file_system.h"
#include "support/forwarding_file_system.h"

namespace conftrade::platform {
namespace {

constexpr long long kSecond = 1'000'000'000;
constexpr long long kWhole = 1798979981 * kSecond;  // a time on a whole second
constexpr unsigned long long kExt4 = EXT4_SUPER_MAGIC;

FileStatus with_times(long long modified_ns, long long changed_ns) {
  FileStatus status;
  status.is_regular = true;
  status.modified_ns = modified_ns;
  status.changed_ns = changed_ns;
  return status;
}

TEST(StatusTrustTest, TimesOnAWholeSecondOrACachingFileSystemCallForTheBytes) {
  struct Case {
    const char* name;
    FileStatus status;
    std::optional<unsigned long long> file_system;
    StatusTrust expected;
  };
  const FileStatus fine = with_times(kWhole + 123'456'789, kWhole + 123'456'790);
  const std::vector<Case> cases = {
      {"ext4 with nanoseconds", fine, kExt4, StatusTrust::kShowsEveryChange},
      {"tmpfs with nanoseconds", fine, TMPFS_MAGIC, StatusTrust::kShowsEveryChange},
      {"both times on a whole second (ext4, 128-byte inodes)", with_times(kWhole, kWhole), kExt4,
       StatusTrust::kTimesInSeconds},
      {"both on a whole second, FAT", with_times(kWhole - 2 * kSecond, kWhole), MSDOS_SUPER_MAGIC,
       StatusTrust::kTimesInSeconds},
      {"both on a whole second before 1970", with_times(-3 * kSecond, -kSecond), kExt4, StatusTrust::kTimesInSeconds},
      {"the epoch itself", with_times(0, 0), kExt4, StatusTrust::kTimesInSeconds},
      // A program may set the last change to a whole second (touch -d, an
      // unpacked archive); the status change the kernel keeps still moves.
      {"only the last change set to a whole second", with_times(kWhole, kWhole + 5), kExt4,
       StatusTrust::kShowsEveryChange},
      {"only the status change on a whole second", with_times(kWhole + 5, kWhole), kExt4,
       StatusTrust::kShowsEveryChange},
      {"NFS", fine, NFS_SUPER_MAGIC, StatusTrust::kCachedStatus},
      {"SMB", fine, SMB_SUPER_MAGIC, StatusTrust::kCachedStatus},
      {"CIFS", fine, CIFS_SUPER_MAGIC, StatusTrust::kCachedStatus},
      {"SMB2", fine, SMB2_SUPER_MAGIC, StatusTrust::kCachedStatus},
      {"FUSE", fine, FUSE_SUPER_MAGIC, StatusTrust::kCachedStatus},
      {"9P", fine, V9FS_MAGIC, StatusTrust::kCachedStatus},
      {"AFS", fine, AFS_SUPER_MAGIC, StatusTrust::kCachedStatus},
      {"Ceph", fine, CEPH_SUPER_MAGIC, StatusTrust::kCachedStatus},
      {"a caching file system whose times are on a whole second", with_times(kWhole, kWhole), NFS_SUPER_MAGIC,
       StatusTrust::kCachedStatus},
      {"a host that cannot tell its file system", fine, std::nullopt, StatusTrust::kUnknownHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_trust(c.status, c.file_system), c.expected);
  }
}

// The real host reports the kind of file system an open file is on, its
// magic number as statfs gives it; one that cannot tell is not trusted.
class UnknownFileSystem final : public testing::ForwardingFileSystem {
 public:
  SysResult file_system_type(int d, unsigned long long& t) override {
    (void)d;
    t = NFS_SUPER_MAGIC;  // never to be read: the call failed
    return {0, EIO};
  }
};

TEST(StatusTrustTest, TheHostSaysWhichFileSystemAnOpenFileIsOn) {
  PosixFileSystem host;
  const int proc = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(proc, 0);
  unsigned long long type = 0;
  EXPECT_TRUE(host.file_system_type(proc, type).ok());
  EXPECT_EQ(type, PROC_SUPER_MAGIC);
  UnknownFileSystem failing;
  EXPECT_EQ(status_trust_of(failing, proc, with_times(kWhole + 1, kWhole + 1)), StatusTrust::kUnknownHost);
  ::close(proc);
  EXPECT_FALSE(host.file_system_type(proc, type).ok()) << "a closed descriptor";
}

}  // namespace
}  // namespace conftrade::platform
