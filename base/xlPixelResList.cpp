/*
 * Keeps tagged byte blocks in a pointer list searched from the front; a resource's rank is its
 * place among those with the same tag. Set uses Count to choose between replacing in place and
 * appending.
 */
#include "base/xlPixelResList.h"

#include <memory>

xlPixelResList_t::~xlPixelResList_t() {
    // The list does not own its items, so they are deleted here.
    for (int i = 0; i < List.GetCount(); ++i)
        delete GetResource(i);
}

int xlPixelResList_t::Find(u32 tag, int nth) const {
    if (nth < 0)
        return -1;
    for (int i = 0; i < List.GetCount(); ++i) {
        // The rank drops only on a tag match: with tags A, B, A, Find(A, 1) passes index 0 and
        // gives 2.
        if (GetResource(i)->Tag == tag && nth-- == 0)
            return i;
    }
    return -1;
}

int xlPixelResList_t::Count(u32 tag) const {
    int count = 0;
    for (int i = 0; i < List.GetCount(); ++i)
        count += GetResource(i)->Tag == tag;
    return count;
}

u16 xlPixelResList_t::Set(u32 tag, int nth, const void* data, int size) {
    int count = Count(tag);
    if (nth >= 0 && nth < count) {
        xlBuffer_t& bytes = GetResource(Find(tag, nth))->Data;
        u16 status = bytes.SetSize(size);
        if (status != XL_OK)
            return status;
        return bytes.Write(0, data, size);
    }
    if (nth > count)
        return XL_OUT_OF_RANGE;
    // Held by the unique_ptr until the list has taken the pointer, so the early returns free it.
    auto resource = std::make_unique<xlPixelResource_t>();
    resource->Tag = tag;
    u16 status = resource->Data.SetSize(size);
    if (status != XL_OK)
        return status;
    resource->Data.Write(0, data, size);
    if (List.Add(resource.get()) < 0)
        return XL_NO_ROOM;
    resource.release();
    return XL_OK;
}
