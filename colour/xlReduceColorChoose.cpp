#include "colour/xlReduceColorChoose.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using u64 = std::uint64_t;
constexpr int BLOCK_SHIFT = xlCountColorElemStock_t::BLOCK_SHIFT;
constexpr std::size_t BLOCK_MASK = xlCountColorElemStock_t::BLOCK_ELEMS - 1;

u8 ChannelOf(u64 word, int c) {
    return u8(word >> (8 * c));
}

u64 Load(const void* p) {
    u64 w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

void Store(void* p, u64 w) {
    std::memcpy(p, &w, sizeof w);
}

// Sets the ranges and the widest channel of a box from the lowest and highest channel values.
void SetRanges(xlReduceColorBox_t& box, const u8* lo, const u8* hi, int channels) {
    for (int c = 0; c < 4; c++) {
        if (c < channels) {
            box.Min[c] = lo[c];
            box.Max[c] = hi[c];
            box.Range[c] = u8(hi[c] - lo[c]);
        } else {
            box.Range[c] = 0;
        }
    }
    box.WidestRange = box.Range[0];
    box.WidestChannel = 0;
    for (int c = 1; c < channels && c < 4; c++) {
        if (box.Range[c] > box.WidestRange) {
            box.WidestRange = box.Range[c];
            box.WidestChannel = u8(c);
        }
    }
}

// The lowest and highest byte of every byte position of the words added: two colours side by
// side, bytes 0-3 and 4-7.
class ByteRanges {
public:
#if defined(__SSE2__) && defined(__x86_64__)
    void Add(u64 forLow, u64 forHigh) {
        Lo = _mm_min_epu8(Lo, _mm_cvtsi64_si128(static_cast<long long>(forLow)));
        Hi = _mm_max_epu8(Hi, _mm_cvtsi64_si128(static_cast<long long>(forHigh)));
    }
    void Get(u8* lo, u8* hi) const {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lo), Lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(hi), Hi);
    }
    // Bytes 0-3 only.
    void GetLow(u8* lo, u8* hi) const {
        const u32 l = u32(_mm_cvtsi128_si32(Lo)), h = u32(_mm_cvtsi128_si32(Hi));
        std::memcpy(lo, &l, 4);
        std::memcpy(hi, &h, 4);
    }

private:
    __m128i Lo = _mm_set1_epi8(char(0xFF)), Hi = _mm_setzero_si128();
#else
    void Add(u64 forLow, u64 forHigh) {
        for (int b = 0; b < 8; b++) {
            const u8 l = ChannelOf(forLow, b), h = ChannelOf(forHigh, b);
            Lo[b] = l < Lo[b] ? l : Lo[b];
            Hi[b] = h > Hi[b] ? h : Hi[b];
        }
    }
    void Get(u8* lo, u8* hi) const {
        std::memcpy(lo, Lo, 8);
        std::memcpy(hi, Hi, 8);
    }
    void GetLow(u8* lo, u8* hi) const {
        std::memcpy(lo, Lo, 4);
        std::memcpy(hi, Hi, 4);
    }

private:
    u8 Lo[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    u8 Hi[8] = {};
#endif
};

} // namespace

// The words in order in memory (Elems or the buffer).
struct xlReduceColorChoose_t::FlatWords {
    unsigned char* Base;
    u64 Get(std::size_t k) const { return Load(Base + 8 * k); }
    void Set(std::size_t k, u64 w) const { Store(Base + 8 * k, w); }
    // Fetches the line a run of stores at k reaches two lines on, before the stores wait on it.
    void Ahead(std::size_t k) const {
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(Base) + 8 * (k + 16)),
            1);
    }
    template <class F> void Each(std::size_t first, std::size_t end, F&& f) const {
        for (std::size_t k = first; k < end; k++)
            f(Get(k));
    }
    // The lowest and highest of each colour byte of the words first .. end - 1.
    void Ranges(std::size_t first, std::size_t end, u8* lo, u8* hi) const {
        ByteRanges ranges;
        std::size_t k = first;
#if defined(__SSE2__)
        // Two words at a time; the lanes of the colours are merged after.
        if (end - k >= 2) {
            __m128i vlo = _mm_set1_epi8(char(0xFF)), vhi = _mm_setzero_si128();
            for (; k + 2 <= end; k += 2) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Base + 8 * k));
                vlo = _mm_min_epu8(vlo, v);
                vhi = _mm_max_epu8(vhi, v);
            }
            vlo = _mm_min_epu8(vlo, _mm_shuffle_epi32(vlo, 0x4E));
            vhi = _mm_max_epu8(vhi, _mm_shuffle_epi32(vhi, 0x4E));
            ranges.Add(u64(u32(_mm_cvtsi128_si32(vlo))), u64(u32(_mm_cvtsi128_si32(vhi))));
        }
