#include "platform/journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/backup_copy.h"
#include "platform/descriptor.h"
#include "platform/dos_paths.h"
#include "platform/new_file.h"
#include "platform/write_all.h"

namespace conftrade::platform {
namespace {

constexpr std::string_view kUnfinishedSuffix = "unfinished";
constexpr std::string_view kReplacedSuffix = "replaced";
constexpr unsigned kRoot = 0;

// The marker's text, a line each: what it is, the journal's role (never a
// path: the next run may reach the board by another), its size and its
// checksum. It is read back only by this program, and never shown.
constexpr std::string_view kMarkerHeading = "conftrade unfinished write";
constexpr std::string_view kJournalKey = "journal ";
constexpr std::string_view kBackupRole = "backup";
constexpr std::string_view kReplacedRole = "replaced";
constexpr std::size_t kMarkerLines = 4;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7e;
constexpr std::string_view kSizeKey = "size ";
constexpr std::string_view kChecksumKey = "checksum ";
// More than any marker this program writes; a bigger one is not one of ours.
constexpr std::size_t kMarkerLimit = 8192;
constexpr int kChecksumBase = 16;

constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::size_t kFirstComparePiece = 4 * 1024;

// Takes the first line of `text` (the caller has made sure every line ends),
// which must start with `key`; `value` is the rest of it.
bool take_line(std::string_view& text, std::string_view key, std::string_view& value) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  if (line.substr(0, key.size()) != key) {
    return false;
  }
  value = line.substr(key.size());
  return true;
}

template <typename Number>
bool parse_number(std::string_view text, Number& number, int base) {
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, number, base);
  return problem == std::errc() && stop == end && !text.empty();
}

struct MarkerRecord {
  JournalRole journal = JournalRole::kBackup;
  ContentDigest digest;
};

std::string_view role_word(JournalRole role) { return role == JournalRole::kBackup ? kBackupRole : kReplacedRole; }

// The marker's text as write_marker wrote it; else the first check it fails.
MarkerFault parse_marker(std::string_view text, MarkerRecord& record) {
  for (const char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte != '\n' && (code < kFirstPrintable || code > kLastPrintable)) {
      return MarkerFault::kStrangeBytes;
    }
  }
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < kMarkerLines) {
    return MarkerFault::kCut;
  }
  std::string_view value;
  if (!take_line(text, kMarkerHeading, value) || !value.empty()) {
    return MarkerFault::kBadHeading;
  }
  if (!take_line(text, kJournalKey, value) || (value != kBackupRole && value != kReplacedRole)) {
    return MarkerFault::kBadJournal;
  }
  record.journal = value == kBackupRole ? JournalRole::kBackup : JournalRole::kReplaced;
  if (!take_line(text, kSizeKey, value) || !parse_number(value, record.digest.size, 10) || record.digest.size < 0) {
    return MarkerFault::kBadSize;
  }
  if (!take_line(text, kChecksumKey, value) || !parse_number(value, record.digest.checksum, kChecksumBase)) {
    return MarkerFault::kBadChecksum;
  }
  return text.empty() ? MarkerFault::kNone : MarkerFault::kExtraText;
}

// A file of ours opened to be read, not through a link: none, with `error`
// saying why (EPERM: not one to trust), when it is missing or not to be trusted.
Descriptor open_trusted(HostFileSystem& host, const std::string& path, unsigned owner, FileStatus& status, int& error) {
  const SysResult opened = host.open(path, OpenMode::kReadNotFollowing);
  Descriptor descriptor(host, opened);
  error = opened.error;
  if (!descriptor.valid()) {
    return descriptor;
  }
  const SysResult described = host.descriptor_status(descriptor.get(), status);
  if (!described.ok()) {
    error = described.error;
    return {};
  }
  if (!trusted_status(status, owner)) {
    error = EPERM;
    return {};
  }
  return descriptor;
}

class Recoverer {
 public:
  Recoverer(HostFileSystem& host, const std::string& target, const std::string& backup, bool locked)
      : host_(host), target_(target), backup_(backup), locked_(locked) {}

  Recovery run() {
    FileStatus file;
    if (!host_.status(target_, file).ok()) {
      return {};  // no file to mend: the load says what is missing
    }
    owner_ = file.owner;
    if (marker_stands(host_, target_)) {
      Recovery undone = roll_back();
      if (undone.refused()) {
        return undone;
      }
      // A restore's marker names the replaced file: once the file holds it
      // again, that copy goes (R4), and what was put back is what is told.
      if (Recovery after = settle_restore(); after.refused()) {
        return after;
      }
      return undone;
    }
    if (Recovery dropped = drop_second_name(file); dropped.end != RecoveryEnd::kNothing) {
      return dropped;
    }
    return settle_restore();
  }

