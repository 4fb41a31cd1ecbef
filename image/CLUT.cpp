/*
 * Converts palette entries between packed file words and RGBA, and holds the palette as four byte
 * arrays that are resized, cut and sorted in step. Resized builds the arrays for construction,
 * copying and SetCount, which keeps them at Count bytes each, or null when Count is 0. Colour
 * access is relative to Start, the current set, while DeleteColors takes absolute indices. Sort
 * allocates the work arrays, runs SortPass once per key and frees them, so SortPass and the keys
 * work only in between.
 */
#include "image/CLUT.h"

#include <algorithm>
#include <cstring>

namespace {
// The top bits are repeated at the bottom so that the result spans 0..255: 16 gives 128 | 4 = 132
// and 31 gives 248 | 7 = 255.
constexpr u8 Widen5(u32 c) {
    return u8((c << 3) | (c >> 2));
}
constexpr u8 Widen6(u32 c) {
    return u8((c << 2) | (c >> 4));
}

// A channel array of n bytes holding the first min(count, n) bytes of old, the rest fill.
std::unique_ptr<u8[]> Resized(const std::unique_ptr<u8[]>& old, int count, int n, u8 fill) {
    if (n <= 0)
        return nullptr;
    std::unique_ptr<u8[]> array(new u8[std::size_t(n)]);
    int kept = std::min(count, n);
    if (kept > 0)
        std::memcpy(array.get(), old.get(), std::size_t(kept));
    if (n > kept)
        std::memset(array.get() + kept, fill, std::size_t(n - kept));
    return array;
}
} // namespace

RGBA_t RawToRGBA(CLUTFormat_t format, u32 raw) {
    switch (format) {
    case CF_RGB24:
        return RGBA_t(u8(raw), u8(raw >> 8), u8(raw >> 16), ALPHA_OPAQUE);
    case CF_RGBA32:
        return RGBA_t::FromWord(raw);
    case CF_RGBA5551: {
        raw &= 0xFFFF;
        // Only the word 0 is fully transparent. 0x8000 is also black, but gets alpha 0x40.
        u8 alpha = raw == 0 ? 0 : (raw & 0x8000) ? 0x40 : ALPHA_OPAQUE;
        return RGBA_t(Widen5(raw & 31), Widen5((raw >> 5) & 31), Widen5((raw >> 10) & 31), alpha);
    }
    case CF_RGBA4444:
        // 17 × n spreads four bits over 0..255. Alpha is halved with rounding, so 15 gives (255 +
        // 1) / 2 = 128.
        return RGBA_t(u8(17 * (raw & 15)), u8(17 * ((raw >> 4) & 15)), u8(17 * ((raw >> 8) & 15)),
                      u8((17 * ((raw >> 12) & 15) + 1) >> 1));
    case CF_RGB565:
        return RGBA_t(Widen5(raw & 31), Widen6((raw >> 5) & 63), Widen5((raw >> 11) & 31),
                      ALPHA_OPAQUE);
    default:
        return RGBA_t();
    }
}

u32 RGBAToRaw(CLUTFormat_t format, RGBA_t colour) {
    switch (format) {
    case CF_RGB24:
        return (colour.Word() & 0x00FFFFFF) | u32(ALPHA_OPAQUE) << 24;
    case CF_RGBA32:
        return colour.Word();
    case CF_RGBA5551: {
        // The colour under zero alpha is dropped, because 0 is the one word RawToRGBA reads as
        // transparent.
        if (colour.A == 0)
            return 0;
        u32 v = u32(colour.R >> 3) | u32(colour.G >> 3) << 5 | u32(colour.B >> 3) << 10;
        return colour.A < ALPHA_OPAQUE ? v | 0x8000 : v;
    }
    // Alpha above 0x80 needs the cap: 255 would give 30, which does not fit in four bits.
    case CF_RGBA4444: {
        // The inverse of the reading rule (17 × n + 1) / 2: 0x80 gives 15, 0 gives 0.
        u32 alpha = std::min<u32>((u32(colour.A) * 15 + 64) / 128, 15);
        return u32(colour.R >> 4) | u32(colour.G >> 4) << 4 | u32(colour.B >> 4) << 8 | alpha << 12;
    }
    case CF_RGB565:
        return u32(colour.R >> 3) | u32(colour.G >> 2) << 5 | u32(colour.B >> 3) << 11;
    default:
        return 0;
    }
}

// Sets have 256 entries only when count is a positive multiple of 256: 512 makes two such sets,
// 272 makes seventeen of 16. New entries are opaque black.
CLUT_t::CLUT_t(CLUTFormat_t format, int count)
    : Format(format), PaletSize(count >= 256 && count % 256 == 0 ? 256 : 16), Count(count) {
    if (count < 1) {
        Count = count < 0 ? 0 : count;
        return;
    }
    R = Resized(nullptr, 0, count, 0);
    G = Resized(nullptr, 0, count, 0);
    B = Resized(nullptr, 0, count, 0);
    A = Resized(nullptr, 0, count, ALPHA_OPAQUE);
}

CLUT_t::CLUT_t(const CLUT_t& src) : PaletSize(src.PaletSize) {
    CopyChannels(src);
}

