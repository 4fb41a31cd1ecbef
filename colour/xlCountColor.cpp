#include "colour/xlCountColor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <typeinfo>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/xlLargeAlloc.h"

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
        // Records are handed out uninitialised, so the block's bytes are not zeroed first.
        const int bytes = BLOCK_ELEMS * int(sizeof(xlCountColorElem_t));
        if (block->SetCapacity(bytes) != XL_OK)
            throw std::bad_alloc();
        block->Size = bytes;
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

// out[j] = the 24-bit key of pixel p + j from three planes, for j < m: a plain loop, and one
// with AVX2 that builds eight keys at a time.
void PlaneKeysPlain(const u8* r, const u8* g, const u8* b, std::size_t p, std::size_t m, u32* out) {
    for (std::size_t j = 0; j < m; j++)
        out[j] = u32(r[p + j]) | u32(g[p + j]) << 8 | u32(b[p + j]) << 16;
}

// Eight bytes of a plane from q on, one per 32-bit lane.
__attribute__((target("avx2"))) inline __m256i PlaneLanes(const u8* q) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
}

// The 24-bit keys of the eight pixels from q on.
__attribute__((target("avx2"))) inline __m256i PlaneKeys8(const u8* r, const u8* g, const u8* b,
                                                          std::size_t q) {
    return _mm256_or_si256(PlaneLanes(r + q),
                           _mm256_or_si256(_mm256_slli_epi32(PlaneLanes(g + q), 8),
                                           _mm256_slli_epi32(PlaneLanes(b + q), 16)));
}

__attribute__((target("avx2"))) void PlaneKeysWide(const u8* r, const u8* g, const u8* b,
                                                   std::size_t p, std::size_t m, u32* out) {
    std::size_t j = 0;
    for (; j + 8 <= m; j += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), PlaneKeys8(r, g, b, p + j));
    PlaneKeysPlain(r, g, b, p + j, m - j, out + j);
}

// The pass of CountPlanesEmpty that counts each colour by its rank among the colours present,
// making records for colours met the first time. Inlined into one copy built for the
// processor's bit-count instruction and one plain copy.
struct RankedCount {
    const u8 *R, *G, *B;
    std::size_t N;
    const unsigned char* Bits;         // bit per 24-bit colour
    const u32* Before;                 // ranks before each 64-bit word of Bits
    u32* Counts;                       // by rank
    xlCountColorElem_t* const* Blocks; // the records' blocks, all taken before the pass
    bool Wide;                         // keys built with AVX2

    __attribute__((always_inline)) inline u32 Rank(u32 k) const {
        std::uint64_t w;
        std::memcpy(&w, Bits + std::size_t(k >> 6) * 8, 8);
        return Before[k >> 6] + u32(__builtin_popcountll(w & ((std::uint64_t(1) << (k & 63)) - 1)));
    }
    __attribute__((always_inline)) inline void Run() const {
        // A block at a time, in three stages a block apart, so that what a stage reads was
        // fetched a block before: the keys of block b + 2, fetching their bit words and ranks
        // before; the ranks of block b + 1, fetching their counts; and the counting of block b
        // in order.
        constexpr std::size_t BLOCK = 1024;
        u32 keys[3][BLOCK], ranks[2][BLOCK];
        u32 made = 0; // records written
        const std::size_t blocks = (N + BLOCK - 1) / BLOCK;
        const auto length = [&](std::size_t b) { return std::min(BLOCK, N - b * BLOCK); };
        const auto fetch = [&](std::size_t b) {
            u32* k = keys[b % 3];
            const std::size_t m = length(b);
            if (Wide)
                PlaneKeysWide(R, G, B, b * BLOCK, m, k);
            else
                PlaneKeysPlain(R, G, B, b * BLOCK, m, k);
            for (std::size_t j = 0; j < m; j++) {
                __builtin_prefetch(Bits + std::size_t(k[j] >> 6) * 8);
                __builtin_prefetch(&Before[k[j] >> 6]);
            }
        };
        const auto rank = [&](std::size_t b) {
            const u32* k = keys[b % 3];
            u32* r = ranks[b % 2];
            const std::size_t m = length(b);
            for (std::size_t j = 0; j < m; j++) {
                r[j] = Rank(k[j]);
                __builtin_prefetch(&Counts[r[j]], 1);
            }
        };
        fetch(0);
        if (blocks > 1)
            fetch(1);
        rank(0);
        for (std::size_t b = 0; b < blocks; b++) {
            if (b + 2 < blocks)
                fetch(b + 2);
            if (b + 1 < blocks)
                rank(b + 1);
            const u32* k = keys[b % 3];
            const u32* r = ranks[b % 2];
            const std::size_t m = length(b);
            for (std::size_t j = 0; j < m; j++) {
                u32& count = Counts[r[j]];
                if (count == 0) {
                    // The record holds its colour's rank until the counts are done.
                    xlCountColorElem_t* elem =
                        Blocks[made >> xlCountColorElemStock_t::BLOCK_SHIFT] +
                        (made & (xlCountColorElemStock_t::BLOCK_ELEMS - 1));
                    made++;
                    elem->Init(RGBA_t::FromWord(k[j]));
                    elem->Count = r[j];
                }
                count++;
            }
        }
    }
};

