#pragma once
// How the host's errno values become the file layer's error numbers, and
// failures given the words of the file they concern.

#include <string>
#include <string_view>

#include "console/failure.h"
#include "platform/host_file_system.h"
#include "platform/replacement_file.h"

namespace conftrade::console {

enum class OpenKind { kInput, kExisting, kCreate };

// The error number of an open of `kind` that failed with errno `error`.
[[nodiscard]] int open_error(int error, OpenKind kind);
// The error number of a read, store, flush, close or rename that failed.
[[nodiscard]] int transfer_error(int error);
// The error number of a replacement step that failed.
[[nodiscard]] int replacement_error(const platform::ReplacementResult& result);
// A file system that cannot lock (some network file systems).
[[nodiscard]] bool locks_unsupported(int error);

// The class of host error that errno `error` belongs to.
[[nodiscard]] Cause host_cause(int error);

// The failures to throw for the calls above: the error number with the
// host's error as its cause, so the words can name what really happened.
[[nodiscard]] Failure host_failure(int error_number, int error);
[[nodiscard]] Failure open_failure(int error, OpenKind kind);
[[nodiscard]] Failure transfer_failure(int error);
[[nodiscard]] Failure replacement_failure(const platform::ReplacementResult& result);
// A failure of the program's own making, with the reason for it.
[[nodiscard]] Failure refusal(int error_number, Cause cause, std::string detail = {});

// The failure, with what it does not yet say about the file it concerns.
[[nodiscard]] Failure about(const Failure& failure, std::string_view dos_name, const std::string& host_path);
[[nodiscard]] Failure with_detail(int error_number, std::string detail);

}  // namespace conftrade::console
