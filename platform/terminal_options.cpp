#include "platform/terminal_options.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace conftrade::platform {
namespace {

// "UTF-8" as glibc names it, and the spellings other systems use.
bool names_utf8(std::string_view codeset) {
  std::string name;
  for (char c : codeset) {
    if (c != '-' && c != '_') {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return name == "utf8";
}

constexpr std::string_view kGnuScreenTerm = "screen";

}  // namespace

RendererOptions renderer_options_for(const char* codeset, const char* term, const char* tmux) {
  RendererOptions options;
  options.charset = codeset != nullptr && names_utf8(codeset) ? Charset::kUtf8 : Charset::kSevenBit;
  const bool gnu_screen = term != nullptr && std::string_view(term).starts_with(kGnuScreenTerm) && tmux == nullptr;
  options.background_color_erase = !gnu_screen;
  return options;
}

RendererOptions host_renderer_options() {
  std::setlocale(LC_CTYPE, "");
  return renderer_options_for(nl_langinfo(CODESET), std::getenv("TERM"), std::getenv("TMUX"));
}

}  // namespace conftrade::platform
