#include "support/journal_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string_view>

#include "support/journal_run.h"

namespace conftrade::testing {
namespace {

// Calls of the process's own start, its memory, its signals, its clocks and
// its threads: a cut there is no cut of file work.
const std::set<std::string_view> kNeverCut = {
    "execve",
    "brk",
    "mmap",
    "munmap",
    "mprotect",
    "mremap",
    "madvise",
    "arch_prctl",
    "set_tid_address",
    "set_robust_list",
    "rseq",
    "prlimit64",
    "getrandom",
    "futex",
    "rt_sigaction",
    "rt_sigprocmask",
    "rt_sigreturn",
    "sigaltstack",
    "timer_create",
    "timer_settime",
    "timer_delete",
    "clock_gettime",
    "clock_nanosleep",
    "nanosleep",
    "getpid",
    "gettid",
    "getuid",
    "geteuid",
    "getgid",
    "getegid",
    "exit_group",
    "exit",
    "clone",
    "clone3",
    "uname",
    "sched_yield",
    "sysinfo",
    "restart_syscall",
};

// The calls that change what is on disk or make it durable: every state a
// kill can leave on disk is one that a kill on entry to one of these
// leaves, for between two of them nothing on disk changes.
const std::set<std::string_view> kChangingCalls = {
    "open",      "openat",       "openat2",     "creat",     "write",           "writev",          "pwrite64",
    "pwritev",   "pwritev2",     "fsync",       "fdatasync", "syncfs",          "sync_file_range", "rename",
    "renameat",  "renameat2",    "link",        "linkat",    "symlink",         "symlinkat",       "unlink",
    "unlinkat",  "truncate",     "ftruncate",   "fallocate", "copy_file_range", "sendfile",        "splice",
    "fchown",    "fchownat",     "lchown",      "fchmod",    "fchmodat",        "fsetxattr",       "setxattr",
    "lsetxattr", "fremovexattr", "removexattr", "utimensat", "futimesat",       "mkdir",           "mkdirat",
    "rmdir",     "ioctl",
};

// A run that goes on after the cut (a termination it hears later) may
// also meet it between them: at a close, which ends a step of file work.
const std::set<std::string_view> kStepCalls = {"close"};

// Every k of a kind, but under the sanitizers, whose runs are several
// times slower, every third k in ctest: the sanitized build looks for
// faults of memory on the paths a cut takes, which every kind still shows;
// the normal build and the thorough sweep take every k.
int stride() {
#if defined(__SANITIZE_ADDRESS__)
  return full_sweep() ? 1 : 3;
#else
  return 1;
#endif
}

// Failures told in full, before only their count is.
constexpr std::size_t kFailuresTold = 12;

}  // namespace

bool full_sweep() {
  const char* depth = std::getenv("CONFTRADE_JOURNAL_SWEEP");
  return depth != nullptr && std::string_view(depth) == "full";
}

std::optional<std::string> why_no_strace() {
  const std::string strace = program_on_path("strace");
  if (strace.empty()) {
    return "strace is not installed (Debian package strace)";
  }
  const Ending ending = run_to_end({{strace, "-o", "/dev/null", "--", "/bin/true"}, "/", std::nullopt, false});
  if (!ending.exited_with(0)) {
    return "strace cannot trace here (" + ending.told() + "): " + ending.errors;
  }
  return std::nullopt;
}

std::vector<std::string> kinds_to_cut(const std::vector<std::pair<std::string, int>>& counts, CutBy by) {
  std::vector<std::string> kinds;
  for (const auto& [call, count] : counts) {
    const bool bounded = kChangingCalls.contains(call) || (by == CutBy::kTermination && kStepCalls.contains(call));
    if (count > 0 && !kNeverCut.contains(call) && (full_sweep() || bounded)) {
      kinds.push_back(call);
    }
  }
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

void Tally::sweep(const std::vector<std::string>& kinds, const std::function<CutResult(const Cut&)>& cut) {
  // A run makes some thousand calls of a kind at most; a sweep past that
  // would be a run that never ends.
  constexpr int kMostCalls = 100'000;
  for (const std::string& kind : kinds) {
    for (int nth = 1; nth <= kMostCalls; nth += stride()) {
      const CutResult result = cut({kind, nth});
      if (!result.reached) {
        if (!result.problems.empty()) {
          add(kind, "cut at " + kind + " #" + std::to_string(nth) + " (not reached)", result.problems);
        }
        break;
      }
      add(kind, "cut at " + kind + " #" + std::to_string(nth), result.problems);
    }
  }
}

void Tally::add(const std::string& kind, const std::string& where, const std::vector<std::string>& problems) {
  ++runs_;
  if (problems.empty()) {
    return;
  }
  ++failures_;
  ++failures_by_kind_[kind];
  if (first_failures_.size() < kFailuresTold) {
    std::string told = label_ + ", " + where + ":";
    for (const std::string& problem : problems) {
      told += "\n    " + problem;
    }
    first_failures_.push_back(std::move(told));
  }
}

std::string Tally::summary() const {
  std::string told = label_ + ": " + std::to_string(runs_) + " runs, " + std::to_string(runs_ - failures_) + " held, " +
                     std::to_string(failures_) + " failed";
  if (!failures_by_kind_.empty()) {
    std::string kinds;
    for (const auto& [kind, count] : failures_by_kind_) {
      kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    }
    told += " (" + kinds + ")";
  }
  return told;
}

void Tally::report() const {
  std::cout << "[journal sweep] " << summary() << std::endl;
  if (failures_ == 0) {
    return;
  }
  std::string told = summary() + "\n";
  for (const std::string& failure : first_failures_) {
    told += "  " + failure + "\n";
  }
  if (static_cast<std::size_t>(failures_) > first_failures_.size()) {
    told += "  ... and " + std::to_string(failures_ - static_cast<int>(first_failures_.size())) + " more\n";
  }
  ADD_FAILURE() << told;
}

std::string test_name(std::string_view label) {
  std::string name;
  for (const char c : label) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') {
    name.pop_back();
  }
  return name;
}

}  // namespace conftrade::testing