CLUT_t::~CLUT_t() {
    FreeChannels();
}

CLUT_t& CLUT_t::operator=(const CLUT_t& src) {
    if (this != &src) {
        FreeChannels();
        CopyChannels(src);
    }
    return *this;
}

void CLUT_t::FreeChannels() {
    R.reset();
    G.reset();
    B.reset();
    A.reset();
}

void CLUT_t::CopyChannels(const CLUT_t& src) {
    std::unique_ptr<u8[]> r = Resized(src.R, src.Count, src.Count, 0);
    std::unique_ptr<u8[]> g = Resized(src.G, src.Count, src.Count, 0);
    std::unique_ptr<u8[]> b = Resized(src.B, src.Count, src.Count, 0);
    std::unique_ptr<u8[]> a = Resized(src.A, src.Count, src.Count, 0);
    Format = src.Format;
    Count = src.Count;
    Start = src.Start;
    R = std::move(r);
    G = std::move(g);
    B = std::move(b);
    A = std::move(a);
}

bool CLUT_t::HasAlpha() const {
    return Format == CF_RGBA32 || Format == CF_RGBA5551 || Format == CF_RGBA4444;
}

// Entries added at the end are opaque black. The four new arrays exist before the first member
// changes, so a failed allocation leaves the palette as it was.
void CLUT_t::SetCount(int n) {
    if (n < 0)
        n = 0;
    if (n == Count)
        return;
    std::unique_ptr<u8[]> r = Resized(R, Count, n, 0);
    std::unique_ptr<u8[]> g = Resized(G, Count, n, 0);
    std::unique_ptr<u8[]> b = Resized(B, Count, n, 0);
    std::unique_ptr<u8[]> a = Resized(A, Count, n, ALPHA_OPAQUE);
    R = std::move(r);
    G = std::move(g);
    B = std::move(b);
    A = std::move(a);
    Count = n;
}

// Both sides are relative to their own current set. Source entries outside the palette arrive as
// opaque black.
void CLUT_t::CopyColors(const CLUT_t* src, int n) {
    for (int i = 0; i < n; ++i)
        SetColor(i, src->GetColor(i));
}

void CLUT_t::DeleteColors(int start, int n) {
    // Comparing with Count - n avoids the sum start + n, which could overflow.
    if (start < 0 || n < 1 || start > Count - n)
        return;
    int left = Count - n;
    auto cut = [&](std::unique_ptr<u8[]>& array) {
        std::unique_ptr<u8[]> kept(left > 0 ? new u8[std::size_t(left)] : nullptr);
        if (left > 0) {
            std::memcpy(kept.get(), array.get(), std::size_t(start));
            // Closes the gap. With Count 16, start 4 and n 3, 4 bytes stay in place and the 9 from
            // index 7 on move to index 4.
            std::memcpy(kept.get() + start, array.get() + start + n, std::size_t(left - start));
        }
        return kept;
    };
    std::unique_ptr<u8[]> r = cut(R), g = cut(G), b = cut(B), a = cut(A);
    R = std::move(r);
    G = std::move(g);
    B = std::move(b);
    A = std::move(a);
    Count = left;
}

int CLUT_t::KeyMax(int i) const {
    const RGBA_t& c = SortColors[i];
    return std::max({c.R, c.G, c.B});
}

void CLUT_t::AllocSortWork(int n) {
    SortColors.reset(new RGBA_t[std::size_t(n)]);
    SortLinks.reset(new int[std::size_t(n)]);
}

void CLUT_t::FreeSortWork() {
    SortColors.reset();
    SortLinks.reset();
}

// One stable bucket pass. Each key value has a list of work indices, appended at its tail, so
// equal keys keep their order: keys 5, 2, 5 come out as entries 1, 0, 2. The colours are copied to
// SortColors first, as the write-back overwrites the entries being read.
void CLUT_t::SortPass(int start, int n, Key_t key) {
    if (n < 2)
        return;
    int head[256], tail[256];
    std::fill(std::begin(head), std::end(head), -1);
    for (int i = 0; i < n; ++i)
        SortColors[i] = GetColor(start + i);
    for (int i = 0; i < n; ++i) {
        int k = (this->*key)(i);
        SortLinks[i] = -1;
        if (head[k] < 0)
            head[k] = i;
        else
            SortLinks[tail[k]] = i;
        tail[k] = i;
    }
    int pos = start;
    for (int k = 0; k < 256; ++k) {
        for (int i = head[k]; i >= 0; i = SortLinks[i])
            SetColor(pos++, SortColors[i]);
    }
}

// The least significant key goes first; each later stable pass keeps the earlier order among its
// ties. Changing the order of the passes changes the sort.
void CLUT_t::Sort(int start, int n) {
    if (n < 2)
        return;
    AllocSortWork(n);
    SortPass(start, n, &CLUT_t::KeyR);
    SortPass(start, n, &CLUT_t::KeyG);
    SortPass(start, n, &CLUT_t::KeyB);
    SortPass(start, n, &CLUT_t::KeyMax);
    if (HasAlpha())
        SortPass(start, n, &CLUT_t::KeyA);
    FreeSortWork();
}
