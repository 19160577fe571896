// What reaches the terminal in a locale that is not UTF-8, what of hostile
// names and paths reaches it at all, and a window too small for the screen:
// the real program on the sample board.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/pty_run.h"
#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"
#include "support/vt_interpreter.h"

namespace conftrade {
namespace {

using std::chrono::milliseconds;
using testing::ascii_row;
using testing::enter;
using testing::PtyRun;
using testing::ScratchDirectory;
using testing::TmuxSession;

const std::string kProgram = CONFTRADE_BINARY;

class Display : public ::testing::Test {
 protected:
  Display() { tools::write_sample_board(board.path()); }
  ScratchDirectory board;
};

TEST_F(Display, InTheCLocaleOnlySevenBitBytesReachTheTerminal) {
  PtyRun run(board.path(), "C");
  // The prompt bar's title: the main screen is up.
  ASSERT_TRUE(run.read_until("SWAP CONFERENCE")) << run.sent();
  run.type("5\r12\r");
  ASSERT_TRUE(run.read_until("Chess Club"));
  run.type("99\r");
  EXPECT_EQ(run.wait(), 0);

  const std::string& sent = run.sent();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(sent[i]), 0x80) << "byte " << i << " of " << sent.size();
  }
  // Played back on a terminal: the frame in line pieces, the bar a red bar.
  const std::size_t closing = sent.rfind("\x1b[2J");
  const std::size_t main_screen = sent.find("SWAP CONFERENCE");
  ASSERT_NE(main_screen, std::string::npos);
  testing::VtInterpreter vt(25, 80);
  vt.feed(sent.substr(0, sent.find("\x1b[?25h", main_screen)));
  EXPECT_EQ(vt.errors(), std::vector<std::string>{});
  EXPECT_EQ(vt.shown_at(1, 1).glyph, U'\u250C');
  EXPECT_EQ(vt.shown_at(1, 40).glyph, U'\u2500');
  EXPECT_EQ(vt.shown_at(1, 80).glyph, U'\u2510');
  EXPECT_EQ(vt.shown_at(10, 1).glyph, U'\u2502');
  constexpr int kAnsiRed = 1;
  const testing::VtCell bar = vt.shown_at(24, 2);
  EXPECT_EQ(bar.glyph, U' ');
  EXPECT_EQ(bar.background, kAnsiRed) << "the full blocks show as the bar's red";
  EXPECT_NE(closing, std::string::npos);
}

// Where the bytes are not shortest-form UTF-8 of characters a terminal only
// shows: a C0 control other than the screen's own ESC, BS, CR, LF and BEL,
// and --list's TAB, DEL, a C1 control, a bidi control, U+FEFF. Empty when there is none.
std::string unsafe_utf8_at(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      if (lead == 0x7F ||
          (lead < 0x20 && std::string_view("\x1b\b\r\n\a\t").find(static_cast<char>(lead)) == std::string_view::npos)) {
        return "control at " + std::to_string(i);
      }
      ++i;
      continue;
    }
    const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) {
      return "bad lead at " + std::to_string(i);
    }
    char32_t code_point = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        return "bad continuation at " + std::to_string(i);
      }
      code_point = (code_point << 6) | (next & 0x3F);
    }
    const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code_point < shortest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return "overlong, surrogate or too large at " + std::to_string(i);
    }
    if (code_point <= 0x9F || (code_point >= 0x202A && code_point <= 0x202E) ||
        (code_point >= 0x2066 && code_point <= 0x2069) || code_point == 0xFEFF) {
      return "C1, bidi or U+FEFF at " + std::to_string(i);
    }
    i += static_cast<std::size_t>(length);
  }
  return {};
}

// Names, paths and file lines that would act on a terminal sent raw.
constexpr const char* kHostileName =
    "EVIL\x1b[2J\x9b"
    "31m\xc2\x9b\xe2\x80\xae\xe0\x82\x9b\x07\x0c\x1d";
constexpr const char* kHostileLine31 =
    "CN\xbe"
    "2J\xbe"
    "1;1H\xbe"
    "7mOWNED";
constexpr const char* kHostileFolder = "b\xe2\x80\xae\x1b]0;x\x07\xc3\xa9\xed\xa0\x80\xef\xbb\xbf";

