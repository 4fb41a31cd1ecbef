#pragma once
// Counting the distinct colours of an image and the pixels of each: a chained hash table sized
// to the image over records taken in order from a block pool.
#include <memory>
#include <vector>

#include "base/xlBuffer.h"
#include "base/xlObject.h"
#include "image/PixelData.h"
#include "image/RGBA.h"

// One counted colour. Plain record: the pool hands out raw storage and Init fills it.
struct xlCountColorElem_t {
    xlCountColorElem_t* Next; // next record of the same hash chain
    xlCountColorElem_t* Link; // work link of the median-cut sort
    RGBA_t Color;             // alpha byte 0 in the alpha-less table
    u32 Count;                // pixels counted

    void Init(RGBA_t color) {
        Next = nullptr;
        Link = nullptr;
        Color = color;
        Count = 0;
    }
};

// Block pool of colour records: record i lives in block i / 4096 at position i % 4096 and never
// moves. The table of blocks grows past its first size instead of refusing a record.
class xlCountColorElemStock_t : public xlObject_t {
public:
    static constexpr int BLOCK_SHIFT = 12;
    static constexpr int BLOCK_ELEMS = 1 << BLOCK_SHIFT; // records per block
    static constexpr int BLOCK_SLOTS = 4096;             // block pointers made at construction

    xlBuffer_t Blocks; // xlBuffer_t* per block, null when not yet made
    int CurBlock = 0;  // block receiving the next record (the number of full blocks)
    int CurIndex = 0;  // position of the next record in that block

    // slots: block pointers to make room for at first (tests start small to reach the growth).
    explicit xlCountColorElemStock_t(int slots = BLOCK_SLOTS);
    ~xlCountColorElemStock_t() override;
    xlCountColorElemStock_t(const xlCountColorElemStock_t&) = delete;
    xlCountColorElemStock_t& operator=(const xlCountColorElemStock_t&) = delete;

    void Clear();
    // The next free record, uninitialised. Raises std::bad_alloc when its block or a larger
    // block table cannot be had; nothing is handed out then.
    xlCountColorElem_t* NewElem();
    // Record i, or null when i is not one of the records handed out.
    xlCountColorElem_t* GetElem(int i) const {
        if (i < 0 || i >= GetCount())
            return nullptr;
        return BlockElems(i >> BLOCK_SHIFT) + (i & (BLOCK_ELEMS - 1));
    }
    int GetCount() const { return CurBlock * BLOCK_ELEMS + CurIndex; }
    int GetSlotCount() const { return Blocks.Size / int(sizeof(xlBuffer_t*)); }
    xlCountColorElem_t* BlockElems(int block) const {
        return reinterpret_cast<xlCountColorElem_t*>(Slots()[block]->Data);
    }

private:
    xlBuffer_t** Slots() const { return reinterpret_cast<xlBuffer_t**>(Blocks.Data); }
    void GrowSlots();
};

// Chained hash table of colours that ignores the alpha byte.
class xlCountColorElemMap_t : public xlObject_t {
public:
    xlCountColorElemStock_t Stock;
    std::unique_ptr<xlCountColorElem_t*[]> Heads; // HashSize chain heads; null before Init
    u8 HashShift[4] = {0, 0, 0, 0};               // left shifts of red, green, blue, alpha
    int HashBits = 0;
    int HashSize = 0;

    xlCountColorElemMap_t() = default;
    ~xlCountColorElemMap_t() override;
    xlCountColorElemMap_t(const xlCountColorElemMap_t&) = delete;
    xlCountColorElemMap_t& operator=(const xlCountColorElemMap_t&) = delete;

