#pragma once
// Large blocks of memory taken straight from the system, on huge pages
// (2 MB) where it gives them. Touching fresh memory costs a page fault per
// page; for the tens of megabytes of a decoded photograph or of every
// person's title that is most of the time of filling it, on 4 KB pages.
// What is never written costs no memory.

#include <cstddef>

namespace trelvane::LargeMemory {

// Zero-filled memory of at least `bytes`; throws std::bad_alloc when the
// system has none. Give it back with unmap() and the same `bytes`.
void *map(size_t bytes);
void unmap(void *memory, size_t bytes);

} // namespace trelvane::LargeMemory
