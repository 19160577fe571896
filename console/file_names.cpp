#include "console/file_names.h"

#include <algorithm>
#include <array>

#include "console/failure.h"
#include "console/file_errors.h"
#include "console/text_files.h"

namespace conftrade::console {
namespace {

constexpr std::array<std::string_view, 9> kDeviceNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                          "LPT1", "LPT2", "LPT3", "PIPE"};
constexpr std::size_t kDeviceNameLength = 4;
constexpr char kDot = '.';
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
// Beside the wildcards, the characters DOS keeps out of a file name.
constexpr std::string_view kForbiddenCharacters = "\"+,:;<=>[]|*?";

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool names_device(std::string_view name) {
  if (name.size() <= kDeviceNameLength || name[kDeviceNameLength] != platform::kDriveSeparator) {
    return false;
  }
  return std::any_of(kDeviceNames.begin(), kDeviceNames.end(), [&](std::string_view device) {
    return std::equal(device.begin(), device.end(), name.begin(),
                      [](char d, char c) { return d == platform::dos_upper(c); });
  });
}

// Checks one component (not "." or "..") and puts the dot before a ninth
// character of its name part. Case is kept: upper-casing is the full name's.
std::string checked_component(std::string_view component) {
  if (component.empty()) {
    // A doubled separator, or one at the end: no file name there.
    throw refusal(kBadFileName, Cause::kEmptyNamePart);
  }
  if (component.find_first_not_of(kDot) == std::string_view::npos) {
    // Three dots or more.
    throw refusal(kBadFileName, Cause::kExtraDot);
  }
  std::string result;
  bool dot_seen = false;
  for (char c : component) {
    if (c < kFirstPrintable || c > kLastPrintable || kForbiddenCharacters.find(c) != std::string_view::npos) {
      throw refusal(kBadFileName, Cause::kForbiddenCharacter);
    }
    if (c == kDot) {
      if (dot_seen) {
        throw refusal(kBadFileName, Cause::kExtraDot);
      }
      dot_seen = true;
    } else if (!dot_seen && result.size() == kNamePartLength) {
      result += kDot;
      dot_seen = true;
    }
    result += c;
  }
  return result;
}

// Takes the drive and a leading separator off `rest` and sets where the
// components start from.
void take_drive_and_root(std::string_view& rest, platform::DosName& result) {
  if (rest.size() >= 2 && rest[1] == platform::kDriveSeparator) {
    result.drive = platform::dos_upper(rest[0]);
    rest.remove_prefix(2);
  } else {
    result.drive = platform::kCurrentDrive;
  }
  const bool from_root = !rest.empty() && is_separator(rest.front());
  if (from_root) {
    rest.remove_prefix(1);
  }
  // Only drive C has a current directory of its own; on every other drive
  // it is the root.
  result.from_current_directory = !from_root && result.drive == platform::kCurrentDrive;
}

// One component as DOS takes it: "." is dropped, ".." takes the one before
// it away (or goes above the current directory), any other is checked.
void add_component(std::string_view component, platform::DosName& result) {
  if (component == ".") {
    return;
  }
  if (component == "..") {
    if (!result.components.empty()) {
      result.components.pop_back();
    } else if (result.from_current_directory) {
      ++result.levels_above_current;
    } else {
      throw refusal(kBadFileName, Cause::kAboveRoot);
    }
    return;
  }
  result.components.push_back(checked_component(component));
}

// The path after the drive and root, split at every separator.
void add_components(std::string_view rest, platform::DosName& result) {
  if (rest.empty()) {
    return;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(rest.find_first_of("\\/", start), rest.size());
    add_component(rest.substr(start, end - start), result);
    if (end == rest.size()) {
      return;
    }
    start = end + 1;
  }
}

// The name in DOS form, by the rules above; throws 64 where one is broken.
platform::DosName dos_form_of(std::string_view name) {
  platform::DosName result;
  std::string_view rest = name;
  take_drive_and_root(rest, result);
  add_components(rest, result);
  if (result.full_name().size() > kMaxFullNameLength) {
    throw refusal(kBadFileName, Cause::kDosNameTooLong);
  }
  return result;
}

}  // namespace

platform::DosName resolve_file_name(std::string_view name, int channel, const ChannelIsOpen& channel_is_open) {
  if (name.empty()) {
    throw refusal(kBadFileNameOrNumber, Cause::kEmptyName);
  }
  const bool device = names_device(name);
  platform::DosName result;
  if (!device) {
    result = dos_form_of(name);
  }

  if (channel < kFirstChannel || channel > kLastChannel) {
    throw Failure(kBadFileNameOrNumber);
  }
  if (channel_is_open && channel_is_open(channel)) {
    throw Failure(kFileAlreadyOpen);
  }
  if (device) {
    throw refusal(kDeviceUnavailable, Cause::kDeviceName);
  }
  return result;
}

}  // namespace conftrade::console
