#pragma once
// A run's front for the tests of the program flow: it plays back the steps
// it is given and keeps, in order, what the run told it. Header only, for the
// tests that link the app library.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/run_front.h"

namespace conftrade::testing {

class ScriptedFront final : public app::RunFront {
 public:
  explicit ScriptedFront(std::vector<app::RunStep> steps, app::RunEnd after_break = app::RunEnd::kBreak)
      : steps_(std::move(steps)), after_break_(after_break) {}

  conference::ProgressObserver& progress() override { return progress_; }
  void board_refused() override { told.push_back("refused"); }
  app::RunStep next_step(const app::ProgramState& /*state*/) override {
    told.push_back("asked");
    return steps_.at(next_++);
  }
  void exchanged(const app::ProgramState& /*state*/) override { told.push_back("exchanged"); }
  void saved(const app::ProgramState& /*state*/) override { told.push_back("saved"); }
  void left() override { told.push_back("left"); }
  app::RunEnd after_break() override {
    told.push_back("after break");
    return after_break_;
  }

  std::vector<std::string> told;

 private:
  conference::ProgressObserver progress_;
  std::vector<app::RunStep> steps_;
  app::RunEnd after_break_;
  std::size_t next_ = 0;
};

}  // namespace conftrade::testing
