/*
 * Two table-driven tests pin how resolve_file_name turns typed text into a DOS name, or which
 * error number it fails with. The first keeps the channel fixed and free, so its rows differ by
 * text alone; rows that succeed compare the resolved name, rows that fail compare the number
 * thrown. The second varies text and channel together, to settle which check speaks first when two
 * of them would fail.
 */
#include "console/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/failure.h"
#include "support/error_of.h"

namespace conftrade::console {
namespace {

// The defaults let a row stop after the last value it cares about: a failing row gives the text,
// an empty full_name and the error.
struct NameCase {
  const char* name;
  std::string text;
  std::string full_name;  // empty when the name fails
  // Zero means the name must resolve. Another value sends the row to the error branch, where the
  // fields below are not looked at.
  int error = 0;
  bool from_current_directory = false;
  int levels_above_current = 0;
  // An empty list is not compared, so a row without one says nothing about components. Listed ones
  // keep the typed case: "pcb/Main\cnames" gives Main here but MAIN in full_name.
  std::vector<std::string> components = {};
};

using testing::error_of;

// Reports each channel as free, so no row of the first table can fail with kFileAlreadyOpen.
bool nothing_open(int) { return false; }

TEST(ResolveFileName, AppliesTheDosNameRules) {
  // 2 + 13 * 9 + 10 = 129 characters.
  std::string at_limit = "C:";
  for (int i = 0; i < 13; ++i) {
    at_limit += "\\ABCDEFGH";
  }
  at_limit += "\\ABCDE.XYZ";
  // The limit rows in the table build on this string, so a wrong length ends the test here. The Q
  // they append only lengthens the extension, which has no limit of its own, so length alone can
  // reject it. Dropping the first three characters leaves 126 typed ones that still resolve to the
  // 129 of the full name.
  ASSERT_EQ(at_limit.size(), kMaxFullNameLength);
  const NameCase cases[] = {
      {"bare name in the current directory", "pcboard.dat", "C:\\PCBOARD.DAT", 0, true, 0, {"pcboard.dat"}},
      {"relative path", "pcb/Main\\cnames", "C:\\PCB\\MAIN\\CNAMES", 0, true, 0, {"pcb", "Main", "cnames"}},
      {"from the root", "\\pcb\\cnames", "C:\\PCB\\CNAMES", 0, false, 0, {"pcb", "cnames"}},
      {"slash from the root", "/pcb/cnames", "C:\\PCB\\CNAMES", 0, false},
      {"drive and root", "d:\\pcb\\x", "D:\\PCB\\X", 0, false},
      {"drive C without backslash is the current directory", "c:cnames", "C:\\CNAMES", 0, true},
      {"another drive without backslash is its root", "e:cnames", "E:\\CNAMES", 0, false},
      {"dot dropped", ".\\pcb\\.\\cnames", "C:\\PCB\\CNAMES", 0, true},
      {"dot dot removes the component before", "pcb\\main\\..\\cnames", "C:\\PCB\\CNAMES", 0, true},
      {"dot dot above the current directory", "..\\..\\pcb\\cnames", "C:\\PCB\\CNAMES", 0, true, 2, {"pcb", "cnames"}},
      {"dot dot at a root", "\\..\\cnames", "", kBadFileName},
      {"dot dot at another drive's root", "d:..\\cnames", "", kBadFileName},
      {"three dots", "...\\cnames", "", kBadFileName},
      {"four dots", "pcb\\....", "", kBadFileName},
      {"ninth character gets a dot", "abcdefghij", "C:\\ABCDEFGH.IJ", 0, true, 0, {"abcdefgh.ij"}},
      {"exactly nine characters", "ABCDEFGHI", "C:\\ABCDEFGH.I", 0, true},
      {"eight characters stay", "ABCDEFGH", "C:\\ABCDEFGH", 0, true},
      {"ninth character rule in a directory", "directory1\\x", "C:\\DIRECTOR.Y1\\X", 0, true},
      {"extension not limited", "a.longextension", "C:\\A.LONGEXTENSION", 0, true},
      {"ten letters and an extension", "abcdefghij.txt", "", kBadFileName},
      {"bak after an extension", "cnames.dat.bak", "", kBadFileName},
      {"bak after no extension", "cnames.bak", "C:\\CNAMES.BAK", 0, true},
      {"blank inside a name", "my file", "C:\\MY FILE", 0, true},
      {"star", "*.dat", "", kBadFileName},
      {"question mark", "a?.dat", "", kBadFileName},
      {"double quote", "a\"b", "", kBadFileName},
      {"plus", "a+b", "", kBadFileName},
      {"comma", "a,b", "", kBadFileName},
      {"colon inside", "pcb\\a:b", "", kBadFileName},
      {"semicolon", "a;b", "", kBadFileName},
      {"less than", "a<b", "", kBadFileName},
      {"equals", "a=b", "", kBadFileName},
      {"greater than", "a>b", "", kBadFileName},
      {"brackets", "a[b]", "", kBadFileName},
      {"bar", "a|b", "", kBadFileName},
      {"control character", "a\tb", "", kBadFileName},
      {"byte above 0x7E", "caf\x82", "", kBadFileName},
      {"delete character", "a\x7F", "", kBadFileName},
      {"doubled separator", "pcb\\\\cnames", "", kBadFileName},
      {"separator at the end", "pcb\\", "", kBadFileName},
      {"at the length limit", at_limit, at_limit, 0, false},
      {"one past the length limit", at_limit + "Q", "", kBadFileName},
      // The current directory does not count towards the limit.
      {"relative name at the length limit", at_limit.substr(3), at_limit, 0, true},
      {"relative name one past the limit", at_limit.substr(3) + "Q", "", kBadFileName},
      {"empty", "", "", kBadFileNameOrNumber},
      {"device", "KYBD:", "", kDeviceUnavailable},
      {"device in lower case with more after it", "scrn:whatever<>", "", kDeviceUnavailable},
      {"every device", "PIPE:", "", kDeviceUnavailable},
      {"four letters and a colon that are no device", "DISK:", "", kBadFileName},
      {"device name without its colon is a file", "com1", "C:\\COM1", 0, true},
  };
  for (const NameCase& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.error != 0) {
      EXPECT_EQ(error_of([&] { (void)resolve_file_name(row.text, 1, nothing_open); }), row.error);
      continue;
    }
    // Declared outside the try so that the checks after it can read the result.
    platform::DosName name;
    try {
      name = resolve_file_name(row.text, 1, nothing_open);
    } catch (const Failure& failure) {
      // A non-fatal failure: the row is reported with its number and the later rows still run.
      ADD_FAILURE() << "failed with " << failure.error_number();
      continue;
    }
    EXPECT_EQ(name.full_name(), row.full_name);
    EXPECT_EQ(name.from_current_directory, row.from_current_directory);
    EXPECT_EQ(name.levels_above_current, row.levels_above_current);
    if (!row.components.empty()) {
      EXPECT_EQ(name.components, row.components);
    }
  }
}

// The expected order is name, channel, device: "a*b" on channel 0 reports the name, while "COM2:"
// on channel 0 reports the channel instead of kDeviceUnavailable.
TEST(ResolveFileName, ChecksTheChannelAfterTheNameAndBeforeDevices) {
  struct ChannelCase {
    const char* name;
    std::string text;
    int channel;
    int expected;
  };
  // With one channel open and the rest free, the same "a.txt" can fail on 7 and resolve on 1.
  const auto channel_7_open = [](int channel) { return channel == 7; };
  const ChannelCase cases[] = {
      {"channel 0", "a.txt", 0, kBadFileNameOrNumber},
      {"channel 256", "a.txt", 256, kBadFileNameOrNumber},
      {"negative channel", "a.txt", -1, kBadFileNameOrNumber},
      {"open channel", "a.txt", 7, kFileAlreadyOpen},
      {"bad name before a bad channel", "a*b", 0, kBadFileName},
      {"empty name before a bad channel", "", 300, kBadFileNameOrNumber},
      {"bad channel before a device", "COM2:", 0, kBadFileNameOrNumber},
      {"open channel before a device", "LPT3:", 7, kFileAlreadyOpen},
      {"device on a free channel", "cons:", 255, kDeviceUnavailable},
      {"first channel", "a.txt", 1, 0},
      {"last channel", "a.txt", 255, 0},
  };
  for (const ChannelCase& row : cases) {
    SCOPED_TRACE(row.name);
    // An expected 0 stands for a call that threw nothing. Channels 1 and 255 give it; their
    // neighbours 0 and 256 do not.
    EXPECT_EQ(error_of([&] { (void)resolve_file_name(row.text, row.channel, channel_7_open); }), row.expected);
  }
}

}  // namespace
}  // namespace conftrade::console
