#include "colour/xlReduceColor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Error diffusion works on every pixel's channels in one SSE2 register, as every x86-64
// processor has them.
#if !defined(__SSE2__)
#error "error diffusion needs SSE2"
#endif
#include <emmintrin.h>
#if defined(__x86_64__)
#include "colour/WideIntrinsics.h"
#endif

namespace {

// Row y of src as GetPixel gives it: straight from the planes for the direct formats.
void ReadRow(const PixelData_t* src, int y, RGBA_t* row) {
    int w = src->Width;
    bool direct = src->Format == PF_RGB24 || src->Format == PF_RGBA32 || src->Format == PF_RGBA5551;
    bool alpha = src->Format != PF_RGB24;
    if (!direct || !src->Planes[0] || !src->Planes[1] || !src->Planes[2] ||
        (alpha && !src->Planes[3])) {
        for (int x = 0; x < w; x++)
            row[x] = src->GetPixel(x, y);
        return;
    }
    std::size_t p = std::size_t(y) * std::size_t(w);
    const u8* r = src->Planes[0]->Data.get() + p;
    const u8* g = src->Planes[1]->Data.get() + p;
    const u8* b = src->Planes[2]->Data.get() + p;
    const u8* a = alpha ? src->Planes[3]->Data.get() + p : nullptr;
    int x = 0;
    // Sixteen pixels at a time: the planes' bytes interleaved into colour words.
    for (; x + 16 <= w; x += 16) {
        auto load = [&](const u8* plane) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + x));
        };
        const __m128i red = load(r), green = load(g), blue = load(b);
        const __m128i al = a ? load(a) : _mm_setzero_si128();
        const __m128i rg[2] = {_mm_unpacklo_epi8(red, green), _mm_unpackhi_epi8(red, green)};
        const __m128i ba[2] = {_mm_unpacklo_epi8(blue, al), _mm_unpackhi_epi8(blue, al)};
        __m128i* out = reinterpret_cast<__m128i*>(row + x);
        for (int half = 0; half < 2; half++) {
            _mm_storeu_si128(out + 2 * half, _mm_unpacklo_epi16(rg[half], ba[half]));
            _mm_storeu_si128(out + 2 * half + 1, _mm_unpackhi_epi16(rg[half], ba[half]));
        }
    }
    for (; x < w; x++)
        row[x] = RGBA_t(r[x], g[x], b[x], a ? a[x] : 0);
}

// Writes indices as SetIndex does; straight into the index plane when dst has src's size.
class IndexWriter {
public:
    IndexWriter(PixelData_t* dst, int w, int h) : Dst(dst) {
        if (dst->Planes[0] && dst->Width == w && dst->Height == h)
            Plane = dst->Planes[0]->Data.get();
        else
            Scratch.resize(std::size_t(w));
        Width = w;
    }
    // Where row y's indices are written: the index plane's row, or a row of the writer's own
    // that Put hands to SetIndex.
    u8* Answers(int y) {
        return Plane ? Plane + std::size_t(y) * std::size_t(Width) : Scratch.data();
    }
    // Row y's indices, once written where Answers said, reach the image.
    void Put(int y) {
        if (!Plane)
            for (int x = 0; x < Width; x++)
                Dst->SetIndex(x, y, Scratch[std::size_t(x)]);
    }

private:
    PixelData_t* Dst;
    u8* Plane = nullptr;
    int Width = 0;
    std::vector<u8> Scratch; // the row for SetIndex, when there is no plane to write into
};

// Part and place in the part's table of a colour word, as the selector's tables take them.
inline u32 WordPart(u32 c) {
    return ((c >> 3) & 31u) | ((c >> 6) & (31u << 5)) | ((c >> 9) & (31u << 10));
}
inline u32 WordSub(u32 c) {
    return (c & 7u) | ((c >> 5) & (7u << 3)) | ((c >> 10) & (7u << 6));
}

// Every pixel of a row answered from the selector's tables, without a branch on the colour.
void MapRowByTables(xlReduceColorSelect_t* select, const RGBA_t* row, int w, u8* out) {
    const std::uint64_t* words = select->GetPartWords();
    for (int x = 0; x < w; x++) {
        const u32 c = row[x].Word();
        const u32 part = WordPart(c);
        std::uint64_t word = words[part];
        if (__builtin_expect(word == 0, 0))
            word = select->PartWord(part);
        out[x] = u8(xlReduceColorSelect_t::WordAnswer(word, WordSub(c)));
    }
}

// The red, green and blue planes of row y when src keeps them as GetPixel reads them.
bool ColourPlanes(const PixelData_t* src, int y, const u8* planes[3]) {
    const bool direct =
        src->Format == PF_RGB24 || src->Format == PF_RGBA32 || src->Format == PF_RGBA5551;
    if (!direct || !src->Planes[0] || !src->Planes[1] || !src->Planes[2])
        return false;
    const std::size_t p = std::size_t(y) * std::size_t(src->Width);
    for (int c = 0; c < 3; c++)
        planes[c] = src->Planes[c]->Data.get() + p;
    return true;
}

// As MapRowByTables, straight from the planes: parts and places worked out 16 at a time.
void MapPlanesByTables(xlReduceColorSelect_t* select, const u8* const planes[3], int w, u8* out) {
    const std::uint64_t* words = select->GetPartWords();
    int x = 0;
#if defined(__SSE2__)
    alignas(16) std::uint16_t parts[16], subs[16];
    const __m128i zero = _mm_setzero_si128();
    const __m128i high5 = _mm_set1_epi16(0xF8), low3 = _mm_set1_epi16(7);
    for (; x + 16 <= w; x += 16) {
        __m128i c[3][2];
        for (int k = 0; k < 3; k++) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[k] + x));
            c[k][0] = _mm_unpacklo_epi8(bytes, zero);
            c[k][1] = _mm_unpackhi_epi8(bytes, zero);
        }
        for (int half = 0; half < 2; half++) {
            const __m128i r = c[0][half], g = c[1][half], b = c[2][half];
            const __m128i part = _mm_or_si128(
                _mm_or_si128(_mm_srli_epi16(r, 3), _mm_slli_epi16(_mm_and_si128(g, high5), 2)),
                _mm_slli_epi16(_mm_and_si128(b, high5), 7));
            const __m128i sub = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(r, low3), _mm_slli_epi16(_mm_and_si128(g, low3), 3)),
                _mm_slli_epi16(_mm_and_si128(b, low3), 6));
            _mm_store_si128(reinterpret_cast<__m128i*>(parts + half * 8), part);
            _mm_store_si128(reinterpret_cast<__m128i*>(subs + half * 8), sub);
        }
        for (int i = 0; i < 16; i++) {
            std::uint64_t word = words[parts[i]];
            if (__builtin_expect(word == 0, 0))
                word = select->PartWord(parts[i]);
            out[x + i] = u8(xlReduceColorSelect_t::WordAnswer(word, subs[i]));
        }
    }
#endif
    for (; x < w; x++) {
        const RGBA_t c(planes[0][x], planes[1][x], planes[2][x], 0);
        const u32 part = xlReduceColorSelect_t::TablePart(c);
        std::uint64_t word = words[part];
        if (__builtin_expect(word == 0, 0))
            word = select->PartWord(part);
        out[x] = u8(xlReduceColorSelect_t::WordAnswer(word, xlReduceColorSelect_t::TableSub(c)));
    }
}

