#pragma once
// The host's screen, as the console model sees it.

#include "platform/screen_frame.h"

namespace conftrade::platform {

class Display {
 public:
  virtual ~Display() = default;

  // Makes the host show `frame`. Implementations send only what changed since
  // the last call and keep the frame, so they can paint it again by themselves
  // (after a resize or a return from the background).
  virtual void present(const Frame& frame) = 0;

  // Sounds the host's bell once.
  virtual void bell() = 0;

  // The host may no longer show what was presented (the window changed
  // size, or another program used the terminal during a stop): paints the
  // last frame presented whole again, at the size the host has now.
  virtual void repaint() = 0;

  // The window may have changed size: as repaint when it did; when it did
  // not, the host shows what it showed, and nothing need be sent.
  virtual void resized() { repaint(); }
};

}  // namespace conftrade::platform
