#pragma once
// The one loop that writes every byte it is given: a write may store only
// part of what it was offered (a signal came, the disk filled), and what is
// left is offered again until all is stored or the host says why not. And
// its counterpart for reading: a read may give less than was asked for
// without being at the end.

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/host_file_system.h"

namespace conftrade::platform {

// Every byte of `data` written at the descriptor's position; a write that
// stores nothing is a full disk (ENOSPC).
[[nodiscard]] SysResult write_all(HostFileSystem& host, int descriptor, std::span<const std::byte> data);
[[nodiscard]] SysResult write_all(HostFileSystem& host, int descriptor, std::string_view text);

// Reads at the descriptor's position until `buffer` is full or the file
// ends; `got` is how many bytes came, fewer than asked for only at the end.
[[nodiscard]] SysResult read_all(HostFileSystem& host, int descriptor, std::span<std::byte> buffer, std::size_t& got);

}  // namespace conftrade::platform