// The four planes of row y when src keeps them as GetPixel reads them.
bool AlphaPlanes(const PixelData_t* src, int y, const u8* planes[4]) {
    if (src->Format != PF_RGBA32 || !src->Planes[0] || !src->Planes[1] || !src->Planes[2] ||
        !src->Planes[3])
        return false;
    const std::size_t p = std::size_t(y) * std::size_t(src->Width);
    for (int c = 0; c < 4; c++)
        planes[c] = src->Planes[c]->Data.get() + p;
    return true;
}

#if defined(__x86_64__)
// The palette index of a short run's nearest entry to a colour held as four sixteen-bit
// channels in each quarter of quad: the least key, the run's key less 16 · Σ x·(w·e), is the
// least distance at the earliest place. The odd lanes add only blue and alpha and stay above
// every entry's key.
template <int N>
__attribute__((target("avx2"))) inline int
WideRunAnswer(__m256i quad, const xlReduceColorSelect_t::WideRun<N>& run) {
    __m256i least = _mm256_set1_epi32(INT_MAX);
    for (int h = 0; h < N / 4; h++) {
        const __m256i s = _mm256_madd_epi16(
            quad, _mm256_load_si256(reinterpret_cast<const __m256i*>(run.Weighted + h * 16)));
        const __m256i t = _mm256_add_epi32(s, _mm256_srli_epi64(s, 32));
        const __m256i keys = _mm256_load_si256(reinterpret_cast<const __m256i*>(run.Keys + h * 8));
        least = _mm256_min_epi32(least, _mm256_sub_epi32(keys, _mm256_slli_epi32(t, 4)));
    }
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    return run.Index(_mm_cvtsi128_si32(m) & 7);
}

// As MapPlanesByParts4, eight pixels' parts and channels worked out at once, short runs
// scanned in wide registers; returns how many pixels were mapped.
__attribute__((target("avx2"))) int
MapPlanesByParts4Wide(xlReduceColorSelect_t* select, const u8* const planes[4], int w, u8* out) {
    const u32* words = select->GetPart4Words();
    alignas(32) u32 parts[8];
    alignas(32) std::uint64_t quads[8];
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes[0] + x));
        const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes[1] + x));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes[2] + x));
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes[3] + x));
        const __m256i part = _mm256_or_si256(
            _mm256_or_si256(_mm256_srli_epi32(_mm256_cvtepu8_epi32(r), 3),
                            _mm256_slli_epi32(_mm256_srli_epi32(_mm256_cvtepu8_epi32(g), 3), 5)),
            _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(_mm256_cvtepu8_epi32(b), 3), 10),
                            _mm256_slli_epi32(_mm256_srli_epi32(_mm256_cvtepu8_epi32(a), 3), 15)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(parts), part);
        const __m128i rg = _mm_unpacklo_epi8(r, g), ba = _mm_unpacklo_epi8(b, a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(quads),
                           _mm256_cvtepu8_epi16(_mm_unpacklo_epi16(rg, ba)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(quads + 4),
                           _mm256_cvtepu8_epi16(_mm_unpackhi_epi16(rg, ba)));
        for (int i = 0; i < 8; i++) {
            u32 word = words[parts[i]];
            if (__builtin_expect(word == 0, 0))
                word = select->Part4Word(parts[i]);
            int index;
            // The tags read as Part4WordAnswer reads them: a run of 8 may have bit 2 set.
            if (word & 1)
                index = int(word >> 1);
            else if (word & 2)
                index = WideRunAnswer<8>(_mm256_set1_epi64x(std::int64_t(quads[i])),
                                         select->WideRun8(word));
            else if ((word & 12) == 12)
                index = select->ScanInline(
                    RGBA_t(planes[0][x + i], planes[1][x + i], planes[2][x + i], planes[3][x + i]),
                    word);
            else if (word & 4)
                index = WideRunAnswer<4>(_mm256_set1_epi64x(std::int64_t(quads[i])),
                                         select->WideRun4(word));
            else
                index = select->Part4WordAnswer(
                    RGBA_t(planes[0][x + i], planes[1][x + i], planes[2][x + i], planes[3][x + i]),
                    word);
            out[x + i] = u8(index);
        }
    }
    return x;
}
#endif

// Every pixel of a row answered from the four-channel selector's part words.
void MapPlanesByParts4(xlReduceColorSelect_t* select, const u8* const planes[4], int w, u8* out) {
    const u32* words = select->GetPart4Words();
    int x = 0;
#if defined(__x86_64__)
    if (xlReduceColor_t::WidePaths && __builtin_cpu_supports("avx2")) {
        select->KeepWideRuns();
        x = MapPlanesByParts4Wide(select, planes, w, out);
    }
#endif
    for (; x < w; x++) {
        const RGBA_t c(planes[0][x], planes[1][x], planes[2][x], planes[3][x]);
        const u32 part = xlReduceColorSelect_t::Part4(c);
        u32 word = words[part];
        if (__builtin_expect(word == 0, 0))
            word = select->Part4Word(part);
        out[x] = u8(word & 1 ? int(word >> 1) : select->Part4WordAnswer(c, word));
    }
}

