#pragma once
// Host devices for tests: a display that keeps what it was shown and counts
// bells and repaints, and a keyboard that plays back a list of keys and events.

#include <deque>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"

namespace conftrade::testing {

class RecordingDisplay final : public platform::Display {
 public:
  void present(const platform::Frame& frame) override;
  void bell() override;
  void repaint() override;

  [[nodiscard]] const platform::Frame& last_frame() const { return last_frame_; }
  // From now on keeps every frame presented, in order.
  void keep_every_frame() { keeping_frames_ = true; }
  [[nodiscard]] const std::vector<platform::Frame>& frames() const { return frames_; }
  [[nodiscard]] int presents() const { return presents_; }
  [[nodiscard]] int bells() const { return bells_; }
  [[nodiscard]] int repaints() const { return repaints_; }

 private:
  platform::Frame last_frame_{};
  bool keeping_frames_ = false;
  std::vector<platform::Frame> frames_;
  int presents_ = 0;
  int bells_ = 0;
  int repaints_ = 0;
};

// Gives the queued keys and events in order, then InputEnded for ever. Can
// keep, for every one asked for, the frame a display showed at that moment.
class ScriptedKeyboard final : public platform::Keyboard {
 public:
  platform::InputEvent read_event() override;

  void record_frames_of(const RecordingDisplay& display) { recorded_display_ = &display; }
  [[nodiscard]] const std::vector<platform::Frame>& frames_at_keys() const { return frames_at_keys_; }

  void push(platform::InputEvent event);
  // Each byte of text as a kCharacter key ('\r' is Enter).
  void type(std::string_view text);
  [[nodiscard]] bool exhausted() const { return keys_.empty(); }
  [[nodiscard]] int keys_read() const { return keys_read_; }

 private:
  std::deque<platform::InputEvent> keys_;
  int keys_read_ = 0;
  const RecordingDisplay* recorded_display_ = nullptr;
  std::vector<platform::Frame> frames_at_keys_;
};

}  // namespace conftrade::testing