__attribute__((target("popcnt"))) void RunWithPopcnt(const RankedCount& pass) {
    pass.Run();
}

void RunPlain(const RankedCount& pass) {
    pass.Run();
}

// before[i] = the set bits of the words before word i, for n words of 8 bytes from bits;
// gives the set bits of all. One copy is built for the processor's bit-count instruction.
__attribute__((always_inline)) inline u32 RanksBefore(const unsigned char* bits, std::size_t n,
                                                      u32* before) {
    u32 sum = 0;
    for (std::size_t i = 0; i < n; i++) {
        std::uint64_t w;
        std::memcpy(&w, bits + i * 8, 8);
        before[i] = sum;
        sum += u32(__builtin_popcountll(w));
    }
    return sum;
}

__attribute__((target("popcnt"))) u32 RanksBeforeWithPopcnt(const unsigned char* bits,
                                                            std::size_t n, u32* before) {
    return RanksBefore(bits, n, before);
}

u32 RanksBeforeOf(const unsigned char* bits, std::size_t n, u32* before) {
    if (__builtin_cpu_supports("popcnt"))
        return RanksBeforeWithPopcnt(bits, n, before);
    return RanksBefore(bits, n, before);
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
    const bool wide = WidePaths && __builtin_cpu_supports("avx2");
    // A block of keys at a time. (Fetching their words before the bits are set was slower:
    // the marks' own loads overlap as well.)
    constexpr std::size_t BLOCK = 512;
    u32 keys[BLOCK];
    for (std::size_t p = 0; p < n; p += BLOCK) {
        const std::size_t m = std::min(BLOCK, n - p);
        if (wide)
            PlaneKeysWide(r, g, b, p, m, keys);
        else
            PlaneKeysPlain(r, g, b, p, m, keys);
        // Neighbouring pixels often mark the same word: the block is marked as four runs side
        // by side, so that one word's marks do not wait on each other one after another.
        auto mark = [bits](u32 key) {
            unsigned char* at = bits + std::size_t(key >> 6) * 8;
            std::uint64_t w;
            std::memcpy(&w, at, 8);
            w |= std::uint64_t(1) << (key & 63);
            std::memcpy(at, &w, 8);
        };
        const std::size_t quarter = m / 4;
        for (std::size_t j = 0; j < quarter; j++) {
            mark(keys[j]);
            mark(keys[j + quarter]);
            mark(keys[j + 2 * quarter]);
            mark(keys[j + 3 * quarter]);
        }
        for (std::size_t j = 4 * quarter; j < m; j++)
            mark(keys[j]);
    }
    try {
        std::unique_ptr<u32[]> before(new u32[WORDS]);
        const u32 colours = RanksBeforeOf(bits, WORDS, before.get());
        std::unique_ptr<u32[]> counts(new u32[colours]());
        // Each colour takes one record, the first time it is met: they are all taken at once.
        TakeRecords(colours);
        const RankedCount pass{r,   g, b, n, bits, before.get(), counts.get(), BlockBases.data(),
                               wide};
        if (__builtin_cpu_supports("popcnt"))
            RunWithPopcnt(pass);
        else
            RunPlain(pass);
        std::fill(Heads.get(), Heads.get() + HashSize, nullptr);
        LinkChains(counts.get());
    } catch (...) {
        Stock.Clear();
        BlockBases.clear();
        std::fill(Heads.get(), Heads.get() + HashSize, nullptr);
        throw;
    }
    return true;
}

