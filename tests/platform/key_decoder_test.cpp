// The key decoder fed bytes and time: where each sequence ends and what
// key it is.

#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/key_printing.h"

namespace conftrade::platform {

namespace {

using std::chrono::milliseconds;
using Keys = std::vector<Key>;

// The tests hand every moment to the decoder as an offset from this one, so none of them sleeps or
// depends on the speed of the machine.
const KeyClock::time_point kStart{};

Key character(std::uint8_t byte) { return {KeyCode::kCharacter, byte}; }
Key code(KeyCode c, std::uint8_t byte = 0) { return {c, byte}; }
Key function(std::uint8_t n) { return {KeyCode::kFunction, n}; }
// Enter is the character CR. A line feed taken as a line end in piped input must give this same
// key, not character 10.
const Key kEnter = character(13);
const Key kUnknown = code(KeyCode::kUnknown);
const Key kEscape = code(KeyCode::kEscape);

Keys take_all(KeyDecoder& decoder) {
  Keys keys;
  // The loop ends on an empty optional, not on a key whose byte is 0, so a typed NUL does not cut
  // the list short.
  while (std::optional<Key> key = decoder.take_key()) {
    keys.push_back(*key);
  }
  return keys;
}

// Feeds the bytes in one piece and gives the keys they make at once, without
// waiting for any deadline.
Keys decode_at_once(std::string_view bytes, InputSource source = InputSource::kTerminal) {
  // Each call has a decoder of its own, so bytes still held at the end give no key here and cannot
  // leak into the next case. An empty result therefore means that the decoder is waiting, or that
  // it swallowed the bytes.
  KeyDecoder decoder(source);
  decoder.feed(bytes, kStart);
  return take_all(decoder);
}

// Feeds the bytes, then lets the deadline pass.
Keys decode_settled(std::string_view bytes, InputSource source = InputSource::kTerminal) {
  KeyDecoder decoder(source);
  decoder.feed(bytes, kStart);
  // A poll at exactly the deadline already counts as past it. Afterwards nothing may be held,
  // which the missing deadline shows.
  decoder.poll(kStart + kDefaultEscapeTimeout);
  EXPECT_FALSE(decoder.deadline().has_value());
  return take_all(decoder);
}

struct SequenceCase {
  const char* name;
  std::string_view bytes;
  Key key;
};

TEST(KeyDecoderTest, KnowsWhatEachTerminalFamilySends) {
  // Time does not move in these rows, so each sequence has to be recognised by its own last byte.
  // The numbers before ~ have gaps: 15 is F5 but 17 is F6, and 21 is F10 but 23 is F11, so no
  // single subtraction gives the function key.
  const SequenceCase cases[] = {
      // Every family, normal cursor mode.
      {"up", "\x1b[A", code(KeyCode::kUp)},
      {"down", "\x1b[B", code(KeyCode::kDown)},
      {"right", "\x1b[C", code(KeyCode::kRight)},
      {"left", "\x1b[D", code(KeyCode::kLeft)},
      {"insert", "\x1b[2~", code(KeyCode::kInsert)},
      {"delete", "\x1b[3~", code(KeyCode::kDelete)},
      {"page up", "\x1b[5~", code(KeyCode::kPageUp)},
      {"page down", "\x1b[6~", code(KeyCode::kPageDown)},
      {"F5", "\x1b[15~", function(5)},
      {"F6", "\x1b[17~", function(6)},
      {"F10", "\x1b[21~", function(10)},
      {"F11", "\x1b[23~", function(11)},
      {"F12", "\x1b[24~", function(12)},
      // Application-cursor mode, for the keys that have no other meaning in SS3.
      {"SS3 up", "\x1bOA", code(KeyCode::kUp)},
      {"SS3 down", "\x1bOB", code(KeyCode::kDown)},
      // PuTTY in the normal cursor mode the display sets, whatever TERM says.
      {"putty ctrl-right", "\x1bOC", code(KeyCode::kCtrlRight)},
      {"putty ctrl-left", "\x1bOD", code(KeyCode::kCtrlLeft)},
      // xterm, VTE, konsole.
      {"xterm home", "\x1b[H", code(KeyCode::kHome)},
      {"xterm end", "\x1b[F", code(KeyCode::kEnd)},
      {"xterm SS3 home", "\x1bOH", code(KeyCode::kHome)},
      {"xterm SS3 end", "\x1bOF", code(KeyCode::kEnd)},
      {"xterm ctrl-left", "\x1b[1;5D", code(KeyCode::kCtrlLeft)},
      {"xterm ctrl-right", "\x1b[1;5C", code(KeyCode::kCtrlRight)},
      {"xterm ctrl-home", "\x1b[1;5H", code(KeyCode::kCtrlHome)},
      {"xterm ctrl-end", "\x1b[1;5F", code(KeyCode::kCtrlEnd)},
      {"xterm F1", "\x1bOP", function(1)},
      {"xterm F4", "\x1bOS", function(4)},
      {"old xterm ctrl-left", "\x1b[5D", code(KeyCode::kCtrlLeft)},
      {"old konsole SS3 ctrl-right", "\x1bO5C", code(KeyCode::kCtrlRight)},
      // Linux console, tmux, screen.
      {"vt220 home", "\x1b[1~", code(KeyCode::kHome)},
      {"vt220 end", "\x1b[4~", code(KeyCode::kEnd)},
      {"tmux ctrl-home", "\x1b[1;5~", code(KeyCode::kCtrlHome)},
      {"tmux ctrl-end", "\x1b[4;5~", code(KeyCode::kCtrlEnd)},
      {"linux F1", "\x1b[[A", function(1)},
      {"linux F5", "\x1b[[E", function(5)},
      // rxvt/urxvt.
      {"rxvt home", "\x1b[7~", code(KeyCode::kHome)},
      {"rxvt end", "\x1b[8~", code(KeyCode::kEnd)},
      {"rxvt ctrl-left", "\x1bOd", code(KeyCode::kCtrlLeft)},
      {"rxvt ctrl-right", "\x1bOc", code(KeyCode::kCtrlRight)},
      {"rxvt ctrl-home", "\x1b[7^", code(KeyCode::kCtrlHome)},
      {"rxvt ctrl-end", "\x1b[8^", code(KeyCode::kCtrlEnd)},
      {"rxvt F1", "\x1b[11~", function(1)},
      {"rxvt F4", "\x1b[14~", function(4)},
      // Alt with a letter.
      {"alt-x", "\x1bx", code(KeyCode::kAlt, 'x')},
      {"alt-Q", "\x1bQ", code(KeyCode::kAlt, 'Q')},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing with a list of one key also proves that no byte of the sequence was left over and
    // typed.
    EXPECT_EQ(decode_at_once(c.bytes), Keys{c.key});
  }
}

TEST(KeyDecoderTest, SingleBytesAreCharactersWithTheEditingMeaningLeftToTheEditor) {
  // DEL becomes the backspace key, while Ctrl-H stays character 8. The NUL row gives its length,
  // because a view made from a plain literal would end at the first zero byte and be empty.
  const SequenceCase cases[] = {
      {"digit", "7", character('7')},
      {"enter", "\r", kEnter},
      {"line feed on a terminal is Ctrl-J", "\n", character(10)},
      {"backspace as DEL", "\x7f", code(KeyCode::kBackspace)},
      {"backspace as Ctrl-H", "\x08", character(8)},
      {"ctrl-c", "\x03", character(3)},
      {"tab", "\t", character(9)},
      {"NUL", std::string_view("\0", 1), character(0)},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_at_once(c.bytes), Keys{c.key});
  }
}

TEST(KeyDecoderTest, EscAloneIsToldFromASequenceByTheTimeout) {
  KeyDecoder decoder;
  decoder.feed(0x1b, kStart);
  EXPECT_EQ(decoder.deadline(), kStart + kDefaultEscapeTimeout);
  // One millisecond short of the deadline the ESC is still held, since a sequence could yet
  // follow.
  decoder.poll(kStart + kDefaultEscapeTimeout - milliseconds(1));
  EXPECT_FALSE(decoder.take_key().has_value());
  decoder.poll(kStart + kDefaultEscapeTimeout);
  EXPECT_EQ(take_all(decoder), Keys{kEscape});
  EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(KeyDecoderTest, TheTimeoutBoundaryDecidesWhatFollowsEsc) {
  struct Case {
    const char* name;
    std::string_view rest;
    milliseconds after;
    Keys keys;
  };
  // The deadline itself belongs to the late side: "[D" one millisecond earlier completes the left
  // arrow, and at the deadline it is Escape followed by two typed characters.
  const auto just_before = kDefaultEscapeTimeout - milliseconds(1);
  const Case cases[] = {
      {"rest of a sequence just in time", "[D", just_before, {code(KeyCode::kLeft)}},
      {"rest of a sequence at the deadline", "[D", kDefaultEscapeTimeout, {kEscape, character('['), character('D')}},
      {"a letter just in time is Alt", "f", just_before, {code(KeyCode::kAlt, 'f')}},
      {"a letter at the deadline is typed", "f", kDefaultEscapeTimeout, {kEscape, character('f')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.feed(0x1b, kStart);
    // There is no poll between the two feeds, so feed() has to settle what is overdue before it
    // looks at the new bytes. A caller that reads late gets the same keys as one that polled on
    // time.
    decoder.feed(c.rest, kStart + c.after);
    EXPECT_EQ(take_all(decoder), c.keys);
  }
}

TEST(KeyDecoderTest, ASequenceArrivingInPiecesWaitsFromItsLastByte) {
  KeyDecoder decoder;
  // The pieces come at 0, 40, 80 and 120 ms. Each gap is 40 ms, and each byte moves the deadline
  // on, so the 120 ms the whole sequence takes do not count against it.
  decoder.feed("\x1b[1", kStart);
  decoder.feed(';', kStart + milliseconds(40));
  EXPECT_EQ(decoder.deadline(), kStart + milliseconds(40) + kDefaultEscapeTimeout);
  decoder.feed("5", kStart + milliseconds(80));
  // The poll comes 40 ms after the "5", so the unfinished sequence must survive it and still take
  // the final D.
  decoder.poll(kStart + milliseconds(120));
  EXPECT_FALSE(decoder.take_key().has_value());
  decoder.feed("D", kStart + milliseconds(120));
  EXPECT_EQ(take_all(decoder), Keys{code(KeyCode::kCtrlLeft)});
}

// Split past the deadline, wherever the split falls: Esc alone, and what
// came after the ESC decoded afresh, as is what comes later.
TEST(KeyDecoderTest, ASequenceSplitPastTheDeadlineIsEscAndThenTypedWhereverTheSplitFalls) {
  struct Case {
    const char* name;
    std::string_view sequence;
    Keys late;  // the keys of the rest after the ESC, decoded afresh
  };
  const Case cases[] = {
      {"xterm ctrl-left",
       "\x1b[1;5D",
       {character('['), character('1'), character(';'), character('5'), character('D')}},
      {"Linux F1", "\x1b[[A", {character('['), character('['), character('A')}},
      {"SS3 with a modifier", "\x1bO5C", {character('O'), character('5'), character('C')}},
      {"X10 mouse", "\x1b[M !!", {character('['), character('M'), character(' '), character('!'), character('!')}},
  };
  for (const Case& c : cases) {
    // The split runs from 1 to one short of the length, so both parts hold at least one byte.
    for (std::size_t split = 1; split < c.sequence.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + ", split after byte " + std::to_string(split));
      // ESC O alone is a whole key: Alt with the letter.
      if (c.sequence.substr(0, split) == "\x1bO") {
        // This prefix is checked on its own at the end of the test, where waiting out the deadline
        // gives Alt with O.
        continue;
      }
      KeyDecoder decoder;
      decoder.feed(c.sequence.substr(0, split), kStart);
      EXPECT_EQ(take_all(decoder), Keys{}) << "held until its deadline";
      // The expected keys do not depend on the split. With "\x1b[1" in time and ";5D" late, the
      // held "[1" is typed after Escape and the late bytes follow it, just as when the ESC stood
      // alone.
      decoder.feed(c.sequence.substr(split), kStart + kDefaultEscapeTimeout);
      Keys expected{kEscape};
      expected.insert(expected.end(), c.late.begin(), c.late.end());
      EXPECT_EQ(take_all(decoder), expected);
    }
  }
  // A second ESC held with the first starts afresh too: once the late part
  // comes it is as old as the deadline, and Esc alone in its turn.
  const std::string_view alt_left = "\x1b\x1b[D";
  // One entry for each split. After byte 1 only the first ESC is overdue, and the late "\x1b[D"
  // arrives whole as the left arrow. After byte 2 or 3 the second ESC was held as well and is
  // overdue too, so "[" and "D" are typed.
  const Keys after_split[] = {{kEscape, code(KeyCode::kLeft)},
                              {kEscape, kEscape, character('['), character('D')},
                              {kEscape, kEscape, character('['), character('D')}};
  for (std::size_t split = 1; split < alt_left.size(); ++split) {
    SCOPED_TRACE("urxvt alt-left, split after byte " + std::to_string(split));
    KeyDecoder decoder;
    decoder.feed(alt_left.substr(0, split), kStart);
    decoder.feed(alt_left.substr(split), kStart + kDefaultEscapeTimeout);
    EXPECT_EQ(take_all(decoder), after_split[split - 1]);
  }
  // O and P after ESC also open longer sequences. When nothing more comes in time they are plain
  // letters with Alt.
  EXPECT_EQ(decode_settled("\x1bO"), Keys{code(KeyCode::kAlt, 'O')});
  EXPECT_EQ(decode_settled("\x1bP"), Keys{code(KeyCode::kAlt, 'P')});
}

TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  struct Case {
    const char* name;
    std::string_view bytes;
    Keys keys;
  };
  // A sequence with a known shape but no known meaning gives one unknown key, and its bytes are
  // not typed: "\x1b[1;2Dx" is one unknown key and then x. A control byte or an ESC inside a
  // sequence ends it and keeps its own meaning, so "\x1b[12\r" still gives Enter.
  const Case cases[] = {
      {"shift-left", "\x1b[1;2Dx", {kUnknown, character('x')}},
      {"ctrl-up", "\x1b[1;5A", {kUnknown}},
      {"ctrl-delete", "\x1b[3;5~", {kUnknown}},
      {"private CSI with intermediates", "\x1b[?1;2$y", {kUnknown}},
      {"SS3 with an unknown final", "\x1bOz2", {kUnknown, character('2')}},
      {"SS3 with a modifier", "\x1bO2P", {kUnknown}},
      {"rxvt shift-up", "\x1b[a", {kUnknown}},
      {"Linux console form with an unknown letter", "\x1b[[Z9", {kUnknown, character('9')}},
      {"CSI broken off by a control byte", "\x1b[12\r", {kUnknown, kEnter}},
      {"CSI broken off by Esc", "\x1b[1\x1b[C", {kUnknown, code(KeyCode::kRight)}},
      {"ctrl with a keypad digit", "\x1bO5p", {kUnknown}},
      {"a cursor position report", "\x1b[12;40R", {kUnknown}},
      {"four parameters", "\x1b[1;2;3;4C", {kUnknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_at_once(c.bytes), c.keys);
  }
}

// A sequence that never ends is given up at a bound, not held for ever: what
// follows is typed, and a megabyte of it costs no more than its bytes.
TEST(KeyDecoderTest, ASequenceThatRunsOnIsGivenUpAtItsBound) {
  struct Case {
    const char* name;
    std::string introducer;
  };
  const Case cases[] = {{"CSI", "\x1b["}, {"SS3", "\x1bO"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.introducer + std::string(1'000'000, '1');
    const Keys keys = decode_at_once(bytes);
    // An ASSERT, because front() and back() below need at least one key.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), kUnknown);
    // Every byte after the swallowed start is a digit typed.
    EXPECT_EQ(keys.size(), 1 + bytes.size() - 32);
    EXPECT_EQ(keys.back(), character('1'));
  }
}

TEST(KeyDecoderTest, EscFollowedByWhatCannotGoOnIsEscAndThatKeyHoweverCloseTogether) {
  struct Case {
    const char* name;
    std::string_view bytes;
    Keys keys;
  };
  // Here the next byte settles the ESC and no time has to pass. Some literals are split after \x1b
  // because a hexadecimal escape takes every hexadecimal digit that follows: "\x1b5" would be read
  // as a single escape and not as ESC and 5.
  const Case cases[] = {
      // Under tmux or screen, Esc and the digit typed after it arrive in one read.
      {"a digit",
       "7\x1b"
       "5\r",
       {character('7'), kEscape, character('5'), kEnter}},
      {"a minus sign", "\x1b-", {kEscape, character('-')}},
      {"a blank", "\x1b ", {kEscape, character(' ')}},
      {"enter", "\x1b\r", {kEscape, kEnter}},
      {"a Ctrl key", "\x1b\x03", {kEscape, character(3)}},
      {"backspace", "\x1b\x7f", {kEscape, code(KeyCode::kBackspace)}},
      {"a non-ASCII character", "\x1b\xc3\xa9", {kEscape, character(130)}},
      // A letter goes on: ESC and a letter is what Alt with the letter sends.
      {"a letter",
       "\x1b"
       "e",
       {code(KeyCode::kAlt, 'e')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_at_once(c.bytes), c.keys);
  }
}

TEST(KeyDecoderTest, ModifiedKeysAreTheirKeyWithTheModifierWhateverTheForm) {
  struct Case {
    const char* name;
    std::vector<std::string_view> forms;
    Key key;
  };
  // xterm's modifier parameter is 1 plus a bit for each modifier, with Ctrl as 4, so 5 is Ctrl
  // alone, 2 is Shift, and 6 is Ctrl with Shift. A parameter of 1, or an empty one as in
  // "\x1b[;D", means no modifier.
  const Case cases[] = {
      // xterm's modifier parameter after a 1, the older form with the
      // modifier alone (CSI and SS3), and rxvt's lower-case SS3 finals.
      // PuTTY's SS3 without a modifier.
      {"ctrl-left", {"\x1b[1;5D", "\x1b[5D", "\x1bO5D", "\x1bOd", "\x1bOD"}, code(KeyCode::kCtrlLeft)},
      {"ctrl-right", {"\x1b[1;5C", "\x1b[5C", "\x1bO5C", "\x1bOc", "\x1bOC"}, code(KeyCode::kCtrlRight)},
      // The vt220 numbers with xterm's parameter, and rxvt's ^ for Ctrl.
      {"ctrl-home", {"\x1b[1;5H", "\x1b[1;5~", "\x1b[7;5~", "\x1b[7^", "\x1b[1^"}, code(KeyCode::kCtrlHome)},
      {"ctrl-end", {"\x1b[1;5F", "\x1b[4;5~", "\x1b[8;5~", "\x1b[8^", "\x1b[4^"}, code(KeyCode::kCtrlEnd)},
      // Without a modifier, however it is spelled.
      {"left", {"\x1b[D", "\x1b[1D", "\x1b[1;1D", "\x1b[;D"}, code(KeyCode::kLeft)},
      {"delete", {"\x1b[3~", "\x1b[3;1~", "\x1b[3;~"}, code(KeyCode::kDelete)},
      // Every other modifier of every key is a key the entry cannot take.
      {"shift, alt, ctrl-shift",
       {"\x1b[1;2D", "\x1b[1;3C", "\x1b[1;6H", "\x1b[2D", "\x1b[d", "\x1b[8@", "\x1b[5;5~", "\x1b[15;2~", "\x1b[1;5P",
        "\x1bO2P", "\x1b[1;5A", "\x1b[1;5B"},
       kUnknown},
  };
  for (const Case& c : cases) {
    for (std::string_view form : c.forms) {
      // The ESC is left out of the trace so that a failure prints as readable text, such as
      // "[1;5D".
      SCOPED_TRACE(std::string(c.name) + ": " + std::string(form.substr(1)));
      EXPECT_EQ(decode_at_once(form), Keys{c.key});
    }
  }
}

TEST(KeyDecoderTest, TheApplicationKeypadGivesTheCharactersOnItsKeys) {
  // Three sequences in one feed have to come out as three keys. The extra parentheses keep the
  // macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ(decode_at_once("\x1bOq\x1bOu\x1bOM"), (Keys{character('1'), character('5'), kEnter}));
  // The two strings pair up by position, 17 characters in each, and a change to one needs the same
  // change in the other. Most finals are the character's code plus 0x40, as 'p' (0x70) is for '0'
  // (0x30), but 'X' for '=' breaks that pattern.
  const std::string_view finals = "pqrstuvwxyjklmnoX";
  const std::string_view characters = "0123456789*+,-./=";
  for (std::size_t i = 0; i < finals.size(); ++i) {
    SCOPED_TRACE(characters[i]);
    const std::string sequence = std::string("\x1bO") + finals[i];
    EXPECT_EQ(decode_at_once(sequence), Keys{character(static_cast<std::uint8_t>(characters[i]))});
  }
}

TEST(KeyDecoderTest, ReportsThatAreNoKeysAreSwallowedWithoutAKey) {
  struct Case {
    const char* name;
    std::string_view bytes;
    Keys keys;
  };
  // A final M has two readings. Straight after "\x1b[" it announces three raw bytes, so in "\x1b[M
  // !!5" only the 5 is typed; after parameters, as in "\x1b[32;10;5M", it ends the report. The
  // paste markers are dropped, but the text between them is typed, its CR included.
  const Case cases[] = {
      // X10 mouse: the three bytes after ESC [ M are raw, whatever they hold.
      {"X10 mouse report", "\x1b[M !!5", {character('5')}},
      {"X10 mouse report of raw bytes",
       "\x1b[M\x1b\r\xc3"
       "5",
       {character('5')}},
      {"SGR mouse press and release",
       "\x1b[<0;10;5M\x1b[<0;10;5m"
       "5",
       {character('5')}},
      {"urxvt mouse report",
       "\x1b[32;10;5M"
       "5",
       {character('5')}},
      {"pasted text between its markers", "\x1b[200~12\r\x1b[201~", {character('1'), character('2'), kEnter}},
      {"focus in and out",
       "\x1b[I\x1b[O"
       "5",
       {character('5')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_at_once(c.bytes), c.keys);
  }
  // Two of the three raw bytes have come, so the report is still open.
  EXPECT_EQ(decode_at_once("\x1b[M !"), Keys{}) << "a mouse report waits for its last coordinate";
}

TEST(KeyDecoderTest, TheTimeoutIsTheOneGiven) {
  const milliseconds timeout(200);
  KeyDecoder decoder(InputSource::kTerminal, timeout);
  // A sequence split by 80 ms is still one key.
  decoder.feed("\x1b[", kStart);
  // A timeout given to the constructor takes the place of the default, and the deadline follows
  // it.
  EXPECT_EQ(decoder.deadline(), kStart + timeout);
  decoder.poll(kStart + milliseconds(80));
  decoder.feed("D", kStart + milliseconds(80));
  EXPECT_EQ(take_all(decoder), Keys{code(KeyCode::kLeft)});
  // A lone Esc clears once it has passed.
  decoder.feed(0x1b, kStart + milliseconds(1000));
  decoder.poll(kStart + milliseconds(1199));
  EXPECT_FALSE(decoder.take_key().has_value());
  decoder.poll(kStart + milliseconds(1200));
  EXPECT_EQ(take_all(decoder), Keys{kEscape});
}

TEST(KeyDecoderTest, BytesThatArriveTogetherStayTogetherEvenWithNoTimeout) {
  KeyDecoder decoder(InputSource::kTerminal, milliseconds(0));
  // With no timeout the deadline is the moment of the feed itself. Bytes within one feed are not
  // measured against it, so both sequences come out whole.
  decoder.feed("\x1b[1;5D\x1bOq", kStart);
  EXPECT_EQ(take_all(decoder), (Keys{code(KeyCode::kCtrlLeft), character('1')}));
  decoder.feed("\x1b[", kStart);
  // The moment is the same but the feed is another, and the held "\x1b[" is already overdue, so it
  // turns into Escape and a typed bracket.
  decoder.feed("D", kStart);
  EXPECT_EQ(take_all(decoder), (Keys{kEscape, character('['), character('D')})) << "another read is another moment";
}

TEST(KeyDecoderTest, TwoEscsAreTwoKeysAndEscBeforeAKeysSequenceIsAlt) {
  EXPECT_EQ(decode_at_once("\x1b\x1b"), Keys{}) << "the second may start Alt with a key";
  EXPECT_EQ(decode_settled("\x1b\x1b"), (Keys{kEscape, kEscape}));
  // The digit can continue neither ESC, so both are released at once without the deadline.
  EXPECT_EQ(decode_at_once("\x1b\x1b"
                           "5"),
            (Keys{kEscape, kEscape, character('5')}));
  const std::string_view alt_keys[] = {"\x1b\x1b[D", "\x1b\x1b[A", "\x1b\x1bOC", "\x1b\x1b[3~", "\x1b\x1b[1;5D"};
  for (const std::string_view bytes : alt_keys) {
    SCOPED_TRACE(std::string(bytes.substr(2)));
    // Alt with a key gives kAlt with byte 0 whichever key it was, unlike Alt with a letter, which
    // carries the letter. The 5 added at the end shows that the whole inner sequence was consumed.
    EXPECT_EQ(decode_at_once(std::string(bytes) + "5"), (Keys{code(KeyCode::kAlt), character('5')}));
  }
}

TEST(KeyDecoderTest, Utf8TextBecomesCodePage437) {
  struct Case {
    const char* name;
    std::string_view bytes;
    Keys keys;
  };
  // A well-formed character without a glyph is one unknown key, however many bytes it has.
  // Malformed input is reported piece by piece: in "\xed\xa0\x80" the second byte may not follow
  // 0xED, so the lead byte ends alone and the two after it are strays, three keys in all. The same
  // rule gives four for "\xf4\x90\x80\x80".
  const Case cases[] = {
      {"e acute", "\xc3\xa9", {character(130)}},
      {"one half", "\xc2\xbd", {character(171)}},
      {"full block", "\xe2\x96\x88", {character(219)}},
      {"mixed with ASCII",
       "1\xc3\xa9"
       "2",
       {character('1'), character(130), character('2')}},
      {"no code page 437 glyph", "\xe2\x82\xac", {kUnknown}},
      {"four bytes, no glyph", "\xf0\x9f\x98\x80", {kUnknown}},
      // The heart is byte 3, the note byte 13: typed as text they must not act as Ctrl-C or Enter.
      {"a glyph of the control range", "\xe2\x99\xa5\xe2\x99\xaa", {kUnknown, kUnknown}},
      {"stray continuation byte",
       "\x80"
       "1",
       {kUnknown, character('1')}},
      {"invalid lead byte", "\xff", {kUnknown}},
      {"overlong slash", "\xc0\xaf", {kUnknown, kUnknown}},
      {"cut short by ASCII", "\xc3(", {kUnknown, character('(')}},
      {"cut short by Esc", "\xe2\x96\x1b[D", {kUnknown, code(KeyCode::kLeft)}},
      {"surrogate", "\xed\xa0\x80", {kUnknown, kUnknown, kUnknown}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {kUnknown, kUnknown, kUnknown, kUnknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_at_once(c.bytes), c.keys);
  }
}

TEST(KeyDecoderTest, ACharacterCutShortEndsAtTheTimeout) {
  KeyDecoder decoder;
  // The first two of the three bytes of the full block. An unfinished character waits on the same
  // deadline as an escape sequence and then counts as one unknown key, not one for each byte.
  decoder.feed("\xe2\x96", kStart);
  EXPECT_EQ(decoder.deadline(), kStart + kDefaultEscapeTimeout);
  EXPECT_FALSE(decoder.take_key().has_value());
  decoder.poll(kStart + kDefaultEscapeTimeout);
  EXPECT_EQ(take_all(decoder), Keys{kUnknown});
}

TEST(KeyDecoderTest, PipedInputTakesEveryLineEndAsOneEnter) {
  struct Case {
    const char* name;
    std::string_view bytes;
    Keys keys;
  };
  // An LF belongs to the CR directly before it and to no other: "\r\r\n" is two Enters, and so is
  // "\n\r", where the LF comes first. In the last row the CR first settles the held ESC and still
  // takes the LF with it.
  const Case cases[] = {
      {"CR", "1\r2", {character('1'), kEnter, character('2')}},
      {"LF", "1\n2", {character('1'), kEnter, character('2')}},
      {"CR LF", "1\r\n2", {character('1'), kEnter, character('2')}},
      {"LF CR is two line ends", "\n\r", {kEnter, kEnter}},
      {"empty lines", "\r\n\r\n\n", {kEnter, kEnter, kEnter}},
      {"CR CR LF", "\r\r\n", {kEnter, kEnter}},
      {"after an escape sequence", "\x1b[D\r\n", {code(KeyCode::kLeft), kEnter}},
      {"after Esc", "\x1b\r\n", {kEscape, kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_at_once(c.bytes, InputSource::kPiped), c.keys);
  }
}

TEST(KeyDecoderTest, PipedCrLfSplitAcrossReadsIsStillOneEnter) {
  KeyDecoder decoder(InputSource::kPiped);
  decoder.feed('\r', kStart);
  // Half a second between the two bytes makes no difference in piped input. On a terminal, as the
  // next test shows, a pause as long as the timeout makes the LF a key of its own.
  decoder.feed('\n', kStart + milliseconds(500));
  EXPECT_EQ(take_all(decoder), Keys{kEnter});
}

// Serial terminal programs and raw bridges to a pty send CR LF for Enter;
// the LF is part of that Enter when it is the next byte and comes sooner than
// the escape timeout, whole or split across reads. Any other LF stays Ctrl-J.
TEST(KeyDecoderTest, TerminalCrLfIsOneEnterOnlyRightAfterTheCr) {
  // One burst stands for one read, with its moment counted from kStart.
  struct Burst {
    std::string_view bytes;
    milliseconds at;
  };
  struct Case {
    const char* name;
    std::vector<Burst> bursts;
    Keys keys;
  };
  // On a terminal an LF that belongs to no CR stays character 10, so it can be told from Enter.
  const Key lf = character('\n');
  const milliseconds timeout = kDefaultEscapeTimeout;
  // The pair is used up by its first LF: in "\r\n\n" the second LF is a key. Anything between
  // breaks the pair too, so "\r1\n" gives Enter, 1 and an LF. The deadline counts as too late here
  // as well.
  const Case cases[] = {
      {"CR LF in one read", {{"5\r\n", milliseconds(0)}}, {character('5'), kEnter}},
      {"CR LF split, within the timeout", {{"\r", milliseconds(0)}, {"\n", timeout - milliseconds(1)}}, {kEnter}},
      // A pause of the timeout separates keys, as it ends a sequence.
      {"CR LF split by the timeout", {{"\r", milliseconds(0)}, {"\n", timeout}}, {kEnter, lf}},
      {"a lone LF", {{"5\n", milliseconds(0)}}, {character('5'), lf}},
      {"LF CR", {{"\n\r", milliseconds(0)}}, {lf, kEnter}},
      {"CR LF LF: the second LF is a key", {{"\r\n\n", milliseconds(0)}}, {kEnter, lf}},
      {"CR CR LF", {{"\r\r\n", milliseconds(0)}}, {kEnter, kEnter}},
      {"a key between", {{"\r1\n", milliseconds(0)}}, {kEnter, character('1'), lf}},
      {"after Esc alone", {{"\x1b\r\n", milliseconds(0)}}, {kEscape, kEnter}},
      {"after an escape sequence", {{"\x1b[D\r\n", milliseconds(0)}}, {code(KeyCode::kLeft), kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder(InputSource::kTerminal);
    for (const Burst& burst : c.bursts) {
      decoder.feed(burst.bytes, kStart + burst.at);
    }
    // Settles whatever the last burst left held, so the comparison does not depend on a deadline
    // still to come.
    decoder.finish();
    EXPECT_EQ(take_all(decoder), c.keys);
  }
}

TEST(KeyDecoderTest, FinishEndsWhatIsHeld) {
  KeyDecoder decoder;
  decoder.feed("\x1b", kStart);
  // finish() takes no moment: the end of the input does the work of the deadline, and the held ESC
  // becomes Escape.
  decoder.finish();
  EXPECT_EQ(take_all(decoder), Keys{kEscape});
  EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(KeyDecoderTest, ControlSequencesEndByTheirGrammarAndNothingAfterThemIsLost) {
  struct Case {
    const char* name;
    std::string_view bytes;
    Keys keys;
  };
  // The two digits and the Enter follow each sequence as a probe. A decoder that reads one byte
  // too many loses the 4, and one that stops too early types a byte of the sequence.
  const Keys digits_45_enter{character('4'), character('5'), kEnter};
  const auto then_45 = [&](Keys keys) {
    keys.insert(keys.end(), digits_45_enter.begin(), digits_45_enter.end());
    return keys;
  };
  // The byte $ has two readings. It ends rxvt's "\x1b[7$", so the 4 after it is typed, but in
  // "\x1b[?1;2$y" it is an intermediate and the sequence runs on to the y.
  const Case cases[] = {
      // rxvt's shifted and controlled keys: $ ^ @ after the key's number.
      {"rxvt shift-home", "\x1b[7$45\r", then_45({kUnknown})},
      {"rxvt shift-delete", "\x1b[3$45\r", then_45({kUnknown})},
      {"rxvt shift-F5", "\x1b[15$45\r", then_45({kUnknown})},
      {"rxvt ctrl-shift-home", "\x1b[7@45\r", then_45({kUnknown})},
      {"rxvt ctrl-home", "\x1b[7^45\r", then_45({code(KeyCode::kCtrlHome)})},
      // Intermediates, then a final: one unknown sequence.
      {"a mode report", "\x1b[?1;2$y45\r", then_45({kUnknown})},
      {"an intermediate blank", "\x1b[2 q45\r", then_45({kUnknown})},
      {"a parameter after an intermediate is taken up to the final", "\x1b[?1 2q45\r", then_45({kUnknown})},
      {"finals at both ends of the range", "\x1b[1@\x1b[1~45\r", then_45({kUnknown, code(KeyCode::kHome)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With three digits in front the count must rise by exactly three, so a sequence must not
    // disturb the keys before it. The next line checks which keys they are.
    EXPECT_EQ(decode_at_once(std::string("123") + std::string(c.bytes)).size(), 3 + c.keys.size());
    EXPECT_EQ(decode_at_once(c.bytes), c.keys);
  }
}

TEST(KeyDecoderTest, StringsAndReportsAreSwallowedWhole) {
  struct Case {
    const char* name;
    // A string and not a view, because the long row is put together at run time and needs an owner
    // for its bytes.
    std::string bytes;
    Keys keys;
  };
  // These strings give no key at all, where an unknown control sequence gives one. The bound of 32
  // bytes does not apply to them: 5000 letters are swallowed up to the BEL. An ESC inside a string
  // ends it with a backslash and otherwise starts afresh, so "\x1b[D" is still the left arrow. In
  // the UTF-8 mouse rows a coordinate may take two bytes, but a last 0xC3 followed by 5 stands
  // alone.
  const Case cases[] = {
      {"a late colour reply ended by BEL",
       "\x1b]11;rgb:0000/0000/0000\x07"
       "5",
       {character('5')}},
      {"the same ended by ST",
       "\x1b]11;rgb:ffff/ffff/ffff\x1b\\"
       "5",
       {character('5')}},
      {"a long OSC",
       "\x1b]52;c;" + std::string(5000, 'A') +
           "\x07"
           "5",
       {character('5')}},
      {"a DCS reply",
       "\x1bP1$r0m\x1b\\"
       "5",
       {character('5')}},
      {"an APC",
       "\x1b_Gi=1;OK\x1b\\"
       "5",
       {character('5')}},
      {"a string cancelled by CAN",
       "\x1b]0;title\x18"
       "5",
       {character('5')}},
      {"an ESC that does not end a string starts a sequence",
       "\x1b]0;x\x1b[D5",
       {code(KeyCode::kLeft), character('5')}},
      // Mode 1005: a coordinate past 95 in two bytes of UTF-8.
      {"X10 mouse in UTF-8",
       "\x1b[M \xc3\x80!"
       "5",
       {character('5')}},
      {"X10 mouse in UTF-8, every coordinate wide",
       "\x1b[M\xc2\xa0\xc4\x80\xdf\xbf"
       "5",
       {character('5')}},
      {"X10 mouse with a raw last coordinate",
       "\x1b[M !\xc3"
       "5",
       {character('5')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_at_once(c.bytes), c.keys);
  }
  // A string whose end does not come in time is dropped; typing goes on.
  KeyDecoder decoder;
  decoder.feed("\x1b]11;rgb:00", kStart);
  EXPECT_EQ(decoder.deadline(), kStart + kDefaultEscapeTimeout);
  // No Escape comes out and none of the held text is typed, unlike a control sequence split past
  // its deadline. Again it is feed() that drops the overdue string before it takes the 5.
  decoder.feed("5", kStart + kDefaultEscapeTimeout);
  EXPECT_EQ(take_all(decoder), Keys{character('5')});
}

}  // namespace
}  // namespace conftrade::platform
