#include "app/error_words.h"

#include <cctype>

#include "app/concatenated.h"
#include "app/start_up.h"
#include "console/file_names.h"

namespace conftrade::app {
namespace {

struct ErrorWords {
  int error_number;
  std::string_view meaning;
};

// Every number the console and the file layer raise.
constexpr ErrorWords kErrorWords[] = {
    {console::kIllegalFunctionCall, "illegal function call"},
    {console::kOutOfMemory, "out of memory"},
    {console::kBadFileNameOrNumber, "bad file name or number"},
    {console::kFileNotFound, "file not found"},
    {console::kBadFileMode, "bad file mode"},
    {console::kFileAlreadyOpen, "file already open"},
    {console::kDiskFull, "disk full"},
    {console::kInputPastEndOfFile, "input past end of file"},
    {console::kBadFileName, "bad file name"},
    {console::kTooManyFiles, "too many files"},
    {console::kDeviceUnavailable, "device unavailable"},
    {console::kPermissionDenied, "permission denied"},
    {console::kPathFileAccessError, "path/file access error"},
    {console::kPathNotFound, "path not found"},
};

constexpr std::string_view kUnknownError = "unknown error";
constexpr std::string_view kInputEndedWords = "the keys ran out before 0 or 99; nothing was saved";

constexpr std::string_view kStartInBoardHint = "start conftrade in the board's folder, the one that holds pcboard.dat";
constexpr std::string_view kRelativeNameHint =
    "a name without a drive or a leading \\ is taken from the folder "
    "conftrade was started in";
constexpr std::string_view kShortBoardConfigHint =
    "pcboard.dat ends before line 108; it must be a PCBoard configuration with CR LF line ends";
constexpr std::string_view kBadNameHint =
    "DOS names have at most 8 characters, a dot and 3 more in each part, so a name that already has "
    "an extension cannot take .bak as well";
constexpr std::string_view kWriteHint =
    "check that the file and its folder may be read and written (a read-only file or folder refuses "
    "the backup and the save)";
constexpr std::string_view kAccessHint =
    "the name leads to a folder or a special file, or a folder on the way cannot be read";
constexpr std::string_view kDeviceHint = "device names (COM1:, LPT1:, ...) and special files are not conference files";
constexpr std::string_view kDiskFullHint = "make room on the disk; the conference file was left as it was";
constexpr std::string_view kTooManyFilesHint = "raise the limit of open files (ulimit -n)";

// Where a name from pcboard.dat leads, told by its DOS form; none when the
// name breaks the DOS rules, so that nothing can be said of its drive.
std::optional<platform::DosName> dos_form(std::string_view dos_name) {
  try {
    return console::resolve_file_name(dos_name, console::kFirstChannel, [](int) { return false; });
  } catch (const console::Failure&) {
    return std::nullopt;
  }
}

bool names_board_config(std::string_view dos_name) {
  if (dos_name.size() != kBoardConfigName.size()) {
    return false;
  }
  for (std::size_t i = 0; i < dos_name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(dos_name[i])) != kBoardConfigName[i]) {
      return false;
    }
  }
  return true;
}

// For a name that was not found: where its drive's root is, or where a
// relative name is looked for.
std::string not_found_hint(std::string_view dos_name, const platform::EnvironmentLookup& environment) {
  if (names_board_config(dos_name)) {
    return std::string(kStartInBoardHint);
  }
  const std::optional<platform::DosName> name = dos_form(dos_name);
  if (!name) {
    return {};
  }
  if (name->from_current_directory) {
    return std::string(kRelativeNameHint);
  }
  const std::string variable = platform::drive_root_variable(name->drive);
  const std::string drive = std::string(1, name->drive) + platform::kDriveSeparator;
  // Drive C's root is the host's root while its variable is unset, which is
  // rarely where a board lives.
  const std::optional<std::string> root = environment ? environment(variable) : std::nullopt;
  if (!root || root->empty()) {
    return concatenated({"set ", variable, " to the folder that is drive ", drive});
  }
  return concatenated({"check that ", variable, " (", *root, ") is the folder that is drive ", drive});
}

std::string hint_for(const console::Failure& failure, const platform::EnvironmentLookup& environment) {
  const console::FailureContext& context = failure.context();
  switch (failure.error_number()) {
    case console::kFileNotFound:
    case console::kPathNotFound:
      return context.dos_name.empty() ? std::string() : not_found_hint(context.dos_name, environment);
    case console::kInputPastEndOfFile:
      return std::string(kShortBoardConfigHint);
    case console::kBadFileName:
      return std::string(kBadNameHint);
    case console::kPermissionDenied:
      // A detail tells its own story (another run holding the board, say).
      return context.detail.empty() ? std::string(kWriteHint) : std::string();
    case console::kPathFileAccessError:
      return std::string(kAccessHint);
    case console::kDeviceUnavailable:
      return std::string(kDeviceHint);
    case console::kDiskFull:
      return std::string(kDiskFullHint);
    case console::kTooManyFiles:
      return std::string(kTooManyFilesHint);
    default:
      return {};
  }
}

}  // namespace

std::string_view error_meaning(int error_number) {
  for (const ErrorWords& words : kErrorWords) {
    if (words.error_number == error_number) {
      return words.meaning;
    }
  }
  return kUnknownError;
}

std::string failure_words(const console::Failure& failure, const platform::EnvironmentLookup& environment) {
  const console::FailureContext& context = failure.context();
  std::string words;
  if (!context.dos_name.empty()) {
    words += context.dos_name;
    if (!context.host_path.empty()) {
      words += concatenated({" (", context.host_path, ")"});
    }
    words += ": ";
  } else if (!context.host_path.empty()) {
    words += concatenated({context.host_path, ": "});
  }
  words += error_meaning(failure.error_number());
  words += concatenated({" (error ", std::to_string(failure.error_number()), ")"});
  if (!context.detail.empty()) {
    words += concatenated({": ", context.detail});
  }
  const std::string hint = hint_for(failure, environment);
  if (!hint.empty()) {
    words += concatenated({"; ", hint});
  }
  return words;
}

std::string abort_words(std::string_view conference_count) {
  return concatenated({kBoardConfigName, " line ", std::to_string(CONF_COUNT_LINE), " reads \"",
                       conference_count, "\", not ", kRequiredConferenceCount,
                       "; run PCBSETUP, set the number of conferences to 39, and start again"});
}

std::optional<std::string> end_line(const RunResult& result, const platform::EnvironmentLookup& environment) {
  std::string words;
  switch (result.end) {
    case console::RunEnd::kFailed:
      words = result.failure ? failure_words(*result.failure, environment) : std::string(error_meaning(0));
      break;
    case console::RunEnd::kAborted:
      words = abort_words(result.conference_count);
      break;
    case console::RunEnd::kInputEnded:
      words = kInputEndedWords;
      break;
    case console::RunEnd::kPairRefused:
      words = result.refusal;
      break;
    default:
      return std::nullopt;
  }
  return concatenated({kProgramName, ": ", words, "\n"});
}

}  // namespace conftrade::app