#endif
        for (; k < end; k++)
            ranges.Add(Get(k), Get(k));
        ranges.GetLow(lo, hi);
    }
};

// The words in the records' work links, slot k the link of record k.
struct xlReduceColorChoose_t::LinkWords {
    xlCountColorElem_t* const* Blocks;
    xlCountColorElem_t* At(std::size_t k) const {
        return Blocks[k >> BLOCK_SHIFT] + (k & BLOCK_MASK);
    }
    u64 Get(std::size_t k) const { return Load(&At(k)->Link); }
    void Set(std::size_t k, u64 w) const { Store(&At(k)->Link, w); }
    void Ahead(std::size_t) const {} // fetching the records ahead measured no faster
    template <class F> void Each(std::size_t first, std::size_t end, F&& f) const {
        for (std::size_t k = first; k < end;) {
            const std::size_t stop = (k | BLOCK_MASK) + 1 < end ? (k | BLOCK_MASK) + 1 : end;
            for (const xlCountColorElem_t* e = At(k); k < stop; k++, e++)
                f(Load(&e->Link));
        }
    }
    void Ranges(std::size_t first, std::size_t end, u8* lo, u8* hi) const {
        ByteRanges ranges;
        Each(first, end, [&](u64 w) { ranges.Add(w, w); });
        ranges.GetLow(lo, hi);
    }
};

xlReduceColorChoose_t::~xlReduceColorChoose_t() {
    Clear();
}

xlReduceColorChooseAlpha_t::~xlReduceColorChooseAlpha_t() = default;

void xlReduceColorChoose_t::Clear() {
    Boxes.reset();
    Elems.reset();
    Blocks = {};
    BoxTotals = {};
    SortBuffer.reset();
    InSecond = {};
    BoxColors = {};
    ColorsKept = false;
    Owed = {};
    BoxCount = 0;
    TargetCount = 0;
}

// ---- the words of Choose ----

u64 xlReduceColorChoose_t::Word(int k) const {
    return Load(Elems.get() + k);
}

u64 xlReduceColorChoose_t::WordIn(int k, bool second) const {
    if (!second)
        return Word(k);
    if (SortBuffer)
        return Load(SortBuffer.get() + 8 * std::size_t(k));
    return Load(&Record(u32(k))->Link);
}

