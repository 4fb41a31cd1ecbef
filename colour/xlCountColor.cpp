#include "colour/xlCountColor.h"

#include <climits>
#include <new>
#include <stdexcept>

// ---- xlCountColorElemStock_t ----

xlCountColorElemStock_t::xlCountColorElemStock_t(int slots) {
    if (slots < 1)
        slots = 1;
    if (Blocks.SetSize(slots * int(sizeof(xlBuffer_t*))) != XL_OK)
        throw std::bad_alloc();
}

xlCountColorElemStock_t::~xlCountColorElemStock_t() {
    Clear();
}

void xlCountColorElemStock_t::Clear() {
    xlBuffer_t** slots = Slots();
    int count = GetSlotCount();
    for (int i = 0; i < count && slots[i]; i++) {
        delete slots[i];
        slots[i] = nullptr;
    }
    CurBlock = 0;
    CurIndex = 0;
}

void xlCountColorElemStock_t::GrowSlots() {
    int slots = GetSlotCount();
    // Record numbers are ints: the pool stops where the next block would pass INT_MAX.
    if (slots >= INT_MAX / BLOCK_ELEMS)
        throw std::length_error("xlCountColorElemStock_t: too many colours");
    int grown = slots > INT_MAX / BLOCK_ELEMS / 2 ? INT_MAX / BLOCK_ELEMS : slots * 2;
    // SetSize zero-fills the new slots, so they read as blocks not yet made.
    if (Blocks.SetSize(grown * int(sizeof(xlBuffer_t*))) != XL_OK)
        throw std::bad_alloc();
}

xlCountColorElem_t* xlCountColorElemStock_t::NewElem() {
    if (CurIndex == 0) {
        if (CurBlock == GetSlotCount())
            GrowSlots();
        auto block = std::make_unique<xlBuffer_t>();
        if (block->SetSize(BLOCK_ELEMS * int(sizeof(xlCountColorElem_t))) != XL_OK)
            throw std::bad_alloc();
        Slots()[CurBlock] = block.release();
    }
    xlCountColorElem_t* elem = BlockElems(CurBlock) + CurIndex;
    if (++CurIndex == BLOCK_ELEMS) {
        CurIndex = 0;
        CurBlock++;
    }
    return elem;
}

// ---- xlCountColorElemMap_t ----

xlCountColorElemMap_t::~xlCountColorElemMap_t() {
    Clear();
}

void xlCountColorElemMap_t::Clear() {
    Stock.Clear();
    Heads.reset();
}

void xlCountColorElemMap_t::Init(int width, int height) {
    Clear();
    long long n = (long long)width * height;
    int bits = 0;
    while (bits < 62 && (1LL << bits) < n)
        bits++;
    // 4096 to 262,144 heads: short chains for large images, no waste for small ones.
    HashBits = bits < 12 ? 12 : bits > 18 ? 18 : bits;
    HashSize = 1 << HashBits;
    Heads.reset(new xlCountColorElem_t*[HashSize]());
    SetHashShift();
}

void xlCountColorElemMap_t::SetHashShift() {
    int s = HashBits - 8;
    HashShift[0] = 0;
    HashShift[1] = u8(s / 2);
    HashShift[2] = u8(s);
    HashShift[3] = 0;
}

xlCountColorElem_t* xlCountColorElemMap_t::Find(RGBA_t color) {
    return FindOrAdd(color.Word() & 0x00FFFFFFu);
}

xlCountColorElem_t* xlCountColorElemMap_t::FindOrAdd(u32 key) {
    xlCountColorElem_t** link = &Heads[HashOf(key) & u32(HashSize - 1)];
    for (xlCountColorElem_t* elem = *link; elem; elem = elem->Next) {
        if (elem->Color.Word() == key)
            return elem;
        link = &elem->Next;
    }
    // New colours go to the end of their chain; the chain is touched only once the record exists.
    xlCountColorElem_t* elem = Stock.NewElem();
    elem->Init(RGBA_t::FromWord(key));
    *link = elem;
    return elem;
}

// ---- xlCountColorElemMapAlpha_t ----

xlCountColorElemMapAlpha_t::~xlCountColorElemMapAlpha_t() {
    Clear();
}

void xlCountColorElemMapAlpha_t::SetHashShift() {
    int s = HashBits - 8;
    HashShift[0] = 0;
    HashShift[1] = u8(s / 3);
    HashShift[2] = u8(s - s / 3);
    HashShift[3] = u8(s);
}

xlCountColorElem_t* xlCountColorElemMapAlpha_t::Find(RGBA_t color) {
    return FindOrAdd(color.Word());
}

// ---- xlCountColor_t ----

xlCountColor_t::~xlCountColor_t() {
    Clear();
}

void xlCountColor_t::Clear() {
    Map.reset();
    Last = nullptr;
}

void xlCountColor_t::Init(int width, int height, bool alpha) {
    Clear();
    if (alpha)
        Map = std::make_unique<xlCountColorElemMapAlpha_t>();
    else
        Map = std::make_unique<xlCountColorElemMap_t>();
    Map->Init(width, height);
}