// The four-channel selector's walk answers the weighted nearest colour of the whole palette,
// its cell's head first among equals and then the lowest index, whatever the priorities its
// lists were built with, when they are the ones in use. Up to 16 colours are searched at once
// in vector registers, for priorities of 1 to 128 (a weighted difference fits 16 bits). With
// three channels and equal positive priorities, the walk answers the nearest colour by plain
// distance the same way; that search is made only eight pixels at a time, in wide registers.
class WholePalette {
public:
    static bool Fits3(const xlReduceColorSelect_t& select) {
        const int* w = select.Priority;
        return typeid(select) == typeid(xlReduceColorSelect_t) && select.Count >= 1 &&
               select.Count <= 16 && w[0] > 0 && w[0] == w[1] && w[1] == w[2] &&
               xlReduceColor_t::WidePaths && __builtin_cpu_supports("avx2");
    }
    static bool Fits(const xlReduceColorSelect_t& select) {
        if (typeid(select) != typeid(xlReduceColorSelectAlpha_t) || select.Count > 16)
            return false;
        for (int k = 0; k < 4; k++)
            if (select.Priority[k] < 1 || select.Priority[k] > 128)
                return false;
        return true;
    }
    // channels: 4, or 3 for a palette that Fits3.
    explicit WholePalette(xlReduceColorSelect_t& select, int channels = 4)
        : Select(select), Dims(channels) {
        for (int i = 0; i < 16; i++) {
            const RGBA_t c = i < select.Count ? select.Colors[i] : RGBA_t();
            for (int k = 0; k < 4; k++)
                Channels[k / 2][i * 2 + k % 2] = c.Channel(k);
            Pad[i] = i < select.Count ? 0 : 0x40000000;
        }
        for (int k = 0; k < 4; k++)
            Weights[k] = Select.Priority[k];
        for (int i = 0; i < 16; i++) {
            const RGBA_t c = i < select.Count ? select.Colors[i] : RGBA_t();
            PairRG[i] = int(c.R) | int(c.G) << 16;
            PairBA[i] = int(c.B) | (channels == 3 ? 0 : int(c.A) << 16);
            Tags[i] = i | Pad[i];
            // -64 times each channel, as sixteen-bit halves.
            ScaledRG[i] =
                int(std::uint16_t(-64 * int(c.R)) | u32(std::uint16_t(-64 * int(c.G))) << 16);
            ScaledB[i] = int(std::uint16_t(-64 * int(c.B)));
            Keys3[i] = 32 * (int(c.R) * c.R + int(c.G) * c.G + int(c.B) * c.B) + Tags[i];
            int length = 0, twice[4] = {};
            for (int k = 0; k < 4 && channels == 4; k++) {
                length += Weights[k] * c.Channel(k) * c.Channel(k);
                twice[k] = -2 * Weights[k] * c.Channel(k);
            }
            Weighted[i] = length;
            TwiceRG[i] = int(std::uint16_t(twice[0]) | u32(std::uint16_t(twice[1])) << 16);
            TwiceBA[i] = int(std::uint16_t(twice[2]) | u32(std::uint16_t(twice[3])) << 16);
        }
        // Twice a weight times a channel fits sixteen bits up to a weight of 64.
        SmallWeights = channels == 4;
        for (int k = 0; k < 4; k++)
            SmallWeights = SmallWeights && Weights[k] <= 64;
        const int* const constants[HALVES] = {Keys3,   ScaledRG, ScaledB, Weighted, TwiceRG,
                                              TwiceBA, Tags,     PairRG,  PairBA};
        Passes512 = select.Count <= 8 ? 4 : 8;
        for (int c = 0; c < HALVES; c++)
            for (int j = 0; j < Passes512; j++)
                for (int lane = 0; lane < 16; lane++)
                    Halves[c][j][lane] = constants[c][j + (lane < 8 ? 0 : Passes512)];
        Heads.assign(xlReduceColorSelect_t::CELL_COUNT, -1);
    }
    int Nearest(RGBA_t x) {
#if defined(__SSE2__)
        const __m128i vx[2] = {_mm_set1_epi32(int(x.R) | int(x.G) << 16),
                               _mm_set1_epi32(int(x.B) | int(x.A) << 16)};
        const __m128i vw[2] = {_mm_set1_epi32(Weights[0] | Weights[1] << 16),
                               _mm_set1_epi32(Weights[2] | Weights[3] << 16)};
        __m128i d[4];
        for (int q = 0; q < 4; q++) {
            __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(Pad + q * 4));
            for (int pair = 0; pair < 2; pair++) {
                const __m128i diff = _mm_sub_epi16(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(Channels[pair] + q * 8)),
                    vx[pair]);
                sum = _mm_add_epi32(sum, _mm_madd_epi16(diff, _mm_mullo_epi16(diff, vw[pair])));
            }
            d[q] = sum;
        }
        __m128i least = Min32(Min32(d[0], d[1]), Min32(d[2], d[3]));
        least = Min32(least, _mm_shuffle_epi32(least, 0x4E));
        least = Min32(least, _mm_shuffle_epi32(least, 0xB1));
        const int best = _mm_cvtsi128_si32(least);
        const int lanes = _mm_movemask_epi8(_mm_packs_epi16(
            _mm_packs_epi32(_mm_cmpeq_epi32(d[0], least), _mm_cmpeq_epi32(d[1], least)),
            _mm_packs_epi32(_mm_cmpeq_epi32(d[2], least), _mm_cmpeq_epi32(d[3], least))));
        const int cell = (x.R >> 5) + ((x.G >> 5) << 3) + ((x.B >> 5) << 6) + ((x.A >> 5) << 9);
        int head = Heads[std::size_t(cell)];
        if (head < 0)
            head = Head(cell);
        int headDistance = 0;
        for (int k = 0; k < 4; k++) {
            const int dk = int(x.Channel(k)) - Channels[k / 2][head * 2 + k % 2];
            headDistance += Weights[k] * dk * dk;
        }
        return headDistance == best ? head : __builtin_ctz(unsigned(lanes));
#else
        return Select.SelectColor(x);
#endif
    }
    // Every pixel of a row from the planes, as NearestOne answers them: four planes, or three
    // for a palette that Fits3.
    void MapPlanes(const u8* const planes[], int w, u8* out) {
        int x = 0;
#if defined(__x86_64__)
        if (HasWide)
            x = Has512 ? (Dims == 3      ? MapPlanesWide512<3, false>(planes, w, out)
                          : SmallWeights ? MapPlanesWide512<4, true>(planes, w, out)
                                         : MapPlanesWide512<4, false>(planes, w, out))
                       : (Dims == 3      ? MapPlanesWide<3, false>(planes, w, out)
                          : SmallWeights ? MapPlanesWide<4, true>(planes, w, out)
                                         : MapPlanesWide<4, false>(planes, w, out));
#endif
        for (; x < w; x++) {
            const RGBA_t c(planes[0][x], planes[1][x], planes[2][x], Dims == 4 ? planes[3][x] : 0);
            out[x] = u8(NearestOne(c.Word()));
        }
    }

private:
    xlReduceColorSelect_t& Select;
    int Dims;                                 // channels searched
    alignas(16) std::int16_t Channels[2][32]; // red and green, blue and alpha, paired by colour
    alignas(16) std::int32_t Pad[16];         // past the palette: larger than any distance
    int Weights[4];
    int PairRG[16], PairBA[16]; // red | green << 16 and blue | alpha << 16 of each colour
    // For the three-channel search: -64 times red and green, and blue, as sixteen-bit halves;
    // and 32 times the colour's squared length with its tag.
    int ScaledRG[16], ScaledB[16], Keys3[16];
    // For the four-channel search with weights up to 64: each colour's weighted squared
    // length, and -2 times each weight times its channel as sixteen-bit halves.
    int Weighted[16], TwiceRG[16], TwiceBA[16];
    bool SmallWeights = false;
    // Each place's index with its Pad (bit 30 past the palette): a search key above every real
    // one.
    int Tags[16];
    // The same for the search in 512-bit registers, which takes two places a pass in
    // Passes512 passes (4 for up to eight colours, else 8): pass j's lanes 0 to 7 hold place
    // j's constant, and lanes 8 to 15 that of place j + Passes512.
    enum {
        KEYS3,
        SCALED_RG,
        SCALED_B,
        WEIGHTED,
        TWICE_RG,
        TWICE_BA,
        TAGS,
        PAIR_RG,
        PAIR_BA,
        HALVES
    };
    alignas(64) int Halves[HALVES][8][16] = {};
    int Passes512 = 8;
    std::vector<int> Heads; // each cell's head once known, else -1

    int Head(int cell) {
        if (!Select.Cells[cell])
            Select.BuildCell(cell);
        return Heads[std::size_t(cell)] = Select.Cells[cell]->Index;
    }
