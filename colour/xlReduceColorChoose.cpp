#include "colour/xlReduceColorChoose.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using u64 = std::uint64_t;

u8 ChannelOf(u32 colour, int c) {
    return u8(colour >> (8 * c));
}

} // namespace

xlReduceColorChoose_t::~xlReduceColorChoose_t() {
    Clear();
}

xlReduceColorChooseAlpha_t::~xlReduceColorChooseAlpha_t() = default;

void xlReduceColorChoose_t::Clear() {
    Boxes.reset();
    Elems.reset();
    ElemColors = {};
    ElemCounts = {};
    SortElems = {};
    SortColors = {};
    SortCounts = {};
    BoxCount = 0;
    TargetCount = 0;
}

void xlReduceColorChoose_t::Choose(int wanted, xlCountColor_t* counter) {
    Clear();
    int n = counter->GetColorCount();
    TargetCount = wanted < n ? wanted : n;
    if (TargetCount < 1)
        return;
    Boxes.reset(new xlReduceColorBox_t[TargetCount]());
    Elems.reset(new xlCountColorElem_t*[n]);
    const xlCountColorElemStock_t& stock = counter->Map->Stock;
    // Whole blocks at a time: record i is element i & 4095 of block i >> 12.
    for (int i = 0; i < n; i += xlCountColorElemStock_t::BLOCK_ELEMS) {
        xlCountColorElem_t* block = stock.BlockElems(i >> xlCountColorElemStock_t::BLOCK_SHIFT);
        int end = n - i < xlCountColorElemStock_t::BLOCK_ELEMS
                      ? n - i
                      : xlCountColorElemStock_t::BLOCK_ELEMS;
        for (int k = 0; k < end; k++)
            Elems[i + k] = block + k;
    }
    ElemColors.resize(std::size_t(n));
    ElemCounts.resize(std::size_t(n));
    for (int i = 0; i < n; i++) {
        ElemColors[std::size_t(i)] = Elems[i]->Color.Word();
        ElemCounts[std::size_t(i)] = Elems[i]->Count;
    }
    Boxes[0].First = 0;
    Boxes[0].End = n;
    UpdateBox(0);
    BoxCount = 1;
    Owed.assign(std::size_t(TargetCount), OwedLinks());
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
                    LinkRun(box.First - 1, box.First, before.SortEnd, before.Channel);
                    before.LastDone = true;
                }
                break;
            }
        }
        SortElemsOnly(b);
        Owed[std::size_t(b)] = OwedLinks{box.End, box.WidestChannel, true, false};
        SplitBox(b);
        // Both halves owe the links of that sort; the lower one's last colour now links across.
        Owed[std::size_t(BoxCount - 1)] = Owed[std::size_t(b)];
        if (ProgressFunc)
            ProgressFunc(BoxCount, TargetCount);
    }
    WriteOwedLinks();
    Owed = {};
}

void xlReduceColorChoose_t::LinkRun(int first, int end, int sortEnd, int c) {
    // The link a sort up to sortEnd along c gave each colour: the next colour with its byte.
    for (int k = first; k < end; k++) {
        bool same = k + 1 < sortEnd && ChannelOf(ElemColors[std::size_t(k + 1)], c) ==
                                           ChannelOf(ElemColors[std::size_t(k)], c);
        Elems[k]->Link = same ? Elems[k + 1] : nullptr;
    }
}

void xlReduceColorChoose_t::WriteOwedLinks() {
    for (int b = 0; b < BoxCount; b++) {
        const OwedLinks& owed = Owed[std::size_t(b)];
        if (!owed.Sorted)
            continue;
        const xlReduceColorBox_t& box = Boxes[b];
        LinkRun(box.First, owed.LastDone ? box.End - 1 : box.End, owed.SortEnd, owed.Channel);
    }
}

