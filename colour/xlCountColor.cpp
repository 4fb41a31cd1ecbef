#include "colour/xlCountColor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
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
    int done = Index ? 0 : CountWalking(colors, n, keyMask);
    if (done < n)
        CountIndexed(colors + done, n - done, keyMask);
}

int xlCountColorElemMap_t::CountWalking(const RGBA_t* colors, int n, u32 keyMask) {
    // Each chain costs a cache miss or two, so memory is fetched ahead in steps, each reading
    // only what an earlier one fetched: FAR pixels ahead the chain's head slot, MID pixels
    // ahead the record it holds, NEAR pixels ahead that record's successor when the first is
    // not the colour. A head once set never changes (new records go to the chain's end), so
    // one read MID pixels ahead still holds when the pixel's turn comes.
    constexpr int FAR = 128, MID = 64, NEAR = 24, RING = 256;
    u32 hashes[RING];
    xlCountColorElem_t* heads[RING];
    const u32 headMask = u32(HashSize - 1);
    // Held locally: the stores into records could otherwise alias them for the compiler.
    xlCountColorElem_t** const heads0 = Heads.get();
    const unsigned sg = HashShift[1], sb = HashShift[2], sa = HashShift[3];
    auto hashOf = [=](u32 key) {
        return ((key & 0xFF) ^ (((key >> 8) & 0xFF) << sg) ^ (((key >> 16) & 0xFF) << sb) ^
                ((key >> 24) << sa)) &
               headMask;
    };
    for (int j = 0; j < FAR && j < n; j++) {
        hashes[j] = hashOf(colors[j].Word() & keyMask);
        __builtin_prefetch(&heads0[hashes[j]]);
    }
    for (int j = 0; j < MID && j < n; j++)
        heads[j] = heads0[hashes[j]];
    xlCountColorElem_t* last = nullptr;
    u32 lastKey = 0;
    for (int i = 0; i < n; i++) {
        if (i + FAR < n) {
            const u32 h = hashOf(colors[i + FAR].Word() & keyMask);
            hashes[(i + FAR) % RING] = h;
            __builtin_prefetch(&heads0[h]);
        }
        if (i + MID < n) {
            xlCountColorElem_t* head = heads0[hashes[(i + MID) % RING]];
            heads[(i + MID) % RING] = head;
            if (head)
                __builtin_prefetch(head, 1);
        }
        if (i + NEAR < n) {
            const xlCountColorElem_t* head = heads[(i + NEAR) % RING];
            if (head && head->Next && head->Color.Word() != (colors[i + NEAR].Word() & keyMask))
                __builtin_prefetch(head->Next, 1);
        }
        const u32 key = colors[i].Word() & keyMask;
        if (last && key == lastKey) {
            last->Count++;
            continue;
        }
        xlCountColorElem_t* elem = heads[i % RING];
        if (!elem)
            elem = heads0[hashes[i % RING]];
        while (elem && elem->Color.Word() != key)
            elem = elem->Next;
        if (!elem) {
            elem = FindOrAddWalk(key);
            if (Index) {
                elem->Count++;
                return i + 1;
            }
        }
        elem->Count++;
        last = elem;
        lastKey = key;
    }
    return n;
}

