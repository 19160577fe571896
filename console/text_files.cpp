#include "console/text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <variant>

#include "console/failure.h"
#include "console/file_errors.h"
#include "console/file_names.h"
#include "console/line_rules.h"
#include "console/open_file.h"
#include "platform/memory_advice.h"

namespace conftrade::console {

using platform::FileStatus;
using platform::OpenMode;
using platform::SysResult;

namespace {

// As many links as the host itself follows before it gives up.
constexpr int kMaxLinksFollowed = 40;

}  // namespace

TextFiles::TextFiles(platform::HostFileSystem& host, platform::EnvironmentLookup environment)
    : host_(host), paths_(host, std::move(environment)) {}

TextFiles::~TextFiles() { close_all_files_at_exit(); }

void TextFiles::set_termination_check(TerminationCheck check) { termination_requested_ = std::move(check); }

void TextFiles::set_emergency_wording(EmergencyWording wording) { emergency_wording_ = std::move(wording); }

bool TextFiles::terminated() {
  if (!terminated_ && termination_requested_ && termination_requested_()) {
    terminated_ = true;
  }
  return terminated_;
}

bool TextFiles::is_open(int channel) const {
  return channel >= kFirstChannel && channel <= kLastChannel && channels_[static_cast<std::size_t>(channel)];
}

std::string TextFiles::host_path(int channel) { return input_file(channel).host_path; }

TextFiles::InputFile& TextFiles::input_file(int channel) {
  if (!is_open(channel)) {
    throw Failure(kBadFileNameOrNumber);
  }
  return *channels_[static_cast<std::size_t>(channel)];
}

std::string TextFiles::host_path_of(const platform::DosName& name) {
  const std::string key = name.full_name();
  for (const auto& [dos, host] : resolved_) {
    if (dos == key) {
      return host;
    }
  }
  platform::HostPath host_path = paths_.to_host_path(name);
  switch (host_path.problem) {
    case platform::HostPathProblem::kNone:
      // Only names that lead to a file are kept: one not there yet may be
      // made under another spelling.
      if (FileStatus found; host_.status(host_path.path, found).ok()) {
        resolved_.emplace_back(key, host_path.path);
      }
      return host_path.path;
    case platform::HostPathProblem::kAboveHostRoot:
      throw refusal(kBadFileName, Cause::kAboveRoot);
    case platform::HostPathProblem::kNoSuchDrive:
    case platform::HostPathProblem::kDirectoryMissing:
      break;
  }
  throw Failure(kPathNotFound);
}

void TextFiles::refuse_if_open_elsewhere(const std::string& host_path) {
  FileStatus status;
  const bool exists = host_.status(host_path, status).ok();
  for (const auto& file : channels_) {
    if (!file) {
      continue;
    }
    // An input file is also known by its identity: another name of it is
    // the same file.
    if (file->host_path == host_path ||
        (exists && file->identity.device == status.device && file->identity.inode == status.inode)) {
      throw Failure(kFileAlreadyOpen);
    }
  }
}

void TextFiles::require_plain_file(platform::Descriptor& descriptor, FileStatus& status) {
  const SysResult described = host_.descriptor_status(descriptor.get(), status);
  if (!described.ok() || !status.is_regular) {
    descriptor.reset();
    // A directory is refused access; anything else that is not a plain file
    // (a pipe, a terminal) is a device.
    if (!described.ok()) {
      throw host_failure(kPathFileAccessError, described.error);
    }
    throw status.is_directory ? host_failure(kPathFileAccessError, EISDIR)
                              : refusal(kDeviceUnavailable, Cause::kNotAPlainFile);
  }
}

void TextFiles::open_for_input(std::string_view name, int channel) {
  std::string host_path;
  try {
    const platform::DosName dos_name = resolve_file_name(name, channel, [this](int c) { return is_open(c); });
    host_path = host_path_of(dos_name);
    // Whether this is the file the run may save: its identity is the one the
    // save checks the file against.
    const bool claimed = save_ && follow_links(host_path) == save_->target();

    const SysResult opened = host_.open(host_path, OpenMode::kRead);
    if (!opened.ok()) {
      throw open_failure(opened.error, OpenKind::kInput);
    }
    // Closed by its owner on every way out, a failed allocation too.
    platform::Descriptor descriptor(host_, opened);
    FileStatus status;
    require_plain_file(descriptor, status);
    auto file = std::make_unique<InputFile>();
    InputFile& input = *file;
    input.descriptor = std::move(descriptor);
    input.dos_name = std::string(name);
    input.host_path = host_path;
    input.identity = status;
    input.size_at_open = status.size;
    if (claimed) {
      save_->loaded(status, platform::status_trust_of(host_, input.descriptor.get(), status));
      input.claimed = true;
      if (save_->checks_content()) {
        input.digest.emplace();
      }
    }
    channels_[static_cast<std::size_t>(channel)] = std::move(file);
  } catch (const Failure& failure) {
    throw about(failure, name, host_path);
  }
}

std::string TextFiles::follow_links(std::string target) {
  for (int links = 0;; ++links) {
    FileStatus link_status;
    const SysResult looked = host_.status(target, link_status, /*follow_links=*/false);
    if (!looked.ok() && looked.error != ENOENT) {
      // Not knowing whether this is a link, a save could put a plain file
      // in the link's place.
      throw open_failure(looked.error, OpenKind::kExisting);
    }
    if (!looked.ok() || !link_status.is_symbolic_link) {
      return target;
    }
    if (links == kMaxLinksFollowed) {
      throw host_failure(kPathFileAccessError, ELOOP);
    }
    std::string points_to;
    const SysResult read = host_.read_link(target, points_to);
    if (!read.ok()) {
      throw open_failure(read.error, OpenKind::kExisting);
    }
    target = platform::is_absolute_host_path(points_to)
                 ? points_to
                 : platform::join_host_path(platform::host_directory_of(target), points_to);
  }
}

void TextFiles::took(InputFile& file, std::span<const std::byte> bytes) {
  if (!file.digest) {
    return;
  }
  if (!bytes.empty()) {
    file.digest->add(bytes);
    return;
  }
  // The end: every byte of the file went into the digest, in order.
  if (file.claimed && save_) {
    save_->loaded_content(*file.digest);
  }
  file.digest.reset();
}

bool TextFiles::fill_buffer(InputFile& file) {
  if (file.at_end) {
    return false;
  }
  if (file.position == file.length) {
    if (terminated()) {
      return false;
    }
    const SysResult read = host_.read(file.descriptor.get(), file.buffer);
    if (!read.ok()) {
      throw about(transfer_failure(read.error), file.dos_name, file.host_path);
    }
    file.position = 0;
    file.length = static_cast<std::size_t>(read.value);
    took(file, std::span(file.buffer.data(), file.length));
    if (file.length == 0) {
      file.at_end = true;
      return false;
    }
  }
  return true;
}

std::string TextFiles::read_line(int channel) {
  InputFile& file = input_file(channel);
  // The rules take whole runs of the buffer; a line may go on over several
  // buffer loads, and a CR at the end of one waits for the next to see
  // whether a LF follows it.
  LineRules rules;
  std::string line;
  while (fill_buffer(file)) {
    const std::string_view unread(reinterpret_cast<const char*>(file.buffer.data()) + file.position,
                                  file.length - file.position);
    const LineRules::Taken taken = rules.take(unread, [&line](std::string_view run) { line += run; });
    file.position += taken.consumed;
    if (taken.step == LineRules::Step::kLineEnded) {
      break;
    }
    if (taken.step == LineRules::Step::kFileEnded) {
      file.at_end = true;
      break;
    }
  }
  if (!rules.started()) {
    if (terminated_) {
      return {};
    }
    throw about(refusal(kInputPastEndOfFile, Cause::kEndsBeforeLine), file.dos_name, file.host_path);
  }
  const std::string_view kept = trim_line(line);
  if (kept.size() != line.size()) {
    line = std::string(kept);
  }
  return line;
}

std::string_view TextFiles::read_piece(int channel) {
  InputFile& file = input_file(channel);
  if (!fill_buffer(file)) {
    return {};
  }
  const std::string_view piece(reinterpret_cast<const char*>(file.buffer.data()) + file.position,
                               file.length - file.position);
  file.position = file.length;
  return piece;
}

std::size_t TextFiles::read_bytes(int channel, std::span<char> into) {
  InputFile& file = input_file(channel);
  // Bytes read ahead by read_line come first.
  std::size_t got = std::min(into.size(), file.length - file.position);
  std::memcpy(into.data(), file.buffer.data() + file.position, got);
  file.position += got;
  while (got < into.size() && !file.at_end && !terminated()) {
    const std::size_t piece = std::min(into.size() - got, kBulkReadPiece);
    const std::span<std::byte> bytes = std::as_writable_bytes(into.subspan(got, piece));
    const SysResult read = host_.read(file.descriptor.get(), bytes);
    if (!read.ok()) {
      throw about(transfer_failure(read.error), file.dos_name, file.host_path);
    }
    took(file, bytes.first(static_cast<std::size_t>(read.value)));
    if (read.value == 0) {
      file.at_end = true;
      break;
    }
    got += static_cast<std::size_t>(read.value);
  }
  return got;
}

FileBytes TextFiles::read_remaining_bytes(int channel) {
  InputFile& file = input_file(channel);
  // Sized from the file's length once, with a byte to spare to notice a file
  // that grew since it was opened; such a file makes the block grow.
  const std::size_t buffered = file.length - file.position;
  FileBytes bytes;
  std::size_t capacity = buffered + static_cast<std::size_t>(std::max(file.size_at_open, 0LL)) + 1;
  bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
  platform::advise_huge_pages(bytes.data.get(), capacity);
  std::memcpy(bytes.data.get(), file.buffer.data() + file.position, buffered);
  bytes.size = buffered;
  file.position = file.length;
  for (;;) {
    if (bytes.size == capacity) {
      const std::size_t larger = std::max(capacity * 2, capacity + kFileBufferSize);
      auto grown = std::make_unique_for_overwrite<char[]>(larger);
      std::memcpy(grown.get(), bytes.data.get(), bytes.size);
      bytes.data = std::move(grown);
      capacity = larger;
    }
    if (terminated()) {
      break;
    }
    const std::size_t piece = std::min(capacity - bytes.size, kBulkReadPiece);
    const std::span<std::byte> into(reinterpret_cast<std::byte*>(bytes.data.get()) + bytes.size, piece);
    const SysResult read = host_.read(file.descriptor.get(), into);
    if (!read.ok()) {
      throw about(transfer_failure(read.error), file.dos_name, file.host_path);
    }
    took(file, into.first(static_cast<std::size_t>(read.value)));
    if (read.value == 0) {
      break;
    }
    bytes.size += static_cast<std::size_t>(read.value);
  }
  file.at_end = true;
  return bytes;
}

void TextFiles::close_all_files() {
  // Nothing was changed through an input file: a failing close loses nothing.
  for (auto& slot : channels_) {
    slot.reset();
  }
}

void TextFiles::close_all_files_at_exit() noexcept {
  close_all_files();
  abandon_save();
  save_.reset();
}

}  // namespace conftrade::console
