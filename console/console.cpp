#include "console/console.h"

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

platform::Key Console::read_key() {
  present();
  return keyboard_.read_key();
}

}  // namespace conftrade::console
