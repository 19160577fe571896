#pragma once
// Hints to the kernel about how the program uses a block of its memory.

#include <cstddef>

namespace conftrade::platform {

// Asks for the block [begin, begin + size), not yet touched, to be backed by
// huge pages where the kernel offers them on request: a file read into it
// then costs one page fault every 2 MiB instead of every 4 KiB. Only the
// whole huge pages within the block are asked for; a kernel that does not
// offer them, or a block too small to hold one, leaves everything as it is.
void advise_huge_pages(char* begin, std::size_t size) noexcept;

}  // namespace conftrade::platform
