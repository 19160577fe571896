#pragma once
// The console the program works on: the text screen, the text files and the
// keyboard, with the host display the screen is shown on.
//
// The display shows the screen at every key wait, at the end of the run and
// while the program works between them: the first text drawn (or bell) of
// the run, and the first after a key, goes out at once, so a message such as
// "Saving file." shows before the work it announces; the texts and bells
// that follow go out at most once per progress interval of work, counted
// from the last frame shown or the last clearing of the screen (a screen
// being drawn whole after a clearing is shown when it is done, at the next
// key wait or the end). A bell rings after the frame it comes with, at most
// once per frame.

#include <chrono>
#include <functional>
#include <variant>

#include "console/text_files.h"
#include "console/text_screen.h"
#include "platform/display.h"
#include "platform/key.h"
#include "platform/keyboard.h"

namespace conftrade::console {

// What a wait for a key comes to, once the console has answered what
// concerns only the screen.
using KeyInput = std::variant<platform::Key, platform::InputEnded, platform::TerminationRequested>;

using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// How often the dots of work may reach the display at most.
inline constexpr std::chrono::milliseconds kProgressInterval{20};

class Console {
 public:
  // `clock` tells the time for the progress interval; tests give their own.
  Console(platform::Display& display, platform::Keyboard& keyboard, platform::HostFileSystem& files,
          ProgressClock clock = std::chrono::steady_clock::now);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  [[nodiscard]] TextScreen& screen() { return screen_; }
  [[nodiscard]] TextFiles& files() { return files_; }

  // Shows the screen as it now stands, then rings the bell if a beep is
  // waiting for it.
  void present();
  // Shows the screen, then waits for the next key. Meanwhile a resized
  // window, or a return from a stop, has the whole screen painted afresh.
  [[nodiscard]] KeyInput read_key();

 private:
  void on_change(ScreenChange change);
  void on_bell();
  // Shows the screen if the progress rules say it is time.
  void show_progress();

  platform::Display& display_;
  platform::Keyboard& keyboard_;
  TextScreen screen_;
  TextFiles files_;
  ProgressClock clock_;
  bool shown_once_ = false;
  bool work_started_ = false;  // a key came, and nothing was shown or cleared since
  bool bell_waiting_ = false;
  std::chrono::steady_clock::time_point last_shown_{};  // the last frame shown or the last clearing
};

}  // namespace conftrade::console
