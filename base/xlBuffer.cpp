/*
 * Keeps a growable block of bytes in which Size bytes are in use out of Capacity allocated.
 * SetSize grows the block through SetCapacity, while Write and Read only reach bytes below Size
 * and never grow it. Failures come back as status codes.
 */
#include "base/xlBuffer.h"

#include <cstring>
#include <new>

xlBuffer_t::~xlBuffer_t() {
    SetCapacity(0);
}

u16 xlBuffer_t::SetCapacity(int n) {
    if (n < 0)
        return XL_OUT_OF_RANGE;
    if (n == 0) {
        delete[] Data;
        Data = nullptr;
        Size = 0;
        Capacity = 0;
        return XL_OK;
    }
    // The old block is kept until the new one exists, so a failed allocation leaves the buffer
    // unchanged.
    u8* block = new (std::nothrow) u8[std::size_t(n)];
    if (!block)
        return XL_NO_MEMORY;
    if (Size != 0) {
        // Shrinking below Size cuts the contents to the first n bytes.
        if (n < Size)
            Size = n;
        std::memcpy(block, Data, std::size_t(Size));
    }
    delete[] Data;
    Data = block;
    Capacity = n;
    return XL_OK;
}

u16 xlBuffer_t::SetSize(int n) {
    if (n < 0)
        return XL_OUT_OF_RANGE;
    if (n > Capacity) {
        u16 status = SetCapacity(n);
        if (status != XL_OK)
            return status;
    }
    // Newly exposed bytes are zeroed, including any left over from an earlier, larger size.
    if (n > Size)
        std::memset(Data + Size, 0, std::size_t(n - Size));
    Size = n;
    return XL_OK;
}

u16 xlBuffer_t::Write(int offset, const void* src, int n) {
    // Written as a subtraction because offset + n could overflow an int.
    if (n < 0 || offset < 0 || n > Size - offset)
        return XL_OUT_OF_RANGE;
    if (n > 0)
        std::memcpy(Data + offset, src, std::size_t(n));
    return XL_OK;
}

u16 xlBuffer_t::Read(void* dst, int offset, int n) const {
    if (n < 0 || offset < 0 || n > Size - offset)
        return XL_OUT_OF_RANGE;
    if (n > 0)
        std::memcpy(dst, Data + offset, std::size_t(n));
    return XL_OK;
}
