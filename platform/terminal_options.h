#pragma once
// What the renderer is to assume of the terminal the program runs on, from
// the process's locale and environment.

#include <optional>
#include <string>

#include "platform/ansi_renderer.h"

namespace conftrade::platform {

// The terminal's type as TERM names it, nothing when TERM is unset: the one
// place the program reads TERM.
[[nodiscard]] std::optional<std::string> terminal_type();

// UTF-8 when the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8,
// else 7-bit. Background colour erase unless GNU screen may stand between
// the program and the terminal: it erases in the default colours unless told
// otherwise, so blanks are written instead (right in every terminal, only
// more bytes). GNU screen is known by STY, which it sets in every window
// whatever TERM its .screenrc gives, and which also reaches a tmux started
// inside it or a GNU screen started inside tmux: blanks whatever TMUX says.
// A TERM of "screen" without STY is GNU screen too, unless TMUX is set: tmux
// calls itself "screen" as well and erases in the current colours. The
// character set is LC_CTYPE's as main sets it from the environment at the
// start.
[[nodiscard]] RendererOptions host_renderer_options();

// The same decision from its inputs: the locale's character set name and
// the values of TERM, TMUX, STY and NO_COLOR (null where unset). NO_COLOR set
// to anything but the empty string draws without colour (no-color.org).
[[nodiscard]] RendererOptions renderer_options_for(const char* codeset, const char* term, const char* tmux,
                                                   const char* sty, const char* no_color = nullptr);

}  // namespace conftrade::platform
