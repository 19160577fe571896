/*
 * Checks the bytes AnsiRenderer sends, in two ways. Small hand-made frames are rendered and the
 * bytes compared exactly; larger and random ones go into a VtInterpreter, or through pyte, and the
 * cells shown are compared with what expected_cell derives from the frame. A render with a null
 * earlier frame is a full repaint, and a render with one assumes that the terminal already shows
 * it, so each loop feeds the bytes in order and then makes the new frame the old one. Where a
 * TerminalState is passed, the same one must follow the same terminal through all of its renders.
 */
#include "platform/ansi_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "platform/cp437.h"
#include "support/pyte_screen.h"
#include "support/vt_interpreter.h"

namespace conftrade::platform {
namespace {

using testing::VtCell;
using testing::VtInterpreter;

// Text colour 7 on background 0, which the renderer writes as the pair 37;40.
constexpr std::uint8_t kGreyOnBlack = 0x07;
constexpr int kUnderlineStyle = 3;  // DECSCUSR blinking underline
constexpr int kBlockStyle = 1;      // DECSCUSR blinking block

// The console's colour numbers in the terminal's: 1 blue is ANSI 4, 4 red is ANSI 1, ...
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What a person sees in the terminal's cell for `cell`, drawn in `charset`.
VtCell expected_cell(const Cell& cell, Charset charset = Charset::kUtf8) {
  // The attribute byte holds the text colour in its low four bits, the background in the next
  // three and blink in the top one. So 0x9E is text 14, background 1, blinking: 14 % 8 = 6 gives
  // ANSI 3, plus 8 for the bright half makes 11, and background 1 becomes ANSI 4.
  const int foreground = cell.attribute & kForegroundMask;
  const int background = (cell.attribute & kBackgroundMask) >> kBackgroundShift;
  VtCell want{cp437_to_unicode(cell.glyph), kAnsiOf[foreground % 8] + (foreground >= 8 ? 8 : 0), kAnsiOf[background],
              (cell.attribute & kBlinkBit) != 0};
  if (charset == Charset::kSevenBit) {
    // In 7-bit the terminal shows the substitute character, so the expected glyph comes from the
    // same table the bytes are meant to follow, not from Unicode.
    const SevenBitGlyph glyph = cp437_to_seven_bit(cell.glyph);
    want.glyph = static_cast<char32_t>(glyph.character);
    if (glyph.set == SevenBitSet::kLineDrawing) {
      // A line piece is sent as a letter and only looks like a line once the line-drawing set is
      // in. A one-cell interpreter turns the letter into its glyph, so the expectation needs no
      // second table of line pieces.
      VtInterpreter line_drawing(1, 1);
      line_drawing.feed(std::string("\x1b(0") + glyph.character);
      want.glyph = line_drawing.at(1, 1).glyph;
    }
    // The full block has no 7-bit character. It is sent as a blank in reverse video, which puts
    // the block's text colour where the background would be.
    want.reverse = glyph.set == SevenBitSet::kReverseBlank;
  }
  // Compare the result with shown_at, not at: both sides must be reduced to what can be seen. A
  // blue block on red in 7-bit, for example, becomes a blank on blue with the default text colour
  // and no reverse.
  return testing::shown(want);
}

// Checks that the terminal shows `frame` in its top-left corner, clipped to
// its size, the rest blank in its own colours, and the cursor as the frame has it.
void expect_terminal_shows(const VtInterpreter& vt, const Frame& frame, Charset charset = Charset::kUtf8) {
  EXPECT_EQ(vt.errors(), std::vector<std::string>{});
  // A scroll would move every row up. Writing the bottom-right cell is the usual cause, which is
  // why autowrap must stay off while the screen is up.
  EXPECT_EQ(vt.scrolls(), 0);
  EXPECT_FALSE(vt.autowrap());
  int mismatches = 0;
  // Stops after three wrong cells, since one misplaced move can spoil hundreds and bury the first
  // useful message.
  for (int row = 1; row <= vt.rows() && mismatches < 3; ++row) {
    for (int column = 1; column <= vt.columns() && mismatches < 3; ++column) {
      const bool in_frame = row <= kScreenRows && column <= kScreenColumns;
      // Cells past row 25 or column 80 must be as a new VtCell is: blank, in the terminal's own
      // colours.
      const VtCell want = in_frame ? expected_cell(frame.at(row, column), charset) : VtCell{};
      const VtCell got = vt.shown_at(row, column);
      if (got != want) {
        ++mismatches;
        ADD_FAILURE() << "cell " << row << "," << column << ": glyph U+" << std::hex << static_cast<unsigned>(got.glyph)
                      << " want U+" << static_cast<unsigned>(want.glyph) << std::dec << ", colours " << got.foreground
                      << "/" << got.background << "/" << got.blink << " want " << want.foreground << "/"
                      << want.background << "/" << want.blink;
      }
    }
  }
  // A cursor outside the window must be hidden, not clamped to its edge: a frame with its cursor
  // on row 25 shows none on a 24-row terminal.
  const bool cursor_fits = frame.cursor_row <= vt.rows() && frame.cursor_column <= vt.columns();
  EXPECT_EQ(vt.cursor_visible(), frame.cursor_visible && cursor_fits);
  // Position and shape are checked only for a visible cursor, because the renderer need not send
  // either while it is hidden.
  if (vt.cursor_visible()) {
    EXPECT_EQ(vt.cursor_row(), frame.cursor_row);
    EXPECT_EQ(vt.cursor_column(), frame.cursor_column);
    EXPECT_EQ(vt.cursor_style(), frame.cursor_shape == CursorShape::kUnderline ? kUnderlineStyle : kBlockStyle);
  }
}

Frame blank_frame() { return Frame{}; }

// The 128 bytes that 7-bit output must not contain. The string is static so that the returned view
// stays valid after the call.
std::string_view high_bytes() {
  static const std::string bytes = [] {
    std::string all;
    // The counter is an int because an 8-bit one would wrap at 0xFF and the loop would not end.
    for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
    return all;
  }();
  return bytes;
}

TEST(AnsiRenderer, ColoursInTheTerminalsOrder) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  // Take 0xE1: text colour 1 is blue, ANSI 34; background 6 is ANSI 43; the top bit adds 5 for
  // blink. Text colours 8 to 15 use the codes from 90 up, so 0x0C is 91.
  const Case cases[] = {
      {0x00, "\x1b[0;30;40m"},   {0x01, "\x1b[0;34;40m"},   {0x02, "\x1b[0;32;40m"}, {0x03, "\x1b[0;36;40m"},
      {0x04, "\x1b[0;31;40m"},   {0x05, "\x1b[0;35;40m"},   {0x06, "\x1b[0;33;40m"}, {0x07, "\x1b[0;37;40m"},
      {0x08, "\x1b[0;90;40m"},   {0x09, "\x1b[0;94;40m"},   {0x0C, "\x1b[0;91;40m"}, {0x0E, "\x1b[0;93;40m"},
      {0x0F, "\x1b[0;97;40m"},   {0x70, "\x1b[0;30;47m"},   {0x4F, "\x1b[0;97;41m"}, {0x17, "\x1b[0;37;44m"},
      {0x8C, "\x1b[0;91;40;5m"}, {0xE1, "\x1b[0;34;43;5m"},
  };
  const Frame before = blank_frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    Frame after = before;
    after.at(2, 3) = Cell{'x', c.attribute};
    // No TerminalState is passed, so the pen in force is unknown and the sequence starts with 0 to
    // reset it before setting both colours.
    EXPECT_EQ(AnsiRenderer{}.render(&before, after, {}), std::string("\x1b[2;3H") + c.sgr + "x");
  }
}

