#include "colour/xlReduceColorSelect.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>

#if defined(__SSE2__)
#include "colour/WideIntrinsics.h"
#include <smmintrin.h>
#endif

// ---- xlReduceColorLinkStock_t ----

xlReduceColorLinkStock_t::xlReduceColorLinkStock_t(int slots)
    : Blocks(std::size_t(slots < 1 ? 1 : slots)) {}

xlReduceColorLinkStock_t::~xlReduceColorLinkStock_t() {
    Clear();
}

void xlReduceColorLinkStock_t::Clear() {
    for (auto& block : Blocks) {
        if (!block)
            break;
        block.reset();
    }
    CurBlock = 0;
    CurIndex = 0;
}

xlReduceColorLink_t* xlReduceColorLinkStock_t::NewLink() {
    if (CurIndex == 0) {
        // Past the first slots the table grows: every list must stay complete.
        if (std::size_t(CurBlock) == Blocks.size())
            Blocks.resize(Blocks.size() * 2);
        auto block = std::make_unique<xlBuffer_t>();
        if (block->SetSize(BLOCK_LINKS * int(sizeof(xlReduceColorLink_t))) != XL_OK)
            throw std::bad_alloc();
        Blocks[std::size_t(CurBlock)] = std::move(block);
    }
    xlReduceColorLink_t* link =
        reinterpret_cast<xlReduceColorLink_t*>(Blocks[std::size_t(CurBlock)]->Data) + CurIndex;
    if (++CurIndex == BLOCK_LINKS) {
        CurIndex = 0;
        CurBlock++;
    }
    return link;
}

// ---- cell geometry ----

namespace {

// A grid of BITS index bits per channel: cells of side 256 >> BITS.
template <int BITS> struct Grid {
    static constexpr int SIDE = 256 >> BITS;
    static int Corner(int cell, int c) { return ((cell >> (BITS * c)) & ((1 << BITS) - 1)) * SIDE; }
};

template <int CH, int BITS>
inline __attribute__((always_inline)) int CenterDistance(const int* w, int cell, RGBA_t x) {
    int sum = 0;
    for (int c = 0; c < CH; c++) {
        int d = x.Channel(c) - (Grid<BITS>::Corner(cell, c) + Grid<BITS>::SIDE / 2);
        sum += w[c] * d * d;
    }
    return sum;
}

// Distance to the farther face of the cell along each channel.
template <int CH, int BITS>
inline __attribute__((always_inline)) int FarDistance(const int* w, int cell, RGBA_t x) {
    int sum = 0;
    for (int c = 0; c < CH; c++) {
        int corner = Grid<BITS>::Corner(cell, c);
        int v = x.Channel(c);
        int d = v >= corner + Grid<BITS>::SIDE / 2 ? v - corner : corner + Grid<BITS>::SIDE - v;
        sum += w[c] * d * d;
    }
    return sum;
}

// Weighted distance from x to the cell's box.
template <int CH, int BITS>
inline __attribute__((always_inline)) int BoxDistance(const int* w, int cell, RGBA_t x) {
    int sum = 0;
    for (int c = 0; c < CH; c++) {
        int corner = Grid<BITS>::Corner(cell, c);
        int v = x.Channel(c);
        int d = v < corner                      ? corner - v
                : v > corner + Grid<BITS>::SIDE ? v - (corner + Grid<BITS>::SIDE)
                                                : 0;
        sum += w[c] * d * d;
    }
    return sum;
}

// Distance to the cell's box, compared strictly with limit.
template <int CH, int BITS>
inline __attribute__((always_inline)) bool Near(const int* w, int cell, RGBA_t x, int limit) {
    return BoxDistance<CH, BITS>(w, cell, x) < limit;
}

#if defined(__SSE2__)
bool HasAvx2();

// The first of count colours (channel planes stride apart) nearest to point p by the weights
// w: each lane keeps its first least, and of the lanes' leasts the earliest wins.
template <int CH>
__attribute__((target("avx2"))) int FirstNearestAvx2(const std::int32_t* planes, std::size_t stride,
                                                     int count, const int* w, const int* p) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i none = _mm256_set1_epi32(INT_MAX);
    __m256i best = none, at = _mm256_setzero_si256();
    for (int i = 0; i < count; i += 8) {
        __m256i d = _mm256_setzero_si256();
        for (int c = 0; c < CH; c++) {
            const __m256i dc = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                    planes + std::size_t(c) * stride + i)),
                                                _mm256_set1_epi32(p[c]));
            d = _mm256_add_epi32(
                d, _mm256_mullo_epi32(_mm256_mullo_epi32(dc, dc), _mm256_set1_epi32(w[c])));
        }
        const __m256i place = _mm256_add_epi32(lane, _mm256_set1_epi32(i));
        d = _mm256_blendv_epi8(none, d, _mm256_cmpgt_epi32(_mm256_set1_epi32(count), place));
        const __m256i less = _mm256_cmpgt_epi32(best, d);
        best = _mm256_blendv_epi8(best, d, less);
        at = _mm256_blendv_epi8(at, place, less);
    }
    alignas(32) int bests[8], ats[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bests), best);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ats), at);
    int head = ats[0], least = bests[0];
    for (int k = 1; k < 8; k++)
        if (bests[k] < least || (bests[k] == least && ats[k] < head)) {
            least = bests[k];
            head = ats[k];
        }
    return head;
}

// Of count colours, a bit for each (eight to a byte) whose weighted distance to the box from lo
// to hi is below limit.
template <int CH>
__attribute__((target("avx2"))) void NearBitsAvx2(const std::int32_t* planes, std::size_t stride,
                                                  int count, const int* w, const int* lo,
                                                  const int* hi, int limit, u8* bits) {
    for (int i = 0; i < count; i += 8) {
        __m256i d = _mm256_setzero_si256();
        for (int c = 0; c < CH; c++) {
            const __m256i v = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(planes + std::size_t(c) * stride + i));
            const __m256i dc =
                _mm256_max_epi32(_mm256_max_epi32(_mm256_sub_epi32(_mm256_set1_epi32(lo[c]), v),
                                                  _mm256_sub_epi32(v, _mm256_set1_epi32(hi[c]))),
                                 _mm256_setzero_si256());
            d = _mm256_add_epi32(
                d, _mm256_mullo_epi32(_mm256_mullo_epi32(dc, dc), _mm256_set1_epi32(w[c])));
        }
        bits[i / 8] = u8(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(limit), d))));
    }
}
#endif

} // namespace

// ---- xlReduceColorSelect_t ----

xlReduceColorSelect_t::~xlReduceColorSelect_t() {
    Clear();
}

void xlReduceColorSelect_t::Clear() {
    Colors.reset();
    Count = 0;
}

void xlReduceColorSelect_t::SetCLUT(CLUT_t* clut, int count) {
    Clear();
    if (count < 1)
        return;
    Colors.reset(new RGBA_t[std::size_t(count)]);
    for (int i = 0; i < count; i++)
        Colors[i] = clut->GetColor(i);
    Count = count;
    PlaneStride = (std::size_t(count) + 7) & ~std::size_t(7);
    ColorPlanes.assign(4 * PlaneStride, 0);
    for (int i = 0; i < count; i++)
        for (int c = 0; c < 4; c++)
            ColorPlanes[std::size_t(c) * PlaneStride + std::size_t(i)] = Colors[i].Channel(c);
    for (auto& cell : Cells)
        cell = nullptr;
    const std::type_info& type = typeid(*this);
    InlineChannels = type == typeid(xlReduceColorSelect_t)        ? 3
                     : type == typeid(xlReduceColorSelectAlpha_t) ? 4
                                                                  : 0;
    // The inline scan keeps list positions and indices in 16 bits each.
    if (count > 32767)
        InlineChannels = 0;
    UseTables = InlineChannels == 3 && count <= 256;
    UseBrute = InlineChannels == 3 && count <= BRUTE_COLOURS && __builtin_cpu_supports("sse4.1");
    for (int i = 0; i < BRUTE_COLOURS; i++) {
        const RGBA_t c = i < count ? Colors[i] : RGBA_t();
        BruteChannels[0][i] = c.R;
        BruteChannels[1][i] = c.G;
        BruteChannels[2][i] = c.B;
        BrutePad[i] = std::int16_t(i < count ? 0 : -1);
        for (int ch = 0; ch < 4; ch++)
            Brute4Channels[ch][i] = c.Channel(ch);
        Brute4Pad[i] = i < count ? 0 : INT_MAX;
    }
    for (int i = 0; i < 256; i++) {
        const RGBA_t c = i < count ? Colors[i] : RGBA_t();
        for (int ch = 0; ch < 4; ch++)
            PaletteQuads[4 * i + ch] = std::int16_t(c.Channel(ch));
    }
    PartWords.assign(UseTables ? std::size_t(1) << 15 : 0, 0);
    TableCellPlanes.clear();
    TableCellStart.assign(UseTables ? CELL_COUNT : 0, -1);
    TableCellLength.assign(UseTables ? CELL_COUNT : 0, 0);
    TableBlocks.clear();
    TableCount = 0;
    TablesPacked = false;
    TableRoom.reset();
    TableStore = nullptr;
    TableLines = TableRoomLines = 0;
    if (InlineChannels != 0)
        ResetCache();
}

