#include "base/xlLargeAlloc.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

bool Large(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return bytes >= XL_LARGE_ARRAY_BYTES;
#else
    (void)bytes;
    return false;
#endif
}

} // namespace

void* xlLargeAlloc(std::size_t bytes) noexcept {
    if (!Large(bytes))
        return ::operator new(bytes, std::nothrow);
    void* p = ::operator new(bytes, std::align_val_t(HUGE_PAGE), std::nothrow);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: where it is refused the pages are the usual ones.
    if (p)
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void xlLargeFree(void* p, std::size_t bytes) noexcept {
    if (!p)
        return;
    if (!Large(bytes))
        ::operator delete(p);
    else
        ::operator delete(p, std::align_val_t(HUGE_PAGE));
}

void xlPrefault(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // The whole pages inside the range; the pages at its ends fault as they would.
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}
