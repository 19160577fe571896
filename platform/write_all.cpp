/*
 * Repeats partial writes and reads through the host until the whole span is done, passing on the
 * first failed result as it came.
 */
#include "platform/write_all.h"

#include <cerrno>

namespace conftrade::platform {

SysResult write_all(HostFileSystem& host, int descriptor, std::span<const std::byte> data) {
  while (!data.empty()) {
    const SysResult written = host.write(descriptor, data);
    if (!written.ok()) {
      return written;
    }
    // A write that stores nothing would leave data as it was, and the loop could repeat forever.
    if (written.value <= 0) {
      return {0, ENOSPC};
    }
    // What was not stored is offered again; a full disk then says so.
    data = data.subspan(static_cast<std::size_t>(written.value));
  }
  return {};
}

SysResult write_all(HostFileSystem& host, int descriptor, std::string_view text) {
  return write_all(host, descriptor, std::as_bytes(std::span(text.data(), text.size())));
}

SysResult read_all(HostFileSystem& host, int descriptor, std::span<std::byte> buffer, std::size_t& got) {
  // Counted up as bytes arrive, so after a failure it still tells how many came before it.
  got = 0;
  while (got < buffer.size()) {
    const SysResult read = host.read(descriptor, buffer.subspan(got));
    if (!read.ok()) {
      return read;
    }
    if (read.value == 0) {
      break;
    }
    got += static_cast<std::size_t>(read.value);
  }
  return {};
}

}  // namespace conftrade::platform
