#include "colour/xlCountColor.h"

#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <typeinfo>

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
    Tails.reset();
    Index.reset();
    IndexMask = 0;
    BlockBases.clear();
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

xlCountColorElem_t* xlCountColorElemMap_t::FindOrAddIndexed(u32 key) {
    const u32 hash = IndexHash(key), tag = hash & ~INDEX_NUMBERS;
    u32 i = hash & IndexMask;
    for (u32 slot; (slot = Index[i]) != 0; i = (i + 1) & IndexMask) {
        if ((slot & ~INDEX_NUMBERS) == tag) {
            xlCountColorElem_t* elem = Record((slot & INDEX_NUMBERS) - 1);
            if (elem->Color.Word() == key)
                return elem;
        }
    }
    const u32 number = u32(Stock.GetCount());
    if (number >= INDEX_NUMBERS) {
        // The next number no longer fits a slot: walking is what is left.
        Index.reset();
        IndexMask = 0;
        return FindOrAddWalk(key);
    }
    // Grown before the record is made, so a failed growth leaves everything as it was.
    if (std::uint64_t(number + 1) * 4 > std::uint64_t(IndexMask + 1) * 3) {
        MakeIndex((IndexMask + 1) * 2);
        for (i = hash & IndexMask; Index[i] != 0; i = (i + 1) & IndexMask) {
        }
    }
    const u32 head = HashOf(key) & u32(HashSize - 1);
    xlCountColorElem_t* elem = AddRecord(key, head, Tails[head]);
    Index[i] = tag | (number + 1);
    return elem;
}

xlCountColorElem_t* xlCountColorElemMap_t::FindOrAddWalk(u32 key) {
    const u32 head = HashOf(key) & u32(HashSize - 1);
    xlCountColorElem_t* last = nullptr;
    for (xlCountColorElem_t* elem = Heads[head]; elem; elem = elem->Next) {
        if (elem->Color.Word() == key)
            return elem;
        last = elem;
    }
    // Chains of two records or less are walked as fast as the index is read; past that the
    // index takes over. It is made before the record, so a failure changes nothing.
    const u32 count = u32(Stock.GetCount());
    if (count >= u32(HashSize) * INDEX_FROM_CHAIN && count < INDEX_NUMBERS) {
        u32 slots = INDEX_FIRST_SLOTS;
        while (std::uint64_t(count + 1) * 4 > std::uint64_t(slots) * 3)
            slots *= 2;
        if (!Tails)
            MakeTails();
        MakeIndex(slots);
        return FindOrAddIndexed(key);
    }
    return AddRecord(key, head, last);
}

void xlCountColorElemMap_t::MakeTails() {
    std::unique_ptr<xlCountColorElem_t*[]> tails(new xlCountColorElem_t*[HashSize]());
    // Chains grow in record order, so each chain's last record is the last one hashed to it.
    const u32 count = u32(Stock.GetCount());
    for (u32 number = 0; number < count; number++) {
        xlCountColorElem_t* elem = Record(number);
        tails[HashOf(elem->Color.Word()) & u32(HashSize - 1)] = elem;
    }
    Tails = std::move(tails);
}

xlCountColorElem_t* xlCountColorElemMap_t::AddRecord(u32 key, u32 head, xlCountColorElem_t* tail) {
    const int number = Stock.GetCount();
    // Room for a new block's base is made before the record is taken, so nothing can fail after.
    if ((number & (xlCountColorElemStock_t::BLOCK_ELEMS - 1)) == 0 &&
        BlockBases.size() == BlockBases.capacity())
        BlockBases.reserve(BlockBases.empty() ? 16 : BlockBases.size() * 2);
    xlCountColorElem_t* elem = Stock.NewElem();
    elem->Init(RGBA_t::FromWord(key));
    if ((number & (xlCountColorElemStock_t::BLOCK_ELEMS - 1)) == 0)
        BlockBases.push_back(elem);
    // New colours go to the end of their chain; the chain is touched only once the record exists.
    (tail ? tail->Next : Heads[head]) = elem;
    if (Tails)
        Tails[head] = elem;
    return elem;
}

void xlCountColorElemMap_t::Prefetch(u32 key) const {
    const u32 hash = IndexHash(key), tag = hash & ~INDEX_NUMBERS;
    for (u32 i = hash & IndexMask, probes = 0; probes < 8; i = (i + 1) & IndexMask, probes++) {
        const u32 slot = Index[i];
        if (slot == 0) {
            // A new colour: its record will be hooked to the end of its chain.
            if (const xlCountColorElem_t* tail = Tails[HashOf(key) & u32(HashSize - 1)])
                __builtin_prefetch(tail, 1);
            return;
        }
        if ((slot & ~INDEX_NUMBERS) == tag) {
            __builtin_prefetch(Record((slot & INDEX_NUMBERS) - 1), 1);
            return;
        }
    }
}

void xlCountColorElemMap_t::CountKeys(const RGBA_t* colors, int n, u32 keyMask) {
    // Slots are fetched FAR pixels ahead; NEAR pixels ahead the slot is in cache and tells
    // which record will be counted, or, when empty, which chain end a new colour will extend.
    constexpr int FAR = 16, NEAR = 8;
    xlCountColorElem_t* last = nullptr;
    u32 lastKey = 0;
    const u32 headMask = u32(HashSize - 1);
    for (int i = 0; i < n; i++) {
        if (Index && i + FAR < n) {
            const u32 key = colors[i + FAR].Word() & keyMask;
            __builtin_prefetch(&Index[IndexHash(key) & IndexMask]);
            __builtin_prefetch(&Tails[HashOf(key) & headMask]);
        }
        if (Index && i + NEAR < n)
            Prefetch(colors[i + NEAR].Word() & keyMask);
        const u32 key = colors[i].Word() & keyMask;
        if (!last || key != lastKey) {
            last = FindOrAdd(key);
            lastKey = key;
        }
        last->Count++;
    }
}

void xlCountColorElemMap_t::MakeIndex(u32 slots) {
    std::unique_ptr<u32[]> index(new u32[slots]());
    const u32 mask = slots - 1;
    const u32 count = u32(Stock.GetCount());
    // Records in pool order: reads run through the blocks in turn.
    constexpr u32 AHEAD = 16; // slots fetched ahead of their insertion
    for (u32 number = 0; number < count; number++) {
        if (number + AHEAD < count)
            __builtin_prefetch(&index[IndexHash(Record(number + AHEAD)->Color.Word()) & mask], 1);
        const u32 hash = IndexHash(Record(number)->Color.Word());
        u32 i = hash & mask;
        while (index[i] != 0)
            i = (i + 1) & mask;
        index[i] = (hash & ~INDEX_NUMBERS) | (number + 1);
    }
    Index = std::move(index);
    IndexMask = mask;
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

void xlCountColor_t::AddColors(const RGBA_t* colors, int n) {
    // The two tables' own Find masks the key so; any other table goes through its Find.
    const std::type_info& type = typeid(*Map);
    if (type == typeid(xlCountColorElemMap_t)) {
        Map->CountKeys(colors, n, 0x00FFFFFFu);
    } else if (type == typeid(xlCountColorElemMapAlpha_t)) {
        Map->CountKeys(colors, n, 0xFFFFFFFFu);
    } else {
        for (int i = 0; i < n; i++)
            AddColor(colors[i], 1);
    }
}

void xlCountColor_t::Init(int width, int height, bool alpha) {
    Clear();
    if (alpha)
        Map = std::make_unique<xlCountColorElemMapAlpha_t>();
    else
        Map = std::make_unique<xlCountColorElemMap_t>();
    Map->Init(width, height);
}
