/*
 * Implements the recording display and the scripted keyboard. The display keeps its latest frame,
 * and the keyboard copies that frame on entry to read_event(), before taking an event.
 */
#include "support/fake_host.h"

namespace conftrade::testing {

void RecordingDisplay::present(const platform::Frame& frame) {
  last_frame_ = frame;
  if (keeping_frames_) {
    frames_.push_back(frame);
  }
  ++presents_;
}

void RecordingDisplay::bell() { ++bells_; }

void RecordingDisplay::repaint() { ++repaints_; }

platform::InputEvent ScriptedKeyboard::read_event() {
  // Reads that find the queue empty are counted and recorded too, so frames_at_keys() can be
  // longer than the script.
  ++keys_read_;
  if (recorded_display_ != nullptr) {
    frames_at_keys_.push_back(recorded_display_->last_frame());
  }
  if (keys_.empty()) {
    return platform::InputEnded{};
  }
  platform::InputEvent event = keys_.front();
  keys_.pop_front();
  return event;
}

void ScriptedKeyboard::push(platform::InputEvent event) { keys_.push_back(event); }

void ScriptedKeyboard::type(std::string_view text) {
  for (char c : text) {
    keys_.push_back(platform::Key{platform::KeyCode::kCharacter, static_cast<std::uint8_t>(c)});
  }
}

}  // namespace conftrade::testing
