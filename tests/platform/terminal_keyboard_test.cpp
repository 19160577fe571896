#include "platform/terminal_keyboard.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "support/pipe.h"
#include "support/pty.h"

namespace conftrade::platform {
namespace {

using std::chrono::milliseconds;
using testing::Pipe;
using testing::Pty;
using testing::write_all;

Key character(std::uint8_t byte) { return {KeyCode::kCharacter, byte}; }

TEST(TerminalKeyboardTest, PutsTheTerminalInRawModeAndGivesItBack) {
  Pty pty;
  const termios before = pty.modes();
  {
    TerminalKeyboard keyboard(pty.terminal());
    const termios raw = pty.modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | BRKINT), 0u);
    EXPECT_EQ(raw.c_oflag, before.c_oflag) << "output processing stays as it was";

    keyboard.restore();
    EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
    EXPECT_EQ(pty.modes().c_iflag, before.c_iflag);

    // A second restore changes nothing, even after someone else set modes.
    termios other = before;
    other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &other), 0);
    keyboard.restore();
    EXPECT_EQ(pty.modes().c_lflag & ECHO, 0u);
    ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &before), 0);
  }
  {
    TerminalKeyboard keyboard(pty.terminal());
    EXPECT_EQ(pty.modes().c_lflag & ICANON, 0u);
  }
  EXPECT_EQ(pty.modes().c_lflag, before.c_lflag) << "the destructor restores";
}

TEST(TerminalKeyboardTest, KeysThatATerminalWouldTakeForItselfArriveAsBytes) {
  Pty pty;
  TerminalKeyboard keyboard(pty.terminal());
  // Ctrl-C (no signal), Ctrl-S and Ctrl-Q (no flow control), CR (no CR to NL),
  // Ctrl-V (no quoting), Ctrl-Z (no suspend).
  write_all(pty.typist(), "\x03\x13\x11\r\x16\x1a");
  const std::uint8_t expected[] = {3, 19, 17, 13, 22, 26};
  for (std::uint8_t byte : expected) {
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(keyboard.read_key(), character(byte));
  }
}

TEST(TerminalKeyboardTest, DecodesSequencesAndWaitsOutALoneEsc) {
  Pty pty;
  TerminalKeyboard keyboard(pty.terminal());
  write_all(pty.typist(), "\x1b[1;5D" "7\x7f");
  EXPECT_EQ(keyboard.read_key(), (Key{KeyCode::kCtrlLeft, 0}));
  EXPECT_EQ(keyboard.read_key(), character('7'));
  EXPECT_EQ(keyboard.read_key(), (Key{KeyCode::kBackspace, 0}));

  write_all(pty.typist(), "\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard.read_key(), (Key{KeyCode::kEscape, 0}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kEscapeTimeout);
}

TEST(TerminalKeyboardTest, ASequenceWrittenInTwoPiecesIsOneKey) {
  Pty pty;
  TerminalKeyboard keyboard(pty.terminal());
  std::thread typist([&] {
    write_all(pty.typist(), "\x1b[");
    std::this_thread::sleep_for(milliseconds(10));
    write_all(pty.typist(), "3~");
  });
  EXPECT_EQ(keyboard.read_key(), (Key{KeyCode::kDelete, 0}));
  typist.join();
}

TEST(TerminalKeyboardTest, AHungUpTerminalIsTheEndOfInput) {
  Pty pty;
  TerminalKeyboard keyboard(pty.terminal());
  write_all(pty.typist(), "5");
  EXPECT_EQ(keyboard.read_key(), character('5'));
  pty.close_typist();
  EXPECT_EQ(keyboard.read_key(), (Key{KeyCode::kEndOfInput, 0}));
}

TEST(TerminalKeyboardTest, PipedInputIsReadThroughTheSameDecoderUntilItEnds) {
  Pipe pipe;
  TerminalKeyboard keyboard(pipe.reader());
  write_all(pipe.writer(), "1\r\n2\n\x1b[D\x1b");
  pipe.close_writer();
  const Key expected[] = {character('1'), character(13), character('2'), character(13),
                          Key{KeyCode::kLeft, 0}, Key{KeyCode::kEscape, 0}};
  for (const Key& key : expected) {
    EXPECT_EQ(keyboard.read_key(), key);
  }
  EXPECT_EQ(keyboard.read_key(), (Key{KeyCode::kEndOfInput, 0}));
  EXPECT_EQ(keyboard.read_key(), (Key{KeyCode::kEndOfInput, 0})) << "and every time after";
}

}  // namespace
}  // namespace conftrade::platform