// Each case edits two blank frames and gives the exact bytes that lead from the first to the
// second. Since exact bytes are compared, a change to how the renderer picks its moves or erases
// shows up here even when the screen would look the same.
TEST(AnsiRenderer, SmallDiffs) {
  struct Case {
    const char* name;
    std::function<void(Frame&)> before;
    std::function<void(Frame&)> after;
    std::string bytes;
  };
  const auto nothing = [](Frame&) {};
  // The cursor's place in the prompt bar, shared by the cases that need a visible cursor before,
  // after or on both sides.
  const auto cursor_at_24_23 = [](Frame& f) {
    f.cursor_visible = true;
    f.cursor_row = 24;
    f.cursor_column = 23;
  };
  const Case cases[] = {
      {"nothing changed", nothing, nothing, ""},
      {"one cell", nothing,
       [](Frame& f) {
         // Row 1, column 1 is the default of the position sequence, so both numbers are left out.
         f.at(1, 1) = {'A', kGreyOnBlack};
       },
       "\x1b[H\x1b[0;37;40mA"},
      {"a run shares one position and one colour", nothing,
       [](Frame& f) {
         f.at(3, 5) = {'a', kGreyOnBlack};
         f.at(3, 6) = {'b', kGreyOnBlack};
       },
       "\x1b[3;5H\x1b[0;37;40mab"},
      {"two runs", nothing,
       [](Frame& f) {
         // After the a the cursor stands at column 6 and the b is at 8. Two spaces cost two bytes,
         // while a step of two columns would cost four.
         f.at(3, 5) = {'a', kGreyOnBlack};
         f.at(3, 8) = {'b', 0x02};
       },
       // the two blanks between are written again rather than skipped, and
       // only the text colour changes
       "\x1b[3;5H\x1b[0;37;40ma  \x1b[32mb"},
      {"far apart on one row", nothing,
       [](Frame& f) {
         // After the a the cursor is at column 6, and 30 - 6 = 24 columns forward. The relative
         // step takes five bytes where the full position would take seven.
         f.at(3, 5) = {'a', kGreyOnBlack};
         f.at(3, 30) = {'b', kGreyOnBlack};
       },
       "\x1b[3;5H\x1b[0;37;40ma\x1b[24Cb"},
      {"back along the row",
       [](Frame& f) {
         f.cursor_visible = true;
         f.cursor_row = 3;
         f.cursor_column = 40;
       },
       [](Frame& f) {
         // The cursor starts at column 40, so two back reaches 38. After the a it is at 39, and
         // writing the blank that is already there brings it to 40 for one byte instead of a
         // three-byte step.
         f.at(3, 38) = {'a', kGreyOnBlack};
         f.cursor_visible = true;
         f.cursor_row = 3;
         f.cursor_column = 40;
       },
       "\x1b[?25l\x1b[2D\x1b[0;37;40ma \x1b[?25h"},
      {"up a row",
       [](Frame& f) {
         f.cursor_visible = true;
         f.cursor_row = 24;
         f.cursor_column = 30;
       },
       [](Frame& f) {
         // Up one row from 24,30 lands on the cell. Drawing it moves the cursor to 23,31, so one
         // down and one left bring it back in six bytes, against eight for the full position.
         f.at(23, 30) = {'a', kGreyOnBlack};
         f.cursor_visible = true;
         f.cursor_row = 24;
         f.cursor_column = 30;
       },
       "\x1b[?25l\x1b[A\x1b[0;37;40ma\x1b[B\x1b[D\x1b[?25h"},
      {"a blank's text colour and blink do not show", nothing,
       [](Frame& f) {
         // Glyphs 0, 32 and 255 all look blank, and these three attributes all have background 0,
         // so nothing visible has changed.
         f.at(5, 5) = {' ', 0x8E};
         f.at(5, 6) = {0, 0x01};
         f.at(5, 7) = {255, 0x0F};
       },
       ""},
      {"a blank in another background shows", nothing,
       [](Frame& f) {
         // Only the background is set, because a blank shows no text colour.
         f.at(5, 5) = {' ', 0x17};
       },
       "\x1b[5;5H\x1b[0;44m "},
      {"a long run of blanks is erased", nothing,
       [](Frame& f) {
         // The erase sequence colours 30 cells but leaves the cursor at column 11, so the step to
         // column 50 is 39. The text colour is sent only when the x needs it.
         for (int column = 11; column <= 40; ++column) f.at(6, column) = {' ', 0x40};
         f.at(6, 50) = {'x', 0x40};
       },
       "\x1b[6;11H\x1b[0;41m\x1b[30X\x1b[39C\x1b[30mx"},
      {"blanks to the row end are erased to the end", nothing,
       [](Frame& f) {
         // The 20 blanks reach column 80, so the three-byte erase to the row end does and no count
         // is needed.
         for (int column = 61; column <= 80; ++column) f.at(6, column) = {' ', 0x40};
       },
       "\x1b[6;61H\x1b[0;41m\x1b[K"},
      {"an erase takes in blanks that are there already", nothing,
       [](Frame& f) {
         // Columns 12 to 39 are black blanks before and after, so the bytes step over them:
         // writing column 11 leaves the cursor at 12, and 40 - 12 = 28.
         for (int column = 11; column <= 40; ++column) f.at(6, column) = {' ', 0x00};
         f.at(6, 11) = {' ', 0x20};
         f.at(6, 40) = {' ', 0x20};
       },
       // the middle blanks were black and stay black: erased in black with the rest
       "\x1b[6;11H\x1b[0;42m \x1b[28C "},
      {"a change across the row end repositions", nothing,
       [](Frame& f) {
         // The next position names its row but leaves out the column, as the target column is 1.
         f.at(3, 80) = {'a', kGreyOnBlack};
         f.at(4, 1) = {'b', kGreyOnBlack};
       },
       // after the last column the cursor's column is not known
       "\x1b[3;80H\x1b[0;37;40ma\x1b[4Hb"},
      {"bottom-right cell", nothing,
       [](Frame& f) {
         f.at(25, 80) = {'Z', kGreyOnBlack};
       },
       "\x1b[25;80H\x1b[0;37;40mZ"},
      {"escape byte shows as its glyph", nothing,
       [](Frame& f) {
         // Sent raw, byte 27 would start an escape sequence. It has to go out as the arrow that
         // the console's character set shows for it.
         f.at(1, 1) = {27, kGreyOnBlack};
       },
       "\x1b[H\x1b[0;37;40m\u2190"},
      {"bell and line bytes show as glyphs", nothing,
       [](Frame& f) {
         f.at(1, 1) = {7, kGreyOnBlack};
         f.at(1, 2) = {10, kGreyOnBlack};
         f.at(1, 3) = {13, kGreyOnBlack};
       },
       "\x1b[H\x1b[0;37;40m\u2022\u25D9\u266A"},
      {"frame glyphs", nothing,
       [](Frame& f) {
         f.at(1, 1) = {201, 0x01};
         f.at(1, 2) = {205, 0x01};
       },
       "\x1b[H\x1b[0;34;40m\u2554\u2550"},
      {"cursor shown", nothing, cursor_at_24_23, "\x1b[24;23H\x1b[3 q\x1b[?25h"},
      {"insert cursor shown", nothing,
       [&](Frame& f) {
         // The half block is the insert cursor and maps to style 1, the underline to style 3.
         cursor_at_24_23(f);
         f.cursor_shape = CursorShape::kHalfBlock;
       },
       "\x1b[24;23H\x1b[1 q\x1b[?25h"},
      {"hidden cursor moved: nothing to send", nothing, [](Frame& f) { f.cursor_row = 9; }, ""},
      {"cursor moves", cursor_at_24_23,
       [&](Frame& f) {
         cursor_at_24_23(f);
         f.cursor_column = 24;
       },
       "\x1b[C"},
      {"typing at the cursor draws without hiding it", cursor_at_24_23,
       [&](Frame& f) {
         // The changed cell lies under the cursor, and writing it moves the cursor on to column
         // 24, where the new frame wants it. No move, hide or show is needed.
         cursor_at_24_23(f);
         f.at(24, 23) = {'5', 0x70};
         f.cursor_column = 24;
       },
       "\x1b[0;30;47m5"},
      {"a cell away from the cursor hides it while drawing", cursor_at_24_23,
       [&](Frame& f) {
         // The cursor would be seen jumping to row 10 and back, so it is hidden first and shown
         // last. Before it is shown the pen returns to grey on black, ready for a key echoed
         // there.
         cursor_at_24_23(f);
         f.at(10, 10) = {'x', 0x70};
       },
       "\x1b[?25l\x1b[10;10H\x1b[0;30;47mx\x1b[24;23H\x1b[37;40m\x1b[?25h"},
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

// Of row by row, pen by pen and a clear, the way with the fewest bytes goes
// out: each wins one of these, and the terminal shows the frame after it.
TEST(AnsiRenderer, TheShortestWayOfPaintingIsSent) {
  struct Case {
    const char* name;
    Frame before;
    Frame after;
    TerminalSize size;
    std::string bytes;
  };
  // A frame in one pen around text in another: one SGR each way along a row.
  Frame box = blank_frame();
  // The two pens touch along the row, so each change costs one five-byte colour sequence and no
  // move. Row 3 also starts in the pen that row 2 ended with.
  for (int row = 2; row <= 3; ++row) {
    box.at(row, 1) = {0xB3, 0x1B};
    box.at(row, 4) = {0xB3, 0x1B};
    box.at(row, 2) = {'a', 0x1E};
    box.at(row, 3) = {'b', 0x1E};
  }
  // Two pens cell by cell, across the middle of the row: one pass for each
  // pen, stepping over the other's cells.
  Frame stripes = blank_frame();
  // Even columns take one pen and odd ones the other. In row order the 11 cells need 10 pen
  // changes of five bytes, 50 in all. Pen by pen needs nine three-byte steps, one five-byte move
  // from column 71 back to 61 and one pen change: 27 + 5 + 5 = 37.
  for (int column = 60; column <= 70; ++column) {
    stripes.at(7, column) = {static_cast<std::uint8_t>('a' + column - 60),
                             column % 2 == 0 ? std::uint8_t{0x0B} : std::uint8_t{0x0E}};
  }
  // Text everywhere going to a screen with one cell: the clear is shorter
  // than erasing every row.
  Frame full = blank_frame();
  // Every cell changes and nearly all become black blanks, so one clear in black does the work and
  // only the A is left to draw. Its background is then already set, so just the text colour
  // follows.
  full.cells.fill(Cell{'x', 0x1F});
  Frame one_cell = blank_frame();
  one_cell.at(1, 1) = {'A', kGreyOnBlack};
  const Case cases[] = {
      {"row by row",
       blank_frame(),
       box,
       {},
       "\x1b[2H\x1b[0;96;44m\xe2\x94\x82\x1b[93mab\x1b[96m\xe2\x94\x82"
       "\x1b[3H\xe2\x94\x82\x1b[93mab\x1b[96m\xe2\x94\x82"},
      {"pen by pen",
       blank_frame(),
       stripes,
       {},
       "\x1b[7;60H\x1b[0;96;40ma\x1b[Cc\x1b[Ce\x1b[Cg\x1b[Ci\x1b[Ck\x1b[10D\x1b[93mb\x1b[Cd\x1b[Cf\x1b[Ch\x1b[Cj"},
      {"a clear", full, one_cell, {}, "\x1b[0;40m\x1b[2J\x1b[H\x1b[37mA"},
      {"a clear, row 25 hidden", full, one_cell, {24, 80}, "\x1b[0;40m\x1b[2J\x1b[H\x1b[37mA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnsiRenderer renderer;
    const std::string bytes = renderer.render(&c.before, c.after, c.size);
    EXPECT_EQ(bytes, c.bytes);
    VtInterpreter vt(c.size.rows, c.size.columns);
    // The interpreter must first show the earlier frame. The full repaint also turns autowrap off,
    // which the bytes of a change do not do themselves.
    vt.feed(renderer.render(nullptr, c.before, c.size));
    vt.feed(bytes);
    expect_terminal_shows(vt, c.after);
  }
}

TEST(AnsiRenderer, FullRepaintClearsTheTerminalOnce) {
  struct Case {
    const char* label;
    TerminalSize size;
    RendererOptions options;
    std::string bytes;
  };
  // Just two cells differ from a blank frame, both on blue, so the expected start of the output
  // holds all the painting that a clear in black leaves over.
  Frame frame = blank_frame();
  frame.at(1, 1) = {'A', 0x1E};
  frame.at(2, 1) = {' ', 0x10};
  const Case cases[] = {
      // The blanks in the commonest background are the clear's own.
      {"80 x 25: cleared in black", {25, 80}, {}, "\x1b[?7l\x1b[?25l\x1b(B\x1b[0;40m\x1b[2J\x1b[H\x1b[93;44mA\x1b[2H "},
      // Beyond the screen the terminal keeps its own colours: every cell of
      // the screen is painted after the clear.
      {"larger: cleared in the terminal's colours",
       {30, 100},
       {},
       "\x1b[?7l\x1b[?25l\x1b(B\x1b[0m\x1b[2J\x1b[H\x1b[93;44mA\x1b[2H "},
      {"no background colour erase: blanks written",
       {25, 80},
       {Charset::kUtf8, false},
       "\x1b[?7l\x1b[?25l\x1b(B\x1b[0m\x1b[2J\x1b[H\x1b[93;44mA\x1b[2H "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = AnsiRenderer(c.options).render(nullptr, frame, c.size);
    // Only the start is compared, since where the clear is not in black the painting of the
    // remaining black blanks follows it.
    EXPECT_EQ(bytes.substr(0, c.bytes.size()), c.bytes);
    EXPECT_EQ(bytes.find("\x1b[2J", c.bytes.size()), std::string::npos) << "cleared once";
    // The rest of the black blanks: the clear's own on 80 x 25, painted
    // (erased or written) in the others.
    EXPECT_EQ(bytes.size() == c.bytes.size(), (c.size == TerminalSize{25, 80} && c.options.background_color_erase));
    // On a terminal wider than 80 columns, an erase to the row end would also colour the cells
    // beyond the screen.
    EXPECT_EQ(bytes.find("\x1b[K"), std::string::npos) << "no row erased again";
    EXPECT_EQ(bytes.find("\x1b[?1049h"), std::string::npos);  // normal screen, not the alternate one
  }
}

TEST(AnsiRenderer, AKeyEchoedWithNothingElseChangedIsItsOwnByte) {
  // The prompt bar's entry: "? " in black on grey, the cursor after it.
  Frame prompt = blank_frame();
  // The entry's cells are black on grey, but the cell under the cursor is a block in colour 4 on
  // black. A pen chosen from the cell under the cursor would be the wrong one for the next key.
  prompt.at(24, 21) = {'?', 0x70};
  prompt.at(24, 22) = {' ', 0x70};
  prompt.at(24, 23) = {0xDB, 0x04};
  prompt.cursor_visible = true;
  prompt.cursor_row = 24;
  prompt.cursor_column = 23;
  Frame typed = prompt;
  typed.at(24, 23) = {'5', 0x70};
  typed.cursor_column = 24;
  Frame typed_again = typed;
  typed_again.at(24, 24) = {'7', 0x70};
  typed_again.cursor_column = 25;
  for (const Charset charset : {Charset::kUtf8, Charset::kSevenBit}) {
    SCOPED_TRACE(charset == Charset::kUtf8 ? "UTF-8" : "7-bit");
    const AnsiRenderer renderer({charset, true});
    // The state carries the pen, cursor and shape from one render to the next. Without it the
    // renderer would have to set the pen before every key.
    TerminalState state;
    const std::string first = renderer.render(nullptr, prompt, {}, state);
    EXPECT_NE(first.find("\x1b[3 q"), std::string::npos);
    // One byte is enough only if the full repaint ended with black on grey set and the cursor at
    // 24,23.
    EXPECT_EQ(renderer.render(&prompt, typed, {}, state), "5");
    EXPECT_EQ(renderer.render(&typed, typed_again, {}, state), "7");
    const std::string cleared = renderer.render(&typed_again, prompt, {}, state);
    EXPECT_EQ(cleared.find(" q"), std::string::npos) << "a cleared entry: the shape is not sent again";
    // Showing the cursor comes last, so the pen for the next key has to be set before it.
    EXPECT_TRUE(cleared.ends_with("\x1b[?25h"));
    EXPECT_EQ(renderer.render(&prompt, typed, {}, state), "5") << "the pen set for the entry again";
  }
}

TEST(AnsiRenderer, FullRepaintOfEveryGlyph) {
  Frame frame = blank_frame();
  for (int i = 0; i < 256; ++i) {
    // The 256 glyphs fill rows 1 to 4: number 80 starts row 2 and number 255 lands on row 4,
    // column 16. The control bytes among them must arrive as glyphs and not act on the terminal.
    frame.at(1 + i / kScreenColumns, 1 + i % kScreenColumns) = Cell{static_cast<std::uint8_t>(i), kGreyOnBlack};
  }
  // Draws the last cell of the screen, where a wrap would scroll the terminal.
  frame.at(25, 80) = Cell{219, 0x04};
  VtInterpreter vt(kScreenRows, kScreenColumns);
  vt.feed(AnsiRenderer{}.render(nullptr, frame, {}));
  expect_terminal_shows(vt, frame);
}

// Frames that change a little or a lot from one to the next, as the program's do.
class FrameSource {
 public:
  // The seed fixes the sequence within one standard library. The distribution's method is left to
  // the implementation, so another library may give other frames for the same seed.
  explicit FrameSource(unsigned seed) : random_(seed) {}

  // Builds the next frame from a copy of the last. One time in ten every cell is random, one time
  // in ten the screen is filled with a single kind of blank, and otherwise up to 40 short runs
  // change. Every pick advances the generator, so adding or moving one changes all the frames
  // after it.
  Frame next(const Frame& from) {
    Frame frame = from;
    const int kind = pick(0, 9);
    if (kind == 0) {
      for (Cell& cell : frame.cells) cell = random_cell();
    } else if (kind == 1) {
      // A whole screen of blanks in one background is the case for clears and erases.
      const Cell fill{' ', static_cast<std::uint8_t>(pick(0, 255))};
      frame.cells.fill(fill);
    } else {
      // Zero is allowed, so a frame may differ from the last in its cursor alone, or not at all.
      const int changes = pick(0, 40);
      for (int i = 0; i < changes; ++i) {
        const int row = pick(1, kScreenRows);
        const int column = pick(1, kScreenColumns);
        const int length = pick(1, 12);
        // A run is cut at column 80 rather than carried on to the next row. Runs may overlap, and
        // then the later one stays.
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
      frame.cursor_shape =
          frame.cursor_shape == CursorShape::kUnderline ? CursorShape::kHalfBlock : CursorShape::kUnderline;
    }
    return frame;
  }

 private:
  // Both ends are included.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // The two picks sit in braces, where the language fixes their order from left to right, so a
  // seed gives the same glyph and attribute each time.
  Cell random_cell() { return Cell{static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 255))}; }
  std::mt19937 random_;
};

TEST(AnsiRenderer, TerminalShowsTheLastFrameOfAnySequence) {
  struct Case {
    const char* name;
    TerminalSize size;
    RendererOptions options;
  };
  const RendererOptions seven_bit{Charset::kSevenBit, true};
  const RendererOptions no_erase{Charset::kUtf8, false};
  const Case cases[] = {
      {"80 x 25", {25, 80}, {}},
      {"larger", {40, 132}, {}},
      {"80 x 24: no row 25", {24, 80}, {}},
      {"7-bit", {25, 80}, seven_bit},
      {"7-bit, larger", {30, 100}, seven_bit},
      {"no background colour erase", {25, 80}, no_erase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnsiRenderer renderer(c.options);
    VtInterpreter vt(c.size.rows, c.size.columns);
    // The first render has to cover all of this: a cell it leaves out still shows a question mark
    // and fails.
    vt.fill(U'?');  // what the shell left on the terminal
    FrameSource source(1234);
    Frame shown = blank_frame();
    // Handed on as the display hands it on: what the terminal was left in.
    TerminalState state;
    vt.feed(renderer.render(nullptr, shown, c.size, state));
    expect_terminal_shows(vt, shown, c.options.charset);
    // Ends at the first failing step, because the steps after it start from a screen that is
    // already wrong.
    for (int step = 0; step < 80 && !::testing::Test::HasFailure(); ++step) {
      SCOPED_TRACE(step);
      const Frame next = source.next(shown);
      // Now and then a full repaint over what is there, as after a resize.
      const bool full = step % 17 == 16;
      // Steps 16, 33, 50 and 67 pass null. The state goes in all the same, so the step after a
      // repaint relies on what the repaint left there.
      const std::string bytes = renderer.render(full ? nullptr : &shown, next, c.size, state);
      if (c.options.charset == Charset::kSevenBit) {
        EXPECT_EQ(bytes.find_first_of(std::string(high_bytes())), std::string::npos) << "a byte from 0x80 up";
      }
      vt.feed(bytes);
      // The next render must start from the frame the terminal now shows.
      shown = next;
      expect_terminal_shows(vt, shown, c.options.charset);
    }
  }
}

// NO_COLOR: the terminal's own colours everywhere, reverse video for every
// cell on a coloured background, blink and glyphs as with colour; frame
// after frame, in both character sets.
TEST(AnsiRenderer, WithoutColourAColouredBackgroundIsReverseVideo) {
  for (const Charset charset : {Charset::kUtf8, Charset::kSevenBit}) {
    SCOPED_TRACE(charset == Charset::kUtf8 ? "UTF-8" : "7-bit");
    RendererOptions options;
    options.charset = charset;
    options.color = false;
    const AnsiRenderer renderer(options);
    VtInterpreter vt(kScreenRows, kScreenColumns);
    FrameSource source(99);
    Frame shown = blank_frame();
    shown.at(24, 1) = Cell{' ', 0x4F};  // a blank of the prompt bar: white on red
    shown.at(24, 2) = Cell{'S', 0x4F};
    shown.at(24, 3) = Cell{'9', 0x9E};  // blinking yellow on blue
    shown.at(5, 5) = Cell{'a', 0x0E};   // yellow on black
    vt.feed(renderer.render(nullptr, shown, {}));
    for (int step = 0; step < 40 && !::testing::Test::HasFailure(); ++step) {
      SCOPED_TRACE(step);
      for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
          const Cell cell = shown.at(row, column);
          // Read with at and not shown_at, because this test is about the reverse flag itself and
          // the two default colours.
          const VtCell got = vt.at(row, column);
          const bool coloured_background = (cell.attribute & kBackgroundMask) != 0;
          // Grey on black stands in for the cell's attribute, so that only the glyph is taken from
          // the expectation and no colour gets in.
          const VtCell glyph_only = expected_cell(Cell{cell.glyph, kGreyOnBlack}, charset);
          ASSERT_EQ(got.foreground, testing::kDefaultColor) << row << "," << column;
          ASSERT_EQ(got.background, testing::kDefaultColor) << row << "," << column;
          // In 7-bit the block is itself a reversed blank.
          const bool reversed_glyph =
              charset == Charset::kSevenBit && cp437_to_seven_bit(cell.glyph).set == SevenBitSet::kReverseBlank;
          if (coloured_background || reversed_glyph) {
            // Two reversals cancel. A letter on a coloured background is reversed and so is a
            // block on black, but in 7-bit a block on a coloured background is a plain blank.
            ASSERT_EQ(got.reverse, coloured_background != reversed_glyph) << row << "," << column;
          }
          if (coloured_background) {
            ASSERT_EQ(got.blink, (cell.attribute & kBlinkBit) != 0) << row << "," << column;
          }
          // A blank on black is left out, as it shows nothing that could be wrong here.
          if (coloured_background || glyph_only.glyph != U' ') {
            ASSERT_EQ(got.glyph, glyph_only.glyph) << row << "," << column;
          }
        }
      }
      const Frame next = source.next(shown);
      // Steps 12, 25 and 38 are full repaints.
      vt.feed(renderer.render(step % 13 == 12 ? nullptr : &shown, next, {}));
      shown = next;
    }
    // No colour is ever asked for.
    const std::string bytes = renderer.render(nullptr, shown, {});
    // Looks for the first digit of a colour code after a bracket or a semicolon: 3 and 4 for the
    // normal colours, 9 for the bright text ones.
    for (const char* colour : {";3", "[3", ";4", "[4", ";9", "[9"}) {
      for (std::size_t at = bytes.find(colour); at != std::string::npos; at = bytes.find(colour, at + 1)) {
        // A colour code needs a digit from 0 to 7 next and then an m or a semicolon. A position
        // such as row 3, column 5 has a semicolon straight after the 3, and an erase of 30 cells
        // ends in X, so neither counts. At the very end of the string the index gives a zero
        // character, which stops the test before the next index is read.
        const char next = bytes[at + 2];
        EXPECT_FALSE(next >= '0' && next <= '7' && (bytes[at + 3] == 'm' || bytes[at + 3] == ';'))
            << "a colour at byte " << at;
      }
    }
  }
}

TEST(AnsiRenderer, SevenBitDrawsTheFrameWithLineDrawingAndTheBlockInReverse) {
  Frame frame = blank_frame();
  // The six double-line pieces, the block, two letters that are also codes in the line-drawing
  // set, an accented letter and a control byte: one of each way a glyph can go out in 7-bit.
  const std::uint8_t frame_glyphs[] = {201, 205, 187, 186, 200, 188, 219, 'a', 'q', 130, 27};
  int column = 1;
  for (std::uint8_t glyph : frame_glyphs) {
    frame.at(1, column++) = Cell{glyph, 0x41};  // blue on red
  }
  const std::string bytes = AnsiRenderer({Charset::kSevenBit, true}).render(nullptr, frame, {});
  EXPECT_EQ(bytes.find_first_of(std::string(high_bytes())), std::string::npos);
  VtInterpreter vt(kScreenRows, kScreenColumns);
  vt.feed(bytes);
  expect_terminal_shows(vt, frame, Charset::kSevenBit);
  // Double lines become single ones, the block a blank, the accented letter a plain e and the
  // arrow a less-than sign. The q must stay a letter although the same byte draws the horizontal
  // line.
  const std::u32string want = U"\u250C\u2500\u2510\u2502\u2514\u2518 aqe<";
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vt.shown_at(1, static_cast<int>(i) + 1).glyph, want[i]);
  }
  // The block is a blank whose background is the block's colour, blue.
  EXPECT_EQ(vt.shown_at(1, 7), (VtCell{U' ', testing::kDefaultColor, kAnsiOf[1], false}));
  // Lower-case letters are not line pieces: the set is ASCII again for them,
  // and at the end of the render.
  EXPECT_NE(bytes.find("\x1b(Ba"), std::string::npos);
  EXPECT_GT(bytes.rfind("\x1b(B"), bytes.rfind("\x1b(0"));
  Frame ends_on_a_line = blank_frame();
  // The last cell drawn is a line piece, with no later text to bring ASCII back. The output must
  // still end with the switch: j is the corner piece, and the three bytes after it select ASCII.
  ends_on_a_line.at(25, 80) = Cell{188, 0x01};
  const std::string last = AnsiRenderer({Charset::kSevenBit, true}).render(&frame, ends_on_a_line, {});
  EXPECT_EQ(last.substr(last.size() - 4), "j\x1b(B");
}

