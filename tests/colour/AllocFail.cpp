// Replaces the global allocation functions of this test program with malloc-based ones that can
// be told to fail one size.
#include "AllocFail.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Size whose allocations fail, with 0 for none. Its constant start value is in place before any
// dynamic initialiser runs, so allocations made during startup can read it.
std::atomic<std::size_t> failSize{0};

bool Fails(std::size_t n) {
    // Only an exact match fails, and it goes on failing for every request of that size, on any
    // thread, until the size changes. Relaxed order is enough because no other data depends on the
    // value.
    return n != 0 && n == failSize.load(std::memory_order_relaxed);
}

void* Allocate(std::size_t n) {
    // malloc may return null for 0 bytes, which the callers would take for a failure, so at least
    // 1 byte is asked for.
    return Fails(n) ? nullptr : std::malloc(n == 0 ? 1 : n);
}

void* AllocateAligned(std::size_t n, std::align_val_t align) {
    if (Fails(n))
        return nullptr;
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of the pointer size, so smaller ones
    // are raised: with 8-byte pointers, 4 becomes 8.
    const std::size_t a = std::size_t(align) < sizeof(void*) ? sizeof(void*) : std::size_t(align);
    return posix_memalign(&p, a, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

} // namespace

void AllocFail::FailSize(std::size_t bytes) {
    // The size is the one passed to operator new. An array of a type with a destructor may ask for
    // more than count * element size.
    failSize = bytes;
}
void AllocFail::Reset() {
    failSize = 0;
}

void* operator new(std::size_t n) {
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    // Goes through the single-object form, which throws when the size is set to fail.
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    // Both malloc and posix_memalign give memory that free accepts, so all forms of delete can do
    // the same.
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// The language calls this form when a constructor throws inside a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void* operator new(std::size_t n, std::align_val_t align) {
    if (void* p = AllocateAligned(n, align))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t align) {
    return operator new(n, align);
}
void* operator new(std::size_t n, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(n, align);
}
void* operator new[](std::size_t n, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(n, align);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
// The size and alignment are not needed, as free finds the block from its address.
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
