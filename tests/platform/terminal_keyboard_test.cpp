// The raw keyboard on a pipe and on a pseudo-terminal: keys, their timing,
// and the terminal's modes.

#include "platform/terminal_keyboard.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/key_printing.h"
#include "support/pipe.h"
#include "support/pty.h"

namespace conftrade::platform {

namespace {

using std::chrono::milliseconds;
using testing::Pipe;
using testing::Pty;
using testing::write_all;

// Pairs the byte with kCharacter, so control bytes such as 3 or 13 are expected as characters too,
// not as codes of their own.
InputEvent character(std::uint8_t byte) { return Key{KeyCode::kCharacter, byte}; }
// Keys with a code of their own carry byte 0, whatever bytes they were decoded from: Backspace is
// expected with 0 although 0x7F was typed.
InputEvent code(KeyCode c) { return Key{c, 0}; }

// Passed explicitly so that these tests don't depend on an ESCDELAY in the environment.
constexpr milliseconds kTimeout{100};

TEST(TerminalKeyboardTest, PutsTheTerminalInRawModeAndGivesItBack) {
  Pty pty;
  // Taken before any keyboard exists, since the constructor already changes the modes.
  const termios before = pty.modes();
  {
    TerminalKeyboard keyboard(pty.terminal(), kTimeout);
    const termios raw = pty.modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    // ICRNL would turn a typed CR into NL, IXON would swallow Ctrl-S and Ctrl-Q, and BRKINT would
    // let a break raise SIGINT.
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | BRKINT), 0u);
    EXPECT_EQ(raw.c_oflag, before.c_oflag) << "output processing stays as it was";

    keyboard.restore();
    EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
    EXPECT_EQ(pty.modes().c_iflag, before.c_iflag);

    // A second restore changes nothing, even after someone else set modes.
    termios other = before;
    // Echo off differs from the saved modes, so a second restore that wrote them again would show
    // up as echo coming back.
    other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &other), 0);
    keyboard.restore();
    EXPECT_EQ(pty.modes().c_lflag & ECHO, 0u);
    // The next keyboard saves whatever modes it finds; without this it would save echo off, and
    // the last comparison with `before` would fail.
    ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &before), 0);
  }
  {
    // No restore() in this block, so only the destructor can give the modes back.
    TerminalKeyboard keyboard(pty.terminal(), kTimeout);
    EXPECT_EQ(pty.modes().c_lflag & ICANON, 0u);
  }
  EXPECT_EQ(pty.modes().c_lflag, before.c_lflag) << "the destructor restores";
}

TEST(TerminalKeyboardTest, KeysThatATerminalWouldTakeForItselfArriveAsBytes) {
  Pty pty;
  TerminalKeyboard keyboard(pty.terminal(), kTimeout);
  // Ctrl-C and Ctrl-\ (no signal), Ctrl-S and Ctrl-Q (no flow control), CR
  // (no CR to NL), Ctrl-V (no quoting), and, with no watch to answer a stop,
  // Ctrl-Z.
  write_all(pty.typist(), "\x03\x1c\x13\x11\r\x16\x1a");
  // The same seven bytes in decimal, in the order typed. A byte the terminal kept for itself would
  // shift the rest, and a translated CR would arrive as 10 instead of 13.
  for (const std::uint8_t byte : std::initializer_list<std::uint8_t>{3, 28, 19, 17, 13, 22, 26}) {
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(keyboard.read_event(), character(byte));
  }
}

TEST(TerminalKeyboardTest, DecodesSequencesAndWaitsOutALoneEsc) {
  Pty pty;
  TerminalKeyboard keyboard(pty.terminal(), kTimeout);
  write_all(pty.typist(),
            "\x1b[1;5D"
            "7\x7f");
  EXPECT_EQ(keyboard.read_event(), code(KeyCode::kCtrlLeft));
  EXPECT_EQ(keyboard.read_event(), character('7'));
  EXPECT_EQ(keyboard.read_event(), code(KeyCode::kBackspace));

  write_all(pty.typist(), "\x1b");
  // Started before read_event, so the whole wait for more bytes lies inside the measured span.
  // Only a lower bound is checked, as a busy machine may take longer.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard.read_event(), code(KeyCode::kEscape));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kTimeout);
}

TEST(TerminalKeyboardTest, EscAndADigitInOneReadAreBothKeys) {
  Pty pty;
  TerminalKeyboard keyboard(pty.terminal(), kTimeout);
  // The literal is split because a hex escape takes every hex digit that follows: "\x1b5" would be
  // read as one escape, not as Esc and '5'.
  write_all(pty.typist(),
            "7\x1b"
            "5\r");
  for (const InputEvent& expected : {character('7'), code(KeyCode::kEscape), character('5'), character('\r')}) {
    EXPECT_EQ(keyboard.read_event(), expected);
  }
}

// Sets an environment variable for the life of the object.
class EnvironmentSetting {
 public:
  EnvironmentSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) {
      // Copied into a string, because setenv may invalidate the pointer getenv gave.
      old_ = old;
    }
    EXPECT_EQ(setenv(name, value, 1), 0);
  }
  ~EnvironmentSetting() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, possibly over a later setting.
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  // Not a copy: the name must outlive the object, as a string literal does.
  const char* name_;
  // Empty when the variable was not set, which differs from set to "": the destructor then removes
  // the variable instead of giving it an empty value.
  std::optional<std::string> old_;
};