#if defined(__x86_64__)
    // Eight pixels at a time, searched as Nearest8<DIMS, EXPANDED>; returns how many were
    // mapped. MapPlanesWide512 is the same with Nearest8Of512.
    template <int DIMS, bool EXPANDED>
    __attribute__((target("avx2"))) int MapPlanesWide(const u8* const planes[], int w, u8* out) {
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            __m256i rg, ba;
            ReadPlanes8<DIMS>(planes, x, rg, ba);
            PutIndices8(Nearest8<DIMS, EXPANDED>(rg, ba), out + x);
        }
        return x;
    }
    template <int DIMS, bool EXPANDED>
    __attribute__((target("avx2,avx512f,avx512bw"))) int MapPlanesWide512(const u8* const planes[],
                                                                          int w, u8* out) {
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            __m256i rg, ba;
            ReadPlanes8<DIMS>(planes, x, rg, ba);
            PutIndices8(Nearest8Of512<DIMS, EXPANDED>(rg, ba), out + x);
        }
        return x;
    }
    // Pixels x to x + 7 of the planes, red (or blue) low and green (or alpha) high in each
    // 32-bit lane.
    template <int DIMS>
    __attribute__((target("avx2"), always_inline)) static void
    ReadPlanes8(const u8* const planes[], int x, __m256i& rg, __m256i& ba) {
        const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes[0] + x));
        const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes[1] + x));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes[2] + x));
        const __m128i a = DIMS == 4
                              ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes[3] + x))
                              : _mm_setzero_si128();
        rg = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(r, g));
        ba = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(b, a));
    }
    // The low bytes of eight indices to out.
    __attribute__((target("avx2"), always_inline)) static void PutIndices8(__m256i index, u8* out) {
        const __m256i bytes =
            _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                             12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(index, bytes), _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    }
    // The answers of eight colours, red and green, blue and alpha in each 32-bit lane's
    // halves: the cell's head if its distance is the least, else the lowest index at the least.
    // Each colour's distance is shifted up by five bits over its index, so the least word is the
    // least distance at its lowest index. The largest weighted distance, 4 × 128 × 255², stays
    // below 2^26. Only where colours tie at the least can the head matter; such lanes, rare,
    // are answered one by one, so the search never waits on the cells' heads.
    // DIMS: the channels searched; three are weighted alike, so their distances are compared
    // without weighting, and less the colour's own squared length, the same for every place.
    // EXPANDED: with four channels, the weights are at most 64 and the weighted distance is
    // compared less the colour's own weighted squared length.
    template <int DIMS, bool EXPANDED = false>
    __attribute__((target("avx2"))) __m256i Nearest8(__m256i rg, __m256i ba) {
        const int count = Select.Count;
        const __m256i wRG = _mm256_set1_epi32(Weights[0] | Weights[1] << 16);
        const __m256i wBA = _mm256_set1_epi32(Weights[2] | Weights[3] << 16);
        // The least key (distance << 5 | index) and the least after it: keys are unique, so
        // a lane holds two colours at the least distance exactly when both keys hold it.
        __m256i least = _mm256_set1_epi32(0x7FFFFFFF), next = least;
        // Eight or sixteen places whatever the count, so the loop unrolls: the places past the
        // palette never come first.
        const int places = count <= 8 ? 8 : 16;
#pragma GCC unroll 16
        for (int i = 0; i < places; i++) {
            __m256i key;
            if (DIMS == 3) {
                // |x - p|² less |x|², the same for every place: |p|² - 2 x·p, so that the
                // key is two products and two sums.
                key = _mm256_add_epi32(
                    _mm256_set1_epi32(Keys3[i]),
                    _mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32(ScaledRG[i])),
                                     _mm256_madd_epi16(ba, _mm256_set1_epi32(ScaledB[i]))));
            } else if (EXPANDED) {
                // The same for the weighted distance: Σ w p² - 2 Σ w x p.
                const __m256i d = _mm256_add_epi32(
                    _mm256_set1_epi32(Weighted[i]),
                    _mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32(TwiceRG[i])),
                                     _mm256_madd_epi16(ba, _mm256_set1_epi32(TwiceBA[i]))));
                key = _mm256_or_si256(_mm256_slli_epi32(d, 5), _mm256_set1_epi32(Tags[i]));
            } else {
                const __m256i dRG = _mm256_sub_epi16(rg, _mm256_set1_epi32(PairRG[i]));
                const __m256i dBA = _mm256_sub_epi16(ba, _mm256_set1_epi32(PairBA[i]));
                const __m256i d =
                    _mm256_add_epi32(_mm256_madd_epi16(dRG, _mm256_mullo_epi16(dRG, wRG)),
                                     _mm256_madd_epi16(dBA, _mm256_mullo_epi16(dBA, wBA)));
                key = _mm256_or_si256(_mm256_slli_epi32(d, 5), _mm256_set1_epi32(Tags[i]));
            }
            next = _mm256_min_epi32(next, _mm256_max_epi32(least, key));
            least = _mm256_min_epi32(least, key);
        }
        return Answers8<DIMS>(least, next, rg, ba);
    }
    // The answers of eight colours from the least key of each lane and the least after it.
    template <int DIMS>
    __attribute__((target("avx2"), always_inline)) __m256i Answers8(__m256i least, __m256i next,
                                                                    __m256i rg, __m256i ba) {
        const __m256i index = _mm256_and_si256(least, _mm256_set1_epi32(31));
        const __m256i tie =
            _mm256_cmpeq_epi32(_mm256_srli_epi32(least, 5), _mm256_srli_epi32(next, 5));
        if (__builtin_expect(_mm256_testz_si256(tie, tie), 1))
            return index;
        // Equals: the cell's head goes first among them, so those lanes take the whole rule.
        alignas(32) int colours[2][8], answers[8], tied[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(colours[0]), rg);
        _mm256_store_si256(reinterpret_cast<__m256i*>(colours[1]), ba);
        _mm256_store_si256(reinterpret_cast<__m256i*>(answers), index);
        _mm256_store_si256(reinterpret_cast<__m256i*>(tied), tie);
        for (int k = 0; k < 8; k++)
            if (tied[k]) {
                const RGBA_t x(u8(colours[0][k]), u8(colours[0][k] >> 16), u8(colours[1][k]),
                               u8(colours[1][k] >> 16));
                answers[k] = DIMS == 4 ? Nearest(x) : Select.SelectColor(x);
            }
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(answers));
    }
    // Nearest8 in 512-bit registers, two places a pass: the eight colours twice over, each
    // half against its own place; the halves' least keys are then put together.
    template <int DIMS, bool EXPANDED = false>
    __attribute__((target("avx2,avx512f,avx512bw"), always_inline)) __m256i
    Nearest8Of512(__m256i rg8, __m256i ba8) {
        const __m512i rg = _mm512_broadcast_i64x4(rg8), ba = _mm512_broadcast_i64x4(ba8);
        const __m512i wRG = _mm512_set1_epi32(Weights[0] | Weights[1] << 16);
        const __m512i wBA = _mm512_set1_epi32(Weights[2] | Weights[3] << 16);
        __m512i least = _mm512_set1_epi32(0x7FFFFFFF), next = least;
#pragma GCC unroll 8
        for (int j = 0; j < Passes512; j++) {
            __m512i key;
            if (DIMS == 3) {
                key = _mm512_add_epi32(
                    _mm512_load_si512(Halves[KEYS3][j]),
                    _mm512_add_epi32(
                        _mm512_madd_epi16(rg, _mm512_load_si512(Halves[SCALED_RG][j])),
                        _mm512_madd_epi16(ba, _mm512_load_si512(Halves[SCALED_B][j]))));
            } else if (EXPANDED) {
                const __m512i d = _mm512_add_epi32(
                    _mm512_load_si512(Halves[WEIGHTED][j]),
                    _mm512_add_epi32(
                        _mm512_madd_epi16(rg, _mm512_load_si512(Halves[TWICE_RG][j])),
                        _mm512_madd_epi16(ba, _mm512_load_si512(Halves[TWICE_BA][j]))));
                key = _mm512_or_si512(_mm512_slli_epi32(d, 5), _mm512_load_si512(Halves[TAGS][j]));
            } else {
                const __m512i dRG = _mm512_sub_epi16(rg, _mm512_load_si512(Halves[PAIR_RG][j]));
                const __m512i dBA = _mm512_sub_epi16(ba, _mm512_load_si512(Halves[PAIR_BA][j]));
                const __m512i d =
                    _mm512_add_epi32(_mm512_madd_epi16(dRG, _mm512_mullo_epi16(dRG, wRG)),
                                     _mm512_madd_epi16(dBA, _mm512_mullo_epi16(dBA, wBA)));
                key = _mm512_or_si512(_mm512_slli_epi32(d, 5), _mm512_load_si512(Halves[TAGS][j]));
            }
            next = _mm512_min_epi32(next, _mm512_max_epi32(least, key));
            least = _mm512_min_epi32(least, key);
        }
        // The least of both halves, and the least after it: the lesser of the halves' seconds
        // and the greater of their leasts.
        const __m256i leastLow = _mm512_castsi512_si256(least);
        const __m256i leastHigh = _mm512_extracti64x4_epi64(least, 1);
        const __m256i nextLow = _mm512_castsi512_si256(next);
        const __m256i nextHigh = _mm512_extracti64x4_epi64(next, 1);
        return Answers8<DIMS>(_mm256_min_epi32(leastLow, leastHigh),
                              _mm256_min_epi32(_mm256_min_epi32(nextLow, nextHigh),
                                               _mm256_max_epi32(leastLow, leastHigh)),
                              rg8, ba8);
    }

