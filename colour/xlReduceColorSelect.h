#pragma once
// Nearest palette colour with channel priorities: colour space is cut into 4096 cells, and each
// cell, on first use, gets the short list of palette colours that can be nearest inside it.
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>

// Lane by lane, the nearer of two candidates: d and pos are taken where d is smaller, or equal
// with an earlier position.
inline void xlTakeNearer(__m128i d, __m128i pos, __m128i& minD, __m128i& minPos) {
    const __m128i take =
        _mm_or_si128(_mm_cmplt_epi32(d, minD),
                     _mm_and_si128(_mm_cmpeq_epi32(d, minD), _mm_cmplt_epi32(pos, minPos)));
    minD = _mm_or_si128(_mm_and_si128(take, d), _mm_andnot_si128(take, minD));
    minPos = _mm_or_si128(_mm_and_si128(take, pos), _mm_andnot_si128(take, minPos));
}

// Merges the four lanes pairwise without branches: lane 0 ends with the nearest.
inline void xlMergeNearestLanes(__m128i& minD, __m128i& minPos) {
    xlTakeNearer(_mm_shuffle_epi32(minD, 0x4E), _mm_shuffle_epi32(minPos, 0x4E), minD, minPos);
    xlTakeNearer(_mm_shuffle_epi32(minD, 0xB1), _mm_shuffle_epi32(minPos, 0xB1), minD, minPos);
}

// The least of four distances, without branches.
inline int xlLeastLane(__m128i m) {
    __m128i s = _mm_shuffle_epi32(m, 0x4E);
    __m128i lt = _mm_cmplt_epi32(s, m);
    m = _mm_or_si128(_mm_and_si128(lt, s), _mm_andnot_si128(lt, m));
    s = _mm_shuffle_epi32(m, 0xB1);
    lt = _mm_cmplt_epi32(s, m);
    m = _mm_or_si128(_mm_and_si128(lt, s), _mm_andnot_si128(lt, m));
    return _mm_cvtsi128_si32(m);
}

// The distances of four entries of 16-bit channels (four to an entry) from the colour vx holds
// twice, weighted by the pairs vw when weighted; pos takes the entries' positions from keys.
// Padding entries carry position INT_MAX: they get distance INT_MAX too.
template <bool WEIGHTED>
inline __m128i xlFourDistances(__m128i vx, __m128i vw, const std::int16_t* channels,
                               const int* keys, __m128i& pos) {
    const __m128i* p = reinterpret_cast<const __m128i*>(channels);
    __m128i a = _mm_sub_epi16(vx, _mm_loadu_si128(p));
    __m128i b = _mm_sub_epi16(vx, _mm_loadu_si128(p + 1));
    if constexpr (WEIGHTED) {
        a = _mm_madd_epi16(a, _mm_mullo_epi16(a, vw));
        b = _mm_madd_epi16(b, _mm_mullo_epi16(b, vw));
    } else {
        a = _mm_madd_epi16(a, a);
        b = _mm_madd_epi16(b, b);
    }
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    const __m128i d = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, 0x88)),
                                    _mm_castps_si128(_mm_shuffle_ps(fa, fb, 0xDD)));
    const __m128i vmax = _mm_set1_epi32(INT_MAX);
    pos = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys));
    const __m128i pad = _mm_cmpeq_epi32(pos, vmax);
    return _mm_or_si128(_mm_andnot_si128(pad, d), _mm_and_si128(pad, vmax));
}
#endif

#include "base/xlBuffer.h"
#include "base/xlLargeAlloc.h"
#include "base/xlObject.h"
#include "image/CLUT.h"

// One candidate of a cell's list.
struct xlReduceColorLink_t {
    RGBA_t Color;
    int Index; // palette index of Color
    xlReduceColorLink_t* Next;

    void Init(RGBA_t color, int index) {
        Color = color;
        Index = index;
        Next = nullptr;
    }
};

// Block pool of links, 256 per block. The table of blocks grows past its first 256 slots, as
// a fully built grid can need up to 4096 links per palette colour.
class xlReduceColorLinkStock_t : public xlObject_t {
public:
    static constexpr int BLOCK_LINKS = 256;
    static constexpr int BLOCK_SLOTS = 256; // slots made at construction

