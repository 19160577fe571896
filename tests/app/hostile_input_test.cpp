// The whole program on boards nobody would make on purpose: garbage, huge or
// odd configuration and conference files, files that are no files, a
// directory the program may not write in, and a conference file that another
// program replaces while this one runs. Every run ends, in bounded time,
// through the error trap or as it would on a sound board, and loses nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/program.h"
#include "console/failure.h"
#include "platform/ansi_renderer.h"
#include "platform/cp437.h"
#include "platform/posix_file_system.h"
#include "sample_board.h"
#include "support/fake_host.h"
#include "support/program_run.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"
#include "support/vt_interpreter.h"

namespace conftrade::app {
namespace {

using testing::run_program_with_outcome;
using testing::RunOutcome;

namespace fs = std::filesystem;
using platform::FileStatus;
using platform::OpenMode;
using platform::SysResult;

// Far more than any of these runs needs, even under the sanitizers; a run
// that takes longer is as good as hung.
constexpr auto kTimeBound = std::chrono::seconds(60);
constexpr int kReportRow = 4;
constexpr std::string_view kFileNotFoundReport = "File not found.";
constexpr std::string_view kLoadingMessage = " Loading file....";
constexpr std::size_t kOneMegabyte = 1024 * 1024;
constexpr std::size_t kFiveMegabytes = 5 * 1024 * 1024;
constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;

std::string pcboard_text(const std::string& line_31, const std::string& line_108) {
  tools::SampleBoardOptions options;
  options.conference_file_name = line_31;
  options.conference_count = line_108;
  return tools::dos_text(tools::sample_pcboard_lines(options));
}

// A display that keeps the frames it was shown and what a terminal would
// have been sent for them, as the program's own terminal display sends it.
class RenderingDisplay final : public platform::Display {
 public:
  void present(const platform::Frame& frame) override {
    terminal_bytes_ += renderer_.render(shown_ ? &last_frame_ : nullptr, frame, platform::TerminalSize{});
    last_frame_ = frame;
    shown_ = true;
  }
  void bell() override { ++bells_; }
  void repaint() override {
    if (shown_) {
      terminal_bytes_ += renderer_.render(nullptr, last_frame_, platform::TerminalSize{});
    }
  }

  [[nodiscard]] const platform::Frame& last_frame() const { return last_frame_; }
  [[nodiscard]] int bells() const { return bells_; }
  [[nodiscard]] const std::string& terminal_bytes() const { return terminal_bytes_; }

 private:
  platform::AnsiRenderer renderer_;
  platform::Frame last_frame_{};
  bool shown_ = false;
  int bells_ = 0;
  std::string terminal_bytes_;
};

// The real file calls, except that, while `read_only_directory` is set, the
// board's directory takes no new names and gives none up, as a directory
// without write permission does for anyone but the superuser. Files already
// in it can still be written.
class BoardFileSystem final : public platform::HostFileSystem {
 public:
  bool read_only_directory = false;

