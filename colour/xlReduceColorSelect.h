#pragma once
// Nearest palette colour with channel priorities: colour space is cut into 4096 cells, and each
// cell, on first use, gets the short list of palette colours that can be nearest inside it.
#include <memory>
#include <vector>

#include "base/xlBuffer.h"
#include "base/xlObject.h"
#include "image/CLUT.h"

// One candidate of a cell's list.
struct xlReduceColorLink_t {
    RGBA_t Color;
    int Index; // palette index of Color
    xlReduceColorLink_t* Next;

    void Init(RGBA_t color, int index) {
        Color = color;
        Index = index;
        Next = nullptr;
    }
};

// Block pool of links, 256 per block. The table of blocks grows past its first 256 slots, as
// a fully built grid can need up to 4096 links per palette colour.
class xlReduceColorLinkStock_t : public xlObject_t {
public:
    static constexpr int BLOCK_LINKS = 256;
    static constexpr int BLOCK_SLOTS = 256; // slots made at construction

    std::vector<std::unique_ptr<xlBuffer_t>> Blocks; // null slots: blocks not yet made
    int CurBlock = 0;
    int CurIndex = 0;

    // slots: block slots to make at first (tests start small to reach the growth).
    explicit xlReduceColorLinkStock_t(int slots = BLOCK_SLOTS);
    ~xlReduceColorLinkStock_t() override;
    xlReduceColorLinkStock_t(const xlReduceColorLinkStock_t&) = delete;
    xlReduceColorLinkStock_t& operator=(const xlReduceColorLinkStock_t&) = delete;

    void Clear();
    // The next free link, uninitialised; raises std::bad_alloc when its block cannot be had.
    xlReduceColorLink_t* NewLink();
    int GetCount() const { return CurBlock * BLOCK_LINKS + CurIndex; }
};

// Three-channel selector (red, green, blue; alpha ignored) over a 16 × 16 × 16 grid.
class xlReduceColorSelect_t : public xlObject_t {
public:
    static constexpr int CELL_COUNT = 4096;

    int Channels = 3;
    int Count = 0;                               // palette colours loaded
    std::unique_ptr<RGBA_t[]> Colors;            // copy of the palette
    xlReduceColorLink_t* Cells[CELL_COUNT] = {}; // list heads; null until built
    xlReduceColorLinkStock_t Links;
    int Priority[4] = {8, 8, 8, 8}; // weights of red, green, blue, alpha

    xlReduceColorSelect_t() = default;
    ~xlReduceColorSelect_t() override;
    xlReduceColorSelect_t(const xlReduceColorSelect_t&) = delete;
    xlReduceColorSelect_t& operator=(const xlReduceColorSelect_t&) = delete;

    void Clear();
    // Loads count colours of the palette's current set and empties every cell. Links of lists
    // built before stay allocated until the selector goes.
    void SetCLUT(CLUT_t* clut, int count);
    int SelectColor(RGBA_t color);
    void BuildCell(int cell);

    virtual int GetCellIndex(RGBA_t color) const;
    virtual int GetDistance(RGBA_t a, RGBA_t b) const;
    virtual int GetCellCenterDistance(int cell, RGBA_t color) const;
    virtual int GetCellFarDistance(int cell, RGBA_t color) const;
    virtual bool IsCellNear(int cell, RGBA_t color, int limit) const;

private:
    // 3 or 4 when the metrics are exactly this class's or the alpha class's, so look-ups can
    // use them inline; 0 for any other class, which goes through its virtual metrics.
    int InlineChannels = 0;

    template <int CH> int WalkInline(RGBA_t color, const xlReduceColorLink_t* link) const;
    int WalkVirtual(RGBA_t color, const xlReduceColorLink_t* link) const;
};

// Four-channel selector (red, green, blue, alpha) over an 8 × 8 × 8 × 8 grid; its distance is
// weighted by the priorities.
class xlReduceColorSelectAlpha_t : public xlReduceColorSelect_t {
public:
    xlReduceColorSelectAlpha_t() { Channels = 4; }
    ~xlReduceColorSelectAlpha_t() override;

    int GetCellIndex(RGBA_t color) const override;
    int GetDistance(RGBA_t a, RGBA_t b) const override;
    int GetCellCenterDistance(int cell, RGBA_t color) const override;
    int GetCellFarDistance(int cell, RGBA_t color) const override;
    bool IsCellNear(int cell, RGBA_t color, int limit) const override;
};

// ---- look-up, inline so the reducers' per-pixel calls avoid a call ----

inline int xlReduceColorSelect_t::SelectColor(RGBA_t color) {
    if (Count < 1)
        return 0;
    if (InlineChannels == 3) {
        int cell = (color.R >> 4) + ((color.G >> 4) << 4) + ((color.B >> 4) << 8);
        if (!Cells[cell])
            BuildCell(cell);
        return WalkInline<3>(color, Cells[cell]);
    }
    if (InlineChannels == 4) {
        int cell =
            (color.R >> 5) + ((color.G >> 5) << 3) + ((color.B >> 5) << 6) + ((color.A >> 5) << 9);
        if (!Cells[cell])
            BuildCell(cell);
        return WalkInline<4>(color, Cells[cell]);
    }
    int cell = GetCellIndex(color);
    if (!Cells[cell])
        BuildCell(cell);
    return WalkVirtual(color, Cells[cell]);
}

template <int CH>
inline int xlReduceColorSelect_t::WalkInline(RGBA_t color, const xlReduceColorLink_t* link) const {
    // The same sums as GetDistance of the class CH stands for.
    auto distance = [&](RGBA_t p) {
        int dr = int(color.R) - p.R, dg = int(color.G) - p.G, db = int(color.B) - p.B;
        if constexpr (CH == 3) {
            return dr * dr + dg * dg + db * db;
        } else {
            int da = int(color.A) - p.A;
            return Priority[0] * dr * dr + Priority[1] * dg * dg + Priority[2] * db * db +
                   Priority[3] * da * da;
        }
    };
    int best = link->Index;
    int d = distance(link->Color);
    for (link = link->Next; link && d > 0; link = link->Next) {
        int d2 = distance(link->Color);
        if (d2 < d) {
            d = d2;
            best = link->Index;
        }
    }
    return best;
}