void xlReduceColorSelect_t::ResetCache() {
    bool partWeights = true;
    for (int c = 0; c < 4; c++)
        partWeights = partWeights && Priority[c] >= 0 && Priority[c] <= 128;
    UseParts4 = InlineChannels == 4 && Count > BRUTE_COLOURS && Count <= 256 && partWeights;
    // The tables and the four-channel parts answer alone; the cache is for the other look-ups.
    if (UseTables || UseParts4) {
        Cache.reset();
    } else {
        if (!Cache)
            Cache.reset(new CacheEntry[std::size_t(1) << CACHE_BITS]);
        for (std::size_t i = 0; i < (std::size_t(1) << CACHE_BITS); i++)
            Cache[i] = CacheEntry{0, -1};
    }
    FlatChannels.clear();
    FlatBounds.clear();
    FlatKeys.clear();
    // The tables take their candidates from the cells' lists: no parts are made for them.
    FlatStart.assign(UseTables ? 0 : std::size_t(CELL_COUNT) * PART_COUNT, -1);
    FlatLength.assign(UseTables ? 0 : std::size_t(CELL_COUNT) * PART_COUNT, 0);
    CacheOn = true;
    CacheRound = 0;
    CacheLookups = CacheHits = 0;
    WeightsFit = true;
    WeightsBound = true;
    bool bruteWeights = true;
    for (int c = 0; c < 4; c++) {
        CachePriority[c] = Priority[c];
        WeightsFit = WeightsFit && Priority[c] >= -128 && Priority[c] <= 128;
        WeightsBound = WeightsBound && Priority[c] >= 0;
        bruteWeights = bruteWeights && Priority[c] >= 1 && Priority[c] <= 1024;
    }
    // Cells built before now were built under other priorities.
    Stamp++;
    UseBrute4 = InlineChannels == 4 && Count <= BRUTE_COLOURS && bruteWeights &&
                __builtin_cpu_supports("sse4.1");
    Part4Words.reset();
    if (UseParts4) {
        FlatStart.clear();
        FlatLength.clear();
        // Zeroed in full: on huge pages that costs less than a fault for each page touched.
        Part4Words = xlMakeLargeArray<u32>(std::size_t(1) << 20);
        std::memset(Part4Words.get(), 0, (std::size_t(1) << 20) * sizeof(u32));
        CellChannels.clear();
        CellKeys.clear();
        CellRunStart.assign(CELL_COUNT, -1);
        CellRunLength.assign(CELL_COUNT, 0);
        BlockChannels.clear();
        BlockKeys.clear();
        BlockStart.assign(std::size_t(1) << 16, -1);
        BlockLength.assign(std::size_t(1) << 16, 0);
        // A first group no part starts at, so a run's word is never 0.
        FlatChannels.assign(16, 0);
        FlatBounds.assign(4, INT_MAX);
        FlatKeys.assign(4, INT_MAX);
        ShortRuns4.clear();
        ShortRuns8.clear();
        WideRuns4.clear();
        WideRuns8.clear();
        WideRunsKept = false;
    }
}

// A short run of the part's n (at least two) candidates, in list order, the first repeated
// past them.
template <int N>
u32 xlReduceColorSelect_t::MakeShortRun(u32 part, const Part4Entry* entries, int n,
                                        std::vector<ShortRun<N>>& runs) {
    ShortRun<N> run;
    for (int k = 0; k < N; k++) {
        const Part4Entry& e = entries[k < n ? k : 0];
        for (int c = 0; c < 4; c++)
            run.Channels[k * 4 + c] = std::int16_t(e.V[c]);
        run.Index[k] = u8(e.Key & 0xFF);
    }
    // Two or three candidates fit the word itself, and their colours are the palette's.
    // Where the wide runs are kept, runs of two and three stay runs: the wide scan of a run
    // reads one line that the road's few parts keep in the caches.
    if (N == 4 && n <= 3 && !WideRunsKept)
        return Part4Words[part] =
                   u32(run.Index[0]) << 8 | u32(run.Index[1]) << 16 | u32(run.Index[2]) << 24 | 12;
    runs.push_back(run);
    if (WideRunsKept) {
        if constexpr (N == 4)
            AddWideRun(run, WideRuns4);
        else
            AddWideRun(run, WideRuns8);
    }
    // A run of 4: its number above the tag 0100; of 8, above the tag 10.
    return Part4Words[part] =
               N == 4 ? u32(runs.size() - 1) << 4 | 4 : u32(runs.size() - 1) << 2 | 2;
}

void xlReduceColorSelect_t::KeepWideRuns() {
    if (WideRunsKept)
        return;
    WideRunsKept = true;
    WideRuns4.clear();
    WideRuns8.clear();
    for (const ShortRun<4>& run : ShortRuns4)
        AddWideRun(run, WideRuns4);
    for (const ShortRun<8>& run : ShortRuns8)
        AddWideRun(run, WideRuns8);
}

template <int N>
void xlReduceColorSelect_t::AddWideRun(const ShortRun<N>& run, std::vector<WideRun<N>>& wide) {
    WideRun<N> w;
    for (int k = 0; k < N; k++) {
        int energy = 0;
        for (int c = 0; c < 4; c++) {
            const int v = run.Channels[k * 4 + c];
            w.Weighted[k * 4 + c] = std::int16_t(Priority[c] * v);
            energy += Priority[c] * v * v;
        }
        w.Keys[2 * k] = energy << 3 | k;
        w.Keys[2 * k + 1] = WIDE_PAST | run.Index[k];
    }
    wide.push_back(w);
}

namespace {

// The entries of a list (four rows of channels of padded entries, keys) that are no farther
// from the box of side colours from lo than its limit, the least distance of an entry's
// farthest point of the box: their channels, keys and distances to the box go, in order, to v,
// outKeys and near. Gives how many. No entry nearer the box than the limit is left out: no
// colour of the box is farther than that from its nearest entry.
int NearEntries4(const std::int16_t* rows, const int* keys, int n, int padded, const int* lo,
                 int side, const int* w, int (*v)[256 + 8], int* outKeys, int* near) {
    int nearest[256], limit = INT_MAX;
    for (int i = 0; i < n; i++) {
        int far = 0;
        nearest[i] = 0;
        for (int c = 0; c < 4; c++) {
            const int x = rows[c * padded + i], hi = lo[c] + side - 1;
            const int dn = x < lo[c] ? lo[c] - x : x > hi ? x - hi : 0;
            const int df = x - lo[c] > hi - x ? x - lo[c] : hi - x;
            nearest[i] += w[c] * dn * dn;
            far += w[c] * df * df;
        }
        limit = std::min(limit, far);
    }
    int kept = 0;
    for (int i = 0; i < n; i++)
        if (nearest[i] <= limit) {
            for (int c = 0; c < 4; c++)
                v[c][kept] = rows[c * padded + i];
            outKeys[kept] = keys[i];
            near[kept++] = nearest[i];
        }
    return kept;
}

} // namespace

#if defined(__SSE2__)
namespace {

// Marks each of n entries (a channel to a row, keys, rows padded to eights) that another beats
// or ties from earlier in the list at every colour of the part from lo to hi (as MakePart4
// tells it), eight rivals at a time. The parts take priorities of 0 to 128, which keep every sum
// within an int, and the least difference needs no product per pair: it is
// S(h) - S(b) - 14 Σ w·max(h - b, 0), S(x) = Σ w·x·(2 hi - x), as hi - lo = 7, and the
// weighted channels' gaps are the gaps of the channels times the priorities.
__attribute__((target("avx2"))) void DropBeaten4(const int (*v)[256 + 8], const int* keys, int n,
                                                 const int* hi, const int* w, bool* dropped) {
    const int padded = (n + 7) & ~7;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i zero = _mm256_setzero_si256();
    alignas(32) int u[4][256 + 8], sums[256 + 8];
    for (int i = 0; i < padded; i++) {
        sums[i] = 0;
        for (int c = 0; c < 4; c++) {
            u[c][i] = w[c] * v[c][i];
            sums[i] += u[c][i] * (2 * hi[c] - v[c][i]);
        }
    }
    for (int b = 0; b < n; b++) {
        __m256i beaten = zero;
        for (int h = 0; h < padded; h += 8) {
            __m256i over = zero;
            for (int c = 0; c < 4; c++) {
                const __m256i gap =
                    _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(u[c] + h)),
                                     _mm256_set1_epi32(u[c][b]));
                over = _mm256_add_epi32(over, _mm256_max_epi32(gap, zero));
            }
            const __m256i least = _mm256_sub_epi32(
                _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + h)),
                                 _mm256_set1_epi32(sums[b])),
                _mm256_mullo_epi32(over, _mm256_set1_epi32(14)));
            const __m256i place = _mm256_add_epi32(lane, _mm256_set1_epi32(h));
            const __m256i rival =
                _mm256_andnot_si256(_mm256_cmpeq_epi32(place, _mm256_set1_epi32(b)),
                                    _mm256_cmpgt_epi32(_mm256_set1_epi32(n), place));
            const __m256i earlier =
                _mm256_cmpgt_epi32(_mm256_set1_epi32(keys[b]),
                                   _mm256_load_si256(reinterpret_cast<const __m256i*>(keys + h)));
            const __m256i beats =
                _mm256_or_si256(_mm256_cmpgt_epi32(least, zero),
                                _mm256_and_si256(_mm256_cmpeq_epi32(least, zero), earlier));
            beaten = _mm256_or_si256(beaten, _mm256_and_si256(beats, rival));
        }
        dropped[b] = !_mm256_testz_si256(beaten, beaten);
    }
}