void xlReduceColorChoose_t::Choose(int wanted, xlCountColor_t* counter) {
    static_assert(sizeof(xlCountColorElem_t*) == sizeof(u64) &&
                  sizeof(xlCountColorElem_t::Link) == sizeof(u64));
    Clear();
    int n = counter->GetColorCount();
    TargetCount = wanted < n ? wanted : n;
    if (TargetCount < 1)
        return;
    Boxes.reset(new xlReduceColorBox_t[TargetCount]());
    Elems = xlMakeLargeArray<xlCountColorElem_t*>(std::size_t(n));
    const xlCountColorElemStock_t& stock = counter->Map->Stock;
    for (int i = 0; i < n; i += xlCountColorElemStock_t::BLOCK_ELEMS)
        Blocks.push_back(stock.BlockElems(i >> BLOCK_SHIFT));
    // The layout of the words: three-byte colours when alpha is not compared.
    Pack.ColourBits = Channels >= 4 ? 32 : 24;
    Pack.NumberBits = 1;
    while (Pack.NumberBits < 32 && (u64(1) << Pack.NumberBits) < u64(n))
        Pack.NumberBits++;
    const int countBits = 64 - Pack.ColourBits - Pack.NumberBits;
    Pack.CountMax = countBits >= 32 ? 0xFFFFFFFFu : (u32(1) << countBits) - 1;
    Pack.NumberShift = 64 - Pack.NumberBits;
    MakeWords(n);
    if (Channels >= 4 && TargetCount > 1) {
        // Not zeroed: every byte read is written first.
        SortBuffer = xlMakeLargeArray<u8>(8 * std::size_t(n));
    }
    InSecond.assign(std::size_t(TargetCount), 0);
    BoxCount = 1;
    Owed.assign(std::size_t(TargetCount), OwedLinks());
    bool sorted = false;
    while (BoxCount < TargetCount) {
        int b = FindSplitBox();
        // Only a counter whose table tells apart colours this chooser does not compare can
        // leave nothing splittable; stop rather than cut a box of one colour.
        if (Boxes[b].End - Boxes[b].First < 2)
            break;
        const xlReduceColorBox_t& box = Boxes[b];
        // The colour before this box keeps the link of its sort to the colour now first here.
        for (int p = 0; p < BoxCount && box.First > 0; p++) {
            OwedLinks& before = Owed[std::size_t(p)];
            if (Boxes[p].End == box.First) {
                if (before.Sorted && !before.LastDone && box.First < before.SortEnd) {
                    const u64 here = WordIn(box.First - 1, InSecond[std::size_t(p)]);
                    const u64 next = WordIn(box.First, InSecond[std::size_t(b)]);
                    before.LastNext =
                        ChannelOf(next, before.Channel) == ChannelOf(here, before.Channel)
                            ? NumberOf(next) + 1
                            : 0;
                    before.LastDone = true;
                }
                break;
            }
        }
        // A box still in the order of a sort along its widest channel sorts to itself.
        const bool inOrder =
            Owed[std::size_t(b)].Sorted && Owed[std::size_t(b)].Channel == box.WidestChannel;
        Owed[std::size_t(b)] = OwedLinks{box.End, box.WidestChannel, true, false, 0};
        CutBox(b, inOrder);
        sorted = true;
        // Both halves owe the links of that sort; the lower one's last colour now links across.
        Owed[std::size_t(BoxCount - 1)] = Owed[std::size_t(b)];
        if (ProgressFunc)
            ProgressFunc(BoxCount, TargetCount);
    }
    Finish(sorted);
    ColorsKept = true;
    Owed = {};
    BoxTotals = {};
    SortBuffer.reset();
    InSecond = {};
}

void xlReduceColorChoose_t::MakeWords(int n) {
    // One pass over the records: the words, the pixels and the ranges of the first box.
    const u32 colourMask = Pack.ColourBits == 32 ? 0xFFFFFFFFu : 0xFFFFFFu;
    unsigned char* out = reinterpret_cast<unsigned char*>(Elems.get());
    const int colourBits = Pack.ColourBits, numberShift = Pack.NumberShift;
    const u32 countMax = Pack.CountMax;
    ByteRanges ranges;
    u64 total = 0;
    for (int i = 0; i < n; i += xlCountColorElemStock_t::BLOCK_ELEMS) {
        const xlCountColorElem_t* e = Record(u32(i));
        const int stop = n - i < xlCountColorElemStock_t::BLOCK_ELEMS
                             ? n
                             : i + xlCountColorElemStock_t::BLOCK_ELEMS;
        for (int k = i; k < stop; k++, e++) {
            const u32 colour = e->Color.Word() & colourMask;
            const u32 count = e->Count;
            total += count;
            const u32 small = count < countMax ? count : countMax;
            Store(out + 8 * std::size_t(k),
                  u64(colour) | u64(small) << colourBits | u64(k) << numberShift);
            ranges.Add(u64(colour) | ~u64(0) << 32, colour);
        }
    }
    u8 lo[8], hi[8];
    ranges.Get(lo, hi);
    BoxTotals.assign(std::size_t(TargetCount), 0);
    BoxTotals[0] = total;
    Boxes[0].First = 0;
    Boxes[0].End = n;
    SetRanges(Boxes[0], lo, hi, Channels);
}

void xlReduceColorChoose_t::CutBox(int i, bool inOrder) {
    const FlatWords elems{reinterpret_cast<unsigned char*>(Elems.get())};
    const bool second = InSecond[std::size_t(i)] != 0;
    if (inOrder) {
        if (!second)
            CutSortedWords(i, elems);
        else if (SortBuffer)
            CutSortedWords(i, FlatWords{SortBuffer.get()});
        else
            CutSortedWords(i, LinkWords{Blocks.data()});
        InSecond[std::size_t(BoxCount - 1)] = second ? 1 : 0;
        return;
    }
    if (SortBuffer) {
        const FlatWords buffer{SortBuffer.get()};
        if (second)
            CutWords(i, buffer, elems);
        else
            CutWords(i, elems, buffer);
    } else {
        const LinkWords links{Blocks.data()};
        if (second)
            CutWords(i, links, elems);
        else
            CutWords(i, elems, links);
    }
    InSecond[std::size_t(i)] = InSecond[std::size_t(BoxCount - 1)] = second ? 0 : 1;
}

