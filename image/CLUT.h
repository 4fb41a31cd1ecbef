#pragma once
// The palettes of an indexed image: palette sets of 16 or 256 entries, one of them current.
#include <memory>

#include "image/RGBA.h"

// Palette entry formats of the files.
using CLUTFormat_t = u8;
enum : CLUTFormat_t {
    CF_RGB24 = 1,    // red, green, blue bytes
    CF_RGBA32 = 2,   // red, green, blue, alpha bytes
    CF_RGBA5551 = 3, // 16 bits: 5:5:5 and an alpha bit
    CF_RGBA4444 = 4, // 16 bits: 4:4:4:4
    CF_RGB565 = 5,   // 16 bits: 5:6:5
};

RGBA_t RawToRGBA(CLUTFormat_t format, u32 raw);
u32 RGBAToRaw(CLUTFormat_t format, RGBA_t colour);

class CLUT_t {
public:
    CLUTFormat_t Format = 0;
    int PaletSize = 16;                   // entries per palette set
    int Count = 0;                        // entries over all sets
    int Start = 0;                        // absolute index of the first entry of the current set
    std::unique_ptr<u8[]> R, G, B, A;     // Count bytes each; null while Count is 0
    std::unique_ptr<RGBA_t[]> SortColors; // work arrays, only while Sort runs
    std::unique_ptr<int[]> SortLinks;

    CLUT_t(CLUTFormat_t format, int count);
    CLUT_t(const CLUT_t& src);
    virtual ~CLUT_t();
    CLUT_t& operator=(const CLUT_t& src);

    void FreeChannels();
    void CopyChannels(const CLUT_t& src);

    bool HasAlpha() const;
    void SetCount(int n);
    int GetPaletNum() const { return PaletSize > 0 ? Start / PaletSize : 0; }
    void SetPaletNum(int n) { Start = n * PaletSize; }
    int GetPaletCount() const { return PaletSize > 0 ? Count / PaletSize : 0; }

    // The same questions for a palette that may be missing (a direct-colour image's null
    // palette): false, 0 and 0.
    static bool HasAlpha(const CLUT_t* clut) { return clut && clut->HasAlpha(); }
    static int GetPaletNum(const CLUT_t* clut) { return clut ? clut->GetPaletNum() : 0; }
    static int GetPaletCount(const CLUT_t* clut) { return clut ? clut->GetPaletCount() : 0; }

    // Relative to the current set. An index outside the palette reads as black with alpha
    // 0x80 and is ignored by the setters.
    RGBA_t GetColor(int i) const { return GetColorAbs(Start + i); }
    void SetColor(int i, RGBA_t colour) { SetColorAbs(Start + i, colour); }
    RGBA_t GetColorAbs(int i) const {
        if (i < 0 || i >= Count)
            return RGBA_t(0, 0, 0, ALPHA_OPAQUE);
        return RGBA_t(R[i], G[i], B[i], A[i]);
    }
    void SetColorAbs(int i, RGBA_t colour) {
        if (i < 0 || i >= Count)
            return;
        R[i] = colour.R;
        G[i] = colour.G;
        B[i] = colour.B;
        A[i] = colour.A;
    }
    void SetRawColor(int i, u32 raw) { SetColor(i, RawToRGBA(Format, raw)); }
    void CopyColors(const CLUT_t* src, int n);
    void DeleteColors(int start, int n);

    // Stable radix sort of n entries of the current set from its entry start: ascending by
    // alpha (with alpha), then max(R, G, B), blue, green, red.
    void Sort(int start, int n);

    // Sort keys (0..255) of work colour i.
    int KeyR(int i) const { return SortColors[i].R; }
    int KeyG(int i) const { return SortColors[i].G; }
    int KeyB(int i) const { return SortColors[i].B; }
    int KeyA(int i) const { return SortColors[i].A; }
    int KeyMax(int i) const;

private:
    using Key_t = int (CLUT_t::*)(int) const;
    void AllocSortWork(int n);
    void FreeSortWork();
    void SortPass(int start, int n, Key_t key);
};