void xlCountColorElemMap_t::LinkChains(const u32* counts) {
    // The records from the last to the first, each put at the front of its chain: the chains
    // come out in record order, and of the table only the heads are touched at random.
    const u32 headMask = u32(HashSize - 1);
    for (int block = (Stock.GetCount() - 1) >> xlCountColorElemStock_t::BLOCK_SHIFT; block >= 0;
         block--) {
        xlCountColorElem_t* elems = Stock.BlockElems(block);
        const int end = std::min(Stock.GetCount() - block * xlCountColorElemStock_t::BLOCK_ELEMS,
                                 xlCountColorElemStock_t::BLOCK_ELEMS);
        for (int k = end - 1; k >= 0; k--) {
            if (k >= 16)
                __builtin_prefetch(&Heads[HashOf(elems[k - 16].Color.Word()) & headMask], 1);
            xlCountColorElem_t* elem = &elems[k];
            if (counts)
                elem->Count = counts[elem->Count];
            xlCountColorElem_t*& head = Heads[HashOf(elem->Color.Word()) & headMask];
            elem->Next = head;
            head = elem;
        }
    }
}

namespace {

// A bijective mix of a key: equal keys stay equal, and both the top and the low bits depend on
// every bit of the key.
inline u32 MixKey(u32 key) {
    key ^= key >> 16;
    key *= 0x85EBCA6Bu;
    key ^= key >> 13;
    key *= 0xC2B2AE35u;
    return key ^ (key >> 16);
}

// out[j] = the mixed key of pixel p + j, for j < m: a plain loop, and one with AVX2 that
// builds and mixes eight keys at a time.
template <bool ALPHA>
__attribute__((always_inline)) inline void MixedKeysOf(const u8* r, const u8* g, const u8* b,
                                                       const u8* a, std::size_t p, std::size_t m,
                                                       u32* out) {
    for (std::size_t j = 0; j < m; j++)
        out[j] = MixKey(u32(r[p + j]) | u32(g[p + j]) << 8 | u32(b[p + j]) << 16 |
                        (ALPHA ? u32(a[p + j]) << 24 : 0));
}

template <bool ALPHA>
__attribute__((target("avx2"))) void MixedKeysWide(const u8* r, const u8* g, const u8* b,
                                                   const u8* a, std::size_t p, std::size_t m,
                                                   u32* out) {
    std::size_t j = 0;
    const __m256i m1 = _mm256_set1_epi32(int(0x85EBCA6Bu)),
                  m2 = _mm256_set1_epi32(int(0xC2B2AE35u));
    for (; j + 8 <= m; j += 8) {
        __m256i k = PlaneKeys8(r, g, b, p + j);
        if (ALPHA)
            k = _mm256_or_si256(k, _mm256_slli_epi32(PlaneLanes(a + p + j), 24));
        k = _mm256_xor_si256(k, _mm256_srli_epi32(k, 16));
        k = _mm256_mullo_epi32(k, m1);
        k = _mm256_xor_si256(k, _mm256_srli_epi32(k, 13));
        k = _mm256_mullo_epi32(k, m2);
        k = _mm256_xor_si256(k, _mm256_srli_epi32(k, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), k);
    }
    MixedKeysOf<ALPHA>(r, g, b, a, p + j, m - j, out + j);
}

template <bool ALPHA>
void MixedKeysPlain(const u8* r, const u8* g, const u8* b, const u8* a, std::size_t p,
                    std::size_t m, u32* out) {
    MixedKeysOf<ALPHA>(r, g, b, a, p, m, out);
}

// The pixels of CountKeysEmpty as runs of one colour.
template <bool ALPHA> struct PixelRuns {
    const u8 *R, *G, *B, *A;
    std::size_t N;
    int RunBits; // a run's length less one takes this many bits

    u32 Key(std::size_t i) const {
        return u32(R[i]) | u32(G[i]) << 8 | u32(B[i]) << 16 | (ALPHA ? u32(A[i]) << 24 : 0);
    }
    void Prefetch(std::size_t i) const {
        __builtin_prefetch(R + i);
        __builtin_prefetch(G + i);
        __builtin_prefetch(B + i);
    }
    // Calls emit(MixKey(key), position, length) for each run in order. The mixed keys are
    // built a block at a time in a loop the compiler makes wide (with AVX2 where wide is true);
    // the mix is one to one, so runs start where the mixed key changes, found 64 pixels at a
    // time as a bit mask (four keys per compare where SSE2 is there), and the starts are taken
    // from the masks without a branch per pixel. A run is also cut where the position is a
    // multiple of a power of two no larger than the longest run, which changes no count.
    template <typename Emit> void Each(Emit emit, bool wide) const {
        constexpr std::size_t BLOCK = 1024, PAD = 8;
        u32 keys[BLOCK + PAD]; // keys[j + 1] is pixel p + j's mixed key, keys[0] the one before
        const std::size_t cut = std::min(std::size_t(1) << RunBits, BLOCK) - 1;
        u32 key = MixKey(Key(0));
        std::size_t start = 0;
        for (std::size_t p = 0; p < N; p += BLOCK) {
            const std::size_t m = std::min(BLOCK, N - p);
            keys[0] = key;
            if (wide)
                MixedKeysWide<ALPHA>(R, G, B, A, p, m, keys + 1);
            else
                MixedKeysPlain<ALPHA>(R, G, B, A, p, m, keys + 1);
            for (std::size_t j = m + 1; j < m + PAD && j < BLOCK + PAD; j++)
                keys[j] = 0;
            for (std::size_t g = 0; g < m; g += 64) {
                const std::size_t e = std::min<std::size_t>(64, m - g);
                std::uint64_t mask = 0;
#if defined(__SSE2__)
                for (std::size_t j = 0; j < e; j += 4) {
                    const __m128i before =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + g + j));
                    const __m128i here =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + g + j + 1));
                    const int same =
                        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(before, here)));
                    mask |= std::uint64_t(~same & 15) << j;
                }
