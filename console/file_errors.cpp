#include "console/file_errors.h"

#include <cerrno>
#include <utility>

namespace conftrade::console {

// How the host's errno values become error numbers.
//
// Opening:
//   ENOENT        no such file: 53 for input; for output the name is created
//                 instead, and a create that meets ENOENT lost its directory: 76
//   ENOTDIR       a directory on the way is a file: 76
//   ENAMETOOLONG  64
//   ETXTBSY, EAGAIN/EWOULDBLOCK (a lease or mandatory lock), EBUSY, EDEADLK,
//   ENOLCK        sharing or lock violation: 70
//   EMFILE, ENFILE  no file handle left: 67 (for input too: "File not found"
//                 would send the operator looking for a file that is there)
//   ENOSPC, EDQUOT, EMLINK  creating: no room for a new entry, 67
//   ENXIO, ENODEV  a device, not a file: 68
//   EACCES, EPERM, EISDIR, EROFS, EIO, ELOOP and the rest: 75, except that
//                 an unknown failure of an open for input is 53
//   EEXIST        only from making a new file, when every hidden name for
//                 it is taken: 67, no file handle left
// Reading, storing, flushing, closing, renaming:
//   ENOSPC, EDQUOT, EFBIG  disk full: 61
//   ETXTBSY, EAGAIN/EWOULDBLOCK, EBUSY, EDEADLK, ENOLCK  70
//   the rest (EIO, EACCES, EPERM, EROFS...)  75
// EINTR never comes through the host seam: the call is made again below it.
namespace {

bool is_lock_violation(int error) {
  return error == ETXTBSY || error == EAGAIN || error == EWOULDBLOCK || error == EBUSY || error == EDEADLK ||
         error == ENOLCK;
}

bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

int open_error(int error, OpenKind kind) {
  if (error == ENOENT) {
    return kind == OpenKind::kInput ? kFileNotFound : kPathNotFound;
  }
  if (error == ENOTDIR) {
    return kPathNotFound;
  }
  if (error == ENAMETOOLONG) {
    return kBadFileName;
  }
  if (is_lock_violation(error)) {
    return kPermissionDenied;
  }
  if (error == EMFILE || error == ENFILE) {
    return kTooManyFiles;
  }
  if (kind == OpenKind::kCreate && (error == ENOSPC || error == EDQUOT || error == EMLINK || error == EEXIST)) {
    return kTooManyFiles;
  }
  if (error == ENXIO || error == ENODEV) {
    return kDeviceUnavailable;
  }
  if (error == EACCES || error == EPERM || error == EISDIR || error == EROFS || error == EIO || error == ELOOP) {
    return kPathFileAccessError;
  }
  return kind == OpenKind::kInput ? kFileNotFound : kPathFileAccessError;
}

int transfer_error(int error) {
  if (is_disk_full(error)) {
    return kDiskFull;
  }
  if (is_lock_violation(error)) {
    return kPermissionDenied;
  }
  return kPathFileAccessError;
}

int replacement_error(const platform::ReplacementResult& result) {
  switch (result.stage) {
    case platform::ReplacementStage::kCreating:
      return open_error(result.error, OpenKind::kCreate);
    case platform::ReplacementStage::kOpening:
      return open_error(result.error, OpenKind::kExisting);
    case platform::ReplacementStage::kDescribing:
      return kPathFileAccessError;
    case platform::ReplacementStage::kChanged:
      return kPermissionDenied;
    case platform::ReplacementStage::kNone:
    case platform::ReplacementStage::kWriting:
    case platform::ReplacementStage::kStopped:
      break;
  }
  return transfer_error(result.error);
}

// Where it cannot, the run goes on unlocked, and the save's check of the
// file still keeps it from reverting another's change.
bool locks_unsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EBADF ||
         error == ENOSYS;
}

struct HostCause {
  int error;
  Cause cause;
};

constexpr HostCause kHostCauses[] = {
    {ENOENT, Cause::kNoSuchFile},
    {ENOTDIR, Cause::kNotADirectory},
    {EACCES, Cause::kAccessDenied},
    {EPERM, Cause::kNotPermitted},
    {EROFS, Cause::kReadOnlyFileSystem},
    {EISDIR, Cause::kIsADirectory},
    {ELOOP, Cause::kSymbolicLinkLoop},
    {ENAMETOOLONG, Cause::kHostNameTooLong},
    {EIO, Cause::kInputOutput},
    {ENOSPC, Cause::kNoSpace},
    {EDQUOT, Cause::kQuotaExceeded},
    {EFBIG, Cause::kFileTooLarge},
    {EMLINK, Cause::kTooManyLinks},
    {EMFILE, Cause::kProcessFileLimit},
    {ENFILE, Cause::kSystemFileLimit},
    {EBUSY, Cause::kBusy},
    {ETXTBSY, Cause::kBusy},
    {EAGAIN, Cause::kLockedElsewhere},
    {EWOULDBLOCK, Cause::kLockedElsewhere},
    {EDEADLK, Cause::kLockedElsewhere},
    {ENOLCK, Cause::kLockedElsewhere},
    {ENXIO, Cause::kNoSuchDevice},
    {ENODEV, Cause::kNoSuchDevice},
    {ESTALE, Cause::kChangedSinceLoad},
};

Cause host_cause(int error) {
  for (const HostCause& known : kHostCauses) {
    if (known.error == error) {
      return known.cause;
    }
  }
  return error == 0 ? Cause::kUnspecified : Cause::kOtherHostError;
}

Failure host_failure(int error_number, int error) {
  return Failure(
      error_number,
      FailureContext{.dos_name = {}, .host_path = {}, .detail = {}, .cause = host_cause(error), .host_error = error});
}

Failure open_failure(int error, OpenKind kind) { return host_failure(open_error(error, kind), error); }

Failure transfer_failure(int error) { return host_failure(transfer_error(error), error); }

Failure replacement_failure(const platform::ReplacementResult& result) {
  Failure failure = host_failure(replacement_error(result), result.error);
  if (result.stage == platform::ReplacementStage::kCreating && result.error == EEXIST) {
    // Every hidden name tried was taken.
    FailureContext context = failure.context();
    context.cause = Cause::kNoFreeName;
    return Failure(failure.error_number(), std::move(context));
  }
  return failure;
}

Failure refusal(int error_number, Cause cause, std::string detail) {
  return Failure(error_number,
                 FailureContext{.dos_name = {}, .host_path = {}, .detail = std::move(detail), .cause = cause});
}

Failure about(const Failure& failure, std::string_view dos_name, const std::string& host_path) {
  FailureContext context = failure.context();
  if (context.dos_name.empty()) {
    context.dos_name = std::string(dos_name);
  }
  if (context.host_path.empty()) {
    context.host_path = host_path;
  }
  return Failure(failure.error_number(), std::move(context));
}

Failure with_detail(int error_number, std::string detail) {
  return Failure(error_number, FailureContext{{}, {}, std::move(detail)});
}

}  // namespace conftrade::console