template <class Src, class Dst>
void xlReduceColorChoose_t::CutWords(int i, const Src& src, const Dst& dst) {
    // The channel and the colour's bits fixed, the bytes and counts come out by fixed shifts.
    const bool wide = Pack.ColourBits == 32;
    switch (Boxes[i].WidestChannel) {
    case 0:
        return wide ? CutWordsAlong<0, 32>(i, src, dst) : CutWordsAlong<0, 24>(i, src, dst);
    case 1:
        return wide ? CutWordsAlong<1, 32>(i, src, dst) : CutWordsAlong<1, 24>(i, src, dst);
    case 2:
        return wide ? CutWordsAlong<2, 32>(i, src, dst) : CutWordsAlong<2, 24>(i, src, dst);
    default:
        return CutWordsAlong<3, 32>(i, src, dst);
    }
}

template <int C, int BITS, class Src, class Dst>
void xlReduceColorChoose_t::CutWordsAlong(int i, const Src& from, const Dst& to) {
    // Copies, so that the places stay in registers across the stores.
    const Src src = from;
    const Dst dst = to;
    xlReduceColorBox_t& box = Boxes[i];
    const std::size_t first = std::size_t(box.First), end = std::size_t(box.End);
    const u32 countMax = Pack.CountMax;
    auto countOf = [&](u64 w) {
        const u32 small = u32(w >> BITS) & countMax;
        return small == countMax ? Record(NumberOf(w))->Count : small;
    };
    // The box is read as two runs side by side, each with its own tables, so that two
    // colours of one byte value in a row do not wait on each other.
    const std::size_t runLength = (end - first) / 2, mid = first + runLength;
    const bool odd = ((end - first) & 1) != 0;
    const u64 total = BoxTotals[std::size_t(i)];
    const u64 half = total / 2;
    // The colours and pixels of each byte value of the widest channel: in one word, the
    // colours above bit 40, where the box's pixels and colours leave room for that.
    u32 countsA[256], countsB[256];
    u64 pixelsA[256], pixelsB[256];
    constexpr int SPLIT = 40;
    if (total >> SPLIT == 0 && (end - first) >> (64 - SPLIT) == 0) {
        // Each run's pairs of colours go to two tables, so that equal bytes close together
        // wait on each other less.
        u64 a[256] = {}, b[256] = {}, a2[256] = {}, b2[256] = {};
        std::size_t j = 0;
        for (; j + 2 <= runLength; j += 2) {
            const u64 wa = src.Get(first + j), wb = src.Get(mid + j);
            const u64 wa2 = src.Get(first + j + 1), wb2 = src.Get(mid + j + 1);
            a[u8(wa >> (8 * C))] += u64(1) << SPLIT | countOf(wa);
            b[u8(wb >> (8 * C))] += u64(1) << SPLIT | countOf(wb);
            a2[u8(wa2 >> (8 * C))] += u64(1) << SPLIT | countOf(wa2);
            b2[u8(wb2 >> (8 * C))] += u64(1) << SPLIT | countOf(wb2);
        }
        for (; j < runLength; j++) {
            const u64 wa = src.Get(first + j), wb = src.Get(mid + j);
            a[u8(wa >> (8 * C))] += u64(1) << SPLIT | countOf(wa);
            b[u8(wb >> (8 * C))] += u64(1) << SPLIT | countOf(wb);
        }
        for (int v = 0; v < 256; v++) {
            a[v] += a2[v];
            b[v] += b2[v];
        }
        if (odd) {
            const u64 w = src.Get(end - 1);
            b[u8(w >> (8 * C))] += u64(1) << SPLIT | countOf(w);
        }
        for (int v = 0; v < 256; v++) {
            countsA[v] = u32(a[v] >> SPLIT);
            countsB[v] = u32(b[v] >> SPLIT);
            pixelsA[v] = a[v] & ((u64(1) << SPLIT) - 1);
            pixelsB[v] = b[v] & ((u64(1) << SPLIT) - 1);
        }
    } else {
        for (int v = 0; v < 256; v++) {
            countsA[v] = countsB[v] = 0;
            pixelsA[v] = pixelsB[v] = 0;
        }
        for (std::size_t j = first; j < end; j++) {
            const u64 w = src.Get(j);
            countsA[u8(w >> (8 * C))]++;
            pixelsA[u8(w >> (8 * C))] += countOf(w);
        }
        // Both runs' colours counted as the first run's: the second run's places follow.
        if (runLength > 0) {
            for (std::size_t j = mid; j < end; j++) {
                const u64 w = src.Get(j);
                countsA[u8(w >> (8 * C))]--;
                countsB[u8(w >> (8 * C))]++;
            }
        }
    }
    // Where each byte value's colours go, and the byte value of the colour at which the walk
    // from the first colour reaches half of the pixels.
    std::size_t atA[256], atB[256];
    std::size_t pos = first;
    u64 below = 0, cutBelow = 0;
    int cut = -1;
    for (int v = 0; v < 256; v++) {
        atA[v] = pos;
        atB[v] = pos + countsA[v];
        const u32 count = countsA[v] + countsB[v];
        pos += count;
        const u64 pixels = pixelsA[v] + pixelsB[v];
        if (cut < 0 && count > 0 && below + pixels >= half) {
            cut = v;
            cutBelow = below;
        }
        below += pixels;
    }
    const std::size_t cutStart = atA[cut];
    const u32 cutCount = countsA[cut] + countsB[cut];
    // The stable scatter; each byte value's run of stores fetches its lines ahead, as the
    // hardware cannot follow 256 runs at once.
    auto place = [&](u64 w, std::size_t* at) {
        const std::size_t p = at[u8(w >> (8 * C))]++;
        dst.Ahead(p);
        dst.Set(p, w);
    };
    for (std::size_t j = 0; j < runLength; j++) {
        const u64 wa = src.Get(first + j), wb = src.Get(mid + j);
        place(wa, atA);
        place(wb, atB);
    }
    if (odd)
        place(src.Get(end - 1), atB);
    // The cut byte's colours, now in order: the lower box takes them up to the one that
    // reaches half, except the box's last colour, which always goes to the upper box.
    const bool cutHoldsLast = cut == box.Max[C];
    u64 lowerPixels = cutBelow;
    u32 lowerInCut = 0;
    for (u32 j = 0; j < cutCount && !(cutHoldsLast && j == cutCount - 1); j++) {
        lowerPixels += countOf(dst.Get(cutStart + j));
        lowerInCut++;
        if (lowerPixels >= half)
            break;
    }
    const int k = int(cutStart + lowerInCut);
    xlReduceColorBox_t& upperBox = Boxes[BoxCount];
    upperBox.First = k;
    upperBox.End = box.End;
    box.End = k;
    BoxTotals[std::size_t(i)] = lowerPixels;
    BoxTotals[std::size_t(BoxCount)] = total - lowerPixels;
    // The ranges of both halves, read back from where they now are.
    u8 lo[8], hi[8];
    dst.Ranges(first, std::size_t(k), lo, hi);
    dst.Ranges(std::size_t(k), end, lo + 4, hi + 4);
    SetRanges(box, lo, hi, Channels);
    SetRanges(upperBox, lo + 4, hi + 4, Channels);
    BoxCount++;
}