#else
                for (std::size_t j = 0; j < e; j++)
                    mask |= std::uint64_t(keys[g + j + 1] != keys[g + j]) << j;
#endif
                if (e < 64)
                    mask &= (std::uint64_t(1) << e) - 1;
                for (std::size_t j = (0 - (p + g)) & cut; j < e; j += cut + 1)
                    mask |= std::uint64_t(1) << j;
                while (mask != 0) {
                    const std::size_t at = p + g + std::size_t(__builtin_ctzll(mask));
                    mask &= mask - 1;
                    if (at != 0)
                        emit(key, start, at - start);
                    key = keys[at - p + 1];
                    start = at;
                }
            }
        }
        emit(key, start, N - start);
    }
};

constexpr std::size_t LINE_WORDS = 8; // 64-bit words to a cache line

std::uint64_t* AlignedToLine(std::uint64_t* p) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p), line = LINE_WORDS * 8;
    return reinterpret_cast<std::uint64_t*>((at + line - 1) / line * line);
}

// Copies the line of words staged at line, words first to first + 7 of out (on a cache line),
// to out. Words before from belong to the bucket before and are left alone; a whole line goes
// past the caches where the processor can.
inline void WriteLine(const std::uint64_t* line, std::uint64_t* out, u32 first, u32 from) {
    if (first < from) {
        for (u32 q = from; q < first + LINE_WORDS; q++)
            out[q] = line[q % LINE_WORDS];
        return;
    }
#if defined(__SSE2__)
    __m128i* to = reinterpret_cast<__m128i*>(out + first);
    const __m128i* in = reinterpret_cast<const __m128i*>(line);
    _mm_stream_si128(to, _mm_load_si128(in));
    _mm_stream_si128(to + 1, _mm_load_si128(in + 1));
    _mm_stream_si128(to + 2, _mm_load_si128(in + 2));
    _mm_stream_si128(to + 3, _mm_load_si128(in + 3));
#else
    std::memcpy(out + first, line, LINE_WORDS * sizeof(std::uint64_t));
#endif
}