TEST_F(Display, NoHostileNameOrPathReachesTheTerminalRaw) {
  struct Case {
    const char* label;
    std::string folder;  // where the board is, under the scratch directory
    std::string line31;  // the conference file pcboard.dat names
    std::vector<std::string> arguments;
    std::string keys;
    std::string shown;         // text next to the hostile bytes, which must show
    bool name_in_file = true;  // conference 1 has the hostile name
  };
  const Case cases[] = {
      {"a name on the main screen", "board", "cnames", {}, "0\r", "EVIL"},
      {"a name in --list on the terminal", "board", "cnames", {"--list"}, "", "EVIL"},
      {"a name in --dry-run on the terminal", "board", "cnames", {"--swap", "1", "2", "--dry-run"}, "", "EVIL"},
      {"line 31 on the error line", "board", kHostileLine31, {}, "", "OWNED", false},
      {"a host path on the error line", kHostileFolder, "missing", {}, "", "/missing)", false},
      {"a host path in --list's error line", kHostileFolder, "missing", {"--list"}, "", "/missing)", false},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.label);
      ScratchDirectory scratch;
      const std::filesystem::path folder = scratch / c.folder;
      std::filesystem::create_directory(folder);
      tools::SampleBoardOptions options;
      options.conference_file_name = c.line31;
      tools::write_dos_text_file(folder / "pcboard.dat", tools::sample_pcboard_lines(options));
      std::vector<std::string> lines = tools::sample_conference_lines();
      if (c.name_in_file) {
        lines[33] = kHostileName;  // conference 1's name line
      }
      tools::write_dos_text_file(folder / "cnames", lines);

      PtyRun run(folder, locale, c.arguments);
      if (!c.keys.empty()) {
        ASSERT_TRUE(run.read_until("SWAP CONFERENCE")) << run.sent();
        run.type(c.keys);
      }
      (void)run.wait();
      const std::string& sent = run.sent();
      ASSERT_FALSE(sent.empty());
      if (std::string_view(locale) == "C") {
        for (std::size_t i = 0; i < sent.size(); ++i) {
          ASSERT_LT(static_cast<unsigned char>(sent[i]), 0x80) << "byte " << i << " of " << sent;
        }
      } else {
        EXPECT_EQ(unsafe_utf8_at(sent), "") << sent;
      }
      // The text around the hostile bytes shows: it was made safe, not dropped.
      EXPECT_NE(sent.find(c.shown), std::string::npos) << sent;
    }
  }
}

// What a terminal may send that is no key of the entry's, amid the keys of a
// whole exchange: nothing of it is typed and nothing after it is lost.
TEST_F(Display, BytesThatAreNoEntryKeysNeverReachTheEntry) {
  PtyRun run(board.path(), "C.UTF-8");
  ASSERT_TRUE(run.read_until("SWAP CONFERENCE")) << run.sent();
  run.type("1");
  run.type("\x1b]11;rgb:0000/0000/0000\x07");  // a late colour reply
  run.type("\x1b[7$");                         // rxvt's Shift-Home
  run.type("\x1b\x1b[D");                      // urxvt's Alt-Left
  run.type("\x1b[M \xc3\x80!");                // a mouse report in UTF-8 form
  run.type("\x1bP1$r0m\x1b\\");                // a DCS reply
  run.type("2\r");
  ASSERT_TRUE(run.read_until("TO"));
  run.type("5\r");
  ASSERT_TRUE(run.read_until("hess Club"));
  (void)run.read_until("\x01never sent\x01", milliseconds(300));
  testing::VtInterpreter vt(25, 80);
  vt.feed(run.sent());
  run.type("0\r");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_NE(ascii_row(vt, 7).find(" 5) Chess Club"), std::string::npos) << ascii_row(vt, 7);
  EXPECT_NE(ascii_row(vt, 9).find("12) C Programming"), std::string::npos) << ascii_row(vt, 9);
}

