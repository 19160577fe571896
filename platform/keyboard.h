#pragma once
// The host's keyboard, as the console sees it.

#include "platform/key.h"

namespace conftrade::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Blocks until the next key. Gives kEndOfInput once input has ended and
  // kTerminate once a termination signal has arrived, each time it is called after that.
  virtual Key read_key() = 0;
};

}  // namespace conftrade::platform