 private:
  // R1 to R3: the marker's journal put back into the file.
  Recovery roll_back() {
    if (!locked_) {
      return {RecoveryEnd::kNotLocked, 0, {}};
    }
    MarkerRecord record;
    int error = 0;
    if (const MarkerFault fault = read_marker(record, error); fault != MarkerFault::kNone) {
      return {RecoveryEnd::kMarkerUntrusted, error, {}, false, fault};
    }
    // Only the two copies this program keeps may be put back, found by the
    // names this run gives them.
    const bool of_restore = record.journal == JournalRole::kReplaced;
    const std::string journal_path = of_restore ? replaced_file_of(backup_) : backup_;
    Descriptor journal;
    if (Recovery refused = open_journal(journal_path, record.digest, journal); refused.end != RecoveryEnd::kNothing) {
      return refused;
    }
    const SysResult opened = host_.open(target_, OpenMode::kReadWrite);
    if (!opened.ok()) {
      return {RecoveryEnd::kFailed, opened.error, journal_path};
    }
    Descriptor file(host_, opened);
    ContentDigest now;
    if (const SysResult read = digest_of(host_, file.get(), now); !read.ok()) {
      return {RecoveryEnd::kFailed, read.error, journal_path};
    }
    const RecoveryEnd end = now == record.digest ? RecoveryEnd::kMarkerDropped : RecoveryEnd::kPutBack;
    if (end == RecoveryEnd::kPutBack) {
      if (const SysResult put = put_back(journal, file, record.digest.size); !put.ok()) {
        return {RecoveryEnd::kFailed, put.error, journal_path};
      }
    }
    if (const SysResult removed = remove_marker(host_, target_); !removed.ok()) {
      return {RecoveryEnd::kFailed, removed.error, journal_path};
    }
    return {end, 0, journal_path, of_restore};
  }

  // R2: the journal the marker names, trusted and holding what it records;
  // kNothing when it does, else what refuses the run.
  Recovery open_journal(const std::string& path, const ContentDigest& recorded, Descriptor& journal) {
    FileStatus status;
    int error = 0;
    journal = open_trusted(host_, path, owner_, status, error);
    if (!journal.valid()) {
      return {error == ENOENT ? RecoveryEnd::kJournalMismatch : RecoveryEnd::kJournalUntrusted, 0, path};
    }
    ContentDigest digest;
    if (const SysResult read = digest_of(host_, journal.get(), digest); !read.ok()) {
      return {RecoveryEnd::kFailed, read.error, path};
    }
    if (!(digest == recorded)) {
      return {RecoveryEnd::kJournalMismatch, 0, path};
    }
    return {};
  }

  // R3: the journal's bytes over the file, cut to their length, flushed.
  SysResult put_back(const Descriptor& journal, Descriptor& file, long long size) {
    SysResult step = host_.seek(file.get(), 0);
    if (step.ok()) {
      step = copy_whole(host_, journal.get(), file.get());
    }
    if (step.ok()) {
      step = host_.truncate(file.get(), size);
    }
    if (step.ok()) {
      const SysResult synced = host_.sync(file.get());
      step = sync_failed(synced) ? synced : SysResult{};
    }
    return step.ok() ? file.close() : step;
  }

  // R1: the marker, if it is one to read and one of ours; else which check
  // refused it (with the host's error for kUnreadable).
  MarkerFault read_marker(MarkerRecord& record, int& error) {
    FileStatus status;
    error = 0;
    Descriptor marker = open_trusted(host_, unfinished_marker_of(target_), owner_, status, error);
    if (!marker.valid()) {
      if (error != EPERM) {
        // ELOOP: a link, which O_NOFOLLOW does not open.
        return error == ELOOP ? MarkerFault::kNotRegular : MarkerFault::kUnreadable;
      }
      error = 0;
      return trusted_status(status, status.owner) ? MarkerFault::kForeignOwner : MarkerFault::kNotRegular;
    }
    if (status.size > static_cast<long long>(kMarkerLimit)) {
      return MarkerFault::kOversized;
    }
    std::array<std::byte, kMarkerLimit + 1> buffer;
    std::size_t got = 0;
    if (const SysResult read = read_all(host_, marker.get(), buffer, got); !read.ok()) {
      error = read.error;
      return MarkerFault::kUnreadable;
    }
    if (got > kMarkerLimit) {
      return MarkerFault::kOversized;
    }
    return parse_marker({reinterpret_cast<const char*>(buffer.data()), got}, record);
  }

