/*
 * Turns the locale's codeset name and four environment variables into the renderer's options. The
 * choice itself works on plain C strings, null for unset, and host_renderer_options only collects
 * them from the process and hands them over.
 */
#include "platform/terminal_options.h"

#include <langinfo.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace conftrade::platform {
namespace {

constexpr std::string_view kGnuScreenTerm = "screen";

}  // namespace

RendererOptions renderer_options_for(const char* codeset, const char* term, const char* tmux, const char* sty,
                                     const char* no_color) {
  RendererOptions options;
  options.charset = charset_named(codeset);
  // A prefix match, so "screen-256color" counts as well; with TMUX set and STY null it still
  // leaves background erase on.
  const bool screen_term = term != nullptr && std::string_view(term).starts_with(kGnuScreenTerm);
  const bool gnu_screen = sty != nullptr || (screen_term && tmux == nullptr);
  options.background_color_erase = !gnu_screen;
  options.color = no_color == nullptr || *no_color == '\0';
  return options;
}

std::optional<std::string> terminal_type() { return process_environment("TERM"); }

RendererOptions host_renderer_options() {
  const std::optional<std::string> term = terminal_type();
  const std::optional<std::string> tmux = process_environment("TMUX");
  const std::optional<std::string> sty = process_environment("STY");
  const std::optional<std::string> no_color = process_environment("NO_COLOR");
  // The pointers borrow from the optionals above, which must live until the call returns.
  const auto text_of = [](const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; };
  return renderer_options_for(nl_langinfo(CODESET), text_of(term), text_of(tmux), text_of(sty), text_of(no_color));
}

}  // namespace conftrade::platform