// Orders the stores past the caches before the loads that follow.
inline void StoresDone() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

inline u32 BucketOf(u32 mixed, int bucketBits) {
    return u32((std::uint64_t(mixed) << bucketBits) >> 32);
}

// Counts the runs of one bucket, words (mixed key << 32 | position << runBits | length - 1), by
// colour into table, slots (mixed key << 32 | pixels) or 0 when free, with the colours' slots
// and first positions, as met, in order and firsts, room for half the slots and one each.
// Gives the number of colours, or SIZE_MAX, having stopped, when the table would pass half
// full.
std::size_t Tally(const std::uint64_t* __restrict words, std::size_t count,
                  std::uint64_t* __restrict table, u32* __restrict firsts, u32* __restrict order,
                  u32 mask, int runBits) {
    const u32 lengthMask = u32((std::uint64_t(1) << runBits) - 1);
    const std::size_t most = (std::size_t(mask) + 1) / 2;
    std::size_t entries = 0;
    constexpr std::size_t AHEAD = 12;
    for (std::size_t i = 0; i < count; i++) {
        if (i + AHEAD < count) {
            const u32 ahead = u32(words[i + AHEAD] >> 32) & mask;
            __builtin_prefetch(&table[ahead], 1);
        }
        const u32 mixed = u32(words[i] >> 32), low = u32(words[i]);
        u32 slot = mixed & mask;
        std::uint64_t e = table[slot];
        // A colour is as often new as not: whether it is must not become a branch, which
        // the empty asm statements keep the compiler from making of the tests.
        u32 taken = u32(e != 0) & u32(u32(e >> 32) != mixed);
        asm("" : "+r"(taken));
        if (__builtin_expect(taken != 0, 0)) {
            do {
                slot = (slot + 1) & mask;
                e = table[slot];
            } while (e != 0 && u32(e >> 32) != mixed);
        }
        std::size_t fresh = e == 0;
        asm("" : "+r"(fresh));
        if (entries + fresh > most)
            return SIZE_MAX;
        const std::uint64_t keep = fresh - 1; // all ones for a colour met before
        table[slot] = ((std::uint64_t(mixed) << 32 & ~keep) | (e & keep)) + (low & lengthMask) + 1;
        // Written at the next colour's place each time, kept only when the colour is new.
        firsts[entries] = low >> runBits;
        order[entries] = slot;
        entries += fresh;
    }
    return entries;
}

// Ranks of positions among those whose bit is set: the count of set bits before each one.
struct PositionRanks {
    const std::uint64_t* Bits;
    const u32* Before; // set bits before each 64-bit word
    __attribute__((always_inline)) inline u32 Of(std::size_t p) const {
        const std::uint64_t below = Bits[p >> 6] & ((std::uint64_t(1) << (p & 63)) - 1);
        return Before[p >> 6] + u32(__builtin_popcountll(below));
    }
    // counts[rank of each entry's position] = its count, for entries (position << 32 | count).
    __attribute__((always_inline)) inline void Scatter(const std::uint64_t* entries, std::size_t n,
                                                       u32* counts) const {
        for (std::size_t j = 0; j < n; j++)
            counts[Of(std::size_t(entries[j] >> 32))] = u32(entries[j]);
    }
};

