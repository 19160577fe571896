#pragma once
// How console and file operations fail.
//
// A failing operation throws Failure with its error number; control never
// comes back to the caller, and the program's one error trap takes it. The
// ends of a run that are no failure (a break, the keys running out, a
// termination request) are given back by the operations that meet them.

#include <exception>
#include <string>
#include <utility>

namespace conftrade::console {

// The error numbers the console and the file layer raise.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

// What a failure concerned, for the words the operator reads after the run.
// Every part may be empty.
struct FailureContext {
  std::string dos_name;   // the file's name as the program was given it
  std::string host_path;  // where that name leads on the host, when known
  std::string detail;     // more words on what was found (a line number, a count)
};

class Failure : public std::exception {
 public:
  explicit Failure(int error_number, FailureContext context = {})
      : error_number_(error_number), context_(std::move(context)) {}
  [[nodiscard]] int error_number() const { return error_number_; }
  [[nodiscard]] const FailureContext& context() const { return context_; }
  [[nodiscard]] const char* what() const noexcept override { return "console or file operation failed"; }

 private:
  int error_number_;
  FailureContext context_;
};

}  // namespace conftrade::console