    std::vector<std::unique_ptr<xlBuffer_t>> Blocks; // null slots: blocks not yet made
    int CurBlock = 0;
    int CurIndex = 0;

    // slots: block slots to make at first (tests start small to reach the growth).
    explicit xlReduceColorLinkStock_t(int slots = BLOCK_SLOTS);
    ~xlReduceColorLinkStock_t() override;
    xlReduceColorLinkStock_t(const xlReduceColorLinkStock_t&) = delete;
    xlReduceColorLinkStock_t& operator=(const xlReduceColorLinkStock_t&) = delete;

    void Clear();
    // The next free link, uninitialised; raises std::bad_alloc when its block cannot be had.
    xlReduceColorLink_t* NewLink();
    int GetCount() const { return CurBlock * BLOCK_LINKS + CurIndex; }
};

// Three-channel selector (red, green, blue; alpha ignored) over a 16 × 16 × 16 grid.
class xlReduceColorSelect_t : public xlObject_t {
public:
    static constexpr int CELL_COUNT = 4096;
    // Off: the plain paths run where the processor has wider ones, so tests reach both.
    static inline bool WidePaths = true;
    // Off: where the processor has 512-bit registers, the answer tables are filled with
    // 256-bit ones (for tests).
    static inline bool Paths512 = true;

    int Channels = 3;
    int Count = 0;                               // palette colours loaded
    std::unique_ptr<RGBA_t[]> Colors;            // copy of the palette
    xlReduceColorLink_t* Cells[CELL_COUNT] = {}; // list heads; null until built
    xlReduceColorLinkStock_t Links;
    int Priority[4] = {8, 8, 8, 8}; // weights of red, green, blue, alpha

    xlReduceColorSelect_t() = default;
    ~xlReduceColorSelect_t() override;
    xlReduceColorSelect_t(const xlReduceColorSelect_t&) = delete;
    xlReduceColorSelect_t& operator=(const xlReduceColorSelect_t&) = delete;

    void Clear();
    // Loads count colours of the palette's current set and empties every cell. Links of lists
    // built before stay allocated until the selector goes.
    void SetCLUT(CLUT_t* clut, int count);
    int SelectColor(RGBA_t color);

    // Three channels, at most 256 colours and this class's own metrics: every colour's answer
    // is kept in a table of its part (an eighth of a cell), so the reducers can look answers up
    // straight, the way SelectColor would give them.
    bool HasAnswerTables() const { return Count >= 1 && UseTables; }
    // Part (r >> 3 | g >> 3 << 5 | b >> 3 << 10) and place in the part's table of a colour.
    static u32 TablePart(RGBA_t color) {
        return u32(color.R >> 3) | u32(color.G >> 3) << 5 | u32(color.B >> 3) << 10;
    }
    static u32 TableSub(RGBA_t color) {
        return u32(color.R & 7) | u32(color.G & 7) << 3 | u32(color.B & 7) << 6;
    }
    // The word of each part, 0 until its answers are made (then PartWord makes them): a table
    // of 512 answers with bit 0 set, or with bit 0 clear the place of the part's only answer.
    const std::uint64_t* GetPartWords() const { return PartWords.data(); }
    std::uint64_t PartWord(u32 part) {
        const std::uint64_t word = PartWords[part];
        return word != 0 ? word : MakeTable(part);
    }
    static int WordAnswer(std::uint64_t word, u32 sub) {
        // A one-answer part reads its answer whatever the place (places are below 512).
        const u32 mask = 0u - u32(word & 1);
        return reinterpret_cast<const u8*>(std::uintptr_t(word) & ~std::uintptr_t(1))[sub & mask];
    }
    // From here until the palette changes, the parts' answers are made anew and packed as
    // narrow as they allow, for the walks that jump from part to part (error diffusion): a
    // part with two answers takes one cache line, with three or four two lines, else eight.
    // Packed words are read with PackedWordAnswer.
    void PackAnswerTables();
    bool HasPackedTables() const { return TablesPacked; }
    // A packed word's answers lie in the table store from the cache line in bits 2 to 23 on.
    // Bits 0 and 1 give an answer's width there: 0 one bit and 1 two bits, places in the list
    // of palette indices held in the high half of the word, a byte each from bit 32 up; 3 a
    // byte, the palette index itself (its list 0, 1, 2, 3 gives back its two low bits); 2, a
    // part with one answer, the first of the list, its lines all zero. Bits 24 to 31 mask an
    // answer's bits.
    const u8* GetTableStore() const { return TableStore; }
    static bool HasOnePackedAnswer(std::uint64_t word) { return (word & 3) == 2; }
    static int PackedWordAnswer(std::uint64_t word, u32 sub, const u8* store) {
        // No branch on the kind of part: an answer's two low bits pick from the list, and only
        // a byte table's answers have bits above them.
        const u32 low = u32(word), bit = sub << (low & 3);
        const u8* lines = store + (std::size_t(low & 0xFFFFFC) << 4);
        const u32 code = u32(lines[bit >> 3] >> (bit & 7)) & (low >> 24);
        return int((u32(word >> (32 + 8 * (code & 3))) & 0xFF) + (code & ~3u));
    }
    void BuildCell(int cell);
    // For look-ups of ever new colours (error diffusion): the answer cache would cost more
    // than it saves, and is left out until the palette or the priorities change.
    void SkipAnswerCache() { CacheOn = false; }

