#pragma once
// The console's devices for the runs without a screen: a display that shows
// nothing and a keyboard that has no keys.

#include "platform/display.h"
#include "platform/keyboard.h"

namespace conftrade::app {

class NullDisplay final : public platform::Display {
 public:
  void present(const platform::Frame& /*frame*/) override {}
  void bell() override {}
  void repaint() override {}
};

// Input has ended from the start: a run without a screen never asks for a key.
class NoKeys final : public platform::Keyboard {
 public:
  platform::InputEvent read_event() override { return platform::InputEnded{}; }
};

}  // namespace conftrade::app
