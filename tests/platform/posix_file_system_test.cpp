/*
 * Checks PosixFileSystem against the real kernel: each test prepares files in a scratch directory,
 * makes calls through the host, and compares the outcome with direct system calls or with the
 * bytes on disk. A call's result carries both a value and an errno, so refusals are tested by
 * their exact error. Descriptors travel as the value of an open and are cast to int for the calls
 * that follow. Tests that depend on what the scratch file system supports skip themselves where it
 * lacks the feature.
 */
#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_directory.h"

namespace conftrade::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::ScratchDirectory;
using testing::write_bytes;

// The span borrows the string's bytes. A temporary, as in bytes_of("ab"), lives until the end of
// the full expression, so the span may be passed to a call but not kept.
std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

// Each test gets its own fixture, so no files carry over. Members are destroyed in reverse order:
// the host goes before the scratch directory.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  PosixFileSystem host;
  std::string path(const std::string& name) const { return (scratch / name).string(); }
};

TEST_F(PosixFileSystemTest, OpenModesCreateOnlyNewFilesAndNeverCut) {
  write_bytes(scratch / "old", "0123456789");
  EXPECT_EQ(host.open(path("old"), OpenMode::kCreate).error, EEXIST);
  EXPECT_EQ(host.open(path("missing"), OpenMode::kRead).error, ENOENT);
  EXPECT_EQ(host.open(path("missing"), OpenMode::kWrite).error, ENOENT);
  // A missing parent is reported, not created.
  EXPECT_EQ(host.open(path("no/such"), OpenMode::kCreate).error, ENOENT);

  const SysResult writing = host.open(path("old"), OpenMode::kWrite);
  ASSERT_TRUE(writing.ok());
  const int descriptor = static_cast<int>(writing.value);
  EXPECT_EQ(host.write(descriptor, bytes_of("ab")).value, 2);
  EXPECT_TRUE(host.sync(descriptor).ok());
  // Only the first two of ten bytes change; an open that cut the file would have left just "ab".
  EXPECT_EQ(read_bytes(scratch / "old"), "ab23456789");
  EXPECT_TRUE(host.truncate(descriptor, 0).ok());
  EXPECT_TRUE(host.close(descriptor).ok());
  EXPECT_EQ(read_bytes(scratch / "old"), "");

  const SysResult created = host.open(path("new"), OpenMode::kCreate, 0600);
  ASSERT_TRUE(created.ok());
  FileStatus status;
  ASSERT_TRUE(host.descriptor_status(static_cast<int>(created.value), status).ok());
  EXPECT_TRUE(status.is_regular);
  // The usual umasks clear group and other bits only, so 0600 comes through unchanged.
  EXPECT_EQ(status.mode & 0777, 0600U);
  EXPECT_TRUE(host.close(static_cast<int>(created.value)).ok());
}

TEST_F(PosixFileSystemTest, ReadsWhatIsThereThenNothing) {
  write_bytes(scratch / "in", "hello");
  const SysResult opened = host.open(path("in"), OpenMode::kRead);
  ASSERT_TRUE(opened.ok());
  std::array<std::byte, 16> buffer{};
  EXPECT_EQ(host.read(static_cast<int>(opened.value), buffer).value, 5);
  // The first read left the position at 5, the end of the file, so this one has nothing to return.
  EXPECT_EQ(host.read(static_cast<int>(opened.value), buffer).value, 0);
  EXPECT_TRUE(host.close(static_cast<int>(opened.value)).ok());
}

TEST_F(PosixFileSystemTest, StatusTellsFilesLinksAndIdentity) {
  write_bytes(scratch / "file", "abc");
  fs::create_directory(scratch / "dir");
  // The relative target is resolved from the link's own directory, so the link works whatever the
  // current directory is.
  fs::create_symlink("file", scratch / "link");
  FileStatus file;
  FileStatus through_link;
  FileStatus link;
  FileStatus directory;
  ASSERT_TRUE(host.status(path("file"), file).ok());
  ASSERT_TRUE(host.status(path("link"), through_link).ok());
  ASSERT_TRUE(host.status(path("link"), link, /*follow_links=*/false).ok());
  ASSERT_TRUE(host.status(path("dir"), directory).ok());
  EXPECT_TRUE(file.is_regular);
  EXPECT_EQ(file.size, 3);
  EXPECT_EQ(through_link.inode, file.inode);
  EXPECT_EQ(through_link.device, file.device);
  EXPECT_TRUE(link.is_symbolic_link);
  EXPECT_NE(link.inode, file.inode);
  EXPECT_TRUE(directory.is_directory);
  // A path that goes through a regular file gives ENOTDIR, distinct from the ENOENT of a missing
  // name.
  EXPECT_EQ(host.status(path("file/x"), file).error, ENOTDIR);

  std::string target;
  ASSERT_TRUE(host.read_link(path("link"), target).ok());
  EXPECT_EQ(target, "file");
  EXPECT_EQ(host.read_link(path("file"), target).error, EINVAL);
}