TEST(AnsiRenderer, SmallWindowShowsANoticeInstead) {
  struct Case {
    TerminalSize size;
    Charset charset;
    std::u32string notice;
  };
  // Sizes are given as rows then columns, while the notice names columns first. 23 rows or 79
  // columns is already too small. In a 20-column window the 16 characters up to the number leave
  // room for four more, so the text ends after the 2.
  const Case cases[] = {
      {{20, 60}, Charset::kUtf8, U"conftrade needs 80\u00D724; this window is 60\u00D720"},
      {{20, 60}, Charset::kSevenBit, U"conftrade needs 80x24; this window is 60x20"},
      {{23, 80}, Charset::kUtf8, U"conftrade needs 80\u00D724; this window is 80\u00D723"},
      {{40, 79}, Charset::kUtf8, U"conftrade needs 80\u00D724; this window is 79\u00D740"},
      {{5, 20}, Charset::kUtf8, U"conftrade needs 80\u00D72"},  // cut at the window's edge
      {{5, 19}, Charset::kUtf8, U"conftrade needs 80\u00D7"},
  };
  Frame frame = blank_frame();
  frame.at(1, 1) = Cell{'X', 0x1E};
  // The frame asks for a cursor, yet none may show while the notice is up.
  frame.cursor_visible = true;
  frame.cursor_row = 24;
  frame.cursor_column = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.columns * 100 + c.size.rows);
    const AnsiRenderer renderer({c.charset, true});
    VtInterpreter vt(c.size.rows, c.size.columns);
    vt.fill(U'?');
    vt.feed(renderer.render(nullptr, frame, c.size));
    EXPECT_EQ(vt.errors(), std::vector<std::string>{});
    EXPECT_FALSE(vt.cursor_visible());
    std::u32string row_1;
    for (int column = 1; column <= c.size.columns; ++column) row_1 += vt.at(1, column).glyph;
    // The rest of row 1 must be blank. Each expected notice has to fit its window's width, or the
    // subtraction would wrap round to a huge count.
    EXPECT_EQ(row_1, c.notice + std::u32string(static_cast<std::size_t>(c.size.columns) - c.notice.size(), U' '));
    EXPECT_EQ(vt.at(2, 1).glyph, U' ') << "the rest of the window is cleared";

    // The screen goes on changing underneath; the notice stays as it is.
    Frame changed = frame;
    changed.at(2, 2) = Cell{'Y', 0x4F};
    // The notice depends on the window alone, so a change to the frame sends nothing.
    EXPECT_EQ(renderer.render(&frame, changed, c.size), "");
  }
}