__attribute__((target("popcnt"))) void ScatterWithPopcnt(const PositionRanks& ranks,
                                                         const std::uint64_t* entries,
                                                         std::size_t n, u32* counts) {
    ranks.Scatter(entries, n, counts);
}

void ScatterPlain(const PositionRanks& ranks, const std::uint64_t* entries, std::size_t n,
                  u32* counts) {
    ranks.Scatter(entries, n, counts);
}

// The set bits' positions from the last down.
struct BitsDown {
    const std::uint64_t* Bits;
    std::size_t Word; // the word being read, at first the number of words
    std::uint64_t Left = 0;
    // There must be a set bit left.
    std::size_t Next() {
        while (Left == 0)
            Left = Bits[--Word];
        const int bit = 63 - __builtin_clzll(Left);
        Left ^= std::uint64_t(1) << bit;
        return Word * 64 + std::size_t(bit);
    }
};

} // namespace

void xlCountColorElemMap_t::TakeRecords(std::size_t count) {
    // Each block's first record is taken through the pool, the rest of the block by moving on.
    // Many records' pages are mapped a run of blocks at a time before they are written, rather
    // than faulted in one by one.
    const bool prefault = count * sizeof(xlCountColorElem_t) >= XL_LARGE_ARRAY_BYTES;
    unsigned char *from = nullptr, *to = nullptr; // the run of blocks' records not yet mapped
    while (count > 0) {
        const int number = Stock.GetCount();
        const bool fresh = (number & (xlCountColorElemStock_t::BLOCK_ELEMS - 1)) == 0;
        if (fresh && BlockBases.size() == BlockBases.capacity())
            BlockBases.reserve(BlockBases.empty() ? 16 : BlockBases.size() * 2);
        xlCountColorElem_t* elem = Stock.NewElem();
        if (fresh)
            BlockBases.push_back(elem);
        count--;
        const std::size_t room =
            std::size_t(xlCountColorElemStock_t::BLOCK_ELEMS - Stock.CurIndex) %
            xlCountColorElemStock_t::BLOCK_ELEMS;
        const std::size_t take = std::min(room, count);
        if (prefault) {
            unsigned char* const start = reinterpret_cast<unsigned char*>(elem);
            if (start != to) {
                xlPrefault(from, std::size_t(to - from));
                from = start;
            }
            to = start + (take + 1) * sizeof(xlCountColorElem_t);
        }
        Stock.CurIndex += int(take);
        if (Stock.CurIndex == xlCountColorElemStock_t::BLOCK_ELEMS) {
            Stock.CurIndex = 0;
            Stock.CurBlock++;
        }
        count -= take;
    }
    if (prefault)
        xlPrefault(from, std::size_t(to - from));
}