// For each mask of eight lanes, the places of its set lanes in order, a byte each (the rest 0):
// the permutation that packs the kept lanes of a register to its front.
constexpr std::array<std::uint64_t, 256> PackPlaces = [] {
    std::array<std::uint64_t, 256> table{};
    for (int mask = 0; mask < 256; mask++) {
        int k = 0;
        for (int lane = 0; lane < 8; lane++)
            if (mask >> lane & 1)
                table[std::size_t(mask)] |= std::uint64_t(lane) << (8 * k++);
    }
    return table;
}();

// NearEntries4 eight entries at a time; priorities of 0 to 128 keep the sums within an int.
__attribute__((target("avx2"))) int NearEntries4Avx2(const std::int16_t* rows, const int* keys,
                                                     int n, int padded, const int* lo, int side,
                                                     const int* w, int (*v)[256 + 8], int* outKeys,
                                                     int* near) {
    alignas(32) int nearest[256 + 8];
    __m256i lows[4], highs[4], weights[4];
    for (int c = 0; c < 4; c++) {
        lows[c] = _mm256_set1_epi32(lo[c]);
        highs[c] = _mm256_set1_epi32(lo[c] + side - 1);
        weights[c] = _mm256_set1_epi32(w[c]);
    }
    const __m256i zero = _mm256_setzero_si256(), lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i least = _mm256_set1_epi32(INT_MAX);
    for (int h = 0; h < padded; h += 8) {
        __m256i dn2 = zero, df2 = zero;
        for (int c = 0; c < 4; c++) {
            const __m256i x = _mm256_cvtepi16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + c * padded + h)));
            const __m256i dn = _mm256_max_epi32(
                _mm256_max_epi32(_mm256_sub_epi32(lows[c], x), _mm256_sub_epi32(x, highs[c])),
                zero);
            const __m256i df =
                _mm256_max_epi32(_mm256_sub_epi32(x, lows[c]), _mm256_sub_epi32(highs[c], x));
            dn2 = _mm256_add_epi32(dn2, _mm256_mullo_epi32(_mm256_mullo_epi32(dn, dn), weights[c]));
            df2 = _mm256_add_epi32(df2, _mm256_mullo_epi32(_mm256_mullo_epi32(df, df), weights[c]));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(nearest + h), dn2);
        // Padding lanes set no limit.
        const __m256i real = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - h), lane);
        least = _mm256_min_epi32(least, _mm256_blendv_epi8(_mm256_set1_epi32(INT_MAX), df2, real));
    }
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    const __m256i limit = _mm256_set1_epi32(_mm_cvtsi128_si32(m));
    int kept = 0;
    for (int h = 0; h < padded; h += 8) {
        const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(nearest + h));
        const __m256i keep = _mm256_andnot_si256(
            _mm256_cmpgt_epi32(d, limit), _mm256_cmpgt_epi32(_mm256_set1_epi32(n - h), lane));
        const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(keep));
        const __m256i places = _mm256_cvtepu8_epi32(
            _mm_cvtsi64_si128(static_cast<long long>(PackPlaces[std::size_t(mask)])));
        for (int c = 0; c < 4; c++)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(v[c] + kept),
                                _mm256_permutevar8x32_epi32(
                                    _mm256_cvtepi16_epi32(_mm_loadu_si128(
                                        reinterpret_cast<const __m128i*>(rows + c * padded + h))),
                                    places));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(outKeys + kept),
            _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + h)), places));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(near + kept),
                            _mm256_permutevar8x32_epi32(d, places));
        kept += __builtin_popcount(unsigned(mask));
    }
    return kept;
}

} // namespace
#endif

namespace {

// NearEntries4 with the wider instructions where the processor has them.
int NearEntries(const std::int16_t* rows, const int* keys, int n, int padded, const int* lo,
                int side, const int* w, int (*v)[256 + 8], int* outKeys, int* near) {
#if defined(__SSE2__)
    if (HasAvx2())
        return NearEntries4Avx2(rows, keys, n, padded, lo, side, w, v, outKeys, near);
#endif
    return NearEntries4(rows, keys, n, padded, lo, side, w, v, outKeys, near);
}

} // namespace

void xlReduceColorSelect_t::MakeBlock4(u32 block, int cell) {
    int lo[4];
    for (int c = 0; c < 4; c++)
        lo[c] = int(block >> (4 * c) & 15) * 16;
    const std::size_t cellStart = std::size_t(CellRunStart[std::size_t(cell)]);
    const int n = CellRunLength[std::size_t(cell)];
    alignas(32) int v[4][256 + 8], keys[256 + 8], near[256 + 8];
    const int kept = NearEntries(CellChannels.data() + cellStart * 4, CellKeys.data() + cellStart,
                                 n, (n + 7) & ~7, lo, 16, Priority, v, keys, near);
    const std::size_t start = BlockKeys.size(), padded = std::size_t(kept + 7) & ~std::size_t(7);
    BlockChannels.resize((start + padded) * 4, 0);
    BlockKeys.resize(start + padded, INT_MAX);
    for (int c = 0; c < 4; c++)
        for (int i = 0; i < kept; i++)
            BlockChannels[start * 4 + std::size_t(c) * padded + std::size_t(i)] =
                std::int16_t(v[c][i]);
    std::copy(keys, keys + kept, BlockKeys.begin() + std::ptrdiff_t(start));
    BlockStart[block] = int(start);
    BlockLength[block] = kept;
}

