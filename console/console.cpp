#include "console/console.h"

#include <optional>

namespace conftrade::console {

Console::Console(platform::Display& display, platform::Keyboard& keyboard, platform::HostFileSystem& files)
    : display_(display), keyboard_(keyboard), files_(files) {
  // The bell rings after the screen shows what led to it.
  screen_.set_bell_handler([this] {
    present();
    display_.bell();
  });
}

void Console::present() { display_.present(screen_.frame()); }

KeyInput Console::read_key() {
  present();
  // After either the terminal may show anything, at any size; the wait goes on.
  const auto repaint = [this]() -> std::optional<KeyInput> {
    display_.repaint();
    return std::nullopt;
  };
  for (;;) {
    const std::optional<KeyInput> input =
        std::visit(platform::Overloaded{
                       [](const platform::Key& key) -> std::optional<KeyInput> { return key; },
                       [](platform::InputEnded ended) -> std::optional<KeyInput> { return ended; },
                       [](platform::TerminationRequested request) -> std::optional<KeyInput> { return request; },
                       [&repaint](platform::WindowResized) { return repaint(); },
                       [&repaint](platform::ContinuedAfterStop) { return repaint(); },
                   },
                   keyboard_.read_event());
    if (input) {
      return *input;
    }
  }
}

}  // namespace conftrade::console
