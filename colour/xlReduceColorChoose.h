#pragma once
// Choosing the palette of a colour reduction by median cut over the counted colours.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/xlLargeAlloc.h"
#include "base/xlObject.h"
#include "base/xlTypes.h"
#include "colour/xlCountColor.h"
#include "image/CLUT.h"
#include "image/xlPixelPlane.h"

// One box: the run Elems[First] .. Elems[End - 1] with the value range of each channel.
struct xlReduceColorBox_t {
    u8 Min[4];
    u8 Max[4];
    u8 Range[4];      // Max - Min for the channels in use, 0 for the others
    u8 WidestRange;   // largest Range
    u8 WidestChannel; // its channel; ties go to the earlier channel
    int First;
    int End;
};

// Three-channel median cut (red, green, blue); the chosen colours have alpha 0.
class xlReduceColorChoose_t : public xlObject_t {
public:
    std::unique_ptr<xlReduceColorBox_t[]> Boxes; // TargetCount boxes, or null
    xlLargeArray<xlCountColorElem_t*> Elems;     // the counter's records; the array is ours
    xlProgressFunc_t ProgressFunc = nullptr;
    int BoxCount = 0;
    int TargetCount = 0;
    int Channels = 3;

    xlReduceColorChoose_t() = default;
    ~xlReduceColorChoose_t() override;
    xlReduceColorChoose_t(const xlReduceColorChoose_t&) = delete;
    xlReduceColorChoose_t& operator=(const xlReduceColorChoose_t&) = delete;

    void Clear();
    // Chooses at most wanted colours. The counter must stay unchanged until MakeCLUT and
    // GetBoxColor are done; the Link fields of its records are used as work links.
    void Choose(int wanted, xlCountColor_t* counter);
    // Writes box i's colour to entry i of the palette's current set, for every box.
    void MakeCLUT(CLUT_t* clut);
    // The pixel-weighted mean colour of box i, truncated per channel.
    RGBA_t GetBoxColor(int i);

    void UpdateBox(int i);
    int FindSplitBox();
    void SortBox(int i);
    void SplitBox(int i);

private:
    // Choose works on one 64-bit word per colour: the colour, the record's number and its pixel
    // count (a count too large for its bits reads the record). The words live in the storage
    // of Elems itself and in a second place of n words: the records' own work links (slot j the
    // link of record j), which the literal sort would overwrite anyway, so that three-channel
    // choosing needs no memory beyond Elems; with alpha, where the memory of a 24-bit
    // photograph is not at stake, a buffer of its own, in order in memory. Each split counts
    // the box's byte values, sorts it stably from one place into the other, walks only the
    // colours of the byte value where half of the pixels is reached, and reads both halves'
    // ranges back; a box still in the order of a sort along the channel it is cut on stays
    // where it is and is only walked. At the end every word is back in Elems, every link is
    // written as the last sort over it left it, the box colours are kept and Elems gets the
    // records.
    struct Layout {
        int ColourBits = 32, NumberBits = 1, NumberShift = 63;
        u32 CountMax = 0; // stored count meaning "read the record", and the mask of the counts
    };
    struct FlatWords;
    struct LinkWords;
    Layout Pack;
    std::vector<xlCountColorElem_t*> Blocks; // the counter's record blocks
    std::vector<std::uint64_t> BoxTotals;    // pixels per box
    xlLargeArray<u8> SortBuffer;         // the second place of the words with alpha, 8 bytes a word
    std::vector<unsigned char> InSecond; // by box: its words are in the second place
    std::vector<RGBA_t> BoxColors;       // made at the end of Choose
    bool ColorsKept = false;

    // Per box: the sort its colours' links are still owed from, which covered positions up
    // to SortEnd along Channel; a box sorted again owes nothing from the older sort, except
    // the link of the colour just before it, in the box ending there, which is taken then.
    struct OwedLinks {
        int SortEnd = 0;
        u8 Channel = 0;
        bool Sorted = false;   // false: nothing owed, the links stay as they are
        bool LastDone = false; // the box's last colour's link is the record LastNext - 1
        u32 LastNext = 0;      // 0: null
    };
    std::vector<OwedLinks> Owed; // by box, while Choose runs

    xlCountColorElem_t* Record(u32 number) const {
        return Blocks[number >> xlCountColorElemStock_t::BLOCK_SHIFT] +
               (number & (xlCountColorElemStock_t::BLOCK_ELEMS - 1));
    }
    // A word is colour | count << ColourBits | number << NumberShift, the number on top.
    u32 NumberOf(std::uint64_t w) const { return u32(w >> Pack.NumberShift); }
    u32 CountOf(std::uint64_t w) const {
        const u32 small = u32(w >> Pack.ColourBits) & Pack.CountMax;
        return small == Pack.CountMax ? Record(NumberOf(w))->Count : small;
    }
    std::uint64_t Word(int k) const; // in Elems
    std::uint64_t WordIn(int k, bool second) const;
    void MakeWords(int n);
    template <class Src, class Dst> void CutWords(int i, const Src& src, const Dst& dst);
    template <int C, int BITS, class Src, class Dst>
    void CutWordsAlong(int i, const Src& src, const Dst& dst);
    void CutBox(int i, bool inOrder);
    template <class Src> void CutSortedWords(int i, const Src& src);
    void TakeBack(int i);
    void Finish(bool sorted);
};

// Four-channel median cut (red, green, blue, alpha).
class xlReduceColorChooseAlpha_t : public xlReduceColorChoose_t {
public:
    xlReduceColorChooseAlpha_t() { Channels = 4; }
    ~xlReduceColorChooseAlpha_t() override;
};
