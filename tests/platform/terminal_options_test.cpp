#include "platform/terminal_options.h"

#include <gtest/gtest.h>

namespace conftrade::platform {
namespace {

TEST(TerminalOptions, CharsetFromTheLocaleAndErasesFromTheTerminal) {
  struct Case {
    const char* codeset;
    const char* term;
    const char* tmux;
    Charset charset;
    bool background_color_erase;
  };
  const Case cases[] = {
      {"UTF-8", "xterm-256color", nullptr, Charset::kUtf8, true},
      {"utf8", "linux", nullptr, Charset::kUtf8, true},
      {"ANSI_X3.4-1968", "xterm", nullptr, Charset::kSevenBit, true},  // LANG=C
      {"ISO-8859-1", "xterm", nullptr, Charset::kSevenBit, true},
      {"ISO-8859-15", "vt220", nullptr, Charset::kSevenBit, true},
      {nullptr, nullptr, nullptr, Charset::kSevenBit, true},
      {"UTF-8", "screen.xterm-256color", nullptr, Charset::kUtf8, false},  // GNU screen
      {"UTF-8", "screen", nullptr, Charset::kUtf8, false},
      {"UTF-8", "screen", "/tmp/tmux-0/default,123,0", Charset::kUtf8, true},  // tmux calling itself screen
      {"UTF-8", "tmux-256color", "/tmp/tmux-0/default,123,0", Charset::kUtf8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codeset ? c.codeset : "(none)") + " " + (c.term ? c.term : "(none)"));
    const RendererOptions options = renderer_options_for(c.codeset, c.term, c.tmux);
    EXPECT_EQ(options.charset, c.charset);
    EXPECT_EQ(options.background_color_erase, c.background_color_erase);
  }
}

}  // namespace
}  // namespace conftrade::platform