  SysResult open(const std::string& path, OpenMode mode, unsigned permissions = 0666) override {
    if (read_only_directory && mode == OpenMode::kCreateUnnamed) {
      return {0, EACCES};
    }
    if (read_only_directory && mode == OpenMode::kCreate) {
      FileStatus taken;
      // A name that is taken is refused for being taken, as the host would.
      return posix_.status(path, taken, false).ok() ? SysResult{0, EEXIST} : SysResult{0, EACCES};
    }
    return posix_.open(path, mode, permissions);
  }
  SysResult read(int descriptor, std::span<std::byte> buffer) override { return posix_.read(descriptor, buffer); }
  SysResult write(int descriptor, std::span<const std::byte> data) override { return posix_.write(descriptor, data); }
  SysResult truncate(int descriptor, long long length) override { return posix_.truncate(descriptor, length); }
  SysResult seek(int descriptor, long long offset) override { return posix_.seek(descriptor, offset); }
  SysResult reserve(int descriptor, long long length) override { return posix_.reserve(descriptor, length); }
  SysResult write_barriers(int descriptor, platform::WriteBarriers& barriers) override {
    return posix_.write_barriers(descriptor, barriers);
  }
  SysResult sync(int descriptor) override { return posix_.sync(descriptor); }
  SysResult close(int descriptor) override { return posix_.close(descriptor); }
  SysResult open_directory(const std::string& path) override { return posix_.open_directory(path); }
  SysResult rename(const std::string& from, const std::string& to) override {
    return read_only_directory ? SysResult{0, EACCES} : posix_.rename(from, to);
  }
  SysResult remove(const std::string& path) override {
    return read_only_directory ? SysResult{0, EACCES} : posix_.remove(path);
  }
  SysResult status(const std::string& path, FileStatus& status, bool follow_links = true) override {
    return posix_.status(path, status, follow_links);
  }
  SysResult descriptor_status(int descriptor, FileStatus& status) override {
    return posix_.descriptor_status(descriptor, status);
  }
  SysResult set_mode(int descriptor, unsigned mode) override { return posix_.set_mode(descriptor, mode); }
  SysResult set_owner(int descriptor, unsigned owner, unsigned group) override {
    return posix_.set_owner(descriptor, owner, group);
  }
  SysResult link(int descriptor, const std::string& path) override {
    return read_only_directory ? SysResult{0, EACCES} : posix_.link(descriptor, path);
  }
  SysResult copy(int from, long long from_offset, int to) override { return posix_.copy(from, from_offset, to); }
  SysResult copy_range(int from, long long from_offset, long long length, int to) override {
    return posix_.copy_range(from, from_offset, length, to);
  }
  SysResult list_attributes(int descriptor, std::vector<std::string>& names) override {
    return posix_.list_attributes(descriptor, names);
  }
  SysResult get_attribute(int descriptor, const std::string& name, std::string& value) override {
    return posix_.get_attribute(descriptor, name, value);
  }
  SysResult set_attribute(int descriptor, const std::string& name, const std::string& value) override {
    return posix_.set_attribute(descriptor, name, value);
  }
  SysResult remove_attribute(int descriptor, const std::string& name) override {
    return posix_.remove_attribute(descriptor, name);
  }
  SysResult lock(int descriptor) override { return posix_.lock(descriptor); }
  SysResult file_system_type(int descriptor, unsigned long long& type) override {
    return posix_.file_system_type(descriptor, type);
  }
  SysResult read_link(const std::string& path, std::string& target) override { return posix_.read_link(path, target); }
  SysResult list_directory(const std::string& path, std::vector<std::string>& names) override {
    return posix_.list_directory(path, names);
  }
  std::string current_directory() override { return posix_.current_directory(); }

 private:
  platform::PosixFileSystem posix_;
};

// One run of the whole program in a fresh board of the sample's kind, which
// the test then spoils.
struct BoardRun {
  testing::ScratchDirectory board;
  RenderingDisplay display;
  testing::HookedKeyboard keyboard;
  BoardFileSystem files;
  console::Console console{display, keyboard, files};
  int descriptors_before = 0;
  std::chrono::steady_clock::duration took{};

  BoardRun() { tools::write_sample_board(board.path()); }

  RunOutcome start(std::string_view typed) {
    testing::WorkingDirectory cwd(board.path());
    keyboard.type(typed);
    descriptors_before = testing::open_descriptor_count();
    const auto started = std::chrono::steady_clock::now();
    const RunOutcome outcome = run_program_with_outcome(console);
    took = std::chrono::steady_clock::now() - started;
    return outcome;
  }

  [[nodiscard]] std::string row(int r) const { return testing::row_text(display.last_frame(), r, 1, 80); }