template <bool ALPHA> void xlCountColorElemMap_t::CountRuns(const void* source, std::size_t n) {
    const PixelRuns<ALPHA>& runs = *static_cast<const PixelRuns<ALPHA>*>(source);
    // The runs are spread over buckets by the top bits of their mixed keys, in pixel order
    // within each, so that each bucket's colours are told apart in a small table in the caches;
    // each colour's first position marks a bit, and the marked positions in order are the
    // records in order.
    int positionBits = 1;
    while (positionBits < 32 && (std::uint64_t(1) << positionBits) < n)
        positionBits++;
    const int bucketBits = std::clamp(positionBits - 10, 0, 11), runBits = runs.RunBits;
    const std::size_t buckets = std::size_t(1) << bucketBits;
    // Run counts stay below 2^32, as the pixels do.
    std::vector<u32> at(buckets + 1);
    u32* const hist = at.data() + 1;
    const bool wide = WidePaths && __builtin_cpu_supports("avx2");
    runs.Each([=](u32 mixed, std::size_t, std::size_t) { hist[BucketOf(mixed, bucketBits)]++; },
              wide);
    for (std::size_t v = 1; v <= buckets; v++)
        at[v] += at[v - 1];
    const std::size_t total = at[buckets];
    // Room for a line more, so that the words can start on a cache line.
    xlLargeArray<std::uint64_t> wordRoom = xlMakeLargeArray<std::uint64_t>(total + LINE_WORDS);
    std::uint64_t* const words = AlignedToLine(wordRoom.get());
    {
        // Each bucket's words are gathered a cache line at a time in a small staging area and
        // written out a whole line at once, past the caches: written word by word, the lines
        // of a thousand buckets do not stay in the first-level cache between their words.
        std::vector<u32> next(at.begin(), at.end() - 1);
        std::unique_ptr<std::uint64_t[]> stageRoom(new std::uint64_t[(buckets + 1) * LINE_WORDS]);
        std::uint64_t* const stage = AlignedToLine(stageRoom.get());
        u32* const to = next.data();
        const u32* const from = at.data();
        runs.Each(
            [=](u32 mixed, std::size_t start, std::size_t length) {
                const u32 v = BucketOf(mixed, bucketBits), q = to[v]++;
                std::uint64_t* const line = stage + std::size_t(v) * LINE_WORDS;
                line[q % LINE_WORDS] =
                    std::uint64_t(mixed) << 32 | std::uint64_t(start) << runBits | (length - 1);
                if (q % LINE_WORDS == LINE_WORDS - 1)
                    WriteLine(line, words, q + 1 - LINE_WORDS, from[v]);
            },
            wide);
        // What is left of each bucket's last line.
        for (std::size_t v = 0; v < buckets; v++) {
            const u32 end = to[v], begin = std::max(end - end % u32(LINE_WORDS), at[v]);
            for (u32 q = begin; q < end; q++)
                words[q] = stage[v * LINE_WORDS + q % LINE_WORDS];
        }
        StoresDone();
    }
    const std::size_t bitWords = (n + 63) / 64;
    std::unique_ptr<std::uint64_t[]> bits(new std::uint64_t[bitWords]());
    // Each bucket's colours, used[v] of them, (first position << 32 | count) in its first words.
    std::vector<u32> used(buckets);
    // Slots for eight times the runs of the average bucket: probes seldom go past the first.
    std::size_t size = 16;
    while (size < total / buckets * 8 && size < (std::size_t(1) << 31))
        size *= 2;
    std::vector<std::uint64_t> table(size, 0);
    std::vector<u32> firsts(size / 2 + 1), order(size / 2 + 1);
    std::size_t colours = 0;
    for (std::size_t v = 0; v < buckets; v++) {
        std::uint64_t* bucket = words + at[v];
        const std::size_t count = at[v + 1] - at[v];
        std::size_t entries;
        while ((entries = Tally(bucket, count, table.data(), firsts.data(), order.data(),
                                u32(size - 1), runBits)) == SIZE_MAX) {
            // Twice the slots, and the bucket counted again.
            size *= 2;
            table.assign(size, 0);
            firsts.resize(size / 2 + 1);
            order.resize(size / 2 + 1);
        }
        // The colours out, their first positions marked, and their slots freed for the next
        // bucket.
        for (std::size_t j = 0; j < entries; j++) {
            const u32 s = order[j];
            const std::size_t position = firsts[j];
            bucket[j] = std::uint64_t(position) << 32 | u32(table[s]);
            table[s] = 0;
            bits[position >> 6] |= std::uint64_t(1) << (position & 63);
        }
        used[v] = u32(entries);
        colours += entries;
    }
    table = {};
    firsts = {};
    order = {};
    std::unique_ptr<u32[]> before(new u32[bitWords]);
    RanksBeforeOf(reinterpret_cast<const unsigned char*>(bits.get()), bitWords, before.get());
    xlLargeArray<u32> counts = xlMakeLargeArray<u32>(colours);
    const PositionRanks ranks{bits.get(), before.get()};
    const bool popcnt = __builtin_cpu_supports("popcnt");
    for (std::size_t v = 0; v < buckets; v++) {
        if (popcnt)
            ScatterWithPopcnt(ranks, words + at[v], used[v], counts.get());
        else
            ScatterPlain(ranks, words + at[v], used[v], counts.get());
    }
    wordRoom.reset();
    TakeRecords(colours);
    // The records from the last to the first, each put at the front of its chain: chains come
    // out in record order, and only the heads are touched at random, fetched AHEAD records on.
    // The colours are read from the planes at their first positions, going down: three planes
    // are fetched PLANES_AHEAD pixels below. Four are not: fetching them made the count slower.
    constexpr std::size_t AHEAD = 16, PLANES_AHEAD = 4096;
    u32 keys[AHEAD];
    BitsDown lead{bits.get(), bitWords};
    std::size_t fetched = n; // the planes are fetched from here up
    auto keyAt = [&](std::size_t p) {
        while (!ALPHA && fetched > 0 && fetched + PLANES_AHEAD > p) {
            fetched = fetched > 64 ? fetched - 64 : 0;
            runs.Prefetch(fetched);
        }
        return runs.Key(p);
    };
    const u32 headMask = u32(HashSize - 1);
    xlCountColorElem_t** const heads = Heads.get();
    for (std::size_t k = 0; k < AHEAD && k < colours; k++) {
        keys[k] = keyAt(lead.Next());
        __builtin_prefetch(&heads[HashOf(keys[k]) & headMask], 1);
    }
    for (std::size_t k = 0; k < colours; k++) {
        const u32 key = keys[k % AHEAD];
        if (k + AHEAD < colours) {
            const u32 ahead = keyAt(lead.Next());
            keys[k % AHEAD] = ahead;
            __builtin_prefetch(&heads[HashOf(ahead) & headMask], 1);
        }
        const std::size_t number = colours - 1 - k;
        xlCountColorElem_t* elem = Record(u32(number));
        xlCountColorElem_t*& head = heads[HashOf(key) & headMask];
        elem->Color = RGBA_t::FromWord(key);
        elem->Count = counts[number];
        elem->Link = nullptr;
        elem->Next = head;
        head = elem;
    }
}

