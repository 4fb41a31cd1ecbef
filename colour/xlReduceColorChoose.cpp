#include "colour/xlReduceColorChoose.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using u64 = std::uint64_t;

u8 ChannelOf(u32 colour, int c) {
    return u8(colour >> (8 * c));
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

} // namespace

xlReduceColorChoose_t::~xlReduceColorChoose_t() {
    Clear();
}

xlReduceColorChooseAlpha_t::~xlReduceColorChooseAlpha_t() = default;

void xlReduceColorChoose_t::Clear() {
    Boxes.reset();
    Elems.reset();
    Blocks = {};
    BoxTotals = {};
    SortBuffer = {};
    BoxColors = {};
    ColorsKept = false;
    Owed = {};
    BoxCount = 0;
    TargetCount = 0;
}

// ---- the words of Choose ----

u64 xlReduceColorChoose_t::Word(int k) const {
    u64 w;
    std::memcpy(&w, Elems.get() + k, sizeof w);
    return w;
}

void xlReduceColorChoose_t::SetWord(int k, u64 w) {
    std::memcpy(Elems.get() + k, &w, sizeof w);
}

u64 xlReduceColorChoose_t::Scratch(std::size_t j) const {
    if (!SortBuffer.empty())
        return SortBuffer[j];
    u64 w;
    std::memcpy(&w, &Record(u32(j))->Link, sizeof w);
    return w;
}

void xlReduceColorChoose_t::SetScratch(std::size_t j, u64 w) {
    if (!SortBuffer.empty()) {
        SortBuffer[j] = w;
        return;
    }
    std::memcpy(&Record(u32(j))->Link, &w, sizeof w);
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
    Elems.reset(new xlCountColorElem_t*[n]);
    const xlCountColorElemStock_t& stock = counter->Map->Stock;
    for (int i = 0; i < n; i += xlCountColorElemStock_t::BLOCK_ELEMS)
        Blocks.push_back(stock.BlockElems(i >> xlCountColorElemStock_t::BLOCK_SHIFT));
    // The layout of the words: colours of three bytes when no record has alpha.
    u32 any = 0;
    for (int i = 0; i < n; i++)
        any |= Record(u32(i))->Color.Word();
    Pack.ColourBits = any >> 24 ? 32 : 24;
    Pack.NumberBits = 1;
    while (Pack.NumberBits < 32 && (u64(1) << Pack.NumberBits) < u64(n))
        Pack.NumberBits++;
    const int countBits = 64 - Pack.ColourBits - Pack.NumberBits;
    Pack.CountMax = countBits >= 32 ? 0xFFFFFFFFu : (u32(1) << countBits) - 1;
    u64 total = 0;
    for (int i = 0; i < n; i++) {
        const xlCountColorElem_t* e = Record(u32(i));
        const u32 count = e->Count < Pack.CountMax ? e->Count : Pack.CountMax;
        total += e->Count;
        SetWord(i, u64(e->Color.Word()) | u64(i) << Pack.ColourBits |
                       u64(count) << (Pack.ColourBits + Pack.NumberBits));
    }
    if (Pack.ColourBits == 32 && TargetCount > 1)
        SortBuffer.resize(std::size_t(n));
    BoxTotals.assign(std::size_t(TargetCount), 0);
    BoxTotals[0] = total;
    Boxes[0].First = 0;
    Boxes[0].End = n;
    UpdateWords(0);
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
                    before.LastLink = LinkAfter(box.First - 1, before.SortEnd, before.Channel);
                    before.LastDone = true;
                }
                break;
            }
        }
        SortWords(b);
        sorted = true;
        Owed[std::size_t(b)] = OwedLinks{box.End, box.WidestChannel, true, false, nullptr};
        SplitWords(b);
        // Both halves owe the links of that sort; the lower one's last colour now links across.
        Owed[std::size_t(BoxCount - 1)] = Owed[std::size_t(b)];
        if (ProgressFunc)
            ProgressFunc(BoxCount, TargetCount);
    }
    // Every colour was in a sorted box once any sort ran: all links are written here, as the
    // last sort over each left it (the sorts through the links left them as scratch).
    if (sorted) {
        for (int b = 0; b < BoxCount; b++) {
            const OwedLinks& owed = Owed[std::size_t(b)];
            const xlReduceColorBox_t& box = Boxes[b];
            for (int k = box.First; k < box.End; k++) {
                xlCountColorElem_t* link = k == box.End - 1 && owed.LastDone
                                               ? owed.LastLink
                                               : LinkAfter(k, owed.SortEnd, owed.Channel);
                Record(NumberOf(Word(k)))->Link = link;
            }
        }
    }
    // The box colours while the words are at hand, then the records in their places.
    BoxColors.assign(std::size_t(BoxCount), RGBA_t());
    for (int b = 0; b < BoxCount; b++) {
        const xlReduceColorBox_t& box = Boxes[b];
        u64 sums[4] = {0, 0, 0, 0}, sum = 0;
        for (int k = box.First; k < box.End; k++) {
            const u64 w = Word(k);
            const u64 count = CountOf(w);
            sum += count;
            for (int c = 0; c < 4; c++)
                sums[c] += u64(ChannelOf(u32(w), c)) * count;
        }
        // Alpha bytes beyond the colour's bits are 0.
        if (Pack.ColourBits == 24)
            sums[3] = 0;
        RGBA_t colour;
        // A box of colours counted with no pixels has no mean; it reads as 0.
        for (int c = 0; c < Channels && c < 4 && sum > 0; c++)
            colour.Channel(c) = u8(sums[c] / sum);
        BoxColors[std::size_t(b)] = colour;
    }
    for (int k = 0; k < n; k++)
        Elems[k] = Record(NumberOf(Word(k)));
    ColorsKept = true;
    Owed = {};
    BoxTotals = {};
    SortBuffer = {};
}

