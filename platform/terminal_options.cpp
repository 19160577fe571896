#include "platform/terminal_options.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

namespace conftrade::platform {
namespace {

constexpr std::string_view kGnuScreenTerm = "screen";

}  // namespace

RendererOptions renderer_options_for(const char* codeset, const char* term, const char* tmux, const char* sty,
                                     const char* no_color) {
  RendererOptions options;
  options.charset = charset_named(codeset);
  const bool screen_term = term != nullptr && std::string_view(term).starts_with(kGnuScreenTerm);
  const bool gnu_screen = (screen_term || sty != nullptr) && tmux == nullptr;
  options.background_color_erase = !gnu_screen;
  options.color = no_color == nullptr || *no_color == '\0';
  return options;
}

RendererOptions host_renderer_options() {
  std::setlocale(LC_CTYPE, "");
  return renderer_options_for(nl_langinfo(CODESET), std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY"),
                              std::getenv("NO_COLOR"));
}

}  // namespace conftrade::platform