    virtual int GetCellIndex(RGBA_t color) const;
    virtual int GetDistance(RGBA_t a, RGBA_t b) const;
    virtual int GetCellCenterDistance(int cell, RGBA_t color) const;
    virtual int GetCellFarDistance(int cell, RGBA_t color) const;
    virtual bool IsCellNear(int cell, RGBA_t color, int limit) const;

private:
    // 3 or 4 when the metrics are exactly this class's or the alpha class's, so look-ups can
    // use them inline; 0 for any other class, which goes through its virtual metrics.
    int InlineChannels = 0;
    // The palette's channels as four rows of ints, each padded to a multiple of eight colours,
    // for building cells eight colours at a time.
    std::vector<std::int32_t> ColorPlanes;
    std::size_t PlaneStride = 0;

    // For the inline look-ups each cell is cut in half along every channel, and each part
    // gets, on first use, the entries of the cell's list that can be nearest to one of its
    // colours (every entry no farther from the part than the entry whose farthest point of the
    // part is nearest), ordered by that distance so a scan can stop at the first one above
    // the best distance found. Each entry keeps its list position, and of equal distances the
    // earlier position wins: the answer is the walk's over the whole list, the first minimum
    // in list order. A part's run is padded to a multiple of four entries for the vector scan.
    static constexpr int PART_COUNT = 16;   // parts per cell; three channels use 8
    std::vector<std::int16_t> FlatChannels; // four per entry; alpha 0 for three channels
    std::vector<int> FlatBounds;            // distance to the part, ascending within a part
    std::vector<int> FlatKeys;              // list position << 16 | palette index; padding INT_MAX
    std::vector<int> FlatStart;             // by part; -1 until made
    std::vector<int> FlatLength;

    // Answers already given by the inline look-ups, by colour (direct-mapped). A colour is
    // always answered alike while the palette and, for the weighted distance, the priorities
    // stay; the cache is emptied when either changes.
    static constexpr int CACHE_BITS = 17;
    struct CacheEntry {
        u32 Color;
        int Index; // -1: empty
    };
    std::unique_ptr<CacheEntry[]> Cache;
    int CachePriority[4] = {}; // the priorities of the cache and of the parts' lists
    bool WeightsFit = false;   // every priority within ±128: weighted channels fit 16 bits
    // No priority below 0: distances to a part bound its colours' distances, as the parts'
    // filters need; else a distance can fall below 0 and only the walk itself answers.
    bool WeightsBound = false;
    // After a first round to fill it, the cache is given up when it hits less than a quarter
    // of the time (the ever new colours of error diffusion): then it costs more than it saves.
    bool CacheOn = false;
    int CacheRound = 0;
    unsigned CacheLookups = 0, CacheHits = 0;