xlCountColorElem_t* xlReduceColorChoose_t::LinkAfter(int k, int sortEnd, int c) const {
    // The link a sort up to sortEnd along c gave the colour at k: the next one with its byte.
    if (k + 1 >= sortEnd)
        return nullptr;
    const u64 here = Word(k), next = Word(k + 1);
    return ChannelOf(u32(next), c) == ChannelOf(u32(here), c) ? Record(NumberOf(next)) : nullptr;
}

void xlReduceColorChoose_t::UpdateWords(int i) {
    xlReduceColorBox_t& box = Boxes[i];
    u8 lo[4] = {255, 255, 255, 255};
    u8 hi[4] = {0, 0, 0, 0};
    int k = box.First;
#if defined(__SSE2__)
    // Two words at a time, bytewise; the lanes of the colours are merged after.
    if (box.End - k >= 2) {
        __m128i vlo = _mm_set1_epi8(char(0xFF)), vhi = _mm_setzero_si128();
        const unsigned char* words = reinterpret_cast<const unsigned char*>(Elems.get());
        for (; k + 2 <= box.End; k += 2) {
            __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + std::size_t(k) * 8));
            vlo = _mm_min_epu8(vlo, v);
            vhi = _mm_max_epu8(vhi, v);
        }
        vlo = _mm_min_epu8(vlo, _mm_shuffle_epi32(vlo, 0x4E));
        vhi = _mm_max_epu8(vhi, _mm_shuffle_epi32(vhi, 0x4E));
        const u32 wlo = u32(_mm_cvtsi128_si32(vlo)), whi = u32(_mm_cvtsi128_si32(vhi));
        for (int c = 0; c < 4; c++) {
            lo[c] = ChannelOf(wlo, c);
            hi[c] = ChannelOf(whi, c);
        }
    }
#endif
    for (; k < box.End; k++) {
        const u32 colour = u32(Word(k));
        for (int c = 0; c < 4; c++) {
            const u8 v = ChannelOf(colour, c);
            lo[c] = v < lo[c] ? v : lo[c];
            hi[c] = v > hi[c] ? v : hi[c];
        }
    }
    // Three-byte colours: the fourth byte of a word is not alpha, which is 0 for all.
    if (Pack.ColourBits == 24)
        lo[3] = hi[3] = 0;
    SetRanges(box, lo, hi, Channels);
}

void xlReduceColorChoose_t::SortWords(int i) {
    const xlReduceColorBox_t& box = Boxes[i];
    const int c = box.WidestChannel;
    const std::size_t first = std::size_t(box.First), end = std::size_t(box.End);
    // A stable counting sort by the byte of the widest channel, done as two stable passes by
    // its low and then its high four bits (16 places to write to at a time stay in the first
    // cache, where 256 do not): into the scratch slots of the box's positions and back.
    std::size_t low[16] = {}, high[16] = {};
    for (std::size_t k = first; k < end; k++) {
        const u8 v = ChannelOf(u32(Word(int(k))), c);
        low[v & 15]++;
        high[v >> 4]++;
    }
    std::size_t lowPos = first, highPos = first;
    for (int d = 0; d < 16; d++) {
        std::size_t count = low[d];
        low[d] = lowPos;
        lowPos += count;
        count = high[d];
        high[d] = highPos;
        highPos += count;
    }
    for (std::size_t k = first; k < end; k++) {
        const u64 w = Word(int(k));
        SetScratch(low[ChannelOf(u32(w), c) & 15]++, w);
    }
    for (std::size_t j = first; j < end; j++) {
        const u64 w = Scratch(j);
        SetWord(int(high[ChannelOf(u32(w), c) >> 4]++), w);
    }
}

void xlReduceColorChoose_t::SplitWords(int i) {
    xlReduceColorBox_t& box = Boxes[i];
    const u64 total = BoxTotals[std::size_t(i)];
    const u64 half = total / 2;
    // The first colour is always taken, so the lower box is never empty.
    u64 sum = 0;
    int k = box.First;
    u32 count = 0;
    do {
        count = CountOf(Word(k));
        sum += count;
        k++;
    } while (k < box.End && sum < half);
    // Keep the last colour for the upper box when the walk reached the end.
    if (k >= box.End) {
        k = box.End - 1;
        sum -= count;
    }
    xlReduceColorBox_t& upper = Boxes[BoxCount];
    upper.First = k;
    upper.End = box.End;
    box.End = k;
    BoxTotals[std::size_t(i)] = sum;
    BoxTotals[std::size_t(BoxCount)] = total - sum;
    UpdateWords(i);
    UpdateWords(BoxCount);
    BoxCount++;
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
