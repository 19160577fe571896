#include "console/console.h"

#include <utility>

namespace conftrade::console {

Console::Console(platform::Display& display, platform::Keyboard& keyboard, platform::HostFileSystem& files,
                 ProgressClock clock)
    : display_(display), keyboard_(keyboard), files_(files), clock_(std::move(clock)) {
  screen_.set_bell_handler([this] { on_bell(); });
  screen_.set_change_handler([this](ScreenChange change) { on_change(change); });
}

void Console::present() {
  display_.present(screen_.frame());
  if (bell_waiting_) {
    bell_waiting_ = false;
    display_.bell();
  }
  work_started_ = false;
  shown_once_ = true;
  last_shown_ = clock_();
}

platform::Key Console::read_key() {
  present();
  const platform::Key key = keyboard_.read_key();
  work_started_ = true;
  return key;
}

void Console::on_change(ScreenChange change) {
  if (change == ScreenChange::kCleared) {
    // A whole screen is being drawn: it is shown when it is done.
    last_shown_ = clock_();
    work_started_ = false;
    return;
  }
  show_progress();
}

void Console::on_bell() {
  bell_waiting_ = true;
  show_progress();
}

void Console::show_progress() {
  if (!shown_once_ || work_started_ || clock_() - last_shown_ >= kProgressInterval) {
    present();
  }
}

}  // namespace conftrade::console
