#include "platform/ansi_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "platform/cp437.h"
#include "support/vt_interpreter.h"

namespace conftrade::platform {
namespace {

using testing::VtCell;
using testing::VtInterpreter;

constexpr std::uint8_t kGreyOnBlack = 0x07;
constexpr int kUnderlineStyle = 3;  // DECSCUSR blinking underline
constexpr int kBlockStyle = 1;      // DECSCUSR blinking block

// The console's colour numbers in the terminal's: 1 blue is ANSI 4, 4 red is ANSI 1, ...
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

VtCell expected_cell(const Cell& cell) {
  const int foreground = cell.attribute & kForegroundMask;
  const int background = (cell.attribute & kBackgroundMask) >> kBackgroundShift;
  return VtCell{cp437_to_unicode(cell.glyph), kAnsiOf[foreground % 8] + (foreground >= 8 ? 8 : 0),
                kAnsiOf[background], (cell.attribute & kBlinkBit) != 0};
}

// Checks that the terminal shows `frame` in its top-left corner, clipped to
// its size, the rest blank in its own colours, and the cursor as the frame has it.
void expect_terminal_shows(const VtInterpreter& vt, const Frame& frame) {
  EXPECT_EQ(vt.errors(), std::vector<std::string>{});
  EXPECT_EQ(vt.scrolls(), 0);
  EXPECT_FALSE(vt.autowrap());
  int mismatches = 0;
  for (int row = 1; row <= vt.rows() && mismatches < 3; ++row) {
    for (int column = 1; column <= vt.columns() && mismatches < 3; ++column) {
      const bool in_frame = row <= kScreenRows && column <= kScreenColumns;
      const VtCell want = in_frame ? expected_cell(frame.at(row, column)) : VtCell{};
      const VtCell& got = vt.at(row, column);
      if (got != want) {
        ++mismatches;
        ADD_FAILURE() << "cell " << row << "," << column << ": glyph U+" << std::hex
                      << static_cast<unsigned>(got.glyph) << " want U+" << static_cast<unsigned>(want.glyph)
                      << std::dec << ", colours " << got.foreground << "/" << got.background << "/" << got.blink
                      << " want " << want.foreground << "/" << want.background << "/" << want.blink;
      }
    }
  }
  const bool cursor_fits = frame.cursor_row <= vt.rows() && frame.cursor_column <= vt.columns();
  EXPECT_EQ(vt.cursor_visible(), frame.cursor_visible && cursor_fits);
  if (vt.cursor_visible()) {
    EXPECT_EQ(vt.cursor_row(), frame.cursor_row);
    EXPECT_EQ(vt.cursor_column(), frame.cursor_column);
    EXPECT_EQ(vt.cursor_style(), frame.cursor_shape == CursorShape::kUnderline ? kUnderlineStyle : kBlockStyle);
  }
}

Frame blank_frame() { return Frame{}; }

TEST(AnsiRenderer, ColoursInTheTerminalsOrder) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x00, "\x1b[0;30;40m"}, {0x01, "\x1b[0;34;40m"}, {0x02, "\x1b[0;32;40m"}, {0x03, "\x1b[0;36;40m"},
      {0x04, "\x1b[0;31;40m"}, {0x05, "\x1b[0;35;40m"}, {0x06, "\x1b[0;33;40m"}, {0x07, "\x1b[0;37;40m"},
      {0x08, "\x1b[0;90;40m"}, {0x09, "\x1b[0;94;40m"}, {0x0C, "\x1b[0;91;40m"}, {0x0E, "\x1b[0;93;40m"},
      {0x0F, "\x1b[0;97;40m"}, {0x70, "\x1b[0;30;47m"}, {0x4F, "\x1b[0;97;41m"}, {0x17, "\x1b[0;37;44m"},
      {0x8C, "\x1b[0;91;40;5m"}, {0xE1, "\x1b[0;34;43;5m"},
  };
  const Frame before = blank_frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    Frame after = before;
    after.at(2, 3) = Cell{'x', c.attribute};
    EXPECT_EQ(AnsiRenderer{}.render(&before, after, {}), std::string("\x1b[2;3H") + c.sgr + "x");
  }
}