public:
    // Whether NearestLanes may be used.
    bool Wide() const {
        return HasWide;
    }
    // Nearest of one colour word (red lowest); with three channels, the selector's own answer.
    int NearestOne(u32 c) {
        return Dims == 4 ? Nearest(RGBA_t::FromWord(c)) : Select.SelectColor(RGBA_t::FromWord(c));
    }
    // Nearest of eight colours, red | green << 16 and blue | alpha << 16 in each lane (alpha
    // 0 with three channels).
    __attribute__((target("avx2"))) __m256i NearestLanes(__m256i rg, __m256i ba) {
        if (Dims == 3)
            return Nearest8<3>(rg, ba);
        return SmallWeights ? Nearest8<4, true>(rg, ba) : Nearest8<4>(rg, ba);
    }
    // Whether NearestLanes512 may be used.
    bool Wide512() const {
        return Has512;
    }
    // NearestLanes in 512-bit registers, for callers built for them.
    __attribute__((target("avx2,avx512f,avx512bw"), always_inline)) __m256i
    NearestLanes512(__m256i rg, __m256i ba) {
        if (Dims == 3)
            return Nearest8Of512<3>(rg, ba);
        return SmallWeights ? Nearest8Of512<4, true>(rg, ba) : Nearest8Of512<4>(rg, ba);
    }

private:
    bool HasWide = xlReduceColor_t::WidePaths && __builtin_cpu_supports("avx2");
    bool Has512 = HasWide && xlReduceColor_t::Paths512 && HasAvx512();
#endif
#if defined(__SSE2__)
    static __m128i Min32(__m128i a, __m128i b) {
        const __m128i lt = _mm_cmplt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(lt, a), _mm_andnot_si128(lt, b));
    }
#endif
};

// A palette colour's channels times the diffusion power, so a pixel's error is one
// subtraction once its answer is known.
struct ScaledColour {
    int C[4] = {};
};

std::vector<ScaledColour> ScalePalette(const RGBA_t* palette, int count, int channels, int power) {
    std::vector<ScaledColour> scaled(std::size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; i++)
        for (int k = 0; k < channels; k++)
            scaled[std::size_t(i)].C[k] = palette[i].Channel(k) * power;
    return scaled;
}