u32 xlReduceColorSelect_t::MakePart4(u32 part) {
    int lo[4], hi[4];
    for (int c = 0; c < 4; c++) {
        lo[c] = int(part >> (5 * c) & 31) * 8;
        hi[c] = lo[c] + 7;
    }
    const int cell = (lo[0] >> 5) + ((lo[1] >> 5) << 3) + ((lo[2] >> 5) << 6) + ((lo[3] >> 5) << 9);
    if (!Cells[cell])
        BuildCell(cell);
    const int* w = Priority;
    using Entry = Part4Entry;
    // The cell's list as four rows of sixteen-bit channels and a row of keys, padded to a
    // multiple of eight entries, made on the cell's first part.
    if (CellRunStart[std::size_t(cell)] < 0) {
        int count = 0;
        for (const xlReduceColorLink_t* link = Cells[cell]; link; link = link->Next)
            count++;
        const std::size_t start = CellKeys.size(),
                          padded = std::size_t(count + 7) & ~std::size_t(7);
        CellChannels.resize((start + padded) * 4, 0);
        CellKeys.resize(start + padded, INT_MAX);
        int position = 0;
        for (const xlReduceColorLink_t* link = Cells[cell]; link; link = link->Next, position++) {
            for (int c = 0; c < 4; c++)
                CellChannels[start * 4 + std::size_t(c) * padded + std::size_t(position)] =
                    std::int16_t(link->Color.Channel(c));
            CellKeys[start + std::size_t(position)] = position << 16 | link->Index;
        }
        CellRunLength[std::size_t(cell)] = count;
        CellRunStart[std::size_t(cell)] = int(start);
    }
    // The entries that can answer in the part's block of 2 × 2 × 2 × 2 parts, made on the
    // block's first part: the part's filter below keeps the same entries from them as from the
    // whole list, as a block's distances to an entry are no larger, and its limit no smaller,
    // than a part's (the entry that sets the part's limit is among them).
    const u32 block =
        (part >> 1 & 15) | (part >> 6 & 15) << 4 | (part >> 11 & 15) << 8 | (part >> 16 & 15) << 12;
    if (BlockStart[block] < 0)
        MakeBlock4(block, cell);
    const std::size_t blockStart = std::size_t(BlockStart[block]);
    const int blockPadded = (BlockLength[block] + 7) & ~7;
    const std::int16_t* rows = BlockChannels.data() + blockStart * 4;
    const int* keys = BlockKeys.data() + blockStart;
    int n = BlockLength[block];
    // No colour of the part is farther than limit (the least distance of an entry's farthest
    // point of the part) from its nearest entry: entries nearer than that to the part are the
    // only ones that can answer. They are kept in order, a channel to a row, the rows padded to
    // eights.
    alignas(32) int v[4][256 + 8], listKeys[256 + 8], near[256 + 8];
    int kept = NearEntries(rows, keys, n, blockPadded, lo, 8, w, v, listKeys, near);
    n = kept;
    for (int i = n; i < ((n + 7) & ~7); i++) {
        for (int c = 0; c < 4; c++)
            v[c][i] = 0;
        listKeys[i] = INT_MAX;
    }
    // An entry that another beats or ties from earlier in the list at every colour of the part
    // never answers there. The difference of two squared distances is linear in the colour, so
    // its least value over the part is at one end of each channel: the low end where the other
    // entry is above (gap > 0), else the high end.
    bool dropped[256];
#if defined(__SSE2__)
    if (HasAvx2()) {
        DropBeaten4(v, listKeys, n, hi, w, dropped);
    } else
#endif
        for (int b = 0; b < n; b++) {
            dropped[b] = false;
            for (int h = 0; h < n && !dropped[b]; h++) {
                if (h == b)
                    continue;
                int least = 0;
                for (int c = 0; c < 4; c++) {
                    const int gap = v[c][h] - v[c][b];
                    const int sum = v[c][b] + v[c][h];
                    least += w[c] * gap * (2 * (gap > 0 ? lo[c] : hi[c]) - sum);
                }
                dropped[b] = least > 0 || (least == 0 && listKeys[h] < listKeys[b]);
            }
        }
    Entry entries[256];
    kept = 0;
    for (int i = 0; i < n; i++)
        if (!dropped[i])
            entries[kept++] = Entry{{v[0][i], v[1][i], v[2][i], v[3][i]}, listKeys[i], near[i]};
    n = kept;
    // Every candidate left answers somewhere in the part: at each colour the answer is one of
    // them (each entry dropped is beaten there by one kept), and none is beaten everywhere
    // by another. So a part of more than one candidate has more than one answer.
    if (n == 1)
        return Part4Words[part] = u32(entries[0].Key & 0xFFFF) << 1 | 1;
    if (n <= 4)
        return MakeShortRun<4>(part, entries, n, ShortRuns4);
    if (n <= 8)
        return MakeShortRun<8>(part, entries, n, ShortRuns8);
    std::stable_sort(entries, entries + n,
                     [](const Entry& a, const Entry& b) { return a.Near < b.Near; });
    const std::size_t start = FlatKeys.size();
    const std::size_t padded = std::size_t(n + 3) / 4 * 4 + 4;
    FlatChannels.resize((start + padded) * 4, 0);
    FlatBounds.resize(start + padded, INT_MAX);
    FlatKeys.resize(start + padded, INT_MAX);
    for (int k = 0; k < n; k++) {
        for (int c = 0; c < 4; c++)
            FlatChannels[(start + std::size_t(k)) * 4 + std::size_t(c)] =
                std::int16_t(entries[k].V[c]);
        FlatBounds[start + std::size_t(k)] = entries[k].Near;
        FlatKeys[start + std::size_t(k)] = entries[k].Key;
    }
    return Part4Words[part] = u32(start) << 3;
}

int xlReduceColorSelect_t::ScanRun4(RGBA_t color, u32 start) const {
    const std::int16_t* channels = FlatChannels.data() + std::size_t(start) * 4;
    const int* bounds = FlatBounds.data() + start;
    const int* keys = FlatKeys.data() + start;
#if defined(__SSE2__)
    // As ScanFlat: four entries at a time, each lane keeping its least distance with the
    // earliest position; the group of bound INT_MAX ends the run.
    const __m128i vx = ColourPairs(color);
    const __m128i vw = PriorityPairs();
    const __m128i vmax = _mm_set1_epi32(INT_MAX);
    __m128i minD = vmax, minPos = vmax;
    for (int i = 0;; i += 4) {
        if (i > 0 && bounds[i] > xlLeastLane(minD))
            break;
        __m128i pos;
        const __m128i d =
            xlFourDistances<true>(vx, vw, channels + std::size_t(i) * 4, keys + i, pos);
        xlTakeNearer(d, pos, minD, minPos);
    }
    xlMergeNearestLanes(minD, minPos);
    return _mm_cvtsi128_si32(minPos) & 0xFFFF;
#else
    const int x[4] = {color.R, color.G, color.B, color.A};
    int bestD = INT_MAX, bestKey = INT_MAX;
    for (int i = 0; bounds[i] <= bestD; i++) {
        if (keys[i] == INT_MAX)
            continue;
        int d = 0;
        for (int c = 0; c < 4; c++)
            d += Priority[c] * (x[c] - channels[i * 4 + c]) * (x[c] - channels[i * 4 + c]);
        if (d < bestD || (d == bestD && keys[i] < bestKey)) {
            bestD = d;
            bestKey = keys[i];
        }
    }
    return bestKey & 0xFFFF;
#endif
}

void xlReduceColorSelect_t::BuildCell(int cell) {
    // This class's and the alpha class's own metrics, inline; any other class's through its
    // virtual ones.
    if (InlineChannels == 3)
        BuildCellInline<3, 4>(cell);
    else if (InlineChannels == 4)
        BuildCellInline<4, 3>(cell);
    else
        BuildCellVirtual(cell);
    CellEqual[cell] = Priority[0] > 0 && Priority[0] == Priority[1] && Priority[1] == Priority[2];
    CellStamp[cell] = Stamp;
}

template <int CH, int BITS> void xlReduceColorSelect_t::BuildCellInline(int cell) {
    // The metrics of CenterDistance, FarDistance and Near, with the cell's corners and the
    // weights held in locals over the palette.
    constexpr int SIDE = Grid<BITS>::SIDE;
    int w[CH], corner[CH], centre[CH], hi[CH];
    for (int c = 0; c < CH; c++) {
        w[c] = Priority[c];
        corner[c] = Grid<BITS>::Corner(cell, c);
        centre[c] = corner[c] + SIDE / 2;
        hi[c] = corner[c] + SIDE;
    }
    const RGBA_t* colors = Colors.get();
    const int count = Count;
    bool wide = false;
#if defined(__SSE2__)
    // Eight colours at a time where every weighted sum stays within an int.
    wide = HasAvx2();
    for (int c = 0; c < CH; c++)
        wide = wide && w[c] >= -4096 && w[c] <= 4096;
#endif
    int head = 0;
    if (wide) {
#if defined(__SSE2__)
        head = FirstNearestAvx2<CH>(ColorPlanes.data(), PlaneStride, count, w, centre);
#endif
    } else {
        int best = INT_MAX;
        for (int i = 0; i < count; i++) {
            int d = 0;
            for (int c = 0; c < CH; c++) {
                const int dc = colors[i].Channel(c) - centre[c];
                d += w[c] * dc * dc;
            }
            if (i == 0 || d < best) {
                best = d;
                head = i;
            }
        }
    }
    xlReduceColorLink_t* first = Links.NewLink();
    first->Init(colors[head], head);
    const int limit = FarDistance<CH, BITS>(w, cell, colors[head]);
    xlReduceColorLink_t* last = first;
    const auto append = [&](int i) {
        xlReduceColorLink_t* link = Links.NewLink();
        link->Init(colors[i], i);
        last->Next = link;
        last = link;
    };
    if (wide) {
#if defined(__SSE2__)
        u8 bits[(32767 + 8) / 8];
        NearBitsAvx2<CH>(ColorPlanes.data(), PlaneStride, count, w, corner, hi, limit, bits);
        bits[head / 8] = u8(bits[head / 8] & ~(1u << (head % 8)));
        for (int i = 0; i < count; i += 8)
            for (unsigned b = bits[i / 8]; b != 0; b &= b - 1) {
                const int k = i + __builtin_ctz(b);
                if (k >= count)
                    break;
                append(k);
            }
#endif
    } else {
        for (int i = 0; i < count; i++) {
            int d = 0;
            for (int c = 0; c < CH; c++) {
                const int v = colors[i].Channel(c);
                const int dc = v < corner[c] ? corner[c] - v : v > hi[c] ? v - hi[c] : 0;
                d += w[c] * dc * dc;
            }
            if (i != head && d < limit)
                append(i);
        }
    }
    Cells[cell] = first;
}

