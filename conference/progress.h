#pragma once
// What the work on the conference file reports while it goes on, for a
// front that shows it. The work itself draws nothing.

namespace conftrade::conference {

// Every report comes after the step it names. A run without a screen keeps
// this base, which shows nothing.
class ProgressObserver {
 public:
  ProgressObserver() = default;
  ProgressObserver(const ProgressObserver&) = delete;
  ProgressObserver& operator=(const ProgressObserver&) = delete;
  virtual ~ProgressObserver() = default;

  // The run begins reading the board's files.
  virtual void loading_started() {}
  // An exchange has copied the block that starts at line `first_line` out
  // of the table.
  virtual void block_copied(int first_line) { (void)first_line; }
  // The save begins, before anything is written.
  virtual void saving_started() {}
  // The save has written line 20, or another 60 lines after the last report.
  virtual void saving_progressed() {}
};

}  // namespace conftrade::conference
