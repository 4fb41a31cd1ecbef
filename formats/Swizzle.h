#pragma once
// Palette swizzle of 256-entry palette blocks: entry i of the block stands for palette entry i
// with bits 3 and 4 exchanged. The mapping is its own inverse.
constexpr int SwizzleCLUTIndex(int i) {
    return (i & 0x7FE7) | ((i & 0x10) >> 1) | ((i & 0x08) << 1);
}
