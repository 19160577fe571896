/*
 * Mounts a tmpfs of fixed size on a scratch folder for one object's life, and measures the room
 * left on a file system. A failed mount throws nothing: its reason is kept as text, and the path
 * left empty tells the destructor to unmount nothing.
 */
#include "support/journal_mount.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace conftrade::testing {

TmpfsMount::TmpfsMount(const std::string& size) {
  const std::string options = "size=" + size + ",mode=0755";
  if (::geteuid() != 0) {
    why_ = "mounting a file system needs the superuser";
  } else if (::mount("conftrade-test", point_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::string("this host allows no tmpfs mount: ") + std::strerror(errno);
  } else {
    mounted_ = point_.path();
  }
}

TmpfsMount::~TmpfsMount() {
  if (mounted_) {
    ::umount2(mounted_->c_str(), MNT_DETACH);
  }
}

unsigned long long free_bytes(const std::filesystem::path& on) {
  struct statvfs status {};
  if (::statvfs(on.c_str(), &status) != 0) {
    throw std::runtime_error("cannot look at the file system of " + on.string());
  }
  // Widened before multiplying: 256 blocks of 4096 bytes give 1048576.
  return static_cast<unsigned long long>(status.f_bavail) * status.f_frsize;
}

}  // namespace conftrade::testing
