#pragma once
// How console and file operations fail, and how the program ends.
//
// A failing operation throws Failure with its error number; control never
// comes back to the caller, and the program's one error trap takes it.
// Ending the program is a ProgramEnd, caught once in main(), which closes
// the files, gives the terminal back and returns the exit status.

#include <exception>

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

class Failure : public std::exception {
 public:
  explicit Failure(int error_number) : error_number_(error_number) {}
  [[nodiscard]] int error_number() const { return error_number_; }
  [[nodiscard]] const char* what() const noexcept override { return "console or file operation failed"; }

 private:
  int error_number_;
};

// Not derived from std::exception, so no handler for failures can swallow it.
struct ProgramEnd {
  int exit_status = 0;
};

}  // namespace conftrade::console
