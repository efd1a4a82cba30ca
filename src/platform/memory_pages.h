// How the system backs the memory of a large table: asked for large pages
// where it has them, so that the table is mapped in fewer, larger pieces.
#pragma once

#include <cstddef>

namespace zado {

// Asks the system to back the memory of [at, at + size) with large pages
// where it can (Linux, the whole pages of 2 MiB within it): a large table is
// then mapped a large page at a time instead of 4 KiB at a time. Elsewhere,
// and where the system says no, nothing changes.
void advise_large_pages(const void* at, std::size_t size);

}  // namespace zado