    // Three channels and at most 256 colours: each part's answers for all its 8 × 8 × 8
    // colours, worked out together when the part is first met (a look-up is then two reads),
    // in blocks of TABLE_BLOCK tables; PartWords holds each part's word.
    static constexpr int TABLE_BLOCK = 128;
    bool UseTables = false;
    std::vector<std::uint64_t> PartWords;
    std::vector<std::unique_ptr<u8[]>> TableBlocks;
    u32 TableCount = 0;
    // Packed answers: TableLines lines from TableStore, a cache line on, room for
    // TableRoomLines; the first four are zero, for the parts with one answer.
    bool TablesPacked = false;
    std::unique_ptr<u8[]> TableRoom;
    u8* TableStore = nullptr;
    u32 TableLines = 0, TableRoomLines = 0;
    // lines more lines of the store; gives the first. Raises std::bad_alloc, changing
    // nothing, when the room cannot grow.
    u8* TakeTableLines(u32 lines);
    std::uint64_t PackTable(const u8* answers);
    struct TableCandidate {
        int Key, R, G, B, Near; // Key: list position << 16 | palette index
    };
    std::vector<TableCandidate> TableScratch;
    // Each cell's list as rows of reds, greens, blues and keys, each row padded to a multiple
    // of eight entries far outside the colour cube; made on the cell's first table.
    std::vector<std::int32_t> TableCellPlanes;
    std::vector<int> TableCellStart; // by cell; -1 until made
    std::vector<int> TableCellLength;
    void MakeTableCellPlanes(int cell);
    std::uint64_t MakeTable(u32 part);
    int TableAnswer(RGBA_t color) {
        const std::uint64_t word = PartWord(TablePart(color));
        return TablesPacked ? PackedWordAnswer(word, TableSub(color), TableStore)
                            : WordAnswer(word, TableSub(color));
    }

    // Three channels, at most 16 colours: where a cell's list was built with equal positive
    // weights, the nearest of the whole palette by plain distance is the walk's answer when the
    // head is preferred among equals and otherwise the lowest index, so it is found among all
    // colours at once in vector registers, without tables (on processors with SSE4.1).
    static constexpr int BRUTE_COLOURS = 16;
    bool UseBrute = false;
    u8 CellEqual[CELL_COUNT] = {};
    alignas(16) std::int16_t BruteChannels[3][BRUTE_COLOURS] = {};
    alignas(16) std::int16_t BrutePad[BRUTE_COLOURS] = {}; // -1 past the colours
    // The answer, or -1 when every distance is too large for the vector sums.
    int SelectBrute(RGBA_t color, int head) const;
    // Four channels, at most 16 colours: the walk's answer is the weighted nearest of the whole
    // palette (the head first among equals, then the lowest index) wherever the cell's list
    // was built with the priorities in use, told by the stamp of the priorities it was built
    // under; found likewise in vector registers, for priorities of 1 to 1024.
    bool UseBrute4 = false;
    u32 Stamp = 1;
    u32 CellStamp[CELL_COUNT] = {};
    alignas(16) std::int32_t Brute4Channels[4][BRUTE_COLOURS] = {};
    // The palette's first 256 colours, four sixteen-bit channels each.
    alignas(16) std::int16_t PaletteQuads[256 * 4] = {};
    alignas(16) std::int32_t Brute4Pad[BRUTE_COLOURS] = {}; // INT_MAX past the colours
    int SelectBrute4(RGBA_t color, int head) const;

