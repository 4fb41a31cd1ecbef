#include "colour/xlReduceColor.h"

#include <vector>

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
    if (alpha) {
        const u8* a = src->Planes[3]->Data.get() + p;
        for (int x = 0; x < w; x++)
            row[x] = RGBA_t(r[x], g[x], b[x], a[x]);
    } else {
        for (int x = 0; x < w; x++)
            row[x] = RGBA_t(r[x], g[x], b[x], 0);
    }
}

// Writes indices as SetIndex does; straight into the index plane when dst has src's size.
class IndexWriter {
public:
    IndexWriter(PixelData_t* dst, int w, int h) : Dst(dst) {
        if (dst->Planes[0] && dst->Width == w && dst->Height == h)
            Plane = dst->Planes[0]->Data.get();
        Width = w;
    }
    // Row y of the index plane, or null when indices go through SetIndex.
    u8* Row(int y) const { return Plane ? Plane + std::size_t(y) * std::size_t(Width) : nullptr; }
    void Set(int x, int y, int index) {
        if (Plane)
            Plane[std::size_t(y) * std::size_t(Width) + std::size_t(x)] = u8(index);
        else
            Dst->SetIndex(x, y, u8(index));
    }

private:
    PixelData_t* Dst;
    u8* Plane = nullptr;
    int Width = 0;
};

int Clamp255(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Part and place in the part's table of a colour word, as the selector's tables take them.
inline u32 WordPart(u32 c) {
    return ((c >> 3) & 31u) | ((c >> 6) & (31u << 5)) | ((c >> 9) & (31u << 10));
}
inline u32 WordSub(u32 c) {
    return (c & 7u) | ((c >> 5) & (7u << 3)) | ((c >> 10) & (7u << 6));
}

// Every pixel of a row answered from the selector's tables, without a branch on the colour.
void MapRowByTables(xlReduceColorSelect_t* select, const RGBA_t* row, int w, u8* out) {
    const std::uintptr_t* words = select->GetPartWords();
    for (int x = 0; x < w; x++) {
        const u32 c = row[x].Word();
        const u32 part = WordPart(c);
        std::uintptr_t word = words[part];
        if (__builtin_expect(word == 0, 0))
            word = select->PartWord(part);
        out[x] = u8(xlReduceColorSelect_t::WordAnswer(word, WordSub(c)));
    }
}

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
    std::vector<u8> indices(tables ? std::size_t(w) : 0);
    for (int y = 0; y < h; y++) {
        ReadRow(src, y, row.data());
        if (tables) {
            u8* plane = out.Row(y);
            MapRowByTables(select, row.data(), w, plane ? plane : indices.data());
            if (!plane)
                for (int x = 0; x < w; x++)
                    out.Set(x, y, indices[std::size_t(x)]);
            Progress(y, h);
            continue;
        }
        // A run of equal colours gets the same index: the selector answers a colour alike
        // every time once its cell is built.
        RGBA_t last = row[0];
        int index = select->SelectColor(last);
        for (int x = 0; x < w; x++) {
            // One word compared, not four bytes one by one.
            if (row[std::size_t(x)].Word() != last.Word()) {
                last = row[std::size_t(x)];
                index = select->SelectColor(last);
            }
            out.Set(x, y, index);
        }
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
    if (ch == 4)
        ReduceRows<4>(dst, src, select, palette.data());
    else if (select->HasAnswerTables())
        ReduceRowsByTables(dst, src, select, palette.data());
    else
        ReduceRows<3>(dst, src, select, palette.data());
    ErrRowA.reset();
    ErrRowB.reset();
}

template <int CH>
void xlReduceColorErrorDiff_t::ReduceRows(PixelData_t* dst, const PixelData_t* src,
                                          xlReduceColorSelect_t* select, const RGBA_t* palette) {
    int w = src->Width;
    int h = src->Height;
    if (w < 1 || h < 1)
        return;
    int paletteSize = select->Count < 1 ? 1 : select->Count;
    IndexWriter out(dst, w, h);
    std::vector<RGBA_t> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; y++) {
        ReadRow(src, y, row.data());
        // Serpentine: even rows left to right into row A, odd rows right to left into row B.
        bool even = (y & 1) == 0;
        int* current = even ? ErrRowA.get() : ErrRowB.get();
        int* next = even ? ErrRowB.get() : ErrRowA.get();
        int step = even ? 1 : -1;
        int x = even ? 0 : w - 1;
        for (int n = 0; n < w; n++, x += step) {
            int* here = current + std::size_t(x + 1) * CH;
            RGBA_t c = row[std::size_t(x)];
            // The look-ups are a chain, each waiting for the error of the one before: the
            // answers of the next pixels are fetched for their colours with the error known.
            for (int ahead = 1; ahead <= 2; ahead++) {
                if (n + ahead < w) {
                    const int xa = x + ahead * step;
                    const RGBA_t ca = row[std::size_t(xa)];
                    const int* ea = current + std::size_t(xa + 1) * CH;
                    select->Prefetch(RGBA_t(u8(Clamp255(ca.R + ea[0])), u8(Clamp255(ca.G + ea[1])),
                                            u8(Clamp255(ca.B + ea[2])), 0));
                }
            }
            int v[4] = {0, 0, 0, 0};
            for (int k = 0; k < CH; k++) {
                v[k] = Clamp255(c.Channel(k) + here[k]);
                here[k] = 0;
            }
            int index = select->SelectColor(RGBA_t(u8(v[0]), u8(v[1]), u8(v[2]), u8(v[3])));
            out.Set(x, y, index);
            RGBA_t p =
                index >= 0 && index < paletteSize ? palette[index] : dst->CLUT->GetColor(index);
            int* forward = here + step * CH;
            int* below = next + std::size_t(x + 1) * CH;
            for (int k = 0; k < CH; k++) {
                int e = (v[k] - p.Channel(k)) * DiffusePower;
                int t = e >> 3;
                int f = (e - t) >> 4;
                int g = t >> 3;
                forward[k] += f;
                below[k] += f;
                below[k - CH] += g;
                below[k + CH] += g;
            }
        }
        // The margins are never read; emptying them keeps long images from overflowing them.
        for (int k = 0; k < CH; k++) {
            current[k] = current[std::size_t(w + 1) * CH + k] = 0;
            next[k] = next[std::size_t(w + 1) * CH + k] = 0;
        }
        Progress(y, h);
    }
}