void xlReduceColorChoose_t::UpdateBox(int i) {
    xlReduceColorBox_t& box = Boxes[i];
    // All four channels are tracked (it costs nothing extra); only the first Channels are kept.
    u8 lo[4] = {255, 255, 255, 255};
    u8 hi[4] = {0, 0, 0, 0};
    int k = box.First;
#if defined(__SSE2__)
    // Four colours at a time, bytewise; the lanes are merged after.
    if (box.End - k >= 4) {
        __m128i vlo = _mm_set1_epi8(char(0xFF)), vhi = _mm_setzero_si128();
        for (; k + 4 <= box.End; k += 4) {
            __m128i v = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(ElemColors.data() + std::size_t(k)));
            vlo = _mm_min_epu8(vlo, v);
            vhi = _mm_max_epu8(vhi, v);
        }
        vlo = _mm_min_epu8(vlo, _mm_shuffle_epi32(vlo, 0x4E));
        vlo = _mm_min_epu8(vlo, _mm_shuffle_epi32(vlo, 0xB1));
        vhi = _mm_max_epu8(vhi, _mm_shuffle_epi32(vhi, 0x4E));
        vhi = _mm_max_epu8(vhi, _mm_shuffle_epi32(vhi, 0xB1));
        u32 wlo = u32(_mm_cvtsi128_si32(vlo)), whi = u32(_mm_cvtsi128_si32(vhi));
        for (int c = 0; c < 4; c++) {
            lo[c] = ChannelOf(wlo, c);
            hi[c] = ChannelOf(whi, c);
        }
    }
#endif
    for (; k < box.End; k++) {
        u32 word = ElemColors[std::size_t(k)];
        for (int c = 0; c < 4; c++) {
            u8 v = u8(word >> (8 * c));
            lo[c] = v < lo[c] ? v : lo[c];
            hi[c] = v > hi[c] ? v : hi[c];
        }
    }
    for (int c = 0; c < 4; c++) {
        if (c < Channels) {
            box.Min[c] = lo[c];
            box.Max[c] = hi[c];
            box.Range[c] = u8(hi[c] - lo[c]);
        } else {
            box.Range[c] = 0;
        }
    }
    box.WidestRange = box.Range[0];
    box.WidestChannel = 0;
    for (int c = 1; c < Channels && c < 4; c++) {
        if (box.Range[c] > box.WidestRange) {
            box.WidestRange = box.Range[c];
            box.WidestChannel = u8(c);
        }
    }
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
    SortElemsOnly(i);
    const xlReduceColorBox_t& box = Boxes[i];
    LinkRun(box.First, box.End, box.End, box.WidestChannel);
}

void xlReduceColorChoose_t::SortElemsOnly(int i) {
    const xlReduceColorBox_t& box = Boxes[i];
    const int c = box.WidestChannel;
    const std::size_t first = std::size_t(box.First), end = std::size_t(box.End);
    // A stable counting sort by the byte of the widest channel, done as two stable passes by
    // its low and then its high four bits: 16 places to write to at a time stay in the first
    // cache, where 256 do not.
    std::size_t low[16] = {}, high[16] = {};
    for (std::size_t k = first; k < end; k++) {
        u8 v = ChannelOf(ElemColors[k], c);
        low[v & 15]++;
        high[v >> 4]++;
    }
    std::size_t lowPos = 0, highPos = first;
    for (int d = 0; d < 16; d++) {
        std::size_t n = low[d];
        low[d] = lowPos;
        lowPos += n;
        n = high[d];
        high[d] = highPos;
        highPos += n;
    }
    if (SortElems.size() < end - first) {
        SortElems.resize(end - first);
        SortColors.resize(end - first);
        SortCounts.resize(end - first);
    }
    for (std::size_t k = first; k < end; k++) {
        std::size_t to = low[ChannelOf(ElemColors[k], c) & 15]++;
        SortElems[to] = Elems[k];
        SortColors[to] = ElemColors[k];
        SortCounts[to] = ElemCounts[k];
    }
    for (std::size_t j = 0; j < end - first; j++) {
        std::size_t to = high[ChannelOf(SortColors[j], c) >> 4]++;
        Elems[to] = SortElems[j];
        ElemColors[to] = SortColors[j];
        ElemCounts[to] = SortCounts[j];
    }
}

void xlReduceColorChoose_t::SplitBox(int i) {
    xlReduceColorBox_t& box = Boxes[i];
    u64 total = 0;
    for (int k = box.First; k < box.End; k++)
        total += ElemCounts[std::size_t(k)];
    u64 half = total / 2;
    // The first colour is always taken, so the lower box is never empty.
    u64 sum = 0;
    int k = box.First;
    do {
        sum += ElemCounts[std::size_t(k)];
        k++;
    } while (k < box.End && sum < half);
    // Keep the last colour for the upper box when the walk reached the end.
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
    const xlReduceColorBox_t& box = Boxes[i];
    u64 total = 0;
    u64 sums[4] = {0, 0, 0, 0};
    for (int k = box.First; k < box.End; k++) {
        u32 word = ElemColors[std::size_t(k)];
        u64 count = ElemCounts[std::size_t(k)];
        total += count;
        for (int c = 0; c < 4; c++)
            sums[c] += u64(u8(word >> (8 * c))) * count;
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