// Serpentine diffusion of one row after another. Each pixel waits on the one before it through
// the error it passes forward, so a row is walked as several pieces at once: every piece after
// the first starts with no forward error, a guess. The forward error forgets where it came
// from within a few pixels (each pixel passes on well under half of the difference, and the
// shifts round the rest away), so once the true walk from the piece before, going on into the
// piece, carries the same forward error as the guessed walk did after some pixel, everything
// the guessed walk wrote from two pixels later on is what the true walk would write. Where the
// two never agree within the first pixels of a piece, the true walk goes on through all of it.
// A pixel's channels are worked out side by side in one vector register.
template <int CH, class Answer> class Diffuser {
public:
    // Pieces walked side by side in a row, as many as the answer source takes at once.
    static constexpr int PIECES = Answer::PIECES;

    Diffuser(Answer& answer, const RGBA_t* palette, int colours, const CLUT_t* clut, int power)
        : Answers(answer), Scaled(ScalePalette(palette, colours, CH, power)), Clut(clut),
          Power(power), Multiplier(_mm_set1_epi32(power)),
          Channels(_mm_setr_epi32(-1, -1, -1, CH == 4 ? -1 : 0)) {}

    // Row y (read into row) from the errors in current, leaving the next row's in next.
    void Row(const RGBA_t* row, int w, bool even, const int* current, int* next, u8* indices) {
        RowPixels = row;
        Current = current;
        Next = next;
        Indices = indices;
        Forward = even ? 1 : -1;
        First = even ? 0 : w - 1;
        const int length = w / PIECES;
        if (length < xlReduceColorErrorDiff_t::PieceWidth || length < 1) {
            Lane lane;
            for (int n = 0; n < w; n++)
                Step(lane, n);
            Finish(lane, w);
            return;
        }
        const int watched = std::clamp(xlReduceColorErrorDiff_t::SyncPixels, 0, length);
        Watch.resize(std::size_t(PIECES) * std::size_t(watched > 0 ? watched : 1));
        Lane lanes[PIECES];
        int j = 0;
        for (; j < watched; j++) {
            Steps(lanes, length, j);
            for (int k = 0; k < PIECES; k++)
                Watch[std::size_t(k * watched + j)].F = lanes[k].F;
        }
        for (; j < length; j++)
            Steps(lanes, length, j);
        for (int n = PIECES * length; n < w; n++)
            Step(lanes[PIECES - 1], n);
        // The true walk into each piece from the end of the one before.
        for (int k = 1; k < PIECES; k++) {
            Lane lane = lanes[k - 1];
            const int start = k * length, end = k == PIECES - 1 ? w : start + length;
            int n = start;
            bool agreed = false;
            for (; n < end && !agreed; n++) {
                Step(lane, n);
                agreed = n - start < watched &&
                         _mm_movemask_epi8(_mm_cmpeq_epi32(
                             lane.F, Watch[std::size_t(k * watched + n - start)].F)) == 0xFFFF;
            }
            // Two pixels more: the slots below them still hold shares of pixels before the
            // agreement.
            for (int extra = 0; agreed && extra < 2 && n < end; extra++, n++)
                Step(lane, n);
            if (n == end)
                lanes[k] = lane;
        }
        Finish(lanes[PIECES - 1], w);
    }

private:
    struct Lane {
        __m128i F = _mm_setzero_si128();      // the error passed forward to the next pixel
        __m128i Behind = _mm_setzero_si128(); // shares so far of the slot below the pixel before
        __m128i At = _mm_setzero_si128();     // shares so far of the slot below this pixel
    };

    Answer& Answers;
    std::vector<ScaledColour> Scaled;
    const CLUT_t* Clut;
    int Power;
    __m128i Multiplier;      // the power in every lane
    __m128i Channels;        // all ones in the lanes of the channels diffused
    std::vector<Lane> Watch; // each piece's forward error after each of its first pixels
    const RGBA_t* RowPixels = nullptr;
    const int* Current = nullptr;
    int* Next = nullptr;
    u8* Indices = nullptr;
    int Forward = 1, First = 0;

    static void PutSlot(int* slot, __m128i v) {
        if (CH == 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(slot), v);
        else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(slot), v);
            slot[2] = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
        }
    }

    // The pixel n places along the row's walk. The next row's slots are each written once,
    // when their last share is known; the current row's are only read, so a pixel may be
    // walked again.
    __attribute__((always_inline)) void Step(Lane& lane, int n) {
        const int x = First + Forward * n;
        const __m128i bytes = Corrected(lane, x);
        Spread(lane, x, bytes, Answers(u32(_mm_cvtsi128_si32(bytes))));
    }

    // Pixel j of every piece, their answers asked all at once.
    __attribute__((always_inline)) void Steps(Lane* lanes, int length, int j) {
        alignas(32) u32 words[PIECES];
        alignas(32) int indices[PIECES];
        __m128i bytes[PIECES];
        for (int k = 0; k < PIECES; k++) {
            bytes[k] = Corrected(lanes[k], First + Forward * (k * length + j));
            words[k] = u32(_mm_cvtsi128_si32(bytes[k]));
        }
        Answers.Batch(words, indices);
        for (int k = 0; k < PIECES; k++)
            Spread(lanes[k], First + Forward * (k * length + j), bytes[k], indices[k]);
    }

    // Pixel x's colour with the errors it is given, clamped, as bytes in the low lanes.
    __attribute__((always_inline)) __m128i Corrected(const Lane& lane, int x) const {
        const __m128i zero = _mm_setzero_si128();
        // A three-channel slot read as four ints takes the next slot's first: masked off.
        const __m128i here =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(Current + std::size_t(x + 1) * CH));
        const __m128i c = _mm_unpacklo_epi16(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(RowPixels[std::size_t(x)].Word())), zero),
            zero);
        const __m128i sum = _mm_and_si128(_mm_add_epi32(_mm_add_epi32(c, here), lane.F), Channels);
        // Packing with saturation clamps every channel to 0..255.
        return _mm_packus_epi16(_mm_packs_epi32(sum, sum), zero);
    }

    // Pixel x's answer written, and the error of its corrected colour passed on.
    __attribute__((always_inline)) void Spread(Lane& lane, int x, __m128i bytes, int index) {
        Indices[x] = u8(index);
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
        __m128i p;
        // Only the selector's own answers may fall outside the palette.
        if (!Answer::FROM_PALETTE && __builtin_expect(unsigned(index) >= Scaled.size(), 0)) {
            const RGBA_t colour = Clut->GetColor(index);
            p = _mm_and_si128(
                _mm_mullo_epi16(_mm_setr_epi32(colour.R, colour.G, colour.B, colour.A), Multiplier),
                Channels);
        } else
            p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Scaled[std::size_t(index)].C));
        // Products below 32768 with the high halves 0: sixteen-bit multiplies are exact.
        const __m128i e = _mm_sub_epi32(_mm_mullo_epi16(v, Multiplier), p);
        const __m128i t = _mm_srai_epi32(e, 3);
        const __m128i f = _mm_srai_epi32(_mm_sub_epi32(e, t), 4);
        const __m128i d = _mm_srai_epi32(t, 3);
        PutSlot(Next + std::size_t(x + 1 - Forward) * CH, _mm_add_epi32(lane.Behind, d));
        lane.F = f;
        lane.Behind = _mm_add_epi32(lane.At, f);
        lane.At = d;
    }

    // The last pixel's slot below, and the margin past it.
    void Finish(const Lane& lane, int w) {
        const int x = First + Forward * (w - 1);
        PutSlot(Next + std::size_t(x + 1) * CH, lane.Behind);
        PutSlot(Next + std::size_t(x + 1 + Forward) * CH, lane.At);
    }
};

#if defined(__x86_64__)
#define WIDE_TARGET "avx2"
#include "colour/WideDiffuser.inc"
#undef WIDE_TARGET
// Built for the 512-bit registers too, for the answer sources that search with them.
namespace with512 {
#define WIDE_TARGET "avx2,avx512f,avx512bw"
#include "colour/WideDiffuser.inc"
#undef WIDE_TARGET
} // namespace with512
#endif

// Answers from the selector's packed tables. An answer source takes a corrected colour as a
// word, red lowest, or a piece's worth of them at once, and says whether its answers are
// always places in the palette.
// With PEXT the part and place are gathered from the word's bits by one instruction each.
template <bool PEXT> struct TableAnswer {
    static constexpr bool FROM_PALETTE = true;
    static constexpr int PIECES = 8;
    // The wide walk takes two registers of pieces at a time: one's look-ups are asked while the
    // other's wait on the caches.
    static constexpr int GROUPS = 2;
    xlReduceColorSelect_t* Select;
    const std::uint64_t* Words;
    int operator()(u32 c) const {
        u32 part, sub;
        Split(c, part, sub);
        return Answer(part, sub);
    }
#if defined(__x86_64__)
    bool HasLanes() const {
        return true;
    }
    // Eight colours, a channel to a register. The part words are read one by one (gathering
    // them was no faster), and the answers' bytes are gathered and read out side by side, as
    // PackedWordAnswer reads one.
    __attribute__((target("avx2"), always_inline)) __m256i Lanes(__m256i r, __m256i g,
                                                                 __m256i b) const {
        const __m256i seven = _mm256_set1_epi32(7);
        const __m256i part = _mm256_or_si256(
            _mm256_or_si256(_mm256_srli_epi32(r, 3), _mm256_slli_epi32(_mm256_srli_epi32(g, 3), 5)),
            _mm256_slli_epi32(_mm256_srli_epi32(b, 3), 10));
        const __m256i sub =
            _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(r, seven),
                                            _mm256_slli_epi32(_mm256_and_si256(g, seven), 3)),
                            _mm256_slli_epi32(_mm256_and_si256(b, seven), 6));
        alignas(32) u32 parts[PIECES];
        alignas(32) std::uint64_t words[PIECES];
        _mm256_store_si256(reinterpret_cast<__m256i*>(parts), part);
