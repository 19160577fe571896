// Resolves arbitrary names under arbitrary channels. Every failure must be
// one of the numbers the name rules give, in their order, and every name that
// passes must obey the rules: at most 129 characters, upper case, components
// of printable characters other than the forbidden ones with at most one dot
// and at most eight characters before it. A name that passes resolves again,
// from its full name, to itself, and the case of its letters never matters.
//
// Input: one byte choosing the channel, then the name.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/failure.h"
#include "console/file_names.h"
#include "console/text_files.h"
#include "platform/dos_paths.h"

namespace {

namespace console = conftrade::console;
using conftrade::platform::dos_upper;
using conftrade::platform::DosName;

constexpr int kOpenChannel = 7;  // the one channel taken as already open
constexpr int kFreeChannel = 1;
constexpr std::string_view kForbidden = "\"+,:;<=>[]|*?\\/";
constexpr std::string_view kDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "resolve_file_name_fuzz: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

int channel_from(std::uint8_t byte) {
  switch (byte) {
    case 0xFF:
      return console::kLastChannel + 1;
    case 0xFE:
      return -1;
    default:
      return byte;  // 0 to 253: 0 is refused, 7 is open
  }
}

// A full name, or the error number.
using Outcome = std::variant<std::string, int>;

Outcome resolve(std::string_view name, int channel, DosName* resolved = nullptr) {
  try {
    DosName result = console::resolve_file_name(name, channel, [](int c) { return c == kOpenChannel; });
    std::string full = result.full_name();
    if (resolved != nullptr) {
      *resolved = std::move(result);
    }
    return full;
  } catch (const console::Failure& failure) {
    return failure.error_number();
  }
}

bool is_device_name(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') {
    return false;
  }
  for (std::string_view device : kDevices) {
    bool same = true;
    for (std::size_t i = 0; i < device.size(); ++i) {
      same = same && dos_upper(name[i]) == device[i];
    }
    if (same) {
      return true;
    }
  }
  return false;
}

bool channel_in_range(int channel) { return channel >= console::kFirstChannel && channel <= console::kLastChannel; }

std::string with_case_swapped(std::string_view name) {
  std::string swapped(name);
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return swapped;
}

void check_component(const std::string& component) {
  check(!component.empty(), "an empty component passed");
  check(component.find_first_not_of('.') != std::string::npos, "a component of dots only passed");
  std::size_t dots = 0;
  for (char c : component) {
    check(c >= 0x20 && c <= 0x7E, "a component holds a byte outside 0x20 to 0x7E");
    check(kForbidden.find(c) == std::string_view::npos, "a component holds a forbidden character");
    dots += c == '.' ? 1 : 0;
  }
  check(dots <= 1, "a component holds two dots");
  check(component.find('.') == std::string::npos ? component.size() <= console::kNamePartLength
                                                 : component.find('.') <= console::kNamePartLength,
        "a component's name part is longer than eight characters");
}

// The full name a passing name must have: its drive, then its components
// upper-cased, "." dropped, ".." taking away the one before, and a dot put
// before the ninth character of a name part that has none.
std::string expected_full_name(std::string_view name) {
  std::string full;
  if (name.size() >= 2 && name[1] == ':') {
    full += dos_upper(name[0]);
    name.remove_prefix(2);
  } else {
    full += conftrade::platform::kCurrentDrive;
  }
  std::vector<std::string> components;
  std::string component;
  const auto end_component = [&] {
    if (component == "..") {
      if (!components.empty()) {
        components.pop_back();
      }
    } else if (component != "." && !component.empty()) {
      if (component.find('.') == std::string::npos && component.size() > console::kNamePartLength) {
        component.insert(console::kNamePartLength, ".");
      }
      components.push_back(component);
    }
    component.clear();
  };
  for (char c : name) {
    if (c == '\\' || c == '/') {
      end_component();
    } else {
      component += dos_upper(c);
    }
  }
  end_component();
  full += ":\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    full += (i == 0 ? "" : "\\") + components[i];
  }
  return full;
}

void check_success(std::string_view name, const DosName& result, const std::string& full) {
  check(full == expected_full_name(name), "the full name is not the name's components in DOS form");
  check(full.size() <= console::kMaxFullNameLength, "a full name longer than 129 characters passed");
  const bool has_drive = name.size() >= 2 && name[1] == ':';
  check(result.drive == (has_drive ? dos_upper(name[0]) : conftrade::platform::kCurrentDrive), "the wrong drive");
  check(full.size() >= 3 && full[0] == result.drive && full[1] == ':' && full[2] == '\\',
        "the full name does not begin with the drive and the root");
  for (std::size_t i = 1; i < full.size(); ++i) {
    check(full[i] < 'a' || full[i] > 'z', "the full name holds a lower-case letter");
  }
  for (const std::string& component : result.components) {
    check_component(component);
  }
  check(result.levels_above_current >= 0, "a negative count of levels");
  check(result.levels_above_current == 0 || result.from_current_directory,
        "levels above the current directory in a name from the root");

  // The full name is a name from the root, and names itself.
  const Outcome again = resolve(full, kFreeChannel);
  check(std::holds_alternative<std::string>(again) && std::get<std::string>(again) == full,
        "the full name does not resolve to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const int channel = channel_from(data[0]);
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

  DosName result;
  const Outcome outcome = resolve(name, channel, &result);
  // The same name under a free channel: what the name rules alone say.
  const Outcome by_name = resolve(name, kFreeChannel);

  if (name.empty()) {
    check(outcome == Outcome{console::kBadFileNameOrNumber}, "an empty name does not fail with 52");
    return 0;
  }
  if (std::holds_alternative<std::string>(outcome)) {
    check(channel_in_range(channel) && channel != kOpenChannel, "a name passed under a bad or open channel");
    check(outcome == by_name, "the channel changed the full name");
    check_success(name, result, std::get<std::string>(outcome));
  } else {
    const int error = std::get<int>(outcome);
    switch (error) {
      case console::kBadFileNameOrNumber:
        check(!channel_in_range(channel), "52 for a non-empty name under a good channel");
        check(!std::holds_alternative<int>(by_name) || std::get<int>(by_name) != console::kBadFileName,
              "52 for a name that breaks the rules");
        break;
      case console::kFileAlreadyOpen:
        check(channel == kOpenChannel, "55 for a channel that is not open");
        check(!std::holds_alternative<int>(by_name) || std::get<int>(by_name) != console::kBadFileName,
              "55 for a name that breaks the rules");
        break;
      case console::kBadFileName:
        check(!is_device_name(name), "64 for a device name");
        check(by_name == outcome, "64 under one channel only");
        break;
      case console::kDeviceUnavailable:
        check(channel_in_range(channel) && channel != kOpenChannel, "68 before the channel checks");
        break;
      default:
        fail("a failure with a number the name rules never give");
    }
  }
  check(is_device_name(name) == (by_name == Outcome{console::kDeviceUnavailable}),
        "a device name is not refused with 68, or another name is");

  // Case is ignored everywhere in a name.
  check(resolve(with_case_swapped(name), channel) == outcome, "the case of the letters changed the outcome");
  return 0;
}
