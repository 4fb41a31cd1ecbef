#pragma once
// Tagged resources kept with an image; several may share a tag and are told apart by their rank.
#include "base/xlBuffer.h"
#include "base/xlList.h"
#include "base/xlPipeObject.h"

class xlPixelResource_t : public xlPipeObject_t {
public:
    u32 Tag = 0;     // four-character tag, see xlMakeTag
    xlBuffer_t Data; // the resource's bytes
};

class xlPixelResList_t : public xlObject_t {
public:
    xlList_t List; // xlPixelResource_t*, in the order they were added; owned

    xlPixelResList_t() = default;
    xlPixelResList_t(const xlPixelResList_t&) = delete;
    xlPixelResList_t& operator=(const xlPixelResList_t&) = delete;
    ~xlPixelResList_t() override;

    // The list index of the nth resource with the tag, or -1.
    int Find(u32 tag, int nth) const;
    int Count(u32 tag) const;
    // Stores size bytes as the nth resource with the tag: replaces it when it exists, appends
    // when nth is negative or equal to the count, gives 11 when nth is beyond the count.
    u16 Set(u32 tag, int nth, const void* data, int size);
    // The resource at a list index.
    xlPixelResource_t* GetResource(int index) const {
        return static_cast<xlPixelResource_t*>(List.Get(index));
    }
};