    // Four channels, 17 to 256 colours, priorities of 0 to 128: the cell grid is cut into
    // parts of 8 × 8 × 8 × 8 colours (see Part4Word), and each part's candidates are the
    // entries of the cell's list that answer somewhere in the part. Short runs hold up to 4 or
    // 8 candidates in list order, searched all at once; long runs, in the flat arrays, are
    // ordered by distance to the part, padded to fours and closed by a group of bound INT_MAX.
    template <int N> struct ShortRun {
        alignas(16) std::int16_t Channels[4 * N]; // past the run, its first entry again
        u8 Index[N];
    };
    std::vector<ShortRun<4>> ShortRuns4;
    std::vector<ShortRun<8>> ShortRuns8;

public:
    // A short run for scans of wider registers: the distance's part that depends on the entry,
    // Σ w·e² − 2·Σ x·(w·e), ranks the entries as the whole distance does. Weighted holds each
    // channel times its priority (at most 128 × 255, sixteen bits); Keys[2k] is entry k's
    // Σ w·e² << 3 | k, and Keys[2k + 1], a key no entry reaches, holds its palette index in
    // the low byte (one cache line for a run of 4).
    template <int N> struct alignas(64) WideRun {
        std::int16_t Weighted[4 * N];
        std::int32_t Keys[2 * N];
        u8 Index(int place) const { return u8(Keys[2 * place + 1] & 0xFF); }
    };
    static constexpr std::int32_t WIDE_PAST = 0x7F000000; // above every key less the sums
    // The short runs' vector forms are made from here on (and for the runs made so far), until
    // the palette or priorities change.
    void KeepWideRuns();
    const WideRun<4>& WideRun4(u32 word) const { return WideRuns4[word >> 4]; }
    // The answer of a part word holding its two or three candidates' palette indices.
    int ScanInline(RGBA_t color, u32 word) const;
    const WideRun<8>& WideRun8(u32 word) const { return WideRuns8[word >> 2]; }

private:
    bool WideRunsKept = false;
    std::vector<WideRun<4>> WideRuns4; // alongside ShortRuns4 while WideRunsKept
    std::vector<WideRun<8>> WideRuns8;
    template <int N> void AddWideRun(const ShortRun<N>& run, std::vector<WideRun<N>>& wide);
    template <int N> int ScanShort(RGBA_t color, const ShortRun<N>& run) const;
#if defined(__SSE2__)
    // The four channels' priorities, and a colour's four channels, twice over: one entry's
    // worth in each half of a register.
    __m128i PriorityPairs() const {
        return _mm_setr_epi16(std::int16_t(Priority[0]), std::int16_t(Priority[1]),
                              std::int16_t(Priority[2]), std::int16_t(Priority[3]),
                              std::int16_t(Priority[0]), std::int16_t(Priority[1]),
                              std::int16_t(Priority[2]), std::int16_t(Priority[3]));
    }
    static __m128i ColourPairs(RGBA_t c) {
        return _mm_setr_epi16(c.R, c.G, c.B, c.A, c.R, c.G, c.B, c.A);
    }
    // The place of the nearest of N entries to color, the earliest among equals: pair(q) gives
    // entries 2q and 2q + 1, their channels in a register.
    template <int N, class Pair> int NearestPlace(RGBA_t color, const Pair& pair) const;
#endif
    bool UseParts4 = false;
    xlLargeArray<u32> Part4Words;
    struct Part4Entry {
        int V[4];
        int Key, Near; // Key: list position << 16 | palette index
    };
    // Each cell's list as four rows of channels and a row of keys (list position << 16 |
    // palette index), the rows padded to a multiple of eight entries (channels 0, keys INT_MAX).
    std::vector<std::int16_t> CellChannels; // four rows from 4 × CellRunStart
    std::vector<int> CellKeys;              // a row from CellRunStart
    std::vector<int> CellRunStart;          // by cell; -1 until made
    std::vector<int> CellRunLength;
    // Each block's list (of 2 × 2 × 2 × 2 parts) as four rows of channels and a row of keys,
    // the rows padded to a multiple of eight entries (channels 0, keys INT_MAX).
    std::vector<std::int16_t> BlockChannels; // four rows from 4 × BlockStart
    std::vector<int> BlockKeys;              // a row from BlockStart
    std::vector<int> BlockStart;             // by block; -1 until made
    std::vector<int> BlockLength;
    void MakeBlock4(u32 block, int cell);
    u32 MakePart4(u32 part);
    template <int N>
    u32 MakeShortRun(u32 part, const Part4Entry* entries, int n, std::vector<ShortRun<N>>& runs);
    int ScanRun4(RGBA_t color, u32 start) const;

public:
    // Four channels answered from parts of 8 × 8 × 8 × 8 colours, for the reducers to read
    // straight: the priorities stay as they were when the palette was loaded.
    bool HasPartAnswers4() const {
        return Count >= 1 && UseParts4;
    }
    static u32 Part4(RGBA_t color) {
        return u32(color.R >> 3) | u32(color.G >> 3) << 5 | u32(color.B >> 3) << 10 |
               u32(color.A >> 3) << 15;
    }
    const u32* GetPart4Words() const {
        return Part4Words.get();
    }
    // A part's word, 0 until made: low bits 1, the only answer above them; 10, a run of up to
    // 8; 0100, a run of up to 4; 1100, two or three candidates' palette indices in list order,
    // one a byte from bit 8 up (the first again for two); 000, a long run.
    u32 Part4Word(u32 part) {
        const u32 word = Part4Words[part];
        return word != 0 ? word : MakePart4(part);
    }
    int Part4WordAnswer(RGBA_t color, u32 word) const {
        if (word & 1)
            return int(word >> 1);
        if (word & 2)
            return ScanShort<8>(color, ShortRuns8[word >> 2]);
        if (word & 4)
            return word & 8 ? ScanInline(color, word) : ScanShort<4>(color, ShortRuns4[word >> 4]);
        return ScanRun4(color, word >> 3);
    }

private:
    int Part4Answer(RGBA_t color) {
        return Part4WordAnswer(color, Part4Word(Part4(color)));
    }

