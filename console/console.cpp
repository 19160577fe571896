/*
 * Ties the in-memory text screen to the host display: the screen's handlers report changes and
 * beeps, and show_progress() decides whether each one sends a frame at once. Key waits skip that
 * decision and send a frame first. Both ways end in present(), which resets the state the next
 * decision rests on.
 */
#include "console/console.h"

#include <optional>
#include <utility>

namespace conftrade::console {

Console::Console(platform::Display& display, platform::Keyboard& keyboard, platform::HostFileSystem& files,
                 ProgressClock clock)
    : display_(display), keyboard_(keyboard), files_(files), clock_(std::move(clock)) {
  // Both handlers hold this object's address, so the console must not be copied or moved.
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
                       [this](platform::WindowResized) -> std::optional<KeyInput> {
                         display_.resized();
                         return std::nullopt;
                       },
                       [&repaint](platform::ContinuedAfterStop) { return repaint(); },
                   },
                   keyboard_.read_event());
    if (input) {
      // A resize or a return from a stop yields no value and never gets here, so neither makes the
      // next change show at once.
      work_started_ = true;
      return *input;
    }
  }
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
  // No timer sends a skipped change; it waits in the screen for the next frame. After a frame at
  // 100 ms, a change at 119 is held and one at 120 goes out with it.
  if (!shown_once_ || work_started_ || clock_() - last_shown_ >= kProgressInterval) {
    present();
  }
}

}  // namespace conftrade::console