bool xlCountColorElemMap_t::CountKeysEmpty(const u8* r, const u8* g, const u8* b, const u8* a,
                                           std::size_t n) {
    if (Stock.GetCount() != 0 || Index || n < (std::size_t(1) << 16) || n > 0xFFFFFFFFu)
        return false;
    int positionBits = 1;
    while (positionBits < 32 && (std::uint64_t(1) << positionBits) < n)
        positionBits++;
    try {
        if (a) {
            const PixelRuns<true> runs{r, g, b, a, n, 32 - positionBits};
            CountRuns<true>(&runs, n);
        } else {
            const PixelRuns<false> runs{r, g, b, a, n, 32 - positionBits};
            CountRuns<false>(&runs, n);
        }
    } catch (...) {
        Stock.Clear();
        BlockBases.clear();
        std::fill(Heads.get(), Heads.get() + HashSize, nullptr);
        throw;
    }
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
    const xlCountColorElemMap_t& map = *Map;
    const std::type_info& type = typeid(map);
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
    const xlCountColorElemMap_t& map = *Map;
    const std::type_info& type = typeid(map);
    // The alpha-less table's own Find ignores alpha: its colours are the three planes.
    if (direct && type == typeid(xlCountColorElemMap_t) &&
        Map->CountPlanesEmpty(image.Planes[0]->Data.get(), image.Planes[1]->Data.get(),
                              image.Planes[2]->Data.get(), total)) {
        Last = nullptr;
        return;
    }
    if (direct && type == typeid(xlCountColorElemMapAlpha_t) &&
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