  // R0: the backup's name made a second name of the file (a link backup),
  // and the kill came before the new content took the file's name: a copy
  // of the file takes the backup's name.
  Recovery drop_second_name(const FileStatus& file) {
    // Only a second name: never the file's own (a file reached through a
    // link at the backup's name is that name's).
    FileStatus named;
    if (!locked_ || backup_ == target_ || file.links < 2 ||
        !host_.status(backup_, named, /*follow_links=*/false).ok() || !named.is_regular ||
        named.device != file.device || named.inode != file.inode) {
      return {};
    }
    // A copy of the file takes the name, so that the backup stays the file
    // as it was before that save (where no copy can be made, the name goes).
    const SysResult opened = host_.open(target_, OpenMode::kRead);
    if (!opened.ok()) {
      return {RecoveryEnd::kFailed, opened.error, backup_};
    }
    const Descriptor original(host_, opened);
    replace_second_name(host_, original.get(), file, backup_);
    return {RecoveryEnd::kSecondNameCopied, 0, backup_};
  }

  // R4: the file a restore replaced, kept under its hidden name.
  Recovery settle_restore() {
    const std::string replaced = replaced_file_of(backup_);
    FileStatus looked;
    if (!host_.status(replaced, looked, /*follow_links=*/false).ok()) {
      return {};
    }
    if (!locked_) {
      return {RecoveryEnd::kNotLocked, 0, replaced};
    }
    FileStatus status;
    int error = 0;
    Descriptor kept = open_trusted(host_, replaced, owner_, status, error);
    if (!kept.valid()) {
      return {RecoveryEnd::kJournalUntrusted, 0, replaced};
    }
    const SysResult opened = host_.open(target_, OpenMode::kRead);
    if (!opened.ok()) {
      return {RecoveryEnd::kFailed, opened.error, replaced};
    }
    Descriptor file(host_, opened);
    bool same = false;
    if (const SysResult compared = same_bytes(host_, file.get(), kept.get(), same); !compared.ok()) {
      return {RecoveryEnd::kFailed, compared.error, replaced};
    }
    const std::string folder = host_directory_of(backup_);
    if (same) {
      // The file was never replaced, or was put back: the copy is not needed.
      kept.reset();
      if (const SysResult removed = host_.remove(replaced); !removed.ok()) {
        return {RecoveryEnd::kFailed, removed.error, replaced};
      }
      (void)sync_directory(host_, folder);
      return {RecoveryEnd::kRestoreUndone, 0, replaced, true};
    }
    // The file holds the backup's bytes: the replaced file takes the
    // backup's name, where the restore would have put it.
    Descriptor backup = open_trusted(host_, backup_, owner_, status, error);
    bool restored = false;
    if (backup.valid()) {
      if (const SysResult compared = same_bytes(host_, file.get(), backup.get(), restored); !compared.ok()) {
        return {RecoveryEnd::kFailed, compared.error, replaced};
      }
    }
    if (!restored) {
      return {RecoveryEnd::kRestoreUnclear, 0, replaced};
    }
    if (const SysResult renamed = host_.rename(replaced, backup_); !renamed.ok()) {
      return {RecoveryEnd::kFailed, renamed.error, replaced};
    }
    if (const SysResult synced = sync_directory(host_, folder); !synced.ok()) {
      return {RecoveryEnd::kFailed, synced.error, replaced};
    }
    return {RecoveryEnd::kRestoreFinished, 0, replaced, true};
  }

  HostFileSystem& host_;
  const std::string& target_;
  const std::string& backup_;
  bool locked_;
  unsigned owner_ = 0;
};

}  // namespace

SysResult digest_of(HostFileSystem& host, int descriptor, ContentDigest& digest) {
  digest = {};
  if (const SysResult sought = host.seek(descriptor, 0); !sought.ok()) {
    return sought;
  }
  std::array<std::byte, kReadPiece> buffer;
  for (;;) {
    std::size_t got = 0;
    if (const SysResult read = read_all(host, descriptor, buffer, got); !read.ok()) {
      return read;
    }
    digest.add(std::span(buffer).first(got));
    if (got < buffer.size()) {
      return {};
    }
  }
}