  // What holds after every run, however it ended.
  void expect_clean_end(const RunOutcome& outcome) const {
    const bool failed = outcome.trapped_error_number || outcome.end == app::RunEnd::kAborted;
    EXPECT_EQ(outcome.exit_status, failed ? 1 : 0);
    EXPECT_LT(took, kTimeBound);
    EXPECT_EQ(testing::open_descriptor_count(), descriptors_before) << "a descriptor was left open";
    for (const std::string& name : testing::directory_names(board.path())) {
      EXPECT_EQ(name.find(".conftrade-"), std::string::npos) << "left behind: " << name;
    }
  }
};

// ---------------------------------------------------------------------------
// pcboard.dat

enum class Ending { kTrap, kAbortScreen, kTrapOrAbortScreen, kNormal };

struct PcboardCase {
  const char* label;
  std::function<void(const fs::path& pcboard)> make;
  Ending ending;
  int error_number = 0;  // for kTrap
};

std::string random_bytes(unsigned seed, std::size_t count, bool line_bytes_only) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes;
  while (bytes.size() < count) {
    const int b = byte(generator);
    if (line_bytes_only && (b == '\r' || b == '\n' || b == 0x1A || b == 0)) {
      continue;
    }
    bytes += static_cast<char>(b);
  }
  return bytes;
}

TEST(HostileInput, BoardConfiguration) {
  const std::string good = pcboard_text("cnames", "39");
  const PcboardCase cases[] = {
      {"random bytes, seed 1", [](const fs::path& p) { testing::write_bytes(p, random_bytes(1, 65536, false)); },
       Ending::kTrapOrAbortScreen},
      {"random bytes, seed 2", [](const fs::path& p) { testing::write_bytes(p, random_bytes(2, 65536, false)); },
       Ending::kTrapOrAbortScreen},
      {"random bytes, seed 3, no Ctrl-Z in them",
       [](const fs::path& p) {
         std::string bytes = random_bytes(3, 65536, false);
         std::erase(bytes, '\x1a');
         testing::write_bytes(p, bytes);
       },
       Ending::kTrapOrAbortScreen},
      {"random lines around a good line 108: line 31 is no file name",
       [](const fs::path& p) {
         std::vector<std::string> lines;
         for (unsigned k = 1; k <= 107; ++k) {
           // Step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on "x" + text.
           std::string line = "x";
           line += random_bytes(k, 40, true);
           line += 'x';
           lines.push_back(line);
         }
         lines.push_back("39");
         tools::write_dos_text_file(p, lines);
       },
       Ending::kTrap, console::kBadFileName},
      {"one endless line with no line end",
       [](const fs::path& p) { testing::write_bytes(p, std::string(kFiveMegabytes, 'A')); }, Ending::kTrap,
       console::kInputPastEndOfFile},
      {"an endless line 31 and a good line 108",
       [](const fs::path& p) { testing::write_bytes(p, pcboard_text(std::string(kFiveMegabytes, 'A'), "39")); },
       Ending::kTrap, console::kBadFileName},
      {"NUL bytes everywhere but between CR and LF, dropped as they are read",
       [&good](const fs::path& p) {
         std::string bytes;
         for (char c : good) {
           bytes += c;
           if (c != '\r') {
             bytes += '\0';
           }
         }
         testing::write_bytes(p, bytes);
       },
       Ending::kNormal},
      {"NUL bytes everywhere: each LF after a NUL is a LF alone",
       [&good](const fs::path& p) {
         std::string bytes;
         for (char c : good) {
           bytes += c;
           bytes += '\0';
         }
         testing::write_bytes(p, bytes);
       },
       Ending::kTrap, console::kBadFileMode},
      {"NUL bytes only", [](const fs::path& p) { testing::write_bytes(p, std::string(65536, '\0')); }, Ending::kTrap,
       console::kInputPastEndOfFile},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, Ending::kTrap, console::kPathFileAccessError},
      {"a named pipe no one writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       Ending::kTrap, console::kDeviceUnavailable},
      {"a symbolic link to nowhere", [](const fs::path& p) { fs::create_symlink("nowhere.dat", p); }, Ending::kTrap,
       console::kFileNotFound},
  };
  for (const PcboardCase& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run;
    const std::string conference = testing::read_bytes(run.board / "cnames");
    fs::remove(run.board / "pcboard.dat");
    c.make(run.board / "pcboard.dat");
    const RunOutcome outcome = run.start("0\r");
    run.expect_clean_end(outcome);
    EXPECT_EQ(testing::read_bytes(run.board / "cnames"), conference);
    if (c.ending == Ending::kNormal) {
      EXPECT_EQ(outcome.trapped_error_number, std::nullopt);
      EXPECT_EQ(run.display.bells(), 0);
      // Left with 0: nothing saved, so no backup made.
      EXPECT_FALSE(fs::exists(run.board / "cnames.bak"));
      continue;
    }
    // Ended before the conference file was opened.
    EXPECT_FALSE(fs::exists(run.board / "cnames.bak"));
    EXPECT_EQ(run.display.bells(), 1);
    const bool abort_screen = run.row(5).find("Program aborted") != std::string::npos;
    switch (c.ending) {
      case Ending::kTrap:
        ASSERT_TRUE(outcome.trapped_error_number.has_value());
        EXPECT_EQ(*outcome.trapped_error_number, c.error_number);
        EXPECT_EQ(run.row(1).substr(0, kLoadingMessage.size()), kLoadingMessage);
        EXPECT_EQ(run.row(kReportRow).find(kFileNotFoundReport) != std::string::npos,
                  c.error_number == console::kFileNotFound);
        break;
      case Ending::kAbortScreen:
        EXPECT_EQ(outcome.trapped_error_number, std::nullopt);
        EXPECT_TRUE(abort_screen);
        break;
      case Ending::kTrapOrAbortScreen:
        EXPECT_NE(outcome.trapped_error_number.has_value(), abort_screen);
        break;
      case Ending::kNormal:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// The conference file

TEST(HostileInput, ConferenceFileThatIsNoPlainFile) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
    int error_number;
  };
  const Case cases[] = {
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, console::kPathFileAccessError},
      {"a named pipe no one writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       console::kDeviceUnavailable},
      {"a symbolic link to nowhere", [](const fs::path& p) { fs::create_symlink("nowhere", p); },
       console::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run;
    fs::remove(run.board / "cnames");
    c.make(run.board / "cnames");
    const RunOutcome outcome = run.start("5\r12\r99\r");
    run.expect_clean_end(outcome);
    EXPECT_EQ(outcome.trapped_error_number, c.error_number);
    EXPECT_EQ(run.display.bells(), 1);
    // The conference file did not open, so no backup was begun.
    EXPECT_FALSE(fs::exists(run.board / "cnames.bak"));
    EXPECT_TRUE(fs::is_symlink(run.board / "cnames") || fs::exists(run.board / "cnames"));
  }
}

TEST(HostileInput, ConferenceFileBehindASymbolicLinkIsSavedThroughIt) {
  BoardRun run;
  const std::string original = testing::read_bytes(run.board / "cnames");
  fs::create_directory(run.board / "data");
  fs::rename(run.board / "cnames", run.board / "data" / "conf.dat");
  fs::create_symlink("data/conf.dat", run.board / "cnames");
  const RunOutcome outcome = run.start("5\r12\r99\r");
  run.expect_clean_end(outcome);
  EXPECT_EQ(outcome.trapped_error_number, std::nullopt);
  std::vector<std::string> expected = tools::sample_conference_lines(1320);
  tools::exchange_blocks_in(expected, 5, 12);
  ASSERT_TRUE(fs::is_symlink(run.board / "cnames"));
  EXPECT_EQ(fs::read_symlink(run.board / "cnames"), "data/conf.dat");
  EXPECT_EQ(testing::read_bytes(run.board / "data" / "conf.dat"), tools::dos_text(expected));
  // The backup is a file of its own beside the link, holding the lines as read.
  EXPECT_FALSE(fs::is_symlink(run.board / "cnames.bak"));
  EXPECT_EQ(testing::read_bytes(run.board / "cnames.bak"), original);
  EXPECT_EQ(testing::directory_names(run.board / "data"), std::vector<std::string>{"conf.dat"});
}

TEST(HostileInput, HundredThousandLinesAreLoadedExchangedAndSavedWhole) {
  BoardRun run;
  const std::vector<std::string> lines = tools::sample_conference_lines(100000);
  tools::write_dos_text_file(run.board / "cnames", lines);
  const RunOutcome outcome = run.start("5\r12\r39\r1\r99\r");
  run.expect_clean_end(outcome);
  EXPECT_EQ(outcome.trapped_error_number, std::nullopt);
  std::vector<std::string> expected = lines;
  tools::exchange_blocks_in(expected, 5, 12);
  tools::exchange_blocks_in(expected, 39, 1);
  EXPECT_EQ(testing::read_bytes(run.board / "cnames"), tools::dos_text(expected));
  EXPECT_EQ(testing::read_bytes(run.board / "cnames.bak"), tools::dos_text(lines));
}

TEST(HostileInput, OneTenMegabyteLineIsKeptWhole) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string line;
  };
  const std::string huge = random_bytes(7, kTenMegabytes, true);
  // read_line removes blanks around a line; the letters keep these bytes in.
  const std::string line = "<" + huge + ">";
  const Case cases[] = {
      {"with no line end", line, line},
      {"ended by CR LF", line + "\r\n", line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run;
    testing::write_bytes(run.board / "cnames", c.bytes);
    // One line holds no whole conference: both numbers are refused with a
    // beep, and the save writes the one line back.
    const RunOutcome outcome = run.start("5\r12\r99\r");
    run.expect_clean_end(outcome);
    EXPECT_EQ(outcome.trapped_error_number, std::nullopt);
    EXPECT_EQ(run.display.bells(), 2);
    EXPECT_TRUE(testing::read_bytes(run.board / "cnames") == c.line + "\r\n") << "the line was not saved whole";
    // Written back as it was read, the line makes no save and no backup.
    if (c.bytes == c.line + "\r\n") {
      EXPECT_FALSE(std::filesystem::exists(run.board / "cnames.bak"));
    } else {
      EXPECT_TRUE(testing::read_bytes(run.board / "cnames.bak") == c.bytes) << "the line was not backed up whole";
    }
  }
}

TEST(HostileInput, MegabyteConferenceNameIsDrawnAndKept) {
  BoardRun run;
  std::vector<std::string> lines = tools::sample_conference_lines(1320);
  // Line 34, conference 1's name, of a megabyte: drawn whole, it scrolls the
  // screen some 13,000 times on each pass.
  lines[33] = std::string(kOneMegabyte, 'N');
  tools::write_dos_text_file(run.board / "cnames", lines);
  const RunOutcome outcome = run.start("1\r2\r99\r");
  run.expect_clean_end(outcome);
  EXPECT_EQ(outcome.trapped_error_number, std::nullopt);
  tools::exchange_blocks_in(lines, 1, 2);
  EXPECT_TRUE(testing::read_bytes(run.board / "cnames") == tools::dos_text(lines)) << "the saved file differs";
}

// Every byte that can stand in a line, spread over the 39 names: all but CR
// and LF, which end or leave a line, and Ctrl-Z, which ends the file. NUL is
// in too, and dropped as it is read.
TEST(HostileInput, NamesHoldingEveryByte) {
  std::vector<std::uint8_t> name_bytes;
  for (int b = 0; b <= 255; ++b) {
    if (b != '\r' && b != '\n' && b != 0x1A) {
      name_bytes.push_back(static_cast<std::uint8_t>(b));
    }
  }
  std::vector<std::string> lines = tools::sample_conference_lines(1320);
  const std::size_t per_name = (name_bytes.size() + 38) / 39;
  for (std::size_t n = 1; n <= 39; ++n) {
    // Letters around the bytes keep blanks and tabs from being trimmed away.
    std::string name = "<";
    for (std::size_t i = (n - 1) * per_name; i < std::min(n * per_name, name_bytes.size()); ++i) {
      name += static_cast<char>(name_bytes[i]);
    }
    lines[33 * n] = name + ">";
  }
  BoardRun run;
  tools::write_dos_text_file(run.board / "cnames", lines);
  // The screen, and what the terminal was sent, as the first entry waits.
  platform::Frame drawn;
  std::string sent_until_drawn;
  run.keyboard.before_key = [&](int key) {
    if (key == 0) {
      drawn = run.display.last_frame();
      sent_until_drawn = run.display.terminal_bytes();
    }
  };
  const RunOutcome outcome = run.start("3\r4\r99\r");
  run.expect_clean_end(outcome);
  EXPECT_EQ(outcome.trapped_error_number, std::nullopt);
  // A bell byte in a name is a glyph like any other: nothing rings.
  EXPECT_EQ(run.display.bells(), 0);

  // Saved as read: NUL bytes gone, every other byte in place.
  std::vector<std::string> expected = lines;
  for (std::string& l : expected) {
    std::erase(l, '\0');
  }
  tools::exchange_blocks_in(expected, 3, 4);
  EXPECT_EQ(testing::read_bytes(run.board / "cnames"), tools::dos_text(expected));

  // No byte acted: every byte of every name stands in a cell of its own.
  for (const std::uint8_t b : name_bytes) {
    if (b == 0) {
      continue;  // the load drops NUL bytes
    }
    EXPECT_TRUE(std::any_of(drawn.cells.begin(), drawn.cells.end(),
                            [b](const platform::Cell& cell) { return cell.glyph == b; }))
        << "byte " << static_cast<int>(b) << " is not on the screen";
  }

  // What the terminal was sent: no control byte but the renderer's own escape
  // sequences (CSI, digits and separators, one final letter), and no C1
  // control smuggled in as UTF-8.
  const std::string& sent = run.display.terminal_bytes();
  ASSERT_FALSE(sent.empty());
  const std::string_view finals = "mHJhlqABCDXK";
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto byte = static_cast<unsigned char>(sent[i]);
    if (byte == 0x1B) {
      ASSERT_LT(i + 1, sent.size());
      if (sent.compare(i, 3, "\x1b(B") == 0) {  // G0 back to ASCII
        i += 2;
        continue;
      }
      ASSERT_EQ(sent[i + 1], '[') << "an ESC at " << i << " starts no control sequence";
      std::size_t j = i + 2;
      while (j < sent.size() && (std::isdigit(static_cast<unsigned char>(sent[j])) || sent[j] == ';' ||
                                 sent[j] == '?' || sent[j] == ' ')) {
        ++j;
      }
      ASSERT_LT(j, sent.size());
      ASSERT_NE(finals.find(sent[j]), std::string_view::npos) << "unknown sequence end '" << sent[j] << "' at " << j;
      i = j;
      continue;
    }
    ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << "raw control byte " << static_cast<int>(byte) << " at " << i;
    if (byte == 0xC2 && i + 1 < sent.size()) {
      const auto next = static_cast<unsigned char>(sent[i + 1]);
      ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << "a C1 control in UTF-8 at " << i;
    }
  }
  // And a terminal fed those bytes shows the screen's cells, glyph for glyph.
  testing::VtInterpreter vt(platform::kScreenRows, platform::kScreenColumns);
  vt.feed(sent_until_drawn);
  EXPECT_EQ(vt.errors(), std::vector<std::string>{});
  EXPECT_EQ(vt.bells(), 0);
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    for (int col = 1; col <= platform::kScreenColumns; ++col) {
      // Blanks (0, 32, 255) may go out as any blank.
      ASSERT_EQ(vt.shown_at(r, col).glyph,
                testing::shown(testing::VtCell{platform::cp437_to_unicode(drawn.at(r, col).glyph)}).glyph)
          << r << "," << col;
    }
  }
}