    template <int CH, int BITS> void BuildCellInline(int cell);
    void BuildCellVirtual(int cell);
    void ResetCache();
    template <int CH> void MakePart(int cell, int part);
    template <int CH> int SelectInline(RGBA_t color);
    template <int CH> int ScanFlat(RGBA_t color, int cell) const;
    int WalkVirtual(RGBA_t color, const xlReduceColorLink_t* link) const;
};

// Four-channel selector (red, green, blue, alpha) over an 8 × 8 × 8 × 8 grid; its distance is
// weighted by the priorities.
class xlReduceColorSelectAlpha_t : public xlReduceColorSelect_t {
public:
    xlReduceColorSelectAlpha_t() { Channels = 4; }
    ~xlReduceColorSelectAlpha_t() override;

    int GetCellIndex(RGBA_t color) const override;
    int GetDistance(RGBA_t a, RGBA_t b) const override;
    int GetCellCenterDistance(int cell, RGBA_t color) const override;
    int GetCellFarDistance(int cell, RGBA_t color) const override;
    bool IsCellNear(int cell, RGBA_t color, int limit) const override;
};

// ---- look-up, inline so the reducers' per-pixel calls avoid a call ----

inline int xlReduceColorSelect_t::SelectColor(RGBA_t color) {
    if (Count < 1)
        return 0;
    if (InlineChannels == 3)
        return SelectInline<3>(color);
    if (InlineChannels == 4)
        return SelectInline<4>(color);
    int cell = GetCellIndex(color);
    if (!Cells[cell])
        BuildCell(cell);
    return WalkVirtual(color, Cells[cell]);
}

