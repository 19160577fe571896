#include "platform/terminal_options.h"

#include <gtest/gtest.h>

namespace conftrade::platform {
namespace {

TEST(TerminalOptions, CharsetFromTheLocaleAndErasesFromTheTerminal) {
  struct Case {
    const char* codeset;
    const char* term;
    const char* tmux;
    const char* sty;
    Charset charset;
    bool background_color_erase;
  };
  const Case cases[] = {
      {"UTF-8", "xterm-256color", nullptr, nullptr, Charset::kUtf8, true},
      {"utf8", "linux", nullptr, nullptr, Charset::kUtf8, true},
      {"ANSI_X3.4-1968", "xterm", nullptr, nullptr, Charset::kSevenBit, true},  // LANG=C
      {"ISO-8859-1", "xterm", nullptr, nullptr, Charset::kSevenBit, true},
      {"ISO-8859-15", "vt220", nullptr, nullptr, Charset::kSevenBit, true},
      {nullptr, nullptr, nullptr, nullptr, Charset::kSevenBit, true},
      {"UTF-8", "screen.xterm-256color", nullptr, nullptr, Charset::kUtf8, false},  // GNU screen
      {"UTF-8", "screen", nullptr, nullptr, Charset::kUtf8, false},
      {"UTF-8", "screen", "/tmp/tmux-0/default,123,0", nullptr, Charset::kUtf8, true},  // tmux calling itself screen
      {"UTF-8", "tmux-256color", "/tmp/tmux-0/default,123,0", nullptr, Charset::kUtf8, true},
      // GNU screen whose .screenrc gives another TERM.
      {"UTF-8", "xterm-256color", nullptr, "1234.pts-0.host", Charset::kUtf8, false},
      {"ANSI_X3.4-1968", "vt100", nullptr, "1234.pts-0.host", Charset::kSevenBit, false},
      // STY and TMUX both: GNU screen inside tmux (TMUX inherited), or tmux
      // inside GNU screen (STY inherited). Which is nearer cannot be told, and
      // blanks are right under both.
      {"UTF-8", "screen", "/tmp/tmux-0/default,123,0", "1234.pts-0.host", Charset::kUtf8, false},
      {"UTF-8", "tmux-256color", "/tmp/tmux-0/default,123,0", "1234.pts-0.host", Charset::kUtf8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codeset ? c.codeset : "(none)") + " " + (c.term ? c.term : "(none)") + " " +
                 (c.sty ? c.sty : "(no STY)"));
    const RendererOptions options = renderer_options_for(c.codeset, c.term, c.tmux, c.sty);
    EXPECT_EQ(options.charset, c.charset);
    EXPECT_EQ(options.background_color_erase, c.background_color_erase);
  }
}

// no-color.org: NO_COLOR set to anything but nothing turns colour off.
TEST(TerminalOptions, NoColorWhenNoColorIsSet) {
  struct Case {
    const char* no_color;
    bool color;
  };
  // The value itself is not interpreted, so "0" turns colour off just as "1" does; unset and empty
  // both leave it on.
  const Case cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"0", false}, {"yes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_color ? c.no_color : "(unset)");
    EXPECT_EQ(renderer_options_for("UTF-8", "xterm", nullptr, nullptr, c.no_color).color, c.color);
  }
}

}  // namespace
}  // namespace conftrade::platform
