#pragma once
// Writing the indices of a colour reduction: nearest palette colour per pixel, plainly or with
// error diffusion over serpentine rows.
#include <memory>

#include "base/xlObject.h"
#include "base/xlTypes.h"
#include "colour/xlReduceColorSelect.h"
#include "image/PixelData.h"

class xlReduceColor_t : public xlObject_t {
public:
    xlProgressFunc_t ProgressFunc = nullptr;
    // Off: the vector paths for wider registers step aside for the plain ones (for tests).
    static inline bool WidePaths = true;
    // Off: where the processor has 512-bit registers, the searches of up to 16 colours keep to
    // 256-bit ones (for tests).
    static inline bool Paths512 = true;

    xlReduceColor_t() = default;
    ~xlReduceColor_t() override;

    void Progress(int pos, int max) {
        if (ProgressFunc)
            ProgressFunc(pos, max);
    }
    // dst: indexed image of src's size whose palette's current set holds count chosen colours.
    // Loads that palette into select, then writes every index of dst.
    virtual void Reduce(PixelData_t* dst, PixelData_t* src, xlReduceColorSelect_t* select,
                        int count);
};

class xlReduceColorErrorDiff_t : public xlReduceColor_t {
public:
    // Two error rows of (width + 2) slots of 3 or 4 ints: a slot for each pixel and one past
    // each edge for the error passed beyond it. Narrow walks keep pixel x in slot x + 1; the
    // wide walk interleaves its pieces' slots. Held only while Reduce runs.
    std::unique_ptr<int[]> ErrRowA;
    std::unique_ptr<int[]> ErrRowB;
    int DiffusePower = 3; // 1..8: eighths of 9/64 of the error passed on
    // A row is walked as pieces of at least PieceWidth pixels side by side; a piece's guessed
    // start is kept once the true walk agrees with it within its first SyncPixels pixels
    // (tests change both to reach every way through).
    static inline int PieceWidth = 32;
    static inline int SyncPixels = 32;

    xlReduceColorErrorDiff_t() = default;
    ~xlReduceColorErrorDiff_t() override;

    void Reduce(PixelData_t* dst, PixelData_t* src, xlReduceColorSelect_t* select,
                int count) override;

private:
    // Every row through answer, a function from the corrected channels to an index.
    template <int CH, class Answer>
    void DiffuseRows(PixelData_t* dst, const PixelData_t* src, Answer& answer,
                     const RGBA_t* palette, int colours);
    template <int CH>
    void ReduceRows(PixelData_t* dst, const PixelData_t* src, xlReduceColorSelect_t* select,
                    const RGBA_t* palette);
    // Four channels answered from the selector's part words.
    void ReduceRowsByParts4(PixelData_t* dst, const PixelData_t* src, xlReduceColorSelect_t* select,
                            const RGBA_t* palette);
    // Three channels answered from the selector's tables.
    void ReduceRowsByTables(PixelData_t* dst, const PixelData_t* src, xlReduceColorSelect_t* select,
                            const RGBA_t* palette);
};
