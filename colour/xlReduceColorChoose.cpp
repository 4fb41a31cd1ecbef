#include "colour/xlReduceColorChoose.h"

#include <cstdint>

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
    while (BoxCount < TargetCount) {
        int b = FindSplitBox();
        // Only a counter whose table tells apart colours this chooser does not compare can
        // leave nothing splittable; stop rather than cut a box of one colour.
        if (Boxes[b].End - Boxes[b].First < 2)
            break;
        SortBox(b);
        SplitBox(b);
        if (ProgressFunc)
            ProgressFunc(BoxCount, TargetCount);
    }
}

void xlReduceColorChoose_t::UpdateBox(int i) {
    xlReduceColorBox_t& box = Boxes[i];
    // All four channels are tracked (it costs nothing extra); only the first Channels are kept.
    u8 lo[4] = {255, 255, 255, 255};
    u8 hi[4] = {0, 0, 0, 0};
    for (int k = box.First; k < box.End; k++) {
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
    const xlReduceColorBox_t& box = Boxes[i];
    const int c = box.WidestChannel;
    const std::size_t first = std::size_t(box.First), end = std::size_t(box.End);
    // A stable counting sort by the byte of the widest channel.
    int start[256] = {};
    for (std::size_t k = first; k < end; k++)
        start[ChannelOf(ElemColors[k], c)]++;
    int pos = 0;
    for (int& s : start) {
        int count = s;
        s = pos;
        pos += count;
    }
    if (SortElems.size() < end - first) {
        SortElems.resize(end - first);
        SortColors.resize(end - first);
        SortCounts.resize(end - first);
    }
    for (std::size_t k = first; k < end; k++) {
        std::size_t to = std::size_t(start[ChannelOf(ElemColors[k], c)]++);
        SortElems[to] = Elems[k];
        SortColors[to] = ElemColors[k];
        SortCounts[to] = ElemCounts[k];
    }
    for (std::size_t k = first; k < end; k++) {
        Elems[k] = SortElems[k - first];
        ElemColors[k] = SortColors[k - first];
        ElemCounts[k] = SortCounts[k - first];
    }
    // The records' Link fields end as a list per byte value would leave them: each colour
    // linked to the next one with the same byte, the last of each byte to null.
    for (std::size_t k = first; k < end; k++) {
        bool same = k + 1 < end && ChannelOf(ElemColors[k + 1], c) == ChannelOf(ElemColors[k], c);
        Elems[k]->Link = same ? Elems[k + 1] : nullptr;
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