#pragma GCC unroll 8
        for (int k = 0; k < PIECES; k++)
            words[k] = Words[parts[k]];
        const __m256i w03 = _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
        const __m256i w47 = _mm256_load_si256(reinterpret_cast<const __m256i*>(words + 4));
        const __m256i zero = _mm256_setzero_si256();
        if (__builtin_expect(!_mm256_testz_si256(_mm256_or_si256(_mm256_cmpeq_epi64(w03, zero),
                                                                 _mm256_cmpeq_epi64(w47, zero)),
                                                 _mm256_set1_epi32(-1)),
                             0)) {
            // A part met for the first time: its table is made on the way.
            alignas(32) u32 colours[PIECES];
            alignas(32) int indices[PIECES];
            _mm256_store_si256(reinterpret_cast<__m256i*>(colours),
                               _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                               _mm256_slli_epi32(b, 16)));
            Batch(colours, indices);
            return _mm256_load_si256(reinterpret_cast<const __m256i*>(indices));
        }
        // The words' low halves in one register and high halves in another, in lane order.
        const __m256i evenOdd = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const __m256i a = _mm256_permutevar8x32_epi32(w03, evenOdd);
        const __m256i c = _mm256_permutevar8x32_epi32(w47, evenOdd);
        const __m256i low = _mm256_permute2x128_si256(a, c, 0x20);
        const __m256i high = _mm256_permute2x128_si256(a, c, 0x31);
        const __m256i three = _mm256_set1_epi32(3);
        const __m256i bit = _mm256_sllv_epi32(sub, _mm256_and_si256(low, three));
        const __m256i at = _mm256_add_epi32(
            _mm256_slli_epi32(_mm256_and_si256(low, _mm256_set1_epi32(0xFFFFFC)), 4),
            _mm256_srli_epi32(bit, 3));
        // Each answer's byte is read as the low byte of a 32-bit word: the store keeps three
        // bytes past its last line for it, and the mask keeps only the answer's bits.
        const __m256i bytes =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(Select->GetTableStore()), at, 1);
        const __m256i code = _mm256_and_si256(
            _mm256_srlv_epi32(bytes, _mm256_and_si256(bit, seven)), _mm256_srli_epi32(low, 24));
        const __m256i listed = _mm256_and_si256(
            _mm256_srlv_epi32(high, _mm256_slli_epi32(_mm256_and_si256(code, three), 3)),
            _mm256_set1_epi32(0xFF));
        return _mm256_add_epi32(listed, _mm256_andnot_si256(three, code));
    }
#endif
    // One colour after another: each answer's reads depend on its colour alone, so the
    // processor overlaps them. (An array of the part words filled first was slower: it was
    // stored as one wide register and read back a word at a time.)
    __attribute__((always_inline)) void Batch(const u32* colours, int* indices) const {
#pragma GCC unroll 8
        for (int k = 0; k < PIECES; k++) {
            u32 part, sub;
            Split(colours[k], part, sub);
            indices[k] = Answer(part, sub);
        }
    }

private:
    static void Split(u32 c, u32& part, u32& sub) {
        if (PEXT) {
#if defined(__x86_64__)
            asm("pextl %2, %1, %0" : "=r"(part) : "r"(c), "r"(0xF8F8F8u));
            asm("pextl %2, %1, %0" : "=r"(sub) : "r"(c), "r"(0x070707u));
#endif
        } else {
            part = WordPart(c);
            sub = WordSub(c);
        }
    }
    int Answer(u32 part, u32 sub) const {
        return Answer(part, sub, Words[part]);
    }
    int Answer(u32 part, u32 sub, std::uint64_t word) const {
        if (__builtin_expect(word == 0, 0))
            word = Select->PartWord(part);
        return xlReduceColorSelect_t::PackedWordAnswer(word, sub, Select->GetTableStore());
    }
};

// Answers from the four-channel selector's part words.
struct Part4Answer {
    static constexpr bool FROM_PALETTE = true;
    static constexpr int PIECES = 8;
    static constexpr int GROUPS = 1;
    xlReduceColorSelect_t* Select;
    const u32* Words;
    int operator()(u32 c) const {
        const RGBA_t colour = RGBA_t::FromWord(c);
        const u32 part = xlReduceColorSelect_t::Part4(colour);
        return Answer(colour, part, Words[part]);
    }
    // Every part word asked before any answer, so their loads overlap.
    void Batch(const u32* colours, int* indices) const {
        u32 parts[PIECES], words[PIECES];
        for (int k = 0; k < PIECES; k++)
            parts[k] = xlReduceColorSelect_t::Part4(RGBA_t::FromWord(colours[k]));
        for (int k = 0; k < PIECES; k++)
            words[k] = Words[parts[k]];
        for (int k = 0; k < PIECES; k++)
            indices[k] = Answer(RGBA_t::FromWord(colours[k]), parts[k], words[k]);
    }

private:
    int Answer(RGBA_t colour, u32 part, u32 word) const {
        if (__builtin_expect(word == 0, 0))
            word = Select->Part4Word(part);
        return word & 1 ? int(word >> 1) : Select->Part4WordAnswer(colour, word);
    }
};

// Answers of the selector itself, or of a search of the whole four-channel palette, eight
// colours at once where it can.
struct SelectAnswer {
    static constexpr bool FROM_PALETTE = false;
    static constexpr int PIECES = 8;
    static constexpr int GROUPS = 1;
    xlReduceColorSelect_t* Select;
    WholePalette* Whole;
    int operator()(u32 c) const {
        return Whole ? Whole->NearestOne(c) : Select->SelectColor(RGBA_t::FromWord(c));
    }
    // Whether Lanes answers: eight colours searched in wide registers.
    bool HasLanes() const {
#if defined(__x86_64__)
        return Whole && Whole->Wide();
#else
        return false;
#endif
    }
#if defined(__x86_64__)
    // Eight colours, red | green << 16 and blue | alpha << 16 in each lane.
    __attribute__((target("avx2"))) __m256i Lanes(__m256i rg, __m256i ba) const {
        return Whole->NearestLanes(rg, ba);
    }
#endif
    void Batch(const u32* words, int* indices) const {
        for (int k = 0; k < PIECES; k++)
            indices[k] = (*this)(words[k]);
    }
};

#if defined(__x86_64__)
// The same answers searched in 512-bit registers, for the walk built for them.
struct SelectAnswer512 : SelectAnswer {
    __attribute__((target("avx2,avx512f,avx512bw"), always_inline)) __m256i
    Lanes(__m256i rg, __m256i ba) const {
        return Whole->NearestLanes512(rg, ba);
    }
};
#endif

} // namespace

// ---- xlReduceColor_t ----

xlReduceColor_t::~xlReduceColor_t() = default;

