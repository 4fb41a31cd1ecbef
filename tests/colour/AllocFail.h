#pragma once
// Makes allocations of one exact size fail, to drive the out-of-memory paths of the pools and
// reducers: the throwing operator new raises std::bad_alloc, the nothrow one returns null.
#include <cstddef>

namespace AllocFail {

void FailSize(std::size_t bytes);
void Reset();

// Fails allocations of the given size while it lives.
class Scope {
public:
    explicit Scope(std::size_t bytes) { FailSize(bytes); }
    ~Scope() { Reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace AllocFail