std::string pyte_screen(const std::string& bytes, TerminalSize size, Charset charset) {
  return testing::pyte_screen(bytes, size.rows, size.columns, charset == Charset::kUtf8);
}

// The same listing of the cells, from the frame: what pyte must show for it.
std::string expected_pyte_screen(const Frame& frame, TerminalSize size, Charset charset) {
  // Indexed by ANSI number, not the console's, with pyte's word brown for number 3.
  static constexpr const char* kNames[8] = {"black", "red", "green", "brown", "blue", "magenta", "cyan", "white"};
  std::string out;
  for (int row = 1; row <= size.rows; ++row) {
    for (int column = 1; column <= size.columns; ++column) {
      const std::string place = std::to_string(row) + " " + std::to_string(column) + " ";
      // A larger window has cells that the frame does not cover. They are expected as blanks in
      // the default background.
      if (row > kScreenRows || column > kScreenColumns) {
        out += place + "32 - default\n";
        continue;
      }
      const VtCell cell = expected_cell(frame.at(row, column), charset);
      // Negative numbers mean the terminal's own colour. Bright colours fold on to the basic
      // eight, so brightness is not compared here: an x in 0x1E at row 2, column 3 gives "2 3 120
      // brown blue", as text 11 % 8 is 3.
      const auto name = [](int color) { return std::string(color < 0 ? "default" : kNames[color % 8]); };
      // A blank gets a dash for its text colour, since a difference there could not be seen.
      if (cell.glyph == U' ') {
        out += place + "32 - " + name(cell.background) + "\n";
      } else {
        out += place + std::to_string(static_cast<unsigned>(cell.glyph)) + " " + name(cell.foreground) + " " +
               name(cell.background) + "\n";
      }
    }
  }
  return out;
}

