#pragma once
// A growable list of pointers kept in a byte buffer; it does not own its items.
#include "base/xlBuffer.h"

class xlList_t : public xlObject_t {
public:
    xlBuffer_t Items; // one pointer per item

    int GetCount() const { return Items.Size / int(sizeof(void*)); }
    int GetCapacity() const { return Items.Capacity / int(sizeof(void*)); }
    void* Get(int index) const { return reinterpret_cast<void* const*>(Items.Data)[index]; }

    // Resizes to n items; new slots are null. A negative n is refused with 11.
    u16 SetCount(int n);
    u16 Reserve(int n);
    u16 Grow();
    // The index of the new last item, or -1 when the list is full and cannot grow.
    int Add(void* item);
};