template <int CH> inline int xlReduceColorSelect_t::SelectInline(RGBA_t color) {
    if (CH == 3 && UseBrute) {
        const int cell = (color.R >> 4) + ((color.G >> 4) << 4) + ((color.B >> 4) << 8);
        if (!Cells[cell])
            BuildCell(cell);
        if (CellEqual[cell]) {
            const int answer = SelectBrute(color, Cells[cell]->Index);
            if (answer >= 0)
                return answer;
        }
    }
    if (CH == 3 && UseTables)
        return TableAnswer(color);
    // The three-channel answer does not depend on alpha.
    u32 key = CH == 3 ? color.Word() & 0xFFFFFFu : color.Word();
    if (CH == 4 && (Priority[0] != CachePriority[0] || Priority[1] != CachePriority[1] ||
                    Priority[2] != CachePriority[2] || Priority[3] != CachePriority[3]))
        ResetCache();
    if (CH == 4 && UseParts4)
        return Part4Answer(color);
    CacheEntry* entry = nullptr;
    if (CacheOn) {
        entry = &Cache[(key * 2654435761u) >> (32 - CACHE_BITS)];
        if (entry->Index >= 0 && entry->Color == key) {
            CacheHits++;
            return entry->Index;
        }
        if (++CacheLookups + CacheHits >= 1u << 16) {
            if (++CacheRound >= 2)
                CacheOn = CacheHits * 4 >= CacheLookups + CacheHits;
            CacheLookups = CacheHits = 0;
        }
    }
    int cell = CH == 3 ? (color.R >> 4) + ((color.G >> 4) << 4) + ((color.B >> 4) << 8)
                       : (color.R >> 5) + ((color.G >> 5) << 3) + ((color.B >> 5) << 6) +
                             ((color.A >> 5) << 9);
    if (!Cells[cell])
        BuildCell(cell);
    if (CH == 4 && UseBrute4 && CellStamp[cell] == Stamp) {
        const int index = SelectBrute4(color, Cells[cell]->Index);
        if (entry) {
            entry->Color = key;
            entry->Index = index;
        }
        return index;
    }
    if (CH == 4 && !WeightsBound) {
        const int index = WalkVirtual(color, Cells[cell]);
        if (entry) {
            entry->Color = key;
            entry->Index = index;
        }
        return index;
    }
    const int half = CH == 3 ? 3 : 4; // bit of each channel that picks its half of the cell
    int part = ((color.R >> half) & 1) | (((color.G >> half) & 1) << 1) |
               (((color.B >> half) & 1) << 2) | (CH == 4 ? ((color.A >> half) & 1) << 3 : 0);
    part += cell * PART_COUNT;
    if (FlatStart[std::size_t(part)] < 0)
        MakePart<CH>(cell, part);
    int index = ScanFlat<CH>(color, part);
    if (entry) {
        entry->Color = key;
        entry->Index = index;
    }
    return index;
}

template <int CH> inline int xlReduceColorSelect_t::ScanFlat(RGBA_t color, int part) const {
    const std::size_t start = std::size_t(FlatStart[std::size_t(part)]);
    const std::int16_t* channels = FlatChannels.data() + start * 4;
    const int* bounds = FlatBounds.data() + start;
    const int* keys = FlatKeys.data() + start;
    const int length = FlatLength[std::size_t(part)];
    const std::int16_t x[4] = {color.R, color.G, color.B, std::int16_t(CH == 4 ? color.A : 0)};
    int bestD = INT_MAX, bestKey = INT_MAX;
#if defined(__SSE2__)
    if (CH == 3 || WeightsFit) {
        // Four entries at a time; each lane keeps its smallest distance with the earliest
        // position, and the lanes are merged the same way at the end.
        const __m128i vx = _mm_setr_epi16(x[0], x[1], x[2], x[3], x[0], x[1], x[2], x[3]);
        const __m128i vw = PriorityPairs();
        const __m128i vmax = _mm_set1_epi32(INT_MAX);
        __m128i minD = vmax, minPos = vmax;
        for (int i = 0; i < length; i += 4) {
            if (i > 0 && bounds[i] > xlLeastLane(minD))
                break;
            __m128i pos;
            const __m128i d =
                xlFourDistances<CH == 4>(vx, vw, channels + std::size_t(i) * 4, keys + i, pos);
            xlTakeNearer(d, pos, minD, minPos);
        }
        xlMergeNearestLanes(minD, minPos);
        bestKey = _mm_cvtsi128_si32(minPos);
        return bestKey & 0xFFFF;
    }
#endif
    const int w0 = Priority[0], w1 = Priority[1], w2 = Priority[2], w3 = Priority[3];
    for (int i = 0; i < length; i++) {
        if (bounds[i] > bestD)
            break;
        // The same sums as GetDistance of the class CH stands for.
        const std::int16_t* e = channels + std::size_t(i) * 4;
        int dr = x[0] - e[0], dg = x[1] - e[1], db = x[2] - e[2];
        int d = dr * dr + dg * dg + db * db;
        if constexpr (CH == 4) {
            int da = x[3] - e[3];
            d = w0 * dr * dr + w1 * dg * dg + w2 * db * db + w3 * da * da;
        }
        if (d < bestD || (d == bestD && keys[i] < bestKey)) {
            bestD = d;
            bestKey = keys[i];
        }
    }
    return bestKey & 0xFFFF;
}