SysResult same_bytes(HostFileSystem& host, int a, int b, bool& same) {
  same = false;
  if (SysResult sought = host.seek(a, 0); !sought.ok() || !(sought = host.seek(b, 0)).ok()) {
    return sought;
  }
  std::array<std::byte, kReadPiece> left;
  std::array<std::byte, kReadPiece> right;
  // A save's new bytes mostly differ near the start: the pieces begin small
  // and grow, so that a difference found early has touched few pages.
  std::size_t piece = kFirstComparePiece;
  for (;; piece = std::min(piece * 2, kReadPiece)) {
    std::size_t got_left = 0;
    std::size_t got_right = 0;
    if (const SysResult read = read_all(host, a, std::span(left).first(piece), got_left); !read.ok()) {
      return read;
    }
    if (const SysResult read = read_all(host, b, std::span(right).first(piece), got_right); !read.ok()) {
      return read;
    }
    if (got_left != got_right || std::memcmp(left.data(), right.data(), got_left) != 0) {
      return {};
    }
    if (got_left < piece) {
      same = true;
      return {};
    }
  }
}

std::string unfinished_marker_of(const std::string& target) {
  return leftover_stem_of(target) + std::string(kUnfinishedSuffix);
}

std::string replaced_file_of(const std::string& backup) {
  return leftover_stem_of(backup) + std::string(kReplacedSuffix);
}

bool trusted_status(const FileStatus& status, unsigned file_owner) {
  return status.is_regular && !status.is_symbolic_link && (status.owner == file_owner || status.owner == kRoot);
}

ReplacementResult write_marker(HostFileSystem& host, const std::string& target, JournalRole journal,
                               const ContentDigest& digest) {
  // Written whole into a new file first and only then given the marker's
  // name: a kill on the way leaves no marker at all, never a part of one.
  const std::string marker = unfinished_marker_of(target);
  NewFile file(host, marker);
  if (const ReplacementResult made = file.create(); !made.ok()) {
    return made;
  }
  std::array<char, 2 * sizeof(std::uint64_t) + 1> checksum{};
  const auto written =
      std::to_chars(checksum.data(), checksum.data() + checksum.size(), digest.checksum, kChecksumBase);
  std::string text;
  text += kMarkerHeading;
  text += '\n';
  text += kJournalKey;
  text += role_word(journal);
  text += '\n';
  text += kSizeKey;
  text += std::to_string(digest.size);
  text += '\n';
  text += kChecksumKey;
  text.append(checksum.data(), written.ptr);
  text += '\n';
  SysResult step = write_all(host, file.descriptor(), text);
  if (step.ok()) {
    const SysResult synced = host.sync(file.descriptor());
    step = sync_failed(synced) ? synced : SysResult{};
  }
  bool named = false;
  if (step.ok()) {
    // A link, not a rename: one standing already is another's, and stays.
    step = host.link(file.descriptor(), marker);
    named = step.ok();
  }
  if (const SysResult closed = file.close(); step.ok()) {
    step = closed;
  }
  file.abandon();
  if (step.ok()) {
    step = sync_directory(host, host_directory_of(target));
  }
  if (!step.ok() && named) {
    (void)host.remove(marker);
  }
  return step.ok() ? ReplacementResult{} : writing_failure(step);
}

SysResult remove_marker(HostFileSystem& host, const std::string& target, bool* gone) {
  const SysResult removed = host.remove(unfinished_marker_of(target));
  if (gone != nullptr) {
    *gone = removed.ok();
  }
  if (!removed.ok()) {
    return removed;
  }
  return sync_directory(host, host_directory_of(target));
}

bool marker_stands(HostFileSystem& host, const std::string& target) {
  FileStatus status;
  return host.status(unfinished_marker_of(target), status, /*follow_links=*/false).ok();
}

Recovery recover(HostFileSystem& host, const std::string& target, const std::string& backup, bool locked) {
  return Recoverer(host, target, backup, locked).run();
}

bool left_unfinished(HostFileSystem& host, const std::string& target, const std::string& backup) {
  FileStatus file;
  FileStatus named;
  if (marker_stands(host, target) || host.status(replaced_file_of(backup), named, /*follow_links=*/false).ok()) {
    return true;
  }
  return target != backup && host.status(target, file).ok() && file.links >= 2 &&
         host.status(backup, named, /*follow_links=*/false).ok() && named.is_regular && named.device == file.device &&
         named.inode == file.inode;
}

}  // namespace conftrade::platform