// A name is data: its control bytes are glyphs like the rest, and none moves
// the cursor, clears, rings or draws a second number on the main screen.
TEST(HostileInput, ControlBytesInANameShowAsGlyphs) {
  struct Case {
    const char* label;
    std::string name;
  };
  // Conference 39's name stands on row 18 from column 62.
  constexpr int kRow = 18;
  constexpr int kColumn = 62;
  const Case cases[] = {
      {"a tab", "A\tB"},
      {"cursor moves left, as if to write over conference 10's number",
       "\x1d\x1d\x1d\x1d"
       "10) Atari ST"},
      {"cursor moves right, up and down",
       "A\x1c\x1e\x1f"
       "C"},
      {"a form feed and a home",
       "A\x0c\x0b"
       "B"},
      {"a bell", "A\x07"},
      {"other low bytes", "A\x01\x02\x1b\x7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run;
    std::vector<std::string> lines = tools::sample_conference_lines(1320);
    lines[33 * 39] = c.name;
    tools::write_dos_text_file(run.board / "cnames", lines);
    // The screen as the first entry waits, the names drawn.
    platform::Frame drawn;
    run.keyboard.before_key = [&run, &drawn](int key) {
      if (key == 0) {
        drawn = run.display.last_frame();
      }
    };
    const RunOutcome outcome = run.start("0\r");
    run.expect_clean_end(outcome);
    const int last = kColumn + static_cast<int>(c.name.size()) - 1;
    EXPECT_EQ(testing::row_text(drawn, kRow, kColumn, last), c.name);
    EXPECT_EQ(testing::row_text(drawn, kRow, last + 1, last + 1), " ");
    EXPECT_EQ(run.display.bells(), 0);
    // The rest of the screen as an ordinary name leaves it: the frame's top
    // row, and conference 10's number once only.
    EXPECT_EQ(testing::row_text(drawn, 1, 1, 1), "\xc9");
    int tens = 0;
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      const std::string text = testing::row_text(drawn, row, 1, platform::kScreenColumns);
      for (std::size_t at = text.find("10)"); at != std::string::npos; at = text.find("10)", at + 1)) {
        ++tens;
      }
    }
    EXPECT_EQ(tens, c.name.find("10)") == std::string::npos ? 1 : 2);
  }
}

