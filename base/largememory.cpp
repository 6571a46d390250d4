#include "base/largememory.h"

#include <QtGlobal>

#include <sys/mman.h>

#include <new>

namespace trelvane::LargeMemory {

namespace {

constexpr size_t HugePageBytes = size_t(2) << 20;
constexpr size_t PageBytes = 4096;

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Less than a huge page is taken in pages, and not aligned.
size_t mappedSize(size_t bytes) { return roundUp(bytes, bytes >= HugePageBytes ? HugePageBytes : PageBytes); }

} // namespace

void *map(size_t bytes)
{
    const size_t size = mappedSize(bytes);
    if (size < HugePageBytes) {
        void *small = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (small == MAP_FAILED)
            throw std::bad_alloc();
        return small;
    }
    // Mapped with a huge page's worth to spare, so that it starts on one.
    const size_t mapped = size + HugePageBytes;
    void *map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw std::bad_alloc();
    char *start = static_cast<char *>(map);
    char *base = reinterpret_cast<char *>(roundUp(reinterpret_cast<quintptr>(start), HugePageBytes));
    if (base > start)
        ::munmap(start, size_t(base - start));
    if (base + size < start + mapped)
        ::munmap(base + size, size_t(start + mapped - (base + size)));
#ifdef MADV_HUGEPAGE
    ::madvise(base, size, MADV_HUGEPAGE);
#endif
    return base;
}

void unmap(void *memory, size_t bytes)
{
    if (memory)
        ::munmap(memory, mappedSize(bytes));
}

} // namespace trelvane::LargeMemory