TEST(AnsiRenderer, SmallDiffs) {
  struct Case {
    const char* name;
    std::function<void(Frame&)> before;
    std::function<void(Frame&)> after;
    std::string bytes;
  };
  const auto nothing = [](Frame&) {};
  const auto cursor_at_24_23 = [](Frame& f) {
    f.cursor_visible = true;
    f.cursor_row = 24;
    f.cursor_column = 23;
  };
  const Case cases[] = {
      {"nothing changed", nothing, nothing, ""},
      {"one cell", nothing, [](Frame& f) { f.at(1, 1) = {'A', kGreyOnBlack}; }, "\x1b[1;1H\x1b[0;37;40mA"},
      {"a run shares one position and one colour", nothing,
       [](Frame& f) {
         f.at(3, 5) = {'a', kGreyOnBlack};
         f.at(3, 6) = {'b', kGreyOnBlack};
       },
       "\x1b[3;5H\x1b[0;37;40mab"},
      {"two runs", nothing,
       [](Frame& f) {
         f.at(3, 5) = {'a', kGreyOnBlack};
         f.at(3, 8) = {'b', 0x02};
       },
       "\x1b[3;5H\x1b[0;37;40ma\x1b[3;8H\x1b[0;32;40mb"},
      {"a change across the row end repositions", nothing,
       [](Frame& f) {
         f.at(3, 80) = {'a', kGreyOnBlack};
         f.at(4, 1) = {'b', kGreyOnBlack};
       },
       "\x1b[3;80H\x1b[0;37;40ma\x1b[4;1Hb"},
      {"bottom-right cell", nothing, [](Frame& f) { f.at(25, 80) = {'Z', kGreyOnBlack}; },
       "\x1b[25;80H\x1b[0;37;40mZ"},
      {"escape byte shows as its glyph", nothing, [](Frame& f) { f.at(1, 1) = {27, kGreyOnBlack}; },
       "\x1b[1;1H\x1b[0;37;40m\u2190"},
      {"bell and line bytes show as glyphs", nothing,
       [](Frame& f) {
         f.at(1, 1) = {7, kGreyOnBlack};
         f.at(1, 2) = {10, kGreyOnBlack};
         f.at(1, 3) = {13, kGreyOnBlack};
       },
       "\x1b[1;1H\x1b[0;37;40m\u2022\u25D9\u266A"},
      {"frame glyphs", nothing,
       [](Frame& f) {
         f.at(1, 1) = {201, 0x01};
         f.at(1, 2) = {205, 0x01};
       },
       "\x1b[1;1H\x1b[0;34;40m\u2554\u2550"},
      {"cursor shown", nothing, cursor_at_24_23, "\x1b[24;23H\x1b[3 q\x1b[?25h"},
      {"insert cursor shown", nothing,
       [&](Frame& f) {
         cursor_at_24_23(f);
         f.cursor_shape = CursorShape::kHalfBlock;
       },
       "\x1b[24;23H\x1b[1 q\x1b[?25h"},
      {"hidden cursor moved: nothing to send", nothing, [](Frame& f) { f.cursor_row = 9; }, ""},
      {"cursor moves", cursor_at_24_23, [&](Frame& f) {
         cursor_at_24_23(f);
         f.cursor_column = 24;
       },
       "\x1b[24;24H"},
      {"typing at the cursor hides it while drawing", cursor_at_24_23,
       [&](Frame& f) {
         cursor_at_24_23(f);
         f.at(24, 23) = {'5', 0x70};
         f.cursor_column = 24;
       },
       "\x1b[?25l\x1b[0;30;47m5\x1b[?25h"},
      {"cursor hidden", cursor_at_24_23, nothing, "\x1b[?25l"},
      {"cursor changes shape", cursor_at_24_23,
       [&](Frame& f) {
         cursor_at_24_23(f);
         f.cursor_shape = CursorShape::kHalfBlock;
       },
       "\x1b[1 q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame before = blank_frame();
    c.before(before);
    Frame after = blank_frame();
    c.after(after);
    EXPECT_EQ(AnsiRenderer{}.render(&before, after, {}), c.bytes);
  }
}

TEST(AnsiRenderer, FullRepaintClearsTheTerminalFirst) {
  const std::string bytes = AnsiRenderer{}.render(nullptr, blank_frame(), {});
  const std::string start = "\x1b[0m\x1b[?7l\x1b[?25l\x1b[2J\x1b[1;1H\x1b[0;37;40m";
  ASSERT_GE(bytes.size(), start.size());
  EXPECT_EQ(bytes.substr(0, start.size()), start);
  EXPECT_EQ(bytes.find("\x1b[?1049h"), std::string::npos);  // normal screen, not the alternate one
}

TEST(AnsiRenderer, FullRepaintOfEveryGlyph) {
  Frame frame = blank_frame();
  for (int i = 0; i < 256; ++i) {
    frame.at(1 + i / kScreenColumns, 1 + i % kScreenColumns) = Cell{static_cast<std::uint8_t>(i), kGreyOnBlack};
  }
  frame.at(25, 80) = Cell{219, 0x04};
  VtInterpreter vt(kScreenRows, kScreenColumns);
  vt.feed(AnsiRenderer{}.render(nullptr, frame, {}));
  expect_terminal_shows(vt, frame);
}

// Frames that change a little or a lot from one to the next, as the program's do.
class FrameSource {
 public:
  explicit FrameSource(unsigned seed) : random_(seed) {}

  Frame next(const Frame& from) {
    Frame frame = from;
    const int kind = pick(0, 9);
    if (kind == 0) {
      for (Cell& cell : frame.cells) cell = random_cell();
    } else if (kind == 1) {
      const Cell fill{' ', static_cast<std::uint8_t>(pick(0, 255))};
      frame.cells.fill(fill);
    } else {
      const int changes = pick(0, 40);
      for (int i = 0; i < changes; ++i) {
        const int row = pick(1, kScreenRows);
        const int column = pick(1, kScreenColumns);
        const int length = pick(1, 12);
        for (int k = 0; k < length && column + k <= kScreenColumns; ++k) {
          frame.at(row, column + k) = random_cell();
        }
      }
    }
    if (pick(0, 2) == 0) {
      frame.cursor_row = pick(1, kScreenRows);
      frame.cursor_column = pick(1, kScreenColumns);
    }
    if (pick(0, 3) == 0) frame.cursor_visible = !frame.cursor_visible;
    if (pick(0, 5) == 0) {
      frame.cursor_shape = frame.cursor_shape == CursorShape::kUnderline ? CursorShape::kHalfBlock
                                                                         : CursorShape::kUnderline;
    }
    return frame;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  Cell random_cell() {
    return Cell{static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 255))};
  }
  std::mt19937 random_;
};

