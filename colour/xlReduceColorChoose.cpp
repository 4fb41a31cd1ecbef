#include "colour/xlReduceColorChoose.h"

#include <cstdint>

namespace {

using u64 = std::uint64_t;

u8 ChannelOf(const xlCountColorElem_t* elem, int c) {
    return u8(elem->Color.Word() >> (8 * c));
}

} // namespace

xlReduceColorChoose_t::~xlReduceColorChoose_t() {
    Clear();
}

xlReduceColorChooseAlpha_t::~xlReduceColorChooseAlpha_t() = default;

void xlReduceColorChoose_t::Clear() {
    Boxes.reset();
    Elems.reset();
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
        u32 word = Elems[k]->Color.Word();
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
    int c = box.WidestChannel;
    // A stable counting sort: one list per byte value, linked through the records' Link fields.
    xlCountColorElem_t* heads[256] = {};
    xlCountColorElem_t* tails[256] = {};
    for (int k = box.First; k < box.End; k++) {
        xlCountColorElem_t* elem = Elems[k];
        u8 v = ChannelOf(elem, c);
        elem->Link = nullptr;
        if (heads[v])
            tails[v]->Link = elem;
        else
            heads[v] = elem;
        tails[v] = elem;
    }
    int pos = box.First;
    for (int v = 0; v < 256; v++) {
        for (xlCountColorElem_t* elem = heads[v]; elem; elem = elem->Link)
            Elems[pos++] = elem;
    }
}

void xlReduceColorChoose_t::SplitBox(int i) {
    xlReduceColorBox_t& box = Boxes[i];
    u64 total = 0;
    for (int k = box.First; k < box.End; k++)
        total += Elems[k]->Count;
    u64 half = total / 2;
    // The first colour is always taken, so the lower box is never empty.
    u64 sum = 0;
    int k = box.First;
    do {
        sum += Elems[k]->Count;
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
        const xlCountColorElem_t* elem = Elems[k];
        u32 word = elem->Color.Word();
        total += elem->Count;
        for (int c = 0; c < 4; c++)
            sums[c] += u64(u8(word >> (8 * c))) * elem->Count;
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