inline int xlReduceColorSelect_t::ScanInline(RGBA_t color, u32 word) const {
    const u32 e0 = word >> 8 & 0xFF, e1 = word >> 16 & 0xFF, e2 = word >> 24;
#if defined(__SSE2__)
    // As ScanShort over the run e0, e1, e2, e0, its channels read from the palette.
    const auto quad = [this](u32 e) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(PaletteQuads + 4 * e));
    };
    const auto pair = [&](int q) {
        return q == 0 ? _mm_unpacklo_epi64(quad(e0), quad(e1))
                      : _mm_unpacklo_epi64(quad(e2), quad(e0));
    };
    // Place 3 is e0 again and never beats place 0.
    return int(word >> (8 + 8 * NearestPlace<4>(color, pair)) & 0xFF);
#else
    const u32 places[3] = {e0, e1, e2};
    int best = INT_MAX;
    u32 answer = e0;
    for (u32 e : places) {
        int dist = 0;
        for (int c = 0; c < 4; c++) {
            const int dc = int(color.Channel(c)) - PaletteQuads[4 * e + u32(c)];
            dist += Priority[c] * dc * dc;
        }
        if (dist < best) {
            best = dist;
            answer = e;
        }
    }
    return int(answer);
#endif
}

#if defined(__SSE2__)
template <int N, class Pair>
inline int xlReduceColorSelect_t::NearestPlace(RGBA_t color, const Pair& pair) const {
    // madd sums red with green and blue with alpha of each entry. Each distance takes its
    // entry's place in the low three bits, so the least word is the least distance at the
    // earliest place.
    const __m128i vx = ColourPairs(color);
    const __m128i vw = PriorityPairs();
    __m128i s[N / 2];
    for (int q = 0; q < N / 2; q++) {
        const __m128i diff = _mm_sub_epi16(vx, pair(q));
        s[q] = _mm_madd_epi16(diff, _mm_mullo_epi16(diff, vw));
    }
    __m128i d[N / 4];
    for (int h = 0; h < N / 4; h++) {
        const __m128 a = _mm_castsi128_ps(s[2 * h]), b = _mm_castsi128_ps(s[2 * h + 1]);
        d[h] = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, 0x88)),
                             _mm_castps_si128(_mm_shuffle_ps(a, b, 0xDD)));
    }
    const auto min32 = [](__m128i a, __m128i b) {
        const __m128i lt = _mm_cmplt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(lt, a), _mm_andnot_si128(lt, b));
    };
    __m128i m = _mm_or_si128(_mm_slli_epi32(d[0], 3), _mm_setr_epi32(0, 1, 2, 3));
    if constexpr (N == 8)
        m = min32(m, _mm_or_si128(_mm_slli_epi32(d[1], 3), _mm_setr_epi32(4, 5, 6, 7)));
    m = min32(m, _mm_shuffle_epi32(m, 0x4E));
    m = min32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m) & 7;
}
#endif

template <int N>
inline int xlReduceColorSelect_t::ScanShort(RGBA_t color, const ShortRun<N>& run) const {
#if defined(__SSE2__)
    const auto pair = [&run](int q) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(run.Channels + q * 8));
    };
    return run.Index[NearestPlace<N>(color, pair)];
#else
    int best = INT_MAX, place = 0;
    for (int k = 0; k < N; k++) {
        int d = 0;
        for (int c = 0; c < 4; c++) {
            const int dc = int(color.Channel(c)) - run.Channels[k * 4 + c];
            d += Priority[c] * dc * dc;
        }
        if (d < best) {
            best = d;
            place = k;
        }
    }
    return run.Index[place];
#endif
}
