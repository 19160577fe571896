#pragma once
// The frame of a sweep that cuts a run short at the k-th call of each kind
// for every k: which kinds to cut at, the count of runs and of failures by
// kind, and the report. In ctest a sweep is bounded to the calls that
// change what is on disk or make it durable (a kill at any other call
// leaves one of the states those leave), and the closes for a
// termination; CONFTRADE_JOURNAL_SWEEP=full (as
// tests/journal_sweep/run sets it) cuts at every kind of call the run
// makes and adds the larger cases.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace conftrade::testing {

// Whether the thorough sweep was asked for.
[[nodiscard]] bool full_sweep();

// Why the sweeps cannot run here (no strace, or no tracing allowed), or
// nothing when they can.
[[nodiscard]] std::optional<std::string> why_no_strace();

// What cuts a run: a kill, after which only what is on disk counts, or a
// termination, which the run hears and goes on from.
enum class CutBy { kKill, kTermination };

// Of the calls a run makes (as count_calls gives them), the kinds a sweep
// cuts at: never the process's own start, memory or signal handling.
[[nodiscard]] std::vector<std::string> kinds_to_cut(const std::vector<std::pair<std::string, int>>& counts, CutBy by);

// One cut of a sweep: the run cut at the k-th call of `call`.
struct Cut {
  std::string call;
  int nth = 0;
};

// What one cut found: whether the run reached the call at all (a sweep of
// a kind ends at the first k it does not reach) and the problems, in words.
struct CutResult {
  bool reached = false;
  std::vector<std::string> problems;
};

// The counts of a sweep and the first failures in full.
class Tally {
 public:
  explicit Tally(std::string label) : label_(std::move(label)) {}

  // Runs `cut` at every k of every kind until a k is not reached.
  void sweep(const std::vector<std::string>& kinds, const std::function<CutResult(const Cut&)>& cut);
  // Adds the outcome of one run that is not a cut at a call (a fill level).
  void add(const std::string& kind, const std::string& where, const std::vector<std::string>& problems);

  [[nodiscard]] int runs() const { return runs_; }
  [[nodiscard]] int failures() const { return failures_; }
  // "kill, in-place growing save: 173 runs, 160 held, 13 failed (openat 5, write 8)".
  [[nodiscard]] std::string summary() const;
  // Prints the summary on standard output, tagged for tests/journal_sweep/run,
  // and fails the test with the first failures told in full when any failed.
  void report() const;

 private:
  std::string label_;
  int runs_ = 0;
  int failures_ = 0;
  std::map<std::string, int> failures_by_kind_;
  std::vector<std::string> first_failures_;
};

// Of a table of cases, those this sweep runs: the ones marked
// thorough_only in the thorough sweep alone. Tests are made of them when
// the program starts, so ctest knows none of the others.
template <typename Case, std::size_t N>
[[nodiscard]] std::vector<Case> cases_to_run(const Case (&cases)[N]) {
  std::vector<Case> chosen;
  for (const Case& c : cases) {
    if (!c.thorough_only || full_sweep()) {
      chosen.push_back(c);
    }
  }
  return chosen;
}

// A case's label as a test's name: letters and digits, the rest '_'.
[[nodiscard]] std::string test_name(std::string_view label);

}  // namespace conftrade::testing
