/*
 * Turns item counts into byte counts for the Items buffer, which holds all of the list's state.
 */
#include "base/xlList.h"

#include <climits>

namespace {
constexpr int PointerSize = int(sizeof(void*));
}

u16 xlList_t::SetCount(int n) {
    // Checked before multiplying, so the byte count cannot overflow an int.
    if (n < 0 || n > INT_MAX / PointerSize)
        return XL_OUT_OF_RANGE;
    return Items.SetSize(n * PointerSize);
}

u16 xlList_t::Reserve(int n) {
    if (n < 0 || n > INT_MAX / PointerSize)
        return XL_OUT_OF_RANGE;
    return Items.SetCapacity(n * PointerSize);
}

u16 xlList_t::Grow() {
    int capacity = GetCapacity();
    // About a quarter more, in multiples of 4 and held to 8..64: capacity 100 gives 103 / 4 = 25,
    // then 24, so 124.
    int growth = (capacity + 3) / 4 / 4 * 4;
    if (growth < 8)
        growth = 8;
    if (growth > 64)
        growth = 64;
    return Reserve(capacity + growth);
}

int xlList_t::Add(void* item) {
    int count = GetCount();
    if (count == GetCapacity() && Grow() != XL_OK)
        return -1;
    if (SetCount(count + 1) != XL_OK)
        return -1;
    reinterpret_cast<void**>(Items.Data)[count] = item;
    return count;
}
