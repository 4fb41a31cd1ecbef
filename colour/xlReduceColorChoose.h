#pragma once
// Choosing the palette of a colour reduction by median cut over the counted colours.
#include <memory>
#include <vector>

#include "base/xlObject.h"
#include "base/xlTypes.h"
#include "colour/xlCountColor.h"
#include "image/CLUT.h"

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
    std::unique_ptr<xlReduceColorBox_t[]> Boxes;  // TargetCount boxes, or null
    std::unique_ptr<xlCountColorElem_t*[]> Elems; // the counter's records; the array is ours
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
    // Each element's colour and count, in the order of Elems, so that the passes over a box
    // read memory in order instead of following pointers; the sort moves them along.
    std::vector<u32> ElemColors, ElemCounts;
    // Work space of SortBox.
    std::vector<xlCountColorElem_t*> SortElems;
    std::vector<u32> SortColors, SortCounts;

    // Choose leaves each record's Link as the last sort over it left it, but writes the links
    // once at the end instead of at every sort (each write is a cache miss into the counter's
    // records). Per box: the sort its colours' links are still owed from, which covered
    // Elems up to SortEnd along Channel; a box sorted again owes nothing from the older sort,
    // except that the colour just before it, in the box ending there, is linked at once to
    // the colour that then follows it.
    struct OwedLinks {
        int SortEnd = 0;
        u8 Channel = 0;
        bool Sorted = false;   // false: nothing owed, the links stay as they are
        bool LastDone = false; // the box's last colour is already linked
    };
    std::vector<OwedLinks> Owed; // by box, while Choose runs
    void SortElemsOnly(int i);
    void LinkRun(int first, int end, int sortEnd, int c);
    void WriteOwedLinks();
};

// Four-channel median cut (red, green, blue, alpha).
class xlReduceColorChooseAlpha_t : public xlReduceColorChoose_t {
public:
    xlReduceColorChooseAlpha_t() { Channels = 4; }
    ~xlReduceColorChooseAlpha_t() override;
};