TEST_F(PosixFileSystemTest, ListsRenamesAndRemoves) {
  write_bytes(scratch / "a", "new");
  write_bytes(scratch / "b", "old");
  std::vector<std::string> names;
  ASSERT_TRUE(host.list_directory(scratch.path().string(), names).ok());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(host.rename(path("a"), path("b")).ok());
  EXPECT_EQ(read_bytes(scratch / "b"), "new");
  EXPECT_FALSE(fs::exists(scratch / "a"));
  EXPECT_TRUE(host.remove(path("b")).ok());
  EXPECT_EQ(host.remove(path("b")).error, ENOENT);
  EXPECT_EQ(host.list_directory(path("none"), names).error, ENOENT);

  const SysResult directory = host.open_directory(scratch.path().string());
  ASSERT_TRUE(directory.ok());
  // Syncing a directory is how a rename or a new name in it is made durable, so its descriptor has
  // to accept a sync.
  EXPECT_TRUE(host.sync(static_cast<int>(directory.value)).ok());
  EXPECT_TRUE(host.close(static_cast<int>(directory.value)).ok());
}

TEST_F(PosixFileSystemTest, GivesModeAndOwnerToAnOpenFile) {
  write_bytes(scratch / "f", "");
  const SysResult opened = host.open(path("f"), OpenMode::kWrite);
  ASSERT_TRUE(opened.ok());
  const int descriptor = static_cast<int>(opened.value);
  FileStatus before;
  ASSERT_TRUE(host.descriptor_status(descriptor, before).ok());
  // Setting the owner and group a file already has needs no privilege.
  EXPECT_TRUE(host.set_owner(descriptor, before.owner, before.group).ok());
  // Setting a mode on an open file ignores the umask, so the bit for others arrives even under
  // 077.
  EXPECT_TRUE(host.set_mode(descriptor, 0604).ok());
  if (::geteuid() != 0) {
    // Only the superuser may give a file away; the refusal is reported.
    EXPECT_EQ(host.set_owner(descriptor, before.owner + 1, before.group).error, EPERM);
  }
  EXPECT_TRUE(host.close(descriptor).ok());
  struct stat after {};
  ASSERT_EQ(::stat(path("f").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0604U);
}

TEST_F(PosixFileSystemTest, ANamelessFileGetsANameOnlyWhenLinked) {
  const SysResult created = host.open(scratch.path().string(), OpenMode::kCreateUnnamed, 0600);
  // EOPNOTSUPP comes from a file system without nameless files, EISDIR from a kernel that does not
  // know the flag.
  if (created.error == EOPNOTSUPP || created.error == EISDIR) {
    GTEST_SKIP() << "the scratch file system makes no nameless files";
  }
  ASSERT_TRUE(created.ok()) << created.error;
  const int descriptor = static_cast<int>(created.value);
  EXPECT_EQ(host.write(descriptor, bytes_of("data")).value, 4);
  EXPECT_TRUE(testing::directory_names(scratch.path()).empty());
  write_bytes(scratch / "taken", "");
  // A link does not replace a taken name, and the refusal leaves the descriptor fit for the next
  // attempt.
  EXPECT_EQ(host.link(descriptor, path("taken")).error, EEXIST);
  EXPECT_TRUE(host.link(descriptor, path("named")).ok());
  EXPECT_TRUE(host.close(descriptor).ok());
  EXPECT_EQ(read_bytes(scratch / "named"), "data");
}

TEST_F(PosixFileSystemTest, CopiesFromAnOffsetLeavingTheSourcePositionAlone) {
  std::string source_bytes(200'000, '\0');
  for (std::size_t i = 0; i < source_bytes.size(); ++i) {
    // The pattern repeats every 251 bytes, out of step with power-of-two blocks, so a block copied
    // to the wrong place shows. Byte 0 is 0, byte 1 is 7, and byte 36 is 252 % 251 = 1.
    source_bytes[i] = static_cast<char>(i * 7 % 251);
  }
  write_bytes(scratch / "source", source_bytes);
  for (const bool kernel_copy : {true, false}) {
    SCOPED_TRACE(kernel_copy ? "by the kernel" : "by reads and writes");
    PosixFileSystem copier(kernel_copy);
    const SysResult from = copier.open(path("source"), OpenMode::kRead);
    ASSERT_TRUE(from.ok());
    // The second round needs the name free, as kCreate fails on an existing file.
    fs::remove(scratch / "copy");
    const SysResult to = copier.open(path("copy"), OpenMode::kCreate, 0600);
    ASSERT_TRUE(to.ok());
    long long offset = 5;
    // One call may copy less than what remains, so the offset advances by the count returned until
    // a call copies nothing. From offset 5 that adds up to 199,995 bytes.
    for (;;) {
      const SysResult copied = copier.copy(static_cast<int>(from.value), offset, static_cast<int>(to.value));
      ASSERT_TRUE(copied.ok()) << copied.error;
      if (copied.value == 0) {
        break;
      }
      offset += copied.value;
    }
    std::array<std::byte, 3> first{};
    // The source's own position must still be 0: this read gets bytes 0 to 2. Had the copying
    // moved the position to the end, it would get none.
    EXPECT_EQ(copier.read(static_cast<int>(from.value), first).value, 3);
    EXPECT_EQ(static_cast<char>(first[1]), source_bytes[1]);
    EXPECT_TRUE(copier.close(static_cast<int>(from.value)).ok());
    EXPECT_TRUE(copier.close(static_cast<int>(to.value)).ok());
    EXPECT_EQ(read_bytes(scratch / "copy"), source_bytes.substr(5));
  }
}

TEST_F(PosixFileSystemTest, ReadsAndSetsExtendedAttributes) {
  write_bytes(scratch / "f", "");
  const SysResult opened = host.open(path("f"), OpenMode::kWrite);
  ASSERT_TRUE(opened.ok());
  const int descriptor = static_cast<int>(opened.value);
  // The explicit length keeps the zero byte: 4 + 1 + 4 = 9. Built from the literal alone, the
  // string would end at "main".
  const SysResult set = host.set_attribute(descriptor, "user.board", std::string("main\0node", 9));
  if (set.error == ENOTSUP || set.error == EOPNOTSUPP) {
    EXPECT_TRUE(host.close(descriptor).ok());
    GTEST_SKIP() << "the scratch file system keeps no user attributes";
  }
  ASSERT_TRUE(set.ok()) << set.error;
  std::vector<std::string> names;
  ASSERT_TRUE(host.list_attributes(descriptor, names).ok());
  // The host may add attributes of its own, such as a security label, so the name is searched for
  // and the list is not compared whole.
  EXPECT_NE(std::find(names.begin(), names.end(), "user.board"), names.end());
  std::string value;
  ASSERT_TRUE(host.get_attribute(descriptor, "user.board", value).ok());
  EXPECT_EQ(value, std::string("main\0node", 9));
  EXPECT_EQ(host.get_attribute(descriptor, "user.none", value).error, ENODATA);
  EXPECT_TRUE(host.close(descriptor).ok());
}

// A hold keeps a file alive past a rename over its name, neither following
// a link nor opening what it names; its release is done by the time the
// host goes, for a large file (freed on a thread) as for a small one.
TEST_F(PosixFileSystemTest, AHoldKeepsTheRenamedOverFileUntilItsReleaseIsDone) {
  EXPECT_EQ(host.hold(path("missing")), -1);
  write_bytes(scratch / "old", std::string(5 << 20, 'o'));
  write_bytes(scratch / "new", "new bytes");
  fs::create_symlink("old", scratch / "link");
  struct stat file {};
  ASSERT_EQ(::stat(path("old").c_str(), &file), 0);

  const int held_link = host.hold(path("link"));
  ASSERT_GE(held_link, 0);
  struct stat link {};
  ASSERT_EQ(::fstat(held_link, &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link itself is held, not followed";
  host.release_later(held_link);
  // F_GETFD fails on a closed descriptor. Nothing may be opened between the release and this
  // check, since the kernel would reuse the number.
  EXPECT_EQ(::fcntl(held_link, F_GETFD), -1) << "a small file's release is done at once";

  int held = -1;
  {
    // A host of its own, in an inner scope, so that its destructor has run before the check below;
    // the fixture's host lives until the test ends.
    PosixFileSystem releasing;
    held = releasing.hold(path("old"));
    ASSERT_GE(held, 0);
    ASSERT_TRUE(host.rename(path("new"), path("old")).ok());
    struct stat kept {};
    ASSERT_EQ(::fstat(held, &kept), 0);
    // The name now leads to the new file, so a matching inode shows that the descriptor still
    // refers to the old one.
    EXPECT_EQ(kept.st_ino, file.st_ino);
    EXPECT_EQ(kept.st_nlink, 0U) << "its last name is gone, the file is not";
    EXPECT_EQ(read_bytes(scratch / "old"), "new bytes");
    releasing.release_later(held);
  }
  EXPECT_EQ(::fcntl(held, F_GETFD), -1) << "released before its host went";
  EXPECT_EQ(errno, EBADF);
}

TEST_F(PosixFileSystemTest, ALockIsHeldAgainstOtherOpensUntilTheClose) {
  const SysResult first = host.open_directory(scratch.path().string());
  // The directory is opened twice because the lock belongs to an open, not to the process: a
  // second open conflicts even here.
  const SysResult second = host.open_directory(scratch.path().string());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(host.lock(static_cast<int>(first.value)).ok());
  // A lock that is taken is refused at once instead of being waited for.
  EXPECT_EQ(host.lock(static_cast<int>(second.value)).error, EWOULDBLOCK);
  EXPECT_TRUE(host.close(static_cast<int>(first.value)).ok());
  EXPECT_TRUE(host.lock(static_cast<int>(second.value)).ok());
  EXPECT_TRUE(host.close(static_cast<int>(second.value)).ok());
}

// The handler does nothing but has to exist: an ignored signal would not interrupt the read.
void ignore_signal(int) {}

TEST_F(PosixFileSystemTest, ACallASignalInterruptsIsMadeAgain) {
  // A handler installed without SA_RESTART: the blocked read comes back
  // with EINTR, which must never come out of the file system.
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = ignore_signal;
  ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Taken outside the lambda, where pthread_self would name the writer instead of the thread that
  // blocks in the read.
  const pthread_t reader = ::pthread_self();
  std::thread writer([&] {
    // The first pause lets the read block before the signal; the second lets it be made again
    // before the byte arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::pthread_kill(reader, SIGUSR2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(ends[1], "x", 1), 1);
  });
  std::array<std::byte, 4> buffer{};
  const SysResult read = host.read(ends[0], buffer);
  // The writer has to finish first: it still uses the pipe, and SIGUSR2 under its default action
  // would end the process.
  writer.join();
  ::sigaction(SIGUSR2, &previous, nullptr);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.value, 1);
}

TEST_F(PosixFileSystemTest, APipeWithoutWriterDoesNotBlockTheOpen) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const SysResult reading = host.open(path("pipe"), OpenMode::kRead);
  ASSERT_TRUE(reading.ok());
  EXPECT_TRUE(host.close(static_cast<int>(reading.value)).ok());
  // The reading end was closed above, so the pipe has no reader; with one, this open would
  // succeed.
  EXPECT_EQ(host.open(path("pipe"), OpenMode::kWrite).error, ENXIO);
}

TEST_F(PosixFileSystemTest, AnOpenMadeWithoutBlockingLeavesADescriptorThatBlocksInItsOwnAccessMode) {
  // Only the open is kept from blocking: reads and writes wait as usual.
  write_bytes(scratch / "file", "x");
  const struct {
    OpenMode mode;
    int access;
  } cases[] = {
      {OpenMode::kRead, O_RDONLY},
      {OpenMode::kReadNotFollowing, O_RDONLY},
      {OpenMode::kWrite, O_WRONLY},
      {OpenMode::kReadWrite, O_RDWR},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.mode));
    const SysResult opened = host.open(path("file"), each.mode);
    ASSERT_TRUE(opened.ok()) << opened.error;
    // Both sets of flags are read before the close, after which the number is no longer valid.
    const int flags = ::fcntl(static_cast<int>(opened.value), F_GETFL);
    const int descriptor_flags = ::fcntl(static_cast<int>(opened.value), F_GETFD);
    EXPECT_TRUE(host.close(static_cast<int>(opened.value)).ok());
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out and compared
    // whole.
    EXPECT_EQ(flags & O_ACCMODE, each.access);
    // Close-on-exec belongs to the descriptor, not to the open file, hence F_GETFD; it keeps the
    // descriptor out of programs started by exec.
    EXPECT_NE(descriptor_flags & FD_CLOEXEC, 0);
  }
}

TEST_F(PosixFileSystemTest, CurrentDirectoryIsAbsolute) {
  testing::WorkingDirectory inside(scratch.path());
  // The kernel reports the directory with links resolved, so the scratch path is made canonical in
  // case it runs through one.
  EXPECT_EQ(host.current_directory(), fs::canonical(scratch.path()).string());
}

}  // namespace
}  // namespace conftrade::platform