void xlReduceColorSelect_t::BuildCellVirtual(int cell) {
    int head = 0;
    int best = GetCellCenterDistance(cell, Colors[0]);
    for (int i = 1; i < Count; i++) {
        int d = GetCellCenterDistance(cell, Colors[i]);
        if (d < best) {
            best = d;
            head = i;
        }
    }
    xlReduceColorLink_t* first = Links.NewLink();
    first->Init(Colors[head], head);
    // No colour of the cell is farther from the head than this.
    int limit = GetCellFarDistance(cell, Colors[head]);
    xlReduceColorLink_t* last = first;
    for (int i = 0; i < Count; i++) {
        if (i == head || !IsCellNear(cell, Colors[i], limit))
            continue;
        xlReduceColorLink_t* link = Links.NewLink();
        link->Init(Colors[i], i);
        last->Next = link;
        last = link;
    }
    // Hooked in only when complete, so a failure leaves the cell unbuilt, not short.
    Cells[cell] = first;
}

#if defined(__SSE2__)
__attribute__((target("sse4.1"))) int xlReduceColorSelect_t::SelectBrute4(RGBA_t color,
                                                                          int head) const {
    __m128i x[4], w[4];
    for (int c = 0; c < 4; c++) {
        x[c] = _mm_set1_epi32(color.Channel(c));
        w[c] = _mm_set1_epi32(Priority[c]);
    }
    const int vectors = (Count + 3) / 4;
    __m128i d[BRUTE_COLOURS / 4];
    __m128i least = _mm_set1_epi32(INT_MAX);
    for (int q = 0; q < vectors; q++) {
        __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(Brute4Pad + q * 4));
        for (int c = 0; c < 4; c++) {
            const __m128i dc = _mm_sub_epi32(
                _mm_load_si128(reinterpret_cast<const __m128i*>(Brute4Channels[c] + q * 4)), x[c]);
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(w[c], _mm_mullo_epi32(dc, dc)));
        }
        // Padding lanes hold INT_MAX plus a colour's distance: kept at INT_MAX.
        sum = _mm_or_si128(sum, _mm_cmplt_epi32(sum, _mm_setzero_si128()));
        sum = _mm_and_si128(sum, _mm_set1_epi32(INT_MAX));
        d[q] = sum;
        least = _mm_min_epi32(least, sum);
    }
    least = _mm_min_epi32(least, _mm_shuffle_epi32(least, 0x4E));
    least = _mm_min_epi32(least, _mm_shuffle_epi32(least, 0xB1));
    const int best = _mm_cvtsi128_si32(least);
    int mask = 0;
    for (int q = 0; q < vectors; q++)
        mask |= _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(d[q], least))) << (q * 4);
    const RGBA_t h = Colors[head];
    int headDistance = 0;
    for (int c = 0; c < 4; c++) {
        const int dc = int(color.Channel(c)) - h.Channel(c);
        headDistance += Priority[c] * dc * dc;
    }
    return headDistance == best ? head : __builtin_ctz(unsigned(mask));
}
#else
int xlReduceColorSelect_t::SelectBrute4(RGBA_t, int) const {
    return -1;
}
#endif

#if defined(__SSE2__)
__attribute__((target("sse4.1"))) int xlReduceColorSelect_t::SelectBrute(RGBA_t color,
                                                                         int head) const {
    const __m128i r = _mm_set1_epi16(color.R), g = _mm_set1_epi16(color.G),
                  b = _mm_set1_epi16(color.B);
    // Sums of squares in unsigned sixteen bits, saturating; colours past the palette read as
    // the largest sum.
    u32 best = 0xFFFF, bestIndex = 0;
    for (int half = 0; half < BRUTE_COLOURS / 8 && half * 8 < Count; half++) {
        const __m128i dr = _mm_sub_epi16(
            _mm_load_si128(reinterpret_cast<const __m128i*>(BruteChannels[0] + half * 8)), r);
        const __m128i dg = _mm_sub_epi16(
            _mm_load_si128(reinterpret_cast<const __m128i*>(BruteChannels[1] + half * 8)), g);
        const __m128i db = _mm_sub_epi16(
            _mm_load_si128(reinterpret_cast<const __m128i*>(BruteChannels[2] + half * 8)), b);
        __m128i d = _mm_adds_epu16(_mm_mullo_epi16(dr, dr), _mm_mullo_epi16(dg, dg));
        d = _mm_adds_epu16(d, _mm_mullo_epi16(db, db));
        d = _mm_or_si128(d, _mm_load_si128(reinterpret_cast<const __m128i*>(BrutePad + half * 8)));
        // The smallest sum and its lowest lane.
        const u32 m = u32(_mm_cvtsi128_si32(_mm_minpos_epu16(d)));
        if ((m & 0xFFFF) < best) {
            best = m & 0xFFFF;
            bestIndex = u32(half * 8) + ((m >> 16) & 7);
        }
    }
    if (best == 0xFFFF)
        return -1;
    const RGBA_t h = Colors[head];
    const int hr = int(color.R) - h.R, hg = int(color.G) - h.G, hb = int(color.B) - h.B;
    return u32(hr * hr + hg * hg + hb * hb) == best ? head : int(bestIndex);
}
#else
int xlReduceColorSelect_t::SelectBrute(RGBA_t, int) const {
    return -1;
}
#endif

template <int CH> void xlReduceColorSelect_t::MakePart(int cell, int part) {
    constexpr int BITS = CH == 3 ? 4 : 3, HALF = (256 >> BITS) / 2;
    // Distances in the metric of the walk: plain for three channels, weighted for four.
    const int ones[4] = {1, 1, 1, 1};
    const int* w = CH == 4 ? Priority : ones;
    int lo[CH], hi[CH];
    for (int c = 0; c < CH; c++) {
        lo[c] = Grid<BITS>::Corner(cell, c) + ((part % PART_COUNT >> c) & 1) * HALF;
        hi[c] = lo[c] + HALF - 1;
    }
    struct Entry {
        RGBA_t Color;
        int Key, Near, Far;
    };
    std::vector<Entry> entries;
    int limit = INT_MAX;
    int position = 0;
    for (const xlReduceColorLink_t* link = Cells[cell]; link; link = link->Next, position++) {
        Entry e{link->Color, position << 16 | link->Index, 0, 0};
        for (int c = 0; c < CH; c++) {
            int v = link->Color.Channel(c);
            int near = v < lo[c] ? lo[c] - v : v > hi[c] ? v - hi[c] : 0;
            int far = v - lo[c] > hi[c] - v ? v - lo[c] : hi[c] - v;
            e.Near += w[c] * near * near;
            e.Far += w[c] * far * far;
        }
        limit = e.Far < limit ? e.Far : limit;
        entries.push_back(e);
    }
    // No colour of the part is farther than limit from its nearest entry, so entries nearer
    // than that to the part can never be beaten or tied by the others.
    std::vector<Entry> kept;
    for (const Entry& e : entries)
        if (e.Near <= limit)
            kept.push_back(e);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Entry& a, const Entry& b) { return a.Near < b.Near; });
    const std::size_t start = FlatKeys.size();
    const std::size_t padded = (kept.size() + 3) / 4 * 4;
    FlatChannels.resize((start + padded) * 4, 0);
    FlatBounds.resize(start + padded, INT_MAX);
    FlatKeys.resize(start + padded, INT_MAX);
    for (std::size_t k = 0; k < kept.size(); k++) {
        std::int16_t* channels = &FlatChannels[(start + k) * 4];
        channels[0] = kept[k].Color.R;
        channels[1] = kept[k].Color.G;
        channels[2] = kept[k].Color.B;
        channels[3] = std::int16_t(CH == 4 ? kept[k].Color.A : 0);
        FlatBounds[start + k] = kept[k].Near;
        FlatKeys[start + k] = kept[k].Key;
    }
    FlatLength[std::size_t(part)] = int(kept.size());
    FlatStart[std::size_t(part)] = int(start);
}

template void xlReduceColorSelect_t::MakePart<3>(int cell, int part);

namespace {

// Each answer a at place 2a: the word of a one-answer part points there with bit 0 clear.
struct OneAnswers {
    alignas(16) u8 At[512] = {};
    constexpr OneAnswers() {
        for (int a = 0; a < 256; a++)
            At[2 * a] = u8(a);
    }
};
constexpr OneAnswers oneAnswers;

std::uint64_t OneAnswerWord(int answer) {
    return reinterpret_cast<std::uintptr_t>(&oneAnswers.At[2 * (answer & 0xFF)]);
}

// The word of a packed part with one answer.
std::uint64_t OnePackedAnswerWord(int answer) {
    return std::uint64_t(answer & 0xFF) << 32 | 2;
}

// The distinct answers of a part's 512, in order of their first places, into list when there
// are at most four, and each answer's place in list: its low bit in low, its high bit in high,
// sixteen answers to a word. Gives how many answers, or 0 when there are more.
int PlaceAnswers(const u8* answers, u8* list, std::uint16_t* low, std::uint16_t* high) {
    int kinds = 0;
    for (int i = 0; i < 512; i += 16) {
        u32 places[4] = {};
#if defined(__SSE2__)
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(answers + i));
        u32 known = 0;
        for (int k = 0;; k++) {
            if (k == kinds) {
                const u32 fresh = ~known & 0xFFFF;
                if (fresh == 0)
                    break;
                if (kinds == 4)
                    return 0;
                list[kinds++] = answers[i + __builtin_ctz(fresh)];
            }
            places[k] = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(list[k])))));
            known |= places[k];
        }
