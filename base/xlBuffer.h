#pragma once
// A growable byte buffer whose operations give 16-bit status codes (0, 3 out of memory,
// 11 out of range).
#include "base/xlObject.h"
#include "base/xlTypes.h"

class xlBuffer_t : public xlObject_t {
public:
    u8* Data = nullptr; // null while Capacity is 0; owned
    int Size = 0;       // bytes in use
    int Capacity = 0;   // bytes allocated

    xlBuffer_t() = default;
    ~xlBuffer_t() override;
    xlBuffer_t(const xlBuffer_t&) = delete;
    xlBuffer_t& operator=(const xlBuffer_t&) = delete;

    // Makes the allocation exactly n bytes; a negative n is refused with 11.
    u16 SetCapacity(int n);
    // Makes Size n; bytes coming into use are zero; a negative n is refused with 11.
    u16 SetSize(int n);
    u16 Write(int offset, const void* src, int n);
    u16 Read(void* dst, int offset, int n) const;
};
