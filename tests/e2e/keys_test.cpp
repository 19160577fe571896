// The real program in a real terminal (tmux) taking keys the way terminals,
// multiplexers and slow links deliver them: Esc run together with the next
// key, sequences split across reads, the application keypad, mouse reports,
// pasted text. The suspend key is in the signal tests, with the stop from
// another process.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/pty_run.h"
#include "sample_board.h"
#include "support/scratch_directory.h"
#include "support/tmux_session.h"

namespace conftrade {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::enter;
using testing::read_bytes;
using testing::sample_file_with;
using testing::ScratchDirectory;
using testing::shell_quote;
using testing::TmuxSession;

const std::string kProgram = CONFTRADE_BINARY;

// Sends bytes to the program as they are, in one write.
void send_bytes(TmuxSession& tmux, const std::string& hex) { tmux.press("-H " + hex); }

class Keys : public ::testing::Test {
 protected:
  void SetUp() override { tools::write_sample_board(board.path()); }

  [[nodiscard]] std::string conference_file() const { return read_bytes(board / "cnames"); }

  ScratchDirectory board;
};

// A tmux inside the test's terminal, with the escape-time a user's tmux has:
// it takes Esc and a key typed within that time as one Alt key and sends the
// program both bytes in one write. Its server is stopped with the test.
class InnerTmux {
 public:
  explicit InnerTmux(const fs::path& board) : socket_(board / ".inner-tmux") {
    std::ofstream(board / ".inner-tmux.conf") << "set -g status off\nset -g escape-time 500\n";
  }
  ~InnerTmux() {
    testing::run_command(std::string(TMUX_BINARY) + " -S " + shell_quote(socket_) + " kill-server 2>/dev/null");
  }
  InnerTmux(const InnerTmux&) = delete;
  InnerTmux& operator=(const InnerTmux&) = delete;

  [[nodiscard]] std::string running(const std::string& command) const {
    return "env -u TMUX " + std::string(TMUX_BINARY) + " -S " + shell_quote(socket_) + " -f .inner-tmux.conf" +
           " new-session -x 80 -y 25 " + shell_quote(command);
  }

 private:
  std::string socket_;
};

TEST_F(Keys, EscAndADigitTypedWithinTmuxsEscapeTimeClearTheEntryAndTypeTheDigit) {
  const InnerTmux inner(board.path());
  TmuxSession tmux(board.path(), inner.running(kProgram + "; echo $? > program_status"));
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  // 7, then Esc to think better of it, 5: conference 5, not 7.
  tmux.press("7 Escape 5");
  ASSERT_TRUE(tmux.wait_for_text("? 5\u2588"));
  tmux.press("Enter");
  ASSERT_TRUE(tmux.wait_for_text("TO ?"));
  tmux.press("1 2 Enter");
  ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
  EXPECT_TRUE(tmux.wait_for_text("7) Assembler"));
  enter(tmux, "99");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  EXPECT_EQ(read_bytes(board / "program_status"), "0\n");
  EXPECT_EQ(conference_file(), sample_file_with({{5, 12}}));
}

TEST_F(Keys, ASequenceSplitAcrossReadsWithinEscdelayIsOneKey) {
  TmuxSession tmux(board.path(), "ESCDELAY=500 " + shell_quote(kProgram));
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  tmux.type("12");
  // Left as a slow link may deliver it: ESC [ now, D 150 ms later (longer
  // than the default timeout).
  send_bytes(tmux, "1b 5b");
  std::this_thread::sleep_for(milliseconds(150));
  send_bytes(tmux, "44");
  tmux.type("5");  // overwrites the 2
  ASSERT_TRUE(tmux.wait_for_text("? 15\u2588"));
  tmux.press("Enter");
  enter(tmux, "5");
  ASSERT_TRUE(tmux.wait_for_text("5) Books"));
  enter(tmux, "0");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
}

TEST_F(Keys, TheKeypadMouseReportsAndPastedTextGiveOnlyTheirCharacters) {
  TmuxSession tmux(board.path(), kProgram);
  ASSERT_TRUE(tmux.wait_for_text("SWAP CONFERENCE"));
  // Keypad 1 in application mode, a mouse click (X10 and SGR forms), a 2
  // pasted between the bracketed-paste markers, then the keypad's Enter.
  send_bytes(tmux, "1b 4f 71");
  send_bytes(tmux, "1b 5b 4d 20 30 2a");
  send_bytes(tmux, "1b 5b 3c 30 3b 31 30 3b 35 4d 1b 5b 3c 30 3b 31 30 3b 35 6d");
  send_bytes(tmux, "1b 5b 32 30 30 7e 32 1b 5b 32 30 31 7e");
  ASSERT_TRUE(tmux.wait_for_text("? 12\u2588"));
  send_bytes(tmux, "1b 4f 4d");
  ASSERT_TRUE(tmux.wait_for_text("TO ?"));
  // Keypad 5 and Enter.
  send_bytes(tmux, "1b 4f 75 1b 4f 4d");
  ASSERT_TRUE(tmux.wait_for_text("5) Chess Club"));
  enter(tmux, "99");
  ASSERT_EQ(tmux.wait_for_exit(), 0);
  EXPECT_EQ(conference_file(), sample_file_with({{12, 5}}));
}

// Keys exactly as a terminal sends them, on a terminal of the test's own
// (tmux would rewrite them): the line feed some terminals and tmux's keypad
// send for Enter, the CR LF of others, and PuTTY's Ctrl with the arrows under its default TERM.
TEST_F(Keys, EveryTerminalsEnterAndCtrlArrowsReachTheEntry) {
  struct Case {
    const char* name;
    std::string term;
    std::string keys;
    std::vector<std::pair<int, int>> saved;
  };
  const Case cases[] = {
      {"5, 12 and 99, each ended with LF", "TERM=xterm", "5\n12\n99\n", {{5, 12}}},
      // Serial terminal programs and raw bridges to a pty send CR LF for Enter.
      {"5, 12 and 99, each ended with CR LF", "TERM=xterm", "5\r\n12\r\n99\r\n", {{5, 12}}},
      // 12, Ctrl-Left to its start, 3 over the 1: conference 32 (a Left by
      // one character would give 13).
      {"PuTTY's Ctrl-Left under TERM=xterm moves by a word", "TERM=xterm", "12\x1bOD3\r5\r99\r", {{32, 5}}},
      {"the same under TERM=putty", "TERM=putty-256color", "12\x1bOD3\r5\r99\r", {{32, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::write_sample_board(board.path());
    testing::PtyRun run(board.path(), "C.UTF-8", {}, {c.term});
    ASSERT_TRUE(run.read_until("SWAP CONFERENCE")) << run.sent();
    run.type(c.keys);
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(conference_file(), sample_file_with(c.saved));
  }
}

}  // namespace
}  // namespace conftrade