#else
        for (int j = 0; j < 16; j++) {
            int k = 0;
            while (k < kinds && list[k] != answers[i + j])
                k++;
            if (k == kinds) {
                if (kinds == 4)
                    return 0;
                list[kinds++] = answers[i + j];
            }
            places[k] |= 1u << j;
        }
#endif
        low[i / 16] = std::uint16_t(places[1] | places[3]);
        high[i / 16] = std::uint16_t(places[2] | places[3]);
    }
    return kinds;
}

#if defined(__SSE2__)
// PlaceAnswers with AVX2, 32 answers at a time.
__attribute__((target("avx2"))) int PlaceAnswersAvx2(const u8* answers, u8* list,
                                                     std::uint16_t* low, std::uint16_t* high) {
    int kinds = 0;
    __m256i kept[4];
    for (int i = 0; i < 512; i += 32) {
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(answers + i));
        u32 places[4] = {}, known = 0;
        for (int k = 0;; k++) {
            if (k == kinds) {
                if (~known == 0)
                    break;
                if (kinds == 4)
                    return 0;
                list[kinds] = answers[i + __builtin_ctz(~known)];
                kept[kinds] = _mm256_set1_epi8(char(list[kinds]));
                kinds++;
            }
            places[k] = u32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, kept[k])));
            known |= places[k];
        }
        const u32 lows = places[1] | places[3], highs = places[2] | places[3];
        low[i / 16] = std::uint16_t(lows);
        low[i / 16 + 1] = std::uint16_t(lows >> 16);
        high[i / 16] = std::uint16_t(highs);
        high[i / 16 + 1] = std::uint16_t(highs >> 16);
    }
    return kinds;
}
#endif

// Spreads the 16 bits of x to the even bits of the result.
inline u32 EvenBits(u32 x) {
    x = (x | x << 8) & 0x00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0Fu;
    x = (x | x << 2) & 0x33333333u;
    return (x | x << 1) & 0x55555555u;
}

} // namespace

namespace {

#if defined(__SSE2__)
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && xlReduceColorSelect_t::WidePaths;
}

bool Has512() {
    return HasAvx512() && HasAvx2() && xlReduceColorSelect_t::Paths512;
}

// Every answer of the part at (r0, g0, b0), eight reds at a time in 16 bits, saturating: the
// answer's distance is below the limit, so only distances that lose can saturate. Of equal
// distances the earlier candidate keeps the place.
template <class Candidate>
void FillTableSse2(u8* table, const std::vector<Candidate>& candidates, int r0, int g0, int b0) {
    __m128i best[64], index[64];
    for (int row = 0; row < 64; row++) {
        best[row] = _mm_set1_epi16(32767);
        index[row] = _mm_setzero_si128();
    }
    for (const Candidate& c : candidates) {
        int dr[8];
        for (int i = 0; i < 8; i++)
            dr[i] = (r0 + i - c.R) * (r0 + i - c.R);
        const __m128i red = _mm_packs_epi32(_mm_setr_epi32(dr[0], dr[1], dr[2], dr[3]),
                                            _mm_setr_epi32(dr[4], dr[5], dr[6], dr[7]));
        const __m128i mine = _mm_set1_epi16(std::int16_t(c.Key & 0xFFFF));
        int dg[8], db[8];
        for (int i = 0; i < 8; i++) {
            dg[i] = (g0 + i - c.G) * (g0 + i - c.G);
            db[i] = (b0 + i - c.B) * (b0 + i - c.B);
        }
        for (int b = 0; b < 8; b++) {
            for (int g = 0; g < 8; g++) {
                const int row = g + b * 8;
                const __m128i d = _mm_adds_epi16(
                    red, _mm_set1_epi16(std::int16_t(std::min(dg[g] + db[b], 32767))));
                const __m128i lt = _mm_cmplt_epi16(d, best[row]);
                best[row] = _mm_min_epi16(d, best[row]);
                index[row] =
                    _mm_or_si128(_mm_and_si128(lt, mine), _mm_andnot_si128(lt, index[row]));
            }
        }
    }
    for (int row = 0; row < 64; row += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table + row * 8),
                         _mm_packus_epi16(index[row], index[row + 1]));
}

// FillTableSse2 two rows of greens at a time: lanes 0–7 hold green g, lanes 8–15 green g + 1.
// The candidates go in chunks: each one's red and green sums for the four pairs of greens and
// its blue terms are worked out once, then every blue's four pairs take the chunk's candidates
// in order with their bests in registers.
template <class Candidate>
__attribute__((target("avx2"))) void
FillTableAvx2(u8* table, const std::vector<Candidate>& candidates, int r0, int g0, int b0) {
    constexpr std::size_t CHUNK = 16;
    __m256i best[32], index[32];
    for (int pair = 0; pair < 32; pair++) {
        best[pair] = _mm256_set1_epi16(32767);
        index[pair] = _mm256_setzero_si256();
    }
    auto term = [](int d) { return std::int16_t(std::min(d * d, 32767)); };
    for (std::size_t first = 0; first < candidates.size(); first += CHUNK) {
        const std::size_t n = std::min(CHUNK, candidates.size() - first);
        __m256i redGreen[CHUNK][4], blue[CHUNK][8], mine[CHUNK];
        for (std::size_t k = 0; k < n; k++) {
            const Candidate& c = candidates[first + k];
            alignas(32) std::int16_t red[16];
            for (int i = 0; i < 8; i++)
                red[i] = red[i + 8] = term(r0 + i - c.R);
            const __m256i reds = _mm256_load_si256(reinterpret_cast<const __m256i*>(red));
            for (int g = 0; g < 8; g += 2)
                redGreen[k][g / 2] = _mm256_adds_epi16(
                    reds, _mm256_setr_m128i(_mm_set1_epi16(term(g0 + g - c.G)),
                                            _mm_set1_epi16(term(g0 + g + 1 - c.G))));
            for (int b = 0; b < 8; b++)
                blue[k][b] = _mm256_set1_epi16(term(b0 + b - c.B));
            mine[k] = _mm256_set1_epi16(std::int16_t(c.Key & 0xFFFF));
        }
        for (int b = 0; b < 8; b++) {
            __m256i bests[4], places[4];
            for (int q = 0; q < 4; q++) {
                bests[q] = best[b * 4 + q];
                places[q] = index[b * 4 + q];
            }
            for (std::size_t k = 0; k < n; k++) {
#pragma GCC unroll 4
                for (int q = 0; q < 4; q++) {
                    const __m256i d = _mm256_adds_epi16(redGreen[k][q], blue[k][b]);
                    const __m256i lt = _mm256_cmpgt_epi16(bests[q], d);
                    bests[q] = _mm256_min_epi16(d, bests[q]);
                    places[q] = _mm256_blendv_epi8(places[q], mine[k], lt);
                }
            }
            for (int q = 0; q < 4; q++) {
                best[b * 4 + q] = bests[q];
                index[b * 4 + q] = places[q];
            }
        }
    }
    // Pairs p and p + 1 pack to rows 2p, 2p + 2, 2p + 1, 2p + 3; the permutation puts them in
    // order.
    for (int pair = 0; pair < 32; pair += 2)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(table + pair * 16),
            _mm256_permute4x64_epi64(_mm256_packus_epi16(index[pair], index[pair + 1]), 0xD8));
}

// FillTableAvx2 in 512-bit registers: eight reds by four greens of one blue to a register.
// Each register's 32 answers are the table's bytes from blue · 64 + 32 · (greens / 4) on.
template <class Candidate>
__attribute__((target("avx2,avx512f,avx512bw"))) void
FillTable512(u8* table, const std::vector<Candidate>& candidates, int r0, int g0, int b0) {
    constexpr std::size_t CHUNK = 16;
    __m512i best[16], index[16];
    for (int pair = 0; pair < 16; pair++) {
        best[pair] = _mm512_set1_epi16(32767);
        index[pair] = _mm512_setzero_si512();
    }
    auto term = [](int d) { return std::int16_t(std::min(d * d, 32767)); };
    for (std::size_t first = 0; first < candidates.size(); first += CHUNK) {
        const std::size_t n = std::min(CHUNK, candidates.size() - first);
        __m512i redGreen[CHUNK][2], blue[CHUNK][8], mine[CHUNK];
        for (std::size_t k = 0; k < n; k++) {
            const Candidate& c = candidates[first + k];
            // Lane by lane, a loop the compiler makes wide: eight red and eight green terms
            // looked up per lane measured 0.93-0.96 of this.
            alignas(64) std::int16_t terms[2][32];
            for (int q = 0; q < 2; q++)
                for (int lane = 0; lane < 32; lane++)
                    terms[q][lane] = std::int16_t(std::min(
                        term(r0 + (lane & 7) - c.R) + term(g0 + 4 * q + (lane >> 3) - c.G), 32767));
            for (int q = 0; q < 2; q++)
                redGreen[k][q] = _mm512_load_si512(terms[q]);
            for (int b = 0; b < 8; b++)
                blue[k][b] = _mm512_set1_epi16(term(b0 + b - c.B));
            mine[k] = _mm512_set1_epi16(std::int16_t(c.Key & 0xFFFF));
        }
        for (int b = 0; b < 8; b++) {
            __m512i bests[2], places[2];
            for (int q = 0; q < 2; q++) {
                bests[q] = best[b * 2 + q];
                places[q] = index[b * 2 + q];
            }
            for (std::size_t k = 0; k < n; k++) {
                for (int q = 0; q < 2; q++) {
                    const __m512i d = _mm512_adds_epi16(redGreen[k][q], blue[k][b]);
                    const __mmask32 lt = _mm512_cmpgt_epi16_mask(bests[q], d);
                    bests[q] = _mm512_min_epi16(d, bests[q]);
                    places[q] = _mm512_mask_mov_epi16(places[q], lt, mine[k]);
                }
            }
            for (int q = 0; q < 2; q++) {
                best[b * 2 + q] = bests[q];
                index[b * 2 + q] = places[q];
            }
        }
    }
    for (int pair = 0; pair < 16; pair++)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(table + pair * 32),
                            _mm512_cvtepi16_epi8(index[pair]));
}
#endif

} // namespace

