#include "support/fake_host.h"

namespace conftrade::testing {

void RecordingDisplay::present(const platform::Frame& frame) {
  last_frame_ = frame;
  ++presents_;
}

void RecordingDisplay::bell() { ++bells_; }

platform::Key ScriptedKeyboard::read_key() {
  ++keys_read_;
  if (recorded_display_ != nullptr) {
    frames_at_keys_.push_back(recorded_display_->last_frame());
  }
  if (keys_.empty()) {
    return {platform::KeyCode::kEndOfInput, 0};
  }
  platform::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScriptedKeyboard::push(platform::Key key) { keys_.push_back(key); }

void ScriptedKeyboard::type(std::string_view text) {
  for (char c : text) {
    keys_.push_back({platform::KeyCode::kCharacter, static_cast<std::uint8_t>(c)});
  }
}

}  // namespace conftrade::testing