void xlCountColorElemMap_t::CountIndexed(const RGBA_t* colors, int n, u32 keyMask) {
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

namespace {

// The pass of CountPlanesEmpty that counts each colour by its rank among the colours present,
// making records for colours met the first time. Inlined into one copy built for the
// processor's bit-count instruction and one plain copy.
struct RankedCount {
    const u8 *R, *G, *B;
    std::size_t N;
    const unsigned char* Bits; // bit per 24-bit colour
    const u32* Before;         // ranks before each 64-bit word of Bits
    u32* Counts;               // by rank
    xlCountColorElemStock_t* Stock;

    u32 Rank(u32 k) const {
        std::uint64_t w;
        std::memcpy(&w, Bits + std::size_t(k >> 6) * 8, 8);
        return Before[k >> 6] + u32(__builtin_popcountll(w & ((std::uint64_t(1) << (k & 63)) - 1)));
    }
    __attribute__((always_inline)) inline void Run() const {
        u32 lastKey = 0xFFFFFFFFu;
        u32* last = nullptr;
        for (std::size_t i = 0; i < N; i++) {
            const u32 k = u32(R[i]) | u32(G[i]) << 8 | u32(B[i]) << 16;
            if (k != lastKey) {
                last = &Counts[Rank(k)];
                lastKey = k;
                if (*last == 0)
                    Stock->NewElem()->Init(RGBA_t::FromWord(k));
            }
            ++*last;
        }
    }
    // Each record's count from its rank.
    __attribute__((always_inline)) inline void Store() const {
        const int count = Stock->GetCount();
        for (int block = 0; block * xlCountColorElemStock_t::BLOCK_ELEMS < count; block++) {
            xlCountColorElem_t* elems = Stock->BlockElems(block);
            const int end = std::min(count - block * xlCountColorElemStock_t::BLOCK_ELEMS,
                                     xlCountColorElemStock_t::BLOCK_ELEMS);
            for (int k = 0; k < end; k++)
                elems[k].Count = Counts[Rank(elems[k].Color.Word())];
        }
    }
};

__attribute__((target("popcnt"))) void RunWithPopcnt(const RankedCount& pass) {
    pass.Run();
    pass.Store();
}

void RunPlain(const RankedCount& pass) {
    pass.Run();
    pass.Store();
}

} // namespace

bool xlCountColorElemMap_t::CountPlanesEmpty(const u8* r, const u8* g, const u8* b, std::size_t n) {
    // The colours are found without the chains: a bit per 24-bit colour, set in a first pass,
    // ranks them, and each pixel counts into its colour's rank; ranks follow the colours, so
    // neighbouring colours count side by side in memory. The bits live in the head array,
    // whose 2^18 pointers take exactly 2^24 bits, so that beside the records only the ranks
    // and counts are needed; the heads and chains are made afterwards from the records in
    // order, as the walk would have made them.
    constexpr int BITS = 18;
    constexpr std::size_t WORDS = (std::size_t(1) << 24) / 64;
    static_assert(WORDS * 8 == (std::size_t(1) << BITS) * sizeof(xlCountColorElem_t*));
    if (HashBits != BITS || Stock.GetCount() != 0 || Index || n == 0)
        return false;
    unsigned char* bits = reinterpret_cast<unsigned char*>(Heads.get());
    std::memset(bits, 0, WORDS * 8);
    for (std::size_t i = 0; i < n; i++) {
        const u32 k = u32(r[i]) | u32(g[i]) << 8 | u32(b[i]) << 16;
        unsigned char* at = bits + std::size_t(k >> 6) * 8;
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        w |= std::uint64_t(1) << (k & 63);
        std::memcpy(at, &w, 8);
    }
    try {
        std::unique_ptr<u32[]> before(new u32[WORDS]);
        u32 colours = 0;
        for (std::size_t i = 0; i < WORDS; i++) {
            std::uint64_t w;
            std::memcpy(&w, bits + i * 8, 8);
            before[i] = colours;
            while (w) {
                w &= w - 1;
                colours++;
            }
        }
        std::unique_ptr<u32[]> counts(new u32[colours]());
        const RankedCount pass{r, g, b, n, bits, before.get(), counts.get(), &Stock};
        if (__builtin_cpu_supports("popcnt"))
            RunWithPopcnt(pass);
        else
            RunPlain(pass);
    } catch (...) {
        Stock.Clear();
        std::fill(Heads.get(), Heads.get() + HashSize, nullptr);
        throw;
    }
    std::fill(Heads.get(), Heads.get() + HashSize, nullptr);
    LinkChains();
    return true;
}

void xlCountColorElemMap_t::LinkChains() {
    // Chains in record order. While they are made each head holds its chain's last record and
    // that record's work link the chain's first; the links are put back to null at the end.
    const int count = Stock.GetCount();
    const u32 headMask = u32(HashSize - 1);
    for (int block = 0; block * xlCountColorElemStock_t::BLOCK_ELEMS < count; block++) {
        xlCountColorElem_t* elems = Stock.BlockElems(block);
        const int end = std::min(count - block * xlCountColorElemStock_t::BLOCK_ELEMS,
                                 xlCountColorElemStock_t::BLOCK_ELEMS);
        for (int k = 0; k < end; k++) {
            if (k + 16 < end)
                __builtin_prefetch(&Heads[HashOf(elems[k + 16].Color.Word()) & headMask], 1);
            if (k + 8 < end) {
                if (const xlCountColorElem_t* tail =
                        Heads[HashOf(elems[k + 8].Color.Word()) & headMask])
                    __builtin_prefetch(tail, 1);
            }
            xlCountColorElem_t* elem = &elems[k];
            xlCountColorElem_t*& head = Heads[HashOf(elem->Color.Word()) & headMask];
            if (head) {
                elem->Link = head->Link;
                head->Link = nullptr;
                head->Next = elem;
            } else {
                elem->Link = elem;
            }
            head = elem;
        }
    }
    for (int h = 0; h < HashSize; h++) {
        if (xlCountColorElem_t* tail = Heads[h]) {
            Heads[h] = tail->Link;
            tail->Link = nullptr;
        }
    }
}

namespace {

// Sorts words stably by their bits from low to low + bits - 1, digits of at most DIGIT bits at
// a time, between a and b; gives the one holding the result. The digits' counts are taken in
// one pass first.
template <int DIGIT>
std::uint64_t* RadixSort(std::uint64_t* a, std::uint64_t* b, std::size_t n, int low, int bits) {
    constexpr int MOST = 3;
    const int digits = (bits + DIGIT - 1) / DIGIT;
    if (digits > MOST || n == 0)
        return a;
    std::size_t at[MOST << DIGIT];
    std::fill(at, at + (std::size_t(digits) << DIGIT), std::size_t(0));
    auto digitOf = [&](std::uint64_t w, int d) {
        const int shift = low + d * DIGIT;
        const int width = std::min(DIGIT, low + bits - shift);
        return std::size_t((w >> shift) & ((std::uint64_t(1) << width) - 1));
    };
    for (std::size_t i = 0; i < n; i++)
        for (int d = 0; d < digits; d++)
            at[std::size_t(d << DIGIT) + digitOf(a[i], d)]++;
    for (int d = 0; d < digits; d++) {
        std::size_t* here = &at[std::size_t(d << DIGIT)];
        // A digit all words share leaves them as they are.
        if (here[digitOf(a[0], d)] == n)
            continue;
        std::size_t sum = 0;
        for (std::size_t v = 0; v < (std::size_t(1) << DIGIT); v++) {
            const std::size_t count = here[v];
            here[v] = sum;
            sum += count;
        }
        for (std::size_t i = 0; i < n; i++)
            b[here[digitOf(a[i], d)]++] = a[i];
        std::swap(a, b);
    }
    return a;
}

// The same for 32-bit keys in the high half of each word, into b: first by the key's top
// eleven bits, so that each part, sorted by the rest, stays in the caches.
void SortByKey(std::uint64_t* a, std::uint64_t* b, std::size_t n) {
    constexpr int TOP = 11, REST = 32 - TOP;
    std::vector<std::size_t> at((std::size_t(1) << TOP) + 1);
    for (std::size_t i = 0; i < n; i++)
        at[(a[i] >> (32 + REST)) + 1]++;
    for (std::size_t v = 1; v < at.size(); v++)
        at[v] += at[v - 1];
    std::vector<std::size_t> next(at.begin(), at.end() - 1);
    for (std::size_t i = 0; i < n; i++)
        b[next[a[i] >> (32 + REST)]++] = a[i];
    for (std::size_t v = 0; v + 1 < at.size(); v++) {
        const std::size_t start = at[v], count = at[v + 1] - at[v];
        if (count < 2)
            continue;
        if (count < 32) {
            // Few words: insertion, stable as the rest.
            for (std::size_t i = start + 1; i < start + count; i++) {
                const std::uint64_t w = b[i];
                std::size_t j = i;
                for (; j > start && b[j - 1] >> 32 > w >> 32; j--)
                    b[j] = b[j - 1];
                b[j] = w;
            }
            continue;
        }
        std::uint64_t* sorted = RadixSort<7>(b + start, a + start, count, 32, REST);
        if (sorted != b + start)
            std::memcpy(b + start, sorted, count * sizeof(std::uint64_t));
    }
}

} // namespace

bool xlCountColorElemMap_t::CountKeysEmpty(const u8* r, const u8* g, const u8* b, const u8* a,
                                           std::size_t n) {
    // The pixels sorted by colour, each with its position, give every colour's count and first
    // position; the colours sorted by first position are the records in order, made with their
    // counts; then the heads and chains. No record is touched per pixel, which matters once
    // the records pass the caches.
    if (Stock.GetCount() != 0 || Index || n < (std::size_t(1) << 16) || n > 0xFFFFFFFFu)
        return false;
    int positionBits = 1;
    while (positionBits < 32 && (std::uint64_t(1) << positionBits) < n)
        positionBits++;
    try {
        std::unique_ptr<std::uint64_t[]> first(new std::uint64_t[n]), second(new std::uint64_t[n]);
        for (std::size_t i = 0; i < n; i++) {
            const u32 key = u32(r[i]) | u32(g[i]) << 8 | u32(b[i]) << 16 | u32(a ? a[i] : 0) << 24;
            first[i] = std::uint64_t(key) << 32 | i;
        }
        SortByKey(first.get(), second.get(), n);
        std::uint64_t* sorted = second.get();
        std::uint64_t* other = first.get();
        // Per colour, in colour order: its key and count in place of its first word, and its
        // first position with its number here in the other buffer.
        std::size_t colours = 0;
        for (std::size_t i = 0; i < n;) {
            const std::uint64_t key = sorted[i] >> 32;
            const std::size_t start = i;
            while (i < n && sorted[i] >> 32 == key)
                i++;
            other[colours] = (sorted[start] & 0xFFFFFFFFu) << 32 | colours;
            sorted[colours] = key << 32 | (i - start);
            colours++;
        }
        std::unique_ptr<std::uint64_t[]> spare(new std::uint64_t[colours]);
        std::uint64_t* order = RadixSort<11>(other, spare.get(), colours, 32, positionBits);
        for (std::size_t j = 0; j < colours; j++) {
            if (j + 16 < colours)
                __builtin_prefetch(&sorted[order[j + 16] & 0xFFFFFFFFu]);
            const std::uint64_t colour = sorted[order[j] & 0xFFFFFFFFu];
            xlCountColorElem_t* elem = Stock.NewElem();
            elem->Init(RGBA_t::FromWord(u32(colour >> 32)));
            elem->Count = u32(colour);
        }
    } catch (...) {
        Stock.Clear();
        throw;
    }
    LinkChains();
    return true;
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

void xlCountColor_t::AddImage(const PixelData_t& image) {
    const int w = image.Width, h = image.Height;
    if (w < 1 || h < 1)
        return;
    const bool direct =
        (image.Format == PF_RGB24 || image.Format == PF_RGBA32 || image.Format == PF_RGBA5551) &&
        image.Planes[0] && image.Planes[1] && image.Planes[2] &&
        (image.Format == PF_RGB24 || image.Planes[3]);
    const std::size_t total = std::size_t(w) * std::size_t(h);
    // The alpha-less table's own Find ignores alpha: its colours are the three planes.
    if (direct && typeid(*Map) == typeid(xlCountColorElemMap_t) &&
        Map->CountPlanesEmpty(image.Planes[0]->Data.get(), image.Planes[1]->Data.get(),
                              image.Planes[2]->Data.get(), total)) {
        Last = nullptr;
        return;
    }
    if (direct && typeid(*Map) == typeid(xlCountColorElemMapAlpha_t) &&
        Map->CountKeysEmpty(
            image.Planes[0]->Data.get(), image.Planes[1]->Data.get(), image.Planes[2]->Data.get(),
            image.Format == PF_RGB24 ? nullptr : image.Planes[3]->Data.get(), total)) {
        Last = nullptr;
        return;
    }
    constexpr std::size_t BLOCK = 16384;
    std::vector<RGBA_t> block(std::min(BLOCK, total));
    for (std::size_t p = 0; p < total; p += BLOCK) {
        const std::size_t n = std::min(BLOCK, total - p);
        if (direct) {
            const u8* r = image.Planes[0]->Data.get() + p;
            const u8* g = image.Planes[1]->Data.get() + p;
            const u8* b = image.Planes[2]->Data.get() + p;
            const u8* a = image.Format == PF_RGB24 ? nullptr : image.Planes[3]->Data.get() + p;
            for (std::size_t x = 0; x < n; x++)
                block[x] = RGBA_t(r[x], g[x], b[x], a ? a[x] : 0);
        } else {
            for (std::size_t x = 0; x < n; x++)
                block[x] =
                    image.GetPixel(int((p + x) % std::size_t(w)), int((p + x) / std::size_t(w)));
        }
        AddColors(block.data(), int(n));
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