void xlReduceColorSelect_t::MakeTableCellPlanes(int cell) {
    int n = 0;
    for (const xlReduceColorLink_t* link = Cells[cell]; link; link = link->Next)
        n++;
    const std::size_t stride = (std::size_t(n) + 7) & ~std::size_t(7);
    const std::size_t start = TableCellPlanes.size();
    // Far outside: such an entry is never near a part and never sets its limit.
    TableCellPlanes.resize(start + 4 * stride, 4096);
    std::int32_t* row = TableCellPlanes.data() + start;
    int position = 0;
    for (const xlReduceColorLink_t* link = Cells[cell]; link; link = link->Next, position++) {
        row[position] = link->Color.R;
        row[stride + std::size_t(position)] = link->Color.G;
        row[2 * stride + std::size_t(position)] = link->Color.B;
        row[3 * stride + std::size_t(position)] = position << 16 | link->Index;
    }
    TableCellStart[std::size_t(cell)] = int(start);
    TableCellLength[std::size_t(cell)] = n;
}

namespace {

#if defined(__SSE2__)
// Of a cell's list (n entries in rows stride apart), the entries whose distance to the part's
// box from lo is at most the limit, the least distance of any entry to the box's farthest
// point, in list order; returns the limit.
template <class Candidate>
__attribute__((target("avx2"))) int NearCandidatesAvx2(const std::int32_t* row, std::size_t stride,
                                                       int n, const int* lo,
                                                       std::vector<Candidate>& candidates) {
    alignas(32) int nears[256 + 8];
    __m256i limit = _mm256_set1_epi32(INT_MAX);
    const int padded = int(stride);
    for (int i = 0; i < padded; i += 8) {
        __m256i near = _mm256_setzero_si256(), far = near;
        for (int c = 0; c < 3; c++) {
            const __m256i v = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(row + std::size_t(c) * stride + std::size_t(i)));
            const __m256i l = _mm256_set1_epi32(lo[c]), h = _mm256_set1_epi32(lo[c] + 7);
            const __m256i dn =
                _mm256_max_epi32(_mm256_max_epi32(_mm256_sub_epi32(l, v), _mm256_sub_epi32(v, h)),
                                 _mm256_setzero_si256());
            const __m256i df = _mm256_max_epi32(_mm256_sub_epi32(v, l), _mm256_sub_epi32(h, v));
            near = _mm256_add_epi32(near, _mm256_mullo_epi32(dn, dn));
            far = _mm256_add_epi32(far, _mm256_mullo_epi32(df, df));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(nears + i), near);
        limit = _mm256_min_epi32(limit, far);
    }
    limit = _mm256_min_epi32(limit, _mm256_shuffle_epi32(limit, 0x4E));
    limit = _mm256_min_epi32(limit, _mm256_shuffle_epi32(limit, 0xB1));
    limit = _mm256_min_epi32(limit, _mm256_permute2x128_si256(limit, limit, 1));
    const __m256i above = _mm256_add_epi32(limit, _mm256_set1_epi32(1));
    for (int i = 0; i < padded; i += 8) {
        unsigned bits = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(
            above, _mm256_load_si256(reinterpret_cast<const __m256i*>(nears + i))))));
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t k = std::size_t(i + __builtin_ctz(bits));
            if (int(k) >= n)
                break;
            candidates.push_back(
                {row[3 * stride + k], row[k], row[stride + k], row[2 * stride + k], nears[k]});
        }
    }
    return _mm256_cvtsi256_si32(limit);
}

// Whether the eight corners of the part at (r0, g0, b0) get one answer (then in answer), a
// corner to a lane.
template <class Candidate>
__attribute__((target("avx2"))) bool CornersAgreeAvx2(const std::vector<Candidate>& candidates,
                                                      int r0, int g0, int b0, int& answer) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i seven = _mm256_set1_epi32(7), one = _mm256_set1_epi32(1);
    const __m256i r = _mm256_add_epi32(_mm256_set1_epi32(r0),
                                       _mm256_mullo_epi32(_mm256_and_si256(lane, one), seven));
    const __m256i g = _mm256_add_epi32(
        _mm256_set1_epi32(g0),
        _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(lane, 1), one), seven));
    const __m256i b = _mm256_add_epi32(_mm256_set1_epi32(b0),
                                       _mm256_mullo_epi32(_mm256_srli_epi32(lane, 2), seven));
    __m256i best = _mm256_set1_epi32(INT_MAX), index = _mm256_setzero_si256();
    for (const Candidate& c : candidates) {
        const __m256i dr = _mm256_sub_epi32(r, _mm256_set1_epi32(c.R));
        const __m256i dg = _mm256_sub_epi32(g, _mm256_set1_epi32(c.G));
        const __m256i db = _mm256_sub_epi32(b, _mm256_set1_epi32(c.B));
        const __m256i d = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(dr, dr), _mm256_mullo_epi32(dg, dg)),
            _mm256_mullo_epi32(db, db));
        const __m256i less = _mm256_cmpgt_epi32(best, d);
        best = _mm256_min_epi32(best, d);
        index = _mm256_blendv_epi8(index, _mm256_set1_epi32(c.Key & 0xFFFF), less);
    }
    answer = _mm256_cvtsi256_si32(index);
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(index, _mm256_set1_epi32(answer))) == -1;
}
#endif

} // namespace

void xlReduceColorSelect_t::PackAnswerTables() {
    if (!UseTables || TablesPacked)
        return;
    std::memset(TakeTableLines(4), 0, 4 * 64);
    TablesPacked = true;
    std::fill(PartWords.begin(), PartWords.end(), 0);
    TableBlocks.clear();
    TableCount = 0;
}

u8* xlReduceColorSelect_t::TakeTableLines(u32 lines) {
    if (TableRoomLines - TableLines < lines) {
        const u32 room = std::max({TableRoomLines * 2, TableLines + lines, 256u});
        // Three bytes past the last line: the wide walk reads an answer's byte as a word's low
        // byte.
        std::unique_ptr<u8[]> grown(new u8[std::size_t(room) * 64 + 63 + 3]);
        u8* const store = grown.get() + ((0 - reinterpret_cast<std::uintptr_t>(grown.get())) & 63);
        if (TableLines > 0)
            std::memcpy(store, TableStore, std::size_t(TableLines) * 64);
        TableRoom = std::move(grown);
        TableStore = store;
        TableRoomLines = room;
    }
    u8* const first = TableStore + std::size_t(TableLines) * 64;
    TableLines += lines;
    return first;
}

std::uint64_t xlReduceColorSelect_t::PackTable(const u8* answers) {
    // One line where two palette colours answer, two where three or four do, else eight, the
    // 64 answers of each blue in a line.
    u8 list[4] = {};
    std::uint16_t low[32], high[32];
#if defined(__SSE2__)
    const int kinds = HasAvx2() ? PlaceAnswersAvx2(answers, list, low, high)
                                : PlaceAnswers(answers, list, low, high);
#else
    const int kinds = PlaceAnswers(answers, list, low, high);
#endif
    const u32 width = kinds == 0 ? 3 : kinds <= 2 ? 0 : 1;
    const u32 first = TableLines;
    u8* const lines = TakeTableLines(width == 3 ? 8 : width + 1);
    if (width == 3) {
        std::memcpy(lines, answers, 512);
        return std::uint64_t(0x03020100) << 32 | 0xFFu << 24 | std::uint64_t(first) << 2 | 3;
    }
    for (int w = 0; w < 32; w++) {
        if (width == 0) {
            lines[2 * w] = u8(low[w]);
            lines[2 * w + 1] = u8(low[w] >> 8);
        } else {
            const u32 packed = EvenBits(low[w]) | EvenBits(high[w]) << 1;
            for (int k = 0; k < 4; k++)
                lines[4 * w + k] = u8(packed >> (8 * k));
        }
    }
    return std::uint64_t(list[0]) << 32 | std::uint64_t(list[1]) << 40 |
           std::uint64_t(list[2]) << 48 | std::uint64_t(list[3]) << 56 |
           std::uint64_t(width == 0 ? 1 : 3) << 24 | std::uint64_t(first) << 2 | width;
}

