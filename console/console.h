#pragma once
// The console the program works on: the text screen, the text files and the
// keyboard, with the host display the screen is shown on.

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

class Console {
 public:
  Console(platform::Display& display, platform::Keyboard& keyboard, platform::HostFileSystem& files);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  [[nodiscard]] TextScreen& screen() { return screen_; }
  [[nodiscard]] TextFiles& files() { return files_; }

  // Shows the screen as it now stands.
  void present();
  // Shows the screen, then waits for the next key. Meanwhile a resized
  // window, or a return from a stop, has the whole screen painted afresh.
  [[nodiscard]] KeyInput read_key();

 private:
  platform::Display& display_;
  platform::Keyboard& keyboard_;
  TextScreen screen_;
  TextFiles files_;
};

}  // namespace conftrade::console