// Writes the two pieces `gap` apart; gives the keys they came to.
std::vector<InputEvent> keys_of_split_sequence(TerminalKeyboard& keyboard, int typist, milliseconds gap,
                                               std::size_t count) {
  // Typed from a second thread, so that read_event is already free to wait while the gap passes.
  std::thread typing([&] {
    write_all(typist, "\x1b[");
    std::this_thread::sleep_for(gap);
    write_all(typist, "D");
  });
  std::vector<InputEvent> keys;
  // read_event blocks until there is an event, so `count` must not exceed the keys the pieces come
  // to, or the test hangs.
  while (keys.size() < count) {
    keys.push_back(keyboard.read_event());
  }
  // The thread uses this function's parameters by reference, so it must end before they go.
  typing.join();
  return keys;
}

TEST(TerminalKeyboardTest, ASequenceSplitAcrossReadsIsOneKeyWithinTheTimeout) {
  // Longer than the default timeout, well within ESCDELAY's.
  const milliseconds gap{150};
  {
    SCOPED_TRACE("ESCDELAY=500");
    // Set before the keyboard is made, which gets no timeout argument and so takes its own from
    // the variable: the 150 ms gap is within 500 ms, and the pieces join into one Left.
    const EnvironmentSetting escdelay("ESCDELAY", "500");
    Pty pty;
    TerminalKeyboard keyboard(pty.terminal());
    EXPECT_EQ(keys_of_split_sequence(keyboard, pty.typist(), gap, 1), std::vector{code(KeyCode::kLeft)});
  }
  {
    SCOPED_TRACE("a timeout shorter than the gap");
    Pty pty;
    // After 20 ms the unfinished sequence is given up: Esc and the '[' held with it come out as
    // keys, and the 'D' arriving at about 150 ms is a plain character.
    TerminalKeyboard keyboard(pty.terminal(), milliseconds(20));
    // Split past the timeout: Esc alone, and the rest typed.
    EXPECT_EQ(keys_of_split_sequence(keyboard, pty.typist(), gap, 3),
              (std::vector{code(KeyCode::kEscape), character('['), character('D')}));
  }
}

TEST(TerminalKeyboardTest, TheEscTimeoutIsTakenFromEscdelayAsCursesDoes) {
  struct Case {
    const char* name;
    std::optional<std::string_view> escdelay;
    milliseconds timeout;
  };
  // Only a string made up of digits counts; anything else gives the default. A number too large is
  // cut to the longest timeout, even one that overflows every integer type, rather than treated as
  // invalid.
  const Case cases[] = {
      {"not set", std::nullopt, kDefaultEscapeTimeout},
      {"empty", "", kDefaultEscapeTimeout},
      {"milliseconds", "200", milliseconds(200)},
      {"zero", "0", milliseconds(0)},
      {"leading zeros", "0025", milliseconds(25)},
      {"not a number", "fast", kDefaultEscapeTimeout},
      {"negative", "-5", kDefaultEscapeTimeout},
      {"a plus sign", "+5", kDefaultEscapeTimeout},
      {"digits after blanks", " 5", kDefaultEscapeTimeout},
      {"with a unit", "200ms", kDefaultEscapeTimeout},
      {"a fraction", "2.5", kDefaultEscapeTimeout},
      {"too long a wait", "86400000", kLongestEscapeTimeout},
      {"past any integer", "99999999999999999999999", kLongestEscapeTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_timeout_from(c.escdelay), c.timeout);
  }
}

TEST(TerminalKeyboardTest, AHungUpTerminalIsTheEndOfInput) {
  Pty pty;
  TerminalKeyboard keyboard(pty.terminal(), kTimeout);
  write_all(pty.typist(), "5");
  EXPECT_EQ(keyboard.read_event(), character('5'));
  // The '5' was read before this, so the next event can come only from the hang-up.
  pty.close_typist();
  EXPECT_EQ(keyboard.read_event(), InputEvent{InputEnded{}});
}

TEST(TerminalKeyboardTest, PipedInputIsReadThroughTheSameDecoderUntilItEnds) {
  Pipe pipe;
  TerminalKeyboard keyboard(pipe.reader(), kTimeout);
  // A pipe has no terminal to translate line ends, yet CR LF and a lone LF each come out as a
  // single 13: "1\r\n2\n" gives '1', 13, '2', 13.
  write_all(pipe.writer(),
            "1\r\n2\n\x1b[D\x1b"
            "5\x1b");
  // Closed before the first read, so the last Esc has nothing after it but the end of input; it
  // must still come out as a key before InputEnded.
  pipe.close_writer();
  for (const InputEvent& expected : {character('1'), character(13), character('2'), character(13), code(KeyCode::kLeft),
                                     code(KeyCode::kEscape), character('5'), code(KeyCode::kEscape)}) {
    EXPECT_EQ(keyboard.read_event(), expected);
  }
  EXPECT_EQ(keyboard.read_event(), InputEvent{InputEnded{}});
  EXPECT_EQ(keyboard.read_event(), InputEvent{InputEnded{}}) << "and every time after";
}

}  // namespace
}  // namespace conftrade::platform