    void Clear();
    void Init(int width, int height);
    virtual void SetHashShift();
    virtual xlCountColorElem_t* Find(RGBA_t color);
    // The record of key, made at the end of its chain when key is new.
    xlCountColorElem_t* FindOrAdd(u32 key) {
        return Index ? FindOrAddIndexed(key) : FindOrAddWalk(key);
    }
    u32 HashOf(u32 key) const {
        return (key & 0xFF) ^ (((key >> 8) & 0xFF) << HashShift[1]) ^
               (((key >> 16) & 0xFF) << HashShift[2]) ^ ((key >> 24) << HashShift[3]);
    }
    // Counts one pixel of each colour in order, as FindOrAdd(colors[i] & keyMask)->Count++
    // for each i would, fetching slots, chain ends and records some pixels ahead of use.
    void CountKeys(const RGBA_t* colors, int n, u32 keyMask);
    // Counts n pixels of 24-bit colour from three planes, as FindOrAdd(r | g << 8 | b << 16)
    // ->Count++ for each in order would, when the table is empty and has 2^18 heads; gives
    // false, having done nothing, otherwise. Raises std::bad_alloc, leaving the table empty,
    // when its memory cannot be had.
    bool CountPlanesEmpty(const u8* r, const u8* g, const u8* b, std::size_t n);
    // The same for 32-bit colours from four planes (a null: alpha 0) when the table is empty
    // and n is at least 2^16; gives false, having done nothing, otherwise. Raises
    // std::bad_alloc, leaving the table empty, when its memory cannot be had.
    bool CountKeysEmpty(const u8* r, const u8* g, const u8* b, const u8* a, std::size_t n);
    // Whether the passes built for wider instructions are taken where the processor has them
    // (tests turn it off to run the plain ones).
    static inline bool WidePaths = true;

private:
    // The chains are a few records long, each hop a cache miss over a pool of tens of
    // megabytes. A side index finds a record in about one miss: open addressing from a well
    // mixed hash of the key to the record's number, each slot (tag << 24) | (number + 1) with
    // the tag the hash's top byte, 0 for an empty slot. The chains and heads are kept exactly
    // as the walk builds them; Tails holds each chain's last record so a new colour is still
    // appended at its end without a walk. Records past the slots' 24 bits drop the index and
    // go back to walking.
    static constexpr u32 INDEX_NUMBERS = 0xFFFFFF; // numbers + 1 that fit a slot
    static constexpr u32 INDEX_FIRST_SLOTS = 4096; // doubled whenever three quarters are used
    static constexpr u32 INDEX_FROM_CHAIN = 2;     // records per head from which it is made
    std::unique_ptr<u32[]> Index;                  // null: look-ups walk the chains
    u32 IndexMask = 0;                             // slots - 1
    std::unique_ptr<xlCountColorElem_t*[]> Tails;  // HashSize last records, made with Index
    std::vector<xlCountColorElem_t*> BlockBases;   // the pool's blocks, for numbers to records

    static u32 IndexHash(u32 key) {
        key ^= key >> 16;
        key *= 0x85EBCA6Bu;
        key ^= key >> 13;
        key *= 0xC2B2AE35u;
        return key ^ (key >> 16);
    }
    xlCountColorElem_t* Record(u32 number) const {
        return BlockBases[number >> xlCountColorElemStock_t::BLOCK_SHIFT] +
               (number & (xlCountColorElemStock_t::BLOCK_ELEMS - 1));
    }
    // Fetches what counting key will touch: its record, or the end of its chain when new.
    void Prefetch(u32 key) const;
    xlCountColorElem_t* FindOrAddIndexed(u32 key);
    xlCountColorElem_t* FindOrAddWalk(u32 key);
    // CountKeys while the chains are walked; gives the number of pixels counted, fewer than n
    // when the side index was made on the way.
    int CountWalking(const RGBA_t* colors, int n, u32 keyMask);
    void CountIndexed(const RGBA_t* colors, int n, u32 keyMask);
    // A new record for key at the end of chain head, after tail (null: the chain is empty).
    xlCountColorElem_t* AddRecord(u32 key, u32 head, xlCountColorElem_t* tail);
    void MakeTails();
    // Heads and chains of the records in order, on heads all null; with counts, each record's
    // count is counts[the rank it holds].
    void LinkChains(const u32* counts = nullptr);
    // count more records from the pool, uninitialised, with their blocks in BlockBases.
    void TakeRecords(std::size_t count);
    // CountKeysEmpty over source, a PixelRuns of n pixels with alpha or without.
    template <bool ALPHA> void CountRuns(const void* source, std::size_t n);
    void MakeIndex(u32 slots);
};

// Chained hash table of colours that compares all 32 bits.
class xlCountColorElemMapAlpha_t : public xlCountColorElemMap_t {
public:
    ~xlCountColorElemMapAlpha_t() override;
    void SetHashShift() override;
    xlCountColorElem_t* Find(RGBA_t color) override;
};

// The counter: records in the order colours were first met, with their pixel counts.
class xlCountColor_t : public xlObject_t {
public:
    std::unique_ptr<xlCountColorElemMap_t> Map; // table in use, or null

    xlCountColor_t() = default;
    ~xlCountColor_t() override;
    xlCountColor_t(const xlCountColor_t&) = delete;
    xlCountColor_t& operator=(const xlCountColor_t&) = delete;

    void Clear();
    // Discards what was counted; alpha picks the table that tells colours apart by alpha too.
    void Init(int width, int height, bool alpha);
    // Init must have been called first.
    void AddColor(RGBA_t color, int n) {
        // Neighbouring pixels often repeat a colour: its record is the one found last time.
        if (!Last || color.Word() != LastColor) {
            Last = Map->Find(color);
            LastColor = color.Word();
        }
        Last->Count += u32(n);
    }
    // n pixels, as AddColor(colors[i], 1) for each in order gives them, but faster: the
    // table's memory is fetched some pixels ahead.
    void AddColors(const RGBA_t* colors, int n);
    // Every pixel of image, as AddColor(image.GetPixel(x, y), 1) for each row from the top
    // and each pixel from the left gives them; fastest on a counter just initialised. Init
    // must have been called first.
    void AddImage(const PixelData_t& image);
    int GetColorCount() const { return Map ? Map->Stock.GetCount() : 0; }

private:
    xlCountColorElem_t* Last = nullptr; // record of the colour last added, in Map
    u32 LastColor = 0;
};
