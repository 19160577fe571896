#pragma once
// The host's keyboard, as the console sees it: keys, and the few things that
// can happen instead while a key is awaited.

#include <variant>

#include "platform/key.h"

namespace conftrade::platform {

// Standard input has ended: no key will come any more.
struct InputEnded {
  friend bool operator==(InputEnded, InputEnded) = default;
};

// A signal asked the program to end (SIGTERM, SIGHUP, SIGINT).
struct TerminationRequested {
  friend bool operator==(TerminationRequested, TerminationRequested) = default;
};

// The window changed size: the screen has to be painted again at the new size.
struct WindowResized {
  friend bool operator==(WindowResized, WindowResized) = default;
};

// The program goes on after a stop; meanwhile the terminal may have shown
// anything, so the screen has to be painted again.
struct ContinuedAfterStop {
  friend bool operator==(ContinuedAfterStop, ContinuedAfterStop) = default;
};

using InputEvent = std::variant<Key, InputEnded, TerminationRequested, WindowResized, ContinuedAfterStop>;

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Blocks until the next key or event. Once the input has ended, or once
  // termination has been requested, every later call gives that again.
  virtual InputEvent read_event() = 0;
};

// Lambdas put together as one visitor, for std::visit over an event.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace conftrade::platform