TEST(AnsiRenderer, AnotherEmulatorShowsTheSameFrames) {
  // pyte is an optional second opinion, so without it the test is skipped and does not fail.
  if (!testing::pyte_installed()) {
    GTEST_SKIP() << "python3-pyte is not installed";
  }
  struct Case {
    const char* name;
    TerminalSize size;
    RendererOptions options;
  };
  const Case cases[] = {
      {"UTF-8", {25, 80}, {}},
      {"UTF-8, larger", {30, 90}, {}},
      {"7-bit", {25, 80}, {Charset::kSevenBit, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnsiRenderer renderer(c.options);
    FrameSource source(99);
    Frame shown = blank_frame();
    TerminalState state;
    // All the output is gathered and given to pyte in one go. Only the last frame is compared, so
    // an error that a later frame paints over does not show here.
    std::string bytes = renderer.render(nullptr, shown, c.size, state);
    for (int step = 0; step < 40; ++step) {
      const Frame next = source.next(shown);
      bytes += renderer.render(&shown, next, c.size, state);
      shown = next;
    }
    const std::string got = pyte_screen(bytes, c.size, c.options.charset);
    // The cells come first and the cursor line after them, so the last match splits the listing in
    // two.
    const std::size_t cursor_line = got.rfind("cursor");
    ASSERT_NE(cursor_line, std::string::npos) << got.substr(0, 500);
    const std::string want = expected_pyte_screen(shown, c.size, c.options.charset);
    // Line by line, so a failure names the cell.
    std::istringstream got_lines(got.substr(0, cursor_line));
    std::istringstream want_lines(want);
    std::string got_line;
    std::string want_line;
    int mismatches = 0;
    while (std::getline(want_lines, want_line) && mismatches < 3) {
      // If pyte's listing is too short, this leaves an empty or an older line. Neither can match,
      // because every wanted line starts with its own row and column, so missing cells are
      // reported as well.
      std::getline(got_lines, got_line);
      if (got_line != want_line) {
        ++mismatches;
        ADD_FAILURE() << "pyte shows " << got_line << ", want " << want_line;
      }
    }
    int row = 0;
    int column = 0;
    int visible = 0;
    // The six skipped characters are the word cursor; the row, the column and a 1 for visible
    // follow.
    std::istringstream(got.substr(cursor_line + 6)) >> row >> column >> visible;
    EXPECT_EQ(visible == 1, shown.cursor_visible);
    if (shown.cursor_visible) {
      EXPECT_EQ(row, shown.cursor_row);
      EXPECT_EQ(column, shown.cursor_column);
    }
  }
}

TEST(AnsiRenderer, RestoreGivesTheTerminalBackWithThePromptBelowTheScreen) {
  // With no known state everything is put back: plain colours, ASCII, autowrap, the default cursor
  // shape, a place on the row below row 4, and a visible cursor.
  EXPECT_EQ(AnsiRenderer{}.restore(4, {}), "\x1b[0m\x1b(B\x1b[?7h\x1b[0 q\x1b[5H\x1b[?25h");
  // What the last frame left is not sent again: a cursor shown where the
  // prompt goes, a shape never changed.
  TerminalState known;
  known.cursor_row = 5;
  known.cursor_column = 1;
  known.cursor_shown = true;
  EXPECT_EQ(AnsiRenderer{}.restore(4, {}, &known), "\x1b[0m\x1b(B\x1b[?7h");
  // A shape the program has set must be undone, and a cursor at column 7 must be brought back to
  // the start of row 5. It is already shown, so that is not sent again.
  known.cursor_shape = CursorShape::kUnderline;
  known.cursor_column = 7;
  EXPECT_EQ(AnsiRenderer{}.restore(4, {}, &known), "\x1b[0m\x1b(B\x1b[?7h\x1b[0 q\x1b[5H");
  // Row 25 is the last one, so there is no row below to move to. The line feed makes one by
  // scrolling, and it must start from the last row even though the cursor is known to be there.
  known.cursor_row = 25;
  known.cursor_column = 1;
  EXPECT_EQ(AnsiRenderer{}.restore(25, {}, &known), "\x1b[0m\x1b(B\x1b[?7h\x1b[0 q\x1b[25H\r\n")
      << "from the last row the prompt still goes below it";
  // The prompt lands one row below the lowest row used: 24 on a 30-row window gives 25 with no
  // scroll. If that row is the window's last, as 25 of 25, the prompt stays on it and the screen
  // scrolls once.
  struct Case {
    const char* label;
    int lowest_row;
    TerminalSize size;
    int landing_row;
    int scrolls;
  };
  const Case cases[] = {
      {"below the lowest row", 4, {25, 80}, 5, 0},
      {"nothing shown", 0, {25, 80}, 1, 0},
      {"row 25 on a 25-row terminal scrolls once", 25, {25, 80}, 25, 1},
      {"row 24 on a 24-row terminal", 24, {24, 80}, 24, 1},
      {"a larger window", 24, {30, 100}, 25, 0},
      {"a larger window, row 25 shown", 25, {30, 100}, 26, 0},
      {"the notice of a small window", 1, {10, 40}, 2, 0},
      {"a one-row window", 1, {1, 30}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Frame frame = blank_frame();
    // The frame leaves as much as it can to put right: a visible cursor away from the left edge, a
    // changed shape, a blinking cell and a line piece.
    frame.cursor_row = 4;
    frame.cursor_column = 16;
    frame.cursor_visible = true;
    frame.cursor_shape = CursorShape::kHalfBlock;
    frame.at(4, 1) = Cell{'F', 0x9E};
    frame.at(10, 1) = Cell{0xCD, 0x1E};  // a line piece: the line-drawing set in 7-bit
    const AnsiRenderer renderer({Charset::kSevenBit, true});
    VtInterpreter vt(c.size.rows, c.size.columns);
    std::string frame_bytes = renderer.render(nullptr, frame, c.size);
    // The frame cut short as a terminal that took nothing more leaves it:
    // with the line-drawing set in.
    frame_bytes.resize(frame_bytes.rfind("\x1b(B"));
    vt.feed(frame_bytes);
    // Counted after the cut frame, so that only scrolls made by the restore and the prompt are
    // compared.
    const int scrolls_before = vt.scrolls();
    vt.feed(renderer.restore(c.lowest_row, c.size));
    // Stands for the shell's prompt. The q would show as a horizontal line if the line-drawing set
    // were still in, and two characters from column 1 leave the cursor at column 3.
    vt.feed("q$");
    EXPECT_EQ(vt.errors(), std::vector<std::string>{});
    EXPECT_TRUE(vt.autowrap());
    EXPECT_TRUE(vt.cursor_visible());
    // Style 0 is the terminal's own default shape.
    EXPECT_EQ(vt.cursor_style(), 0);
    EXPECT_EQ(vt.scrolls() - scrolls_before, c.scrolls);
    EXPECT_EQ(vt.at(c.landing_row, 1), (VtCell{U'q', testing::kDefaultColor, testing::kDefaultColor, false}))
        << "the prompt in ASCII and the terminal's colours";
    EXPECT_EQ(vt.cursor_row(), c.landing_row);
    EXPECT_EQ(vt.cursor_column(), 3);
  }
}

}  // namespace
}  // namespace conftrade::platform