// Where the first erase (ED, EL or ECH) under a background colour of its own
// (SGR 40-47 or 100-107) starts, in what the program sent; npos for none.
// A terminal without background colour erase fills such an erase with its
// default background instead of the colour.
std::size_t erase_under_a_background(std::string_view sent) {
  bool background = false;
  for (std::size_t at = sent.find("\x1b["); at != std::string_view::npos; at = sent.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < sent.size() && (std::isdigit(static_cast<unsigned char>(sent[end])) != 0 || sent[end] == ';')) {
      ++end;
    }
    if (end >= sent.size()) {
      break;
    }
    const std::string_view parameters = sent.substr(at + 2, end - at - 2);
    if (sent[end] == 'm') {
      std::size_t from = 0;
      do {
        const std::size_t next = std::min(parameters.find(';', from), parameters.size());
        const int value = std::atoi(std::string(parameters.substr(from, next - from)).c_str());
        if (value == 0 || value == 49) {
          background = false;
        } else if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107)) {
          background = true;
        }
        from = next + 1;
      } while (from <= parameters.size());
    } else if ((sent[end] == 'J' || sent[end] == 'K' || sent[end] == 'X') && background) {
      return at;
    }
  }
  return std::string_view::npos;
}

// GNU screen erases in the terminal's default colours whatever TERM its
// .screenrc gives, so under it every blank of the screen is written; also
// where tmux is set as well, since STY means GNU screen is somewhere between
// (inside tmux, or around it).
TEST_F(Display, UnderGnuScreenBlanksAreWrittenNotErased) {
  const std::vector<std::vector<std::string>> environments = {
      {"STY=4242.pts-3.host", "TERM=xterm-256color"},
      {"STY=4242.pts-3.host", "TERM=screen"},
      {"STY=4242.pts-3.host", "TMUX=/tmp/tmux-0/default,4243,0", "TERM=screen"},
      {"STY=4242.pts-3.host", "TMUX=/tmp/tmux-0/default,4243,0", "TERM=tmux-256color"},
  };
  for (const std::vector<std::string>& environment : environments) {
    SCOPED_TRACE(::testing::PrintToString(environment));
    PtyRun run(board.path(), "C.UTF-8", {}, environment);
    ASSERT_TRUE(run.read_until("SWAP CONFERENCE")) << run.sent();
    run.type("0\r");
    EXPECT_EQ(run.wait(), 0);
    const std::string& sent = run.sent();
    const std::size_t main_screen = sent.find("SWAP CONFERENCE");
    const std::string drawing = sent.substr(0, main_screen);
    EXPECT_EQ(drawing.find("\x1b[K"), std::string::npos) << "an erase to the end of a row";
    EXPECT_EQ(erase_under_a_background(drawing), std::string::npos) << "an erase in a background colour";
    for (std::size_t at = drawing.find("\x1b["); at != std::string::npos; at = drawing.find("\x1b[", at + 1)) {
      std::size_t end = at + 2;
      while (end < drawing.size() && std::isdigit(static_cast<unsigned char>(drawing[end]))) {
        ++end;
      }
      ASSERT_LT(end, drawing.size());
      EXPECT_NE(drawing[end], 'X') << "an erase of characters at byte " << at;
    }
    testing::VtInterpreter vt(25, 80);
    vt.feed(sent.substr(0, sent.find("\x1b[?25h", main_screen)));
    EXPECT_EQ(vt.shown_at(10, 40).background, 0) << "a blank inside the frame in black, not the default";
  }
}

TEST_F(Display, ASmallWindowShowsANoticeAndTheRunGoesOn) {
  TmuxSession tmux(board.path(), kProgram, 60, 20);
  ASSERT_TRUE(tmux.wait_for_text("conftrade needs 80\u00D724; this window is 60\u00D720"));
  EXPECT_EQ(tmux.pane_format("#{cursor_flag}"), "0");
  // Typed blind, the keys still count.
  enter(tmux, "5");
  enter(tmux, "12");
  std::this_thread::sleep_for(milliseconds(200));
  tmux.resize(80, 25);
  ASSERT_TRUE(tmux.wait_for_text(" 5) Chess Club"));
  EXPECT_TRUE(tmux.wait_for_text("12) C Programming"));
  EXPECT_EQ(tmux.rows()[0].find("conftrade needs"), std::string::npos);
  tmux.resize(70, 30);
  ASSERT_TRUE(tmux.wait_for_text("this window is 70\u00D730"));
  tmux.resize(80, 24);
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  // Left from a small window, as it was started.
  tmux.resize(60, 20);
  ASSERT_TRUE(tmux.wait_for_text("this window is 60\u00D720"));
  enter(tmux, "0");
  EXPECT_EQ(tmux.wait_for_exit(), 0);
  testing::expect_terminal_restored(board.path());
}

}  // namespace
}  // namespace conftrade
