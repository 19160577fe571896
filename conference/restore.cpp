#include "conference/restore.h"

#include <algorithm>
#include <utility>

#include "conference/conference_file.h"
#include "conference/line_reading.h"
#include "console/failure.h"

namespace conftrade::conference {
namespace {

constexpr int kBackupChannel = 2;

// The names of conferences 1 to 39 as far as the lines reach; empty beyond.
std::string name_in(const LineTable& table, int line_count, int conference) {
  const int line = block_start(conference);
  return line <= line_count ? std::string(table[line]) : std::string();
}

}  // namespace

std::optional<RestorePlan> restore_conference_file(console::TextFiles& files, const std::string& conference_path,
                                                   bool write) {
  const std::string backup_name = backup_name_of(conference_path);
  files.claim_for_saving(conference_path, backup_name, platform::SavePurpose::kRestore);

  // The backup, by the load's rules: a backup the load would refuse is no
  // file to put back. A link at its name is not followed.
  files.open_backup_for_input(kBackupChannel);
  console::FileBytes backup_bytes = files.read_remaining_bytes(kBackupChannel);
  if (files.stopped_by_termination()) {
    return std::nullopt;
  }
  const std::string backup_copy(backup_bytes.view());
  LineTable restored;
  const LinesTaken from_backup = take_lines(std::move(backup_bytes), restored);
  if (!from_backup.refusal.empty() || from_backup.ends_in_blanks) {
    throw console::Failure(console::kBadFileMode, {.dos_name = backup_name,
                                                   .host_path = files.backup_host_path(),
                                                   .detail = from_backup.refusal.empty()
                                                                 ? "its last line holds only blanks and has no line end"
                                                                 : from_backup.refusal,
                                                   .cause = console::Cause::kLossyLines});
  }

  // The file as it is now: its identity is what the save checks, its names
  // what the restore changes.
  files.open_for_input(conference_path, kConferenceChannel);
  console::FileBytes file_bytes = files.read_remaining_bytes(kConferenceChannel);
  if (files.stopped_by_termination()) {
    return std::nullopt;
  }
  LineTable now;
  const LinesTaken from_file = take_lines(std::move(file_bytes), now);
  files.check_saving(kConferenceChannel);
  files.close_all_files();

  RestorePlan plan;
  plan.file_host_path = files.claimed_host_path();
  plan.backup_host_path = files.backup_host_path();
  for (int n = 1; n <= CONFERENCE_COUNT; ++n) {
    std::string before = name_in(now, from_file.line_count, n);
    std::string after = name_in(restored, from_backup.line_count, n);
    if (before != after) {
      plan.changes.push_back({n, std::move(before), std::move(after)});
    }
  }
  if (!write) {
    return plan;
  }
  // The backup's bytes as they are, not its lines: what the line rules drop
  // comes back too.
  files.begin_save(conference_path);
  files.save_whole_lines(backup_copy);
  const console::TextFiles::SaveOutcome outcome = files.commit_save();
  if (outcome == console::TextFiles::SaveOutcome::kStopped) {
    return std::nullopt;
  }
  plan.written = outcome == console::TextFiles::SaveOutcome::kWritten;
  return plan;
}

}  // namespace conftrade::conference
