#include "platform/memory_pages.h"

namespace zado {

// Windows gives large pages only to a process holding the right to lock
// pages in memory, which a teacher's account has not: the table keeps the
// system's usual pages.
void advise_large_pages(const void*, std::size_t) {}

}  // namespace zado
