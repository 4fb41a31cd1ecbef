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
    for (int y = 0; y < h; y++) {
        ReadRow(src, y, row.data());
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