void xlReduceColorErrorDiff_t::ReduceRowsByTables(PixelData_t* dst, const PixelData_t* src,
                                                  xlReduceColorSelect_t* select,
                                                  const RGBA_t* palette) {
    const int w = src->Width;
    const int h = src->Height;
    if (w < 1 || h < 1)
        return;
    const int power = DiffusePower;
    // The palette's channels times the power, so a pixel's error is one subtraction after
    // its answer is known.
    struct Scaled {
        int C[4];
    };
    std::vector<Scaled> scaled(std::size_t(select->Count));
    for (int i = 0; i < select->Count; i++)
        for (int k = 0; k < 3; k++)
            scaled[std::size_t(i)].C[k] = palette[i].Channel(k) * power;
    const std::uintptr_t* words = select->GetPartWords();
    IndexWriter out(dst, w, h);
    std::vector<RGBA_t> row(static_cast<std::size_t>(w));
    std::vector<u8> indices(static_cast<std::size_t>(w));
    for (int y = 0; y < h; y++) {
        ReadRow(src, y, row.data());
        const bool even = (y & 1) == 0;
        int* current = even ? ErrRowA.get() : ErrRowB.get();
        int* next = even ? ErrRowB.get() : ErrRowA.get();
        const int step = even ? 1 : -1;
        int x = even ? 0 : w - 1;
        u8* plane = out.Row(y);
        u8* answers = plane ? plane : indices.data();
        // The forward error stays in registers. The next row is all zero when this row starts
        // (each slot was emptied as it was read), so each of its slots is written once, when
        // its last share is known: behind holds slot x − step's shares so far, at slot x's.
        int forward[3] = {0, 0, 0};
        int behind[3] = {0, 0, 0};
        int at[3] = {0, 0, 0};
        for (int n = 0; n < w; n++, x += step) {
            int* here = current + std::size_t(x + 1) * 3;
            // The likely answer of the next pixel, from its colour without this pixel's share.
            if (n + 1 < w) {
                const int xa = x + step;
                const RGBA_t ca = row[std::size_t(xa)];
                const int* ea = current + std::size_t(xa + 1) * 3;
                const RGBA_t va(u8(Clamp255(ca.R + ea[0])), u8(Clamp255(ca.G + ea[1])),
                                u8(Clamp255(ca.B + ea[2])), 0);
                const std::uintptr_t word = words[xlReduceColorSelect_t::TablePart(va)];
                if (word & 1)
                    __builtin_prefetch(reinterpret_cast<const u8*>(word - 1) +
                                       xlReduceColorSelect_t::TableSub(va));
            }
            const RGBA_t c = row[std::size_t(x)];
            const int r = Clamp255(c.R + here[0] + forward[0]);
            const int g = Clamp255(c.G + here[1] + forward[1]);
            const int b = Clamp255(c.B + here[2] + forward[2]);
            here[0] = here[1] = here[2] = 0;
            const u32 part = u32(r >> 3) | u32(g >> 3) << 5 | u32(b >> 3) << 10;
            std::uintptr_t word = words[part];
            if (__builtin_expect(word == 0, 0))
                word = select->PartWord(part);
            const int index = xlReduceColorSelect_t::WordAnswer(word, u32(r & 7) | u32(g & 7) << 3 |
                                                                          u32(b & 7) << 6);
            answers[x] = u8(index);
            const int* p = scaled[std::size_t(index)].C;
            const int v[3] = {r * power, g * power, b * power};
            int* below = next + std::size_t(x + 1) * 3;
            for (int k = 0; k < 3; k++) {
                const int e = v[k] - p[k];
                const int t = e >> 3;
                const int f = (e - t) >> 4;
                const int d = t >> 3;
                forward[k] = f;
                below[k - step * 3] = behind[k] + d;
                behind[k] = at[k] + f;
                at[k] = d;
            }
        }
        // The last pixel's slot below, and the margin past it.
        x -= step;
        int* below = next + std::size_t(x + 1) * 3;
        for (int k = 0; k < 3; k++) {
            below[k] = behind[k];
            below[k + step * 3] = at[k];
        }
        if (!plane)
            for (int i = 0; i < w; i++)
                out.Set(i, y, indices[std::size_t(i)]);
        Progress(y, h);
    }
}