template <class Src> void xlReduceColorChoose_t::CutSortedWords(int i, const Src& src) {
    // The words stay where they are: the cut is the first colour at which half of the pixels
    // is reached, as the walk over the sorted records finds it.
    xlReduceColorBox_t& box = Boxes[i];
    const std::size_t first = std::size_t(box.First), end = std::size_t(box.End);
    const u64 total = BoxTotals[std::size_t(i)];
    const u64 half = total / 2;
    u64 lowerPixels = 0;
    std::size_t k = first;
    do {
        lowerPixels += CountOf(src.Get(k));
        k++;
    } while (k < end && lowerPixels < half);
    if (k >= end) {
        k = end - 1;
        lowerPixels -= CountOf(src.Get(k));
    }
    xlReduceColorBox_t& upperBox = Boxes[BoxCount];
    upperBox.First = int(k);
    upperBox.End = box.End;
    box.End = int(k);
    BoxTotals[std::size_t(i)] = lowerPixels;
    BoxTotals[std::size_t(BoxCount)] = total - lowerPixels;
    u8 lo[8], hi[8];
    src.Ranges(first, k, lo, hi);
    src.Ranges(k, end, lo + 4, hi + 4);
    SetRanges(box, lo, hi, Channels);
    SetRanges(upperBox, lo + 4, hi + 4, Channels);
    BoxCount++;
}