TEST(AnsiRenderer, TerminalShowsTheLastFrameOfAnySequence) {
  struct Case {
    const char* name;
    TerminalSize size;
  };
  const Case cases[] = {
      {"80 x 25", {25, 80}},        {"larger", {40, 132}},      {"narrower", {25, 60}},
      {"shorter", {24, 80}},        {"small", {10, 30}},        {"one cell", {1, 1}},
      {"taller, narrower", {50, 79}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtInterpreter vt(c.size.rows, c.size.columns);
    vt.fill(U'?');  // what the shell left on the terminal
    FrameSource source(1234);
    Frame shown = blank_frame();
    vt.feed(AnsiRenderer{}.render(nullptr, shown, c.size));
    expect_terminal_shows(vt, shown);
    for (int step = 0; step < 60 && !::testing::Test::HasFailure(); ++step) {
      SCOPED_TRACE(step);
      const Frame next = source.next(shown);
      // Now and then a full repaint over what is there, as after a resize.
      const bool full = step % 17 == 16;
      vt.feed(AnsiRenderer{}.render(full ? nullptr : &shown, next, c.size));
      shown = next;
      expect_terminal_shows(vt, shown);
    }
  }
}

TEST(AnsiRenderer, RestoreGivesTheTerminalBack) {
  Frame frame = blank_frame();
  frame.cursor_row = 4;
  frame.cursor_column = 16;
  frame.cursor_visible = true;
  frame.cursor_shape = CursorShape::kHalfBlock;
  frame.at(4, 1) = Cell{'F', 0x9E};
  const std::string restore = AnsiRenderer{}.restore(frame, {});
  EXPECT_EQ(restore, "\x1b[0m\x1b[?7h\x1b[0 q\x1b[4;16H\x1b[?25h");

  VtInterpreter vt(kScreenRows, kScreenColumns);
  vt.feed(AnsiRenderer{}.render(nullptr, frame, {}));
  vt.feed(restore);
  vt.feed("$");
  EXPECT_EQ(vt.errors(), std::vector<std::string>{});
  EXPECT_TRUE(vt.autowrap());
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.cursor_style(), 0);
  EXPECT_EQ(vt.at(4, 16), (VtCell{U'$', testing::kDefaultColor, testing::kDefaultColor, false}));
  EXPECT_EQ(vt.cursor_row(), 4);
  EXPECT_EQ(vt.cursor_column(), 17);
}

TEST(AnsiRenderer, RestoreOnASmallerTerminalStaysInside) {
  Frame frame = blank_frame();
  frame.cursor_row = 20;
  frame.cursor_column = 70;
  VtInterpreter vt(10, 40);
  vt.feed(AnsiRenderer{}.render(nullptr, frame, {10, 40}));
  vt.feed(AnsiRenderer{}.restore(frame, {10, 40}));
  EXPECT_EQ(vt.errors(), std::vector<std::string>{});
  EXPECT_EQ(vt.cursor_row(), 10);
  EXPECT_EQ(vt.cursor_column(), 40);
  EXPECT_TRUE(vt.cursor_visible());
}

}  // namespace
}  // namespace conftrade::platform