std::uint64_t xlReduceColorSelect_t::MakeTable(u32 tablePart) {
    const auto oneAnswer = [this](int answer) {
        return TablesPacked ? OnePackedAnswerWord(answer) : OneAnswerWord(answer);
    };
    const int r0 = int(tablePart & 31) * 8, g0 = int(tablePart >> 5 & 31) * 8,
              b0 = int(tablePart >> 10) * 8;
    const int cell = (r0 >> 4) + ((g0 >> 4) << 4) + ((b0 >> 4) << 8);
    if (!Cells[cell])
        BuildCell(cell);
    // The entries of the cell's list that can answer a colour of the part, in list order (of
    // equal distances the earlier one is the walk's): no colour of the part is farther than
    // limit from its nearest entry, so entries farther than that from the part never answer.
    std::vector<TableCandidate>& candidates = TableScratch;
    candidates.clear();
    const int lo[3] = {r0, g0, b0};
    int limit = INT_MAX;
#if defined(__SSE2__)
    const bool wide = HasAvx2();
#else
    const bool wide = false;
#endif
    if (wide) {
#if defined(__SSE2__)
        if (TableCellStart[std::size_t(cell)] < 0)
            MakeTableCellPlanes(cell);
        const int n = TableCellLength[std::size_t(cell)];
        limit = NearCandidatesAvx2(TableCellPlanes.data() + TableCellStart[std::size_t(cell)],
                                   (std::size_t(n) + 7) & ~std::size_t(7), n, lo, candidates);
#endif
    } else {
        int position = 0;
        for (const xlReduceColorLink_t* link = Cells[cell]; link; link = link->Next, position++) {
            const int v[3] = {link->Color.R, link->Color.G, link->Color.B};
            int near = 0, far = 0;
            for (int ch = 0; ch < 3; ch++) {
                const int hi = lo[ch] + 7;
                const int n = v[ch] < lo[ch] ? lo[ch] - v[ch] : v[ch] > hi ? v[ch] - hi : 0;
                const int f = v[ch] - lo[ch] > hi - v[ch] ? v[ch] - lo[ch] : hi - v[ch];
                near += n * n;
                far += f * f;
            }
            limit = std::min(limit, far);
            candidates.push_back({position << 16 | link->Index, v[0], v[1], v[2], near});
        }
        std::size_t kept = 0;
        for (const TableCandidate& c : candidates)
            if (c.Near <= limit)
                candidates[kept++] = c;
        candidates.resize(kept);
    }
    if (candidates.size() == 1)
        return PartWords[tablePart] = oneAnswer(candidates[0].Key);
    // The colours that get one answer (nearer than every earlier candidate, no farther than
    // every later one) form a convex set: when the part's eight corners get the same answer,
    // so does every colour between them.
    int cornerAnswer = -1;
    bool corners = true;
#if defined(__SSE2__)
    if (wide) {
        if (CornersAgreeAvx2(candidates, r0, g0, b0, cornerAnswer))
            return PartWords[tablePart] = oneAnswer(cornerAnswer);
        corners = false;
    }
#endif
    for (int corner = 0; corner < 8 && corners; corner++) {
        const int r = r0 + (corner & 1) * 7, g = g0 + (corner >> 1 & 1) * 7,
                  b = b0 + (corner >> 2) * 7;
        int bestD = INT_MAX, answer = 0;
        for (const TableCandidate& c : candidates) {
            const int d = (r - c.R) * (r - c.R) + (g - c.G) * (g - c.G) + (b - c.B) * (b - c.B);
            if (d < bestD) {
                bestD = d;
                answer = c.Key & 0xFFFF;
            }
        }
        if (corner == 0)
            cornerAnswer = answer;
        corners = answer == cornerAnswer;
    }
    if (corners)
        return PartWords[tablePart] = oneAnswer(cornerAnswer);
    // Tables start on a cache line, so that the 64 answers of each blue fill one line; packed
    // ones are worked out here first.
    alignas(64) u8 packing[512];
    u8* table = packing;
    if (!TablesPacked) {
        if (TableBlocks.size() * TABLE_BLOCK <= TableCount)
            TableBlocks.push_back(
                std::unique_ptr<u8[]>(new u8[std::size_t(TABLE_BLOCK) * 512 + 63]));
        u8* const block = TableBlocks[TableCount / TABLE_BLOCK].get();
        table = block + ((0 - reinterpret_cast<std::uintptr_t>(block)) & 63) +
                std::size_t(TableCount % TABLE_BLOCK) * 512;
    }
#if defined(__SSE2__)
    if (limit < 32767) {
        if (Has512())
            FillTable512(table, candidates, r0, g0, b0);
        else if (HasAvx2())
            FillTableAvx2(table, candidates, r0, g0, b0);
        else
            FillTableSse2(table, candidates, r0, g0, b0);
    } else
#endif
    {
        for (int i = 0; i < 512; i++) {
            const int r = r0 + (i & 7), g = g0 + (i >> 3 & 7), b = b0 + (i >> 6);
            int bestD = INT_MAX, answer = 0;
            for (const TableCandidate& c : candidates) {
                const int d = (r - c.R) * (r - c.R) + (g - c.G) * (g - c.G) + (b - c.B) * (b - c.B);
                if (d < bestD) {
                    bestD = d;
                    answer = c.Key & 0xFFFF;
                }
            }
            table[i] = u8(answer);
        }
    }
    // The corners disagreed, and each corner's place holds its answer: the table is kept.
    if (TablesPacked)
        return PartWords[tablePart] = PackTable(table);
    TableCount++;
    return PartWords[tablePart] = reinterpret_cast<std::uintptr_t>(table) | 1;
}
template void xlReduceColorSelect_t::MakePart<4>(int cell, int part);

int xlReduceColorSelect_t::WalkVirtual(RGBA_t color, const xlReduceColorLink_t* link) const {
    int best = link->Index;
    int d = GetDistance(color, link->Color);
    for (link = link->Next; link && d > 0; link = link->Next) {
        int d2 = GetDistance(color, link->Color);
        if (d2 < d) {
            d = d2;
            best = link->Index;
        }
    }
    return best;
}

int xlReduceColorSelect_t::GetCellIndex(RGBA_t color) const {
    return (color.R >> 4) + ((color.G >> 4) << 4) + ((color.B >> 4) << 8);
}

int xlReduceColorSelect_t::GetDistance(RGBA_t a, RGBA_t b) const {
    int dr = int(a.R) - b.R, dg = int(a.G) - b.G, db = int(a.B) - b.B;
    return dr * dr + dg * dg + db * db;
}

int xlReduceColorSelect_t::GetCellCenterDistance(int cell, RGBA_t color) const {
    return CenterDistance<3, 4>(Priority, cell, color);
}

int xlReduceColorSelect_t::GetCellFarDistance(int cell, RGBA_t color) const {
    return FarDistance<3, 4>(Priority, cell, color);
}

bool xlReduceColorSelect_t::IsCellNear(int cell, RGBA_t color, int limit) const {
    return Near<3, 4>(Priority, cell, color, limit);
}

// ---- xlReduceColorSelectAlpha_t ----

xlReduceColorSelectAlpha_t::~xlReduceColorSelectAlpha_t() = default;

int xlReduceColorSelectAlpha_t::GetCellIndex(RGBA_t color) const {
    return (color.R >> 5) + ((color.G >> 5) << 3) + ((color.B >> 5) << 6) + ((color.A >> 5) << 9);
}

int xlReduceColorSelectAlpha_t::GetDistance(RGBA_t a, RGBA_t b) const {
    int sum = 0;
    for (int c = 0; c < 4; c++) {
        int d = int(a.Channel(c)) - b.Channel(c);
        sum += Priority[c] * d * d;
    }
    return sum;
}

int xlReduceColorSelectAlpha_t::GetCellCenterDistance(int cell, RGBA_t color) const {
    return CenterDistance<4, 3>(Priority, cell, color);
}

int xlReduceColorSelectAlpha_t::GetCellFarDistance(int cell, RGBA_t color) const {
    return FarDistance<4, 3>(Priority, cell, color);
}

bool xlReduceColorSelectAlpha_t::IsCellNear(int cell, RGBA_t color, int limit) const {
    return Near<4, 3>(Priority, cell, color, limit);
}