void xlReduceColorChoose_t::TakeBack(int i) {
    const xlReduceColorBox_t& box = Boxes[i];
    unsigned char* out = reinterpret_cast<unsigned char*>(Elems.get());
    if (SortBuffer) {
        std::memcpy(out + 8 * std::size_t(box.First), SortBuffer.get() + 8 * std::size_t(box.First),
                    8 * std::size_t(box.End - box.First));
        return;
    }
    const LinkWords links{Blocks.data()};
    std::size_t k = std::size_t(box.First);
    links.Each(std::size_t(box.First), std::size_t(box.End),
               [&](u64 w) { Store(out + 8 * k++, w); });
}

void xlReduceColorChoose_t::Finish(bool sorted) {
    for (int b = 0; b < BoxCount; b++)
        if (InSecond[std::size_t(b)])
            TakeBack(b);
    // In the order of the positions, so that the word after a box's last one is still a word.
    std::vector<int> order(static_cast<std::size_t>(BoxCount));
    for (int b = 0; b < BoxCount; b++)
        order[std::size_t(b)] = b;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return Boxes[a].First < Boxes[b].First; });
    const int n = Boxes[order.back()].End;
    unsigned char* const words = reinterpret_cast<unsigned char*>(Elems.get());
    // With a buffer at hand the links go first to a table by record number (the number + 1
    // of the record linked to, 0 for none), then to the records in their order, instead of
    // to records all over memory.
    unsigned char* const table = sorted && SortBuffer ? SortBuffer.get() : nullptr;
    constexpr int AHEAD = 16; // records whose links are fetched ahead of their writes
    // Locals, which the stores through bytes leave in registers.
    xlCountColorElem_t* const* const blocks = Blocks.data();
    xlCountColorElem_t** const elems = Elems.get();
    const int numberShift = Pack.NumberShift, colourBits = Pack.ColourBits;
    const u32 countMax = Pack.CountMax;
    auto record = [blocks](u32 number) {
        return blocks[number >> BLOCK_SHIFT] + (number & BLOCK_MASK);
    };
    auto numberOf = [numberShift](u64 w) { return u32(w >> numberShift); };
    BoxColors.assign(std::size_t(BoxCount), RGBA_t());
    for (int b : order) {
        const OwedLinks& owed = Owed[std::size_t(b)];
        const xlReduceColorBox_t& box = Boxes[b];
        const int c = owed.Channel;
        const bool links = sorted && owed.Sorted;
        const int first = box.First, end = box.End, sortEnd = owed.SortEnd;
        const bool lastDone = owed.LastDone;
        const u32 lastNext = owed.LastNext;
        u64 sum = 0, s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = first; k < end; k++) {
            const u64 w = Load(words + 8 * std::size_t(k));
            const u32 number = numberOf(w);
            u32 count = u32(w >> colourBits) & countMax;
            if (count == countMax)
                count = record(number)->Count;
            sum += count;
            s0 += u64(ChannelOf(w, 0)) * count;
            s1 += u64(ChannelOf(w, 1)) * count;
            s2 += u64(ChannelOf(w, 2)) * count;
            s3 += u64(ChannelOf(w, 3)) * count;
            xlCountColorElem_t* e = record(number);
            // Every link as the last sort over it left it: the next colour of the same byte.
            if (links) {
                u32 next = 0;
                if (k == end - 1 && lastDone) {
                    next = lastNext;
                } else if (k + 1 < sortEnd) {
                    const u64 after = Load(words + 8 * std::size_t(k + 1));
                    if (ChannelOf(after, c) == ChannelOf(w, c))
                        next = numberOf(after) + 1;
                }
                if (k + AHEAD < n) {
                    const u32 ahead = numberOf(Load(words + 8 * std::size_t(k + AHEAD)));
                    if (table)
                        __builtin_prefetch(table + 4 * std::size_t(ahead), 1);
                    else
                        __builtin_prefetch(record(ahead), 1);
                }
                if (table)
                    std::memcpy(table + 4 * std::size_t(number), &next, sizeof next);
                else
                    e->Link = next ? record(next - 1) : nullptr;
            }
            elems[k] = e;
        }
        const u64 sums[4] = {s0, s1, s2, colourBits == 24 ? 0 : s3};
        RGBA_t colour;
        // A box of colours counted with no pixels has no mean; it reads as 0.
        for (int ch = 0; ch < Channels && ch < 4 && sum > 0; ch++)
            colour.Channel(ch) = u8(sums[ch] / sum);
        BoxColors[std::size_t(b)] = colour;
    }
    if (table) {
        for (int i = 0; i < n; i += xlCountColorElemStock_t::BLOCK_ELEMS) {
            xlCountColorElem_t* e = Record(u32(i));
            const int stop = n - i < xlCountColorElemStock_t::BLOCK_ELEMS
                                 ? n
                                 : i + xlCountColorElemStock_t::BLOCK_ELEMS;
            for (int k = i; k < stop; k++, e++) {
                u32 next;
                std::memcpy(&next, table + 4 * std::size_t(k), sizeof next);
                e->Link = next ? Record(next - 1) : nullptr;
            }
        }
    }
}

