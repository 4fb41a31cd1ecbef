#pragma once
// Work arrays of many megabytes. Fresh memory costs a page fault for every 4 KiB page at its
// first touch, and on some systems a fault costs microseconds. Where the system offers huge
// pages on request (Linux), large arrays start on a 2 MiB boundary and the kernel is asked to
// back them with huge pages: a fault per 2 MiB, and fewer address-translation misses in random
// access. Everywhere else, and for smaller arrays, the memory is as new would give it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

// Arrays of at least this many bytes are placed for huge pages.
constexpr std::size_t XL_LARGE_ARRAY_BYTES = std::size_t(4) << 20;

// bytes of memory, uninitialised; null when there is not enough.
void* xlLargeAlloc(std::size_t bytes) noexcept;
// Gives back what xlLargeAlloc gave for the same number of bytes.
void xlLargeFree(void* p, std::size_t bytes) noexcept;
// Asks the system to map the pages of [p, p + bytes) at once, ahead of writes that would fault
// them in one at a time. Only a hint: nothing happens where the system cannot.
void xlPrefault(void* p, std::size_t bytes) noexcept;

// An owned array from xlLargeAlloc; the deleter keeps the size it was made with.
struct xlLargeDelete {
    std::size_t Bytes = 0;
    void operator()(void* p) const noexcept { xlLargeFree(p, Bytes); }
};
template <class T> using xlLargeArray = std::unique_ptr<T[], xlLargeDelete>;

// n elements, not initialised; throws std::bad_alloc when there is not enough memory.
template <class T> xlLargeArray<T> xlMakeLargeArray(std::size_t n) {
    static_assert(std::is_trivially_default_constructible_v<T> &&
                  std::is_trivially_destructible_v<T>);
    if (n > SIZE_MAX / sizeof(T))
        throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    void* p = xlLargeAlloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return xlLargeArray<T>(static_cast<T*>(p), xlLargeDelete{bytes});
}