void xlReduceColor_t::Reduce(PixelData_t* dst, PixelData_t* src, xlReduceColorSelect_t* select,
                             int count) {
    select->SetCLUT(dst->CLUT.get(), count);
    int w = src->Width;
    int h = src->Height;
    if (w < 1 || h < 1)
        return;
    IndexWriter out(dst, w, h);
    std::vector<RGBA_t> row(static_cast<std::size_t>(w));
    const bool tables = select->HasAnswerTables();
    std::unique_ptr<WholePalette> whole, whole3;
    if (select->Count >= 1 && WholePalette::Fits(*select))
        whole = std::make_unique<WholePalette>(*select);
    // Up to sixteen colours weighted alike: searched whole, faster than the parts' tables.
    if (WholePalette::Fits3(*select))
        whole3 = std::make_unique<WholePalette>(*select, 3);
    const bool parts4 = select->HasPartAnswers4();
    for (int y = 0; y < h; y++) {
        u8* answers = out.Answers(y);
        const u8* planes[4];
        if (whole && AlphaPlanes(src, y, planes))
            whole->MapPlanes(planes, w, answers);
        else if (whole3 && ColourPlanes(src, y, planes))
            whole3->MapPlanes(planes, w, answers);
        else if (parts4 && AlphaPlanes(src, y, planes))
            MapPlanesByParts4(select, planes, w, answers);
        else if (tables && ColourPlanes(src, y, planes))
            MapPlanesByTables(select, planes, w, answers);
        else {
            ReadRow(src, y, row.data());
            if (tables)
                MapRowByTables(select, row.data(), w, answers);
            else {
                // A run of equal colours gets the same index: the selector answers a colour
                // alike every time once its cell is built.
                RGBA_t last = row[0];
                int index = whole ? whole->Nearest(last) : select->SelectColor(last);
                for (int x = 0; x < w; x++) {
                    // One word compared, not four bytes one by one.
                    if (row[std::size_t(x)].Word() != last.Word()) {
                        last = row[std::size_t(x)];
                        index = whole ? whole->Nearest(last) : select->SelectColor(last);
                    }
                    answers[x] = u8(index);
                }
            }
        }
        out.Put(y);
        Progress(y, h);
    }
}

// ---- xlReduceColorErrorDiff_t ----

xlReduceColorErrorDiff_t::~xlReduceColorErrorDiff_t() = default;

void xlReduceColorErrorDiff_t::Reduce(PixelData_t* dst, PixelData_t* src,
                                      xlReduceColorSelect_t* select, int count) {
    select->SetCLUT(dst->CLUT.get(), count);
    int ch = dst->HasAlpha() ? 4 : 3;
    int w = src->Width;
    std::size_t slots = (std::size_t(w < 0 ? 0 : w) + 2) * std::size_t(ch);
    ErrRowA.reset(new int[slots]());
    ErrRowB.reset(new int[slots]());
    // The palette as GetColor gives it, for the error of each pixel.
    std::vector<RGBA_t> palette(std::size_t(count < 1 ? 1 : count));
    for (std::size_t i = 0; i < palette.size(); i++)
        palette[i] = dst->CLUT->GetColor(int(i));
    if (ch == 4 && select->HasPartAnswers4() && !WholePalette::Fits(*select))
        ReduceRowsByParts4(dst, src, select, palette.data());
    else if (ch == 4) {
        select->SkipAnswerCache();
        ReduceRows<4>(dst, src, select, palette.data());
    } else if (select->HasAnswerTables() && !WholePalette::Fits3(*select))
        ReduceRowsByTables(dst, src, select, palette.data());
    else
        ReduceRows<3>(dst, src, select, palette.data());
    ErrRowA.reset();
    ErrRowB.reset();
}

template <int CH, class Answer>
void xlReduceColorErrorDiff_t::DiffuseRows(PixelData_t* dst, const PixelData_t* src, Answer& answer,
                                           const RGBA_t* palette, int colours) {
    const int w = src->Width;
    const int h = src->Height;
    if (w < 1 || h < 1)
        return;
    IndexWriter out(dst, w, h);
    std::vector<RGBA_t> row(static_cast<std::size_t>(w));
#if defined(__x86_64__)
    const auto walk = [&](auto& wide) {
        for (int y = 0; y < h; y++) {
            ReadRow(src, y, row.data());
            const bool even = (y & 1) == 0;
            wide->Row(row.data(), even, even ? ErrRowA.get() : ErrRowB.get(),
                      even ? ErrRowB.get() : ErrRowA.get(), out.Answers(y));
            out.Put(y);
            Progress(y, h);
        }
    };
    // A search of the whole palette in 512-bit registers goes with the walk built for them.
    if constexpr (std::is_same_v<Answer, SelectAnswer>) {
        if (answer.HasLanes() && answer.Whole->Wide512() &&
            with512::WideDiffuser<CH, SelectAnswer512>::Fits(w)) {
            SelectAnswer512 answer512{answer};
            auto wide = std::make_unique<with512::WideDiffuser<CH, SelectAnswer512>>(
                answer512, dst->CLUT.get(), DiffusePower, w);
            walk(wide);
            return;
        }
    }
    // As many registers of pieces as the answers are best asked with, where the row is long
    // enough for them; else one.
    if constexpr (Answer::GROUPS > 1) {
        if (WideDiffuser<CH, Answer, Answer::GROUPS>::Fits(w)) {
            auto wide = std::make_unique<WideDiffuser<CH, Answer, Answer::GROUPS>>(
                answer, dst->CLUT.get(), DiffusePower, w);
            walk(wide);
            return;
        }
    }
    if (WideDiffuser<CH, Answer>::Fits(w)) {
        auto wide =
            std::make_unique<WideDiffuser<CH, Answer>>(answer, dst->CLUT.get(), DiffusePower, w);
        walk(wide);
        return;
    }
#endif
    Diffuser<CH, Answer> diffuser(answer, palette, colours, dst->CLUT.get(), DiffusePower);
    for (int y = 0; y < h; y++) {
        ReadRow(src, y, row.data());
        // Serpentine: even rows left to right into row B, odd rows right to left into row A.
        const bool even = (y & 1) == 0;
        diffuser.Row(row.data(), w, even, even ? ErrRowA.get() : ErrRowB.get(),
                     even ? ErrRowB.get() : ErrRowA.get(), out.Answers(y));
        out.Put(y);
        Progress(y, h);
    }
}

template <int CH>
void xlReduceColorErrorDiff_t::ReduceRows(PixelData_t* dst, const PixelData_t* src,
                                          xlReduceColorSelect_t* select, const RGBA_t* palette) {
    std::unique_ptr<WholePalette> whole;
    if (select->Count >= 1 &&
        (CH == 4 ? WholePalette::Fits(*select) : WholePalette::Fits3(*select)))
        whole = std::make_unique<WholePalette>(*select, CH);
    SelectAnswer answer{select, whole.get()};
    DiffuseRows<CH>(dst, src, answer, palette, select->Count < 1 ? 1 : select->Count);
}

void xlReduceColorErrorDiff_t::ReduceRowsByTables(PixelData_t* dst, const PixelData_t* src,
                                                  xlReduceColorSelect_t* select,
                                                  const RGBA_t* palette) {
    // The walk jumps from part to part: narrow tables keep more of them in the caches.
    select->PackAnswerTables();
#if defined(__x86_64__)
    static const bool pext = __builtin_cpu_supports("bmi2");
    if (pext && WidePaths) {
        TableAnswer<true> answer{select, select->GetPartWords()};
        DiffuseRows<3>(dst, src, answer, palette, select->Count);
        return;
    }
#endif
    TableAnswer<false> answer{select, select->GetPartWords()};
    DiffuseRows<3>(dst, src, answer, palette, select->Count);
}

void xlReduceColorErrorDiff_t::ReduceRowsByParts4(PixelData_t* dst, const PixelData_t* src,
                                                  xlReduceColorSelect_t* select,
                                                  const RGBA_t* palette) {
    Part4Answer answer{select, select->GetPart4Words()};
    DiffuseRows<4>(dst, src, answer, palette, select->Count);
}