// ---------------------------------------------------------------------------
// Where the save cannot put a new file

void expect_refused_save(BoardRun& run, const RunOutcome& outcome, const std::string& original) {
  run.expect_clean_end(outcome);
  EXPECT_EQ(outcome.trapped_error_number, console::kPathFileAccessError);
  EXPECT_EQ(run.display.bells(), 1);
  EXPECT_EQ(testing::read_bytes(run.board / "cnames"), original);
  // The backup could not take the earlier one's place either.
  EXPECT_EQ(testing::read_bytes(run.board / "cnames.bak"), "earlier\r\n");
  EXPECT_EQ(testing::directory_names(run.board.path()),
            (std::vector<std::string>{"cnames", "cnames.bak", "pcboard.dat"}));
}

// The saved lines go to a new file beside the conference file, which then
// takes its place. A board directory that takes no new names refuses the
// save: the conference file stays as it was and the trap reports 75.
TEST(HostileInput, ReadOnlyBoardDirectoryRefusesTheSave) {
  BoardRun run;
  const std::string original = testing::read_bytes(run.board / "cnames");
  // The backup of an earlier run is there to be written over.
  testing::write_bytes(run.board / "cnames.bak", "earlier\r\n");
  run.keyboard.before_key = [&run](int key) {
    if (key == 0) {
      run.files.read_only_directory = true;
    }
  };
  const RunOutcome outcome = run.start("5\r12\r99\r");
  run.files.read_only_directory = false;
  expect_refused_save(run, outcome, original);
}

