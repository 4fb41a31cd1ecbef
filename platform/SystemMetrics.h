#pragma once
// Sizes of window parts, in pixels, for working out a window's outer size from its client size.
enum : int {
    SM_CXVSCROLL = 2, // width of a vertical scroll bar
    SM_CYHSCROLL = 3, // height of a horizontal scroll bar
    SM_CYCAPTION = 4, // height of a window's caption
    SM_CXBORDER = 5,  // width of a thin border
    SM_CYBORDER = 6,  // height of a thin border
    SM_CXFRAME = 32,  // width of a sizing frame
    SM_CYFRAME = 33,  // height of a sizing frame
};

// The size for the index from the current style; 0 for an index it does not know.
int GetSystemMetrics(int index);