// ---- the steps as they stand, over the records, for use after Choose ----

void xlReduceColorChoose_t::UpdateBox(int i) {
    ColorsKept = false;
    xlReduceColorBox_t& box = Boxes[i];
    u8 lo[4] = {255, 255, 255, 255};
    u8 hi[4] = {0, 0, 0, 0};
    for (int k = box.First; k < box.End; k++) {
        const u32 colour = Elems[k]->Color.Word();
        for (int c = 0; c < 4; c++) {
            const u8 v = ChannelOf(colour, c);
            lo[c] = v < lo[c] ? v : lo[c];
            hi[c] = v > hi[c] ? v : hi[c];
        }
    }
    SetRanges(box, lo, hi, Channels);
}

int xlReduceColorChoose_t::FindSplitBox() {
    int best = 0;
    for (int i = 1; i < BoxCount; i++) {
        if (Boxes[i].WidestRange > Boxes[best].WidestRange)
            best = i;
    }
    return best;
}

void xlReduceColorChoose_t::SortBox(int i) {
    ColorsKept = false;
    const xlReduceColorBox_t& box = Boxes[i];
    const int c = box.WidestChannel;
    xlCountColorElem_t* head[256] = {};
    xlCountColorElem_t* tail[256] = {};
    for (int k = box.First; k < box.End; k++) {
        xlCountColorElem_t* e = Elems[k];
        const u8 v = e->Color.Channel(c);
        e->Link = nullptr;
        (tail[v] ? tail[v]->Link : head[v]) = e;
        tail[v] = e;
    }
    int k = box.First;
    for (int v = 0; v < 256; v++)
        for (xlCountColorElem_t* e = head[v]; e; e = e->Link)
            Elems[k++] = e;
}

void xlReduceColorChoose_t::SplitBox(int i) {
    ColorsKept = false;
    xlReduceColorBox_t& box = Boxes[i];
    u64 total = 0;
    for (int k = box.First; k < box.End; k++)
        total += Elems[k]->Count;
    const u64 half = total / 2;
    u64 sum = 0;
    int k = box.First;
    do {
        sum += Elems[k]->Count;
        k++;
    } while (k < box.End && sum < half);
    if (k >= box.End)
        k = box.End - 1;
    xlReduceColorBox_t& upper = Boxes[BoxCount];
    upper.First = k;
    upper.End = box.End;
    box.End = k;
    UpdateBox(i);
    UpdateBox(BoxCount);
    BoxCount++;
}

RGBA_t xlReduceColorChoose_t::GetBoxColor(int i) {
    if (i < 0 || i >= BoxCount)
        return RGBA_t();
    if (ColorsKept)
        return BoxColors[std::size_t(i)];
    const xlReduceColorBox_t& box = Boxes[i];
    u64 total = 0;
    u64 sums[4] = {0, 0, 0, 0};
    for (int k = box.First; k < box.End; k++) {
        const u32 word = Elems[k]->Color.Word();
        const u64 count = Elems[k]->Count;
        total += count;
        for (int c = 0; c < 4; c++)
            sums[c] += u64(ChannelOf(word, c)) * count;
    }
    // A box of colours counted with no pixels has no mean; it reads as 0 instead of dividing by 0.
    if (total == 0)
        return RGBA_t();
    RGBA_t colour;
    for (int c = 0; c < Channels && c < 4; c++)
        colour.Channel(c) = u8(sums[c] / total);
    return colour;
}

void xlReduceColorChoose_t::MakeCLUT(CLUT_t* clut) {
    for (int i = 0; i < BoxCount; i++)
        clut->SetColor(i, GetBoxColor(i));
}