// A save that could not happen is found before the main screen: the run ends
// there, before a key is asked for, with words that name the cause and point
// to --list; nothing is written.
TEST(HostileInput, ASaveThatCouldNotHappenIsRefusedBeforeTheMainScreen) {
  struct Case {
    const char* label;
    std::function<bool(BoardRun&)> arrange;  // false: the host cannot do it
    std::string cause;                       // in the words
    std::function<void(BoardRun&)> undo = [](BoardRun&) {};
  };
  const auto chattr = [](const fs::path& path, const char* flags) {
    return std::system(("chattr " + std::string(flags) + " " + path.string() + " 2>/dev/null").c_str()) == 0;
  };
  const Case cases[] = {
      {"its folder takes no new file",
       [](BoardRun& run) {
         run.files.read_only_directory = true;
         return true;
       },
       "folder takes no new file", [](BoardRun& run) { run.files.read_only_directory = false; }},
      {"the file is immutable", [&](BoardRun& run) { return chattr(run.board / "cnames", "+i"); }, "immutable",
       [&](BoardRun& run) { (void)chattr(run.board / "cnames", "-i"); }},
      {"the file is append-only", [&](BoardRun& run) { return chattr(run.board / "cnames", "+a"); }, "append-only",
       [&](BoardRun& run) { (void)chattr(run.board / "cnames", "-a"); }},
      {"the backup is immutable",
       [&](BoardRun& run) {
         testing::write_bytes(run.board / "cnames.bak", "earlier\r\n");
         return chattr(run.board / "cnames.bak", "+i");
       },
       "immutable", [&](BoardRun& run) { (void)chattr(run.board / "cnames.bak", "-i"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run;
    const std::string original = testing::read_bytes(run.board / "cnames");
    if (!c.arrange(run)) {
      c.undo(run);
      GTEST_SKIP() << "the host cannot set what " << c.label << " needs";
    }
    bool asked_for_a_key = false;
    run.keyboard.before_key = [&asked_for_a_key](int) { asked_for_a_key = true; };
    const RunOutcome outcome = run.start("5\r12\r99\r");
    c.undo(run);
    EXPECT_FALSE(asked_for_a_key) << "the main screen came first";
    EXPECT_EQ(outcome.exit_status, 1);
    ASSERT_TRUE(outcome.trapped_error_number.has_value());
    EXPECT_NE(outcome.detail.find(c.cause), std::string::npos) << outcome.detail;
    EXPECT_NE(outcome.detail.find("--list"), std::string::npos) << outcome.detail;
    EXPECT_EQ(testing::read_bytes(run.board / "cnames"), original);
    run.expect_clean_end(outcome);
  }
}

TEST(HostileInput, ReadOnlyBoardDirectoryOnTheHost) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which may write in any directory; "
                    "ReadOnlyBoardDirectoryRefusesTheSave models the refusal instead";
  }
  BoardRun run;
  const std::string original = testing::read_bytes(run.board / "cnames");
  testing::write_bytes(run.board / "cnames.bak", "earlier\r\n");
  fs::permissions(run.board.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const RunOutcome outcome = run.start("5\r12\r99\r");
  fs::permissions(run.board.path(), fs::perms::owner_all);
  expect_refused_save(run, outcome, original);
}

// ---------------------------------------------------------------------------
// Another program at work on the conference file

// The table wins: the save writes what the operator saw and exchanged over
// whatever the file holds by then. The backup keeps the file as it was
// loaded.
TEST(HostileInput, ConferenceFileChangedBetweenLoadAndSave) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& board)> change;
  };
  const Case cases[] = {
      {"replaced by another file",
       [](const fs::path& board) {
         testing::write_bytes(board / "other", "another program's\r\nlines\r\n");
         fs::rename(board / "other", board / "cnames");
       }},
      {"written over in place", [](const fs::path& board) { testing::write_bytes(board / "cnames", "short\r\n"); }},
      {"removed", [](const fs::path& board) { fs::remove(board / "cnames"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoardRun run;
    const std::string original = testing::read_bytes(run.board / "cnames");
    // Key 5 is the first 9 of the 99 that saves: the file is loaded and the
    // exchange made by then.
    std::optional<std::string> changed;
    run.keyboard.before_key = [&run, &c, &changed](int key) {
      if (key == 5) {
        c.change(run.board.path());
        if (fs::exists(run.board / "cnames")) {
          changed = testing::read_bytes(run.board / "cnames");
        }
      }
    };
    const RunOutcome outcome = run.start("5\r12\r99\r");
    // The save is refused and the other program's change stays.
    EXPECT_EQ(outcome.trapped_error_number, console::kPermissionDenied);
    EXPECT_EQ(outcome.exit_status, app::kExitFailure);
    if (changed) {
      EXPECT_EQ(testing::read_bytes(run.board / "cnames"), *changed);
    } else {
      EXPECT_FALSE(fs::exists(run.board / "cnames"));
    }
    // Nor is a backup made of a file that is no longer the one loaded.
    std::vector<std::string> names = testing::directory_names(run.board.path());
    std::erase(names, "cnames");
    EXPECT_EQ(names, (std::vector<std::string>{"pcboard.dat"}));
  }
}

}  // namespace
}  // namespace conftrade::app
