#pragma once
// The console the program works on: the text screen, the text files and the
// keyboard, with the host display the screen is shown on.

#include "console/text_files.h"
#include "console/text_screen.h"
#include "platform/display.h"
#include "platform/key.h"
#include "platform/keyboard.h"

namespace conftrade::console {

class Console {
 public:
  Console(platform::Display& display, platform::Keyboard& keyboard, platform::HostFileSystem& files);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  [[nodiscard]] TextScreen& screen() { return screen_; }
  [[nodiscard]] TextFiles& files() { return files_; }

  // Shows the screen as it now stands.
  void present();
  // Shows the screen, then waits for the next key.
  [[nodiscard]] platform::Key read_key();

 private:
  platform::Display& display_;
  platform::Keyboard& keyboard_;
  TextScreen screen_;
  TextFiles files_;
};

}  // namespace conftrade::console
