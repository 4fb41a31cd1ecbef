#include "image/xlPixelPlane.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {
// Planes from this size on are mapped from the system: the pages arrive zeroed, and asking for
// huge pages saves most of the page faults of filling a large new image.
constexpr std::size_t MapThreshold = std::size_t(1) << 21;
} // namespace

void xlPlaneFree_t::operator()(u8* data) const {
    if (Mapped)
        ::munmap(data, Mapped);
    else
        std::free(data);
}

xlPlaneBytes_t xlPlaneAllocate(std::size_t size) {
    if (size >= MapThreshold) {
        void* data =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(data, size, MADV_HUGEPAGE);
#endif
        return xlPlaneBytes_t(static_cast<u8*>(data), xlPlaneFree_t{size});
    }
    void* data = std::calloc(size ? size : 1, 1);
    if (!data)
        throw std::bad_alloc();
    return xlPlaneBytes_t(static_cast<u8*>(data), xlPlaneFree_t{0});
}
