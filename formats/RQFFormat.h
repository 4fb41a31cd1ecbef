#pragma once
// The RQF texture file: its 64-byte header, the pixel-storage mode (PSM) codes, the layout of
// the palette block and the image levels, and the header check shared by reader and writer.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/xlTypes.h"
#include "formats/Swizzle.h"
#include "image/CLUT.h"
#include "image/PixelFormat.h"

// Pixel-storage mode codes of the console's graphics hardware, for pixels and palette entries.
enum : u8 {
    PSMCT32 = 0x00,
    PSMCT24 = 0x01,
    PSMCT16 = 0x02,
    PSMCT16S = 0x0A,
    PSMT8 = 0x13,
    PSMT8H = 0x1B,
    PSMT4 = 0x14,
    PSMT4HL = 0x24,
    PSMT4HH = 0x2C,
};

constexpr int RQF_HEADER_SIZE = 64;
constexpr int RQF_COMMENT_SIZE = 28;
constexpr int RQF_MAX_DIMENSION = 32767; // Width and Height are signed 16-bit
constexpr int RQF_MAX_LEVELS = 7;        // the base image and at most six mipmap levels
constexpr u8 RQF_WRAP_UNUSED = 0xFF;

// The file header, byte for byte as it stands at offset 0 of the file (little-endian).
struct RQFHeader_t {
    u8 FileID;           // 2
    u8 Compression;      // 0
    u16 OptID;           // user ID
    u32 FileSize;        // length of the whole file
    char FormatID[4];    // "RQF0", no terminating 0
    u32 Reserved;        // 0
    u8 NumCLUT;          // palettes of an indexed file
    u8 CLUTFormat;       // PSM code of the palette entries
    std::int16_t Width;  // base image
    std::int16_t Height; // base image
    u8 PixelFormat;      // PSM code of the pixels
    u8 NumOfMipmap;      // levels after the base image
    u16 MipmapKL;        // bits 0-11 K (signed, 1/16 units), bits 12-13 L
    u8 Reserved2;        // 0
    u8 WrapMode;         // 0xFF unused; bit 0 horizontal, bit 2 vertical: 0 repeat, 1 clamp
    u32 TexID;           // texture ID
    u32 CLUTID;          // palette ID
    u8 Comment[RQF_COMMENT_SIZE]; // Shift-JIS bytes, 0 after the text; raw here
};
static_assert(sizeof(RQFHeader_t) == RQF_HEADER_SIZE);
static_assert(offsetof(RQFHeader_t, FormatID) == 8 && offsetof(RQFHeader_t, NumCLUT) == 16 &&
              offsetof(RQFHeader_t, MipmapKL) == 24 && offsetof(RQFHeader_t, TexID) == 28 &&
              offsetof(RQFHeader_t, Comment) == 36);
// The header is read and written as raw bytes, which needs a little-endian host.
static_assert(std::endian::native == std::endian::little);

// What CheckRQFHeader decodes from a header for the reader; complete only after a passed check.
struct RQFInfo_t {
    u8 Indexed = 0;       // 1 for the five indexed PSM codes
    u8 MaxMipmap = 0;     // maximum mipmap count for Width × Height
    u8 CLUTEntrySize = 0; // bytes per palette entry in the file: 4 or 2 (indexed only)
    u8 BitsPerPixel = 0;  // 32, 24, 16, 8 or 4
    PixelFormat_t PixelFormat = PF_NONE;
    CLUTFormat_t CLUTFormat = 0; // CF_RGBA32 or CF_RGBA5551; 0 for direct colour
    int NumCLUTEntries = 0;      // NumCLUT × PaletSize; 0 for direct colour
    int PaletSize = 0;           // entries per palette: 16 or 256 (indexed only)
    int RowBytes = 0;            // bytes per row of the base image
};

// 0 when the header may be read; 1 after showing the one message of the first failed test.
u8 CheckRQFHeader(const RQFHeader_t* header, RQFInfo_t* info);
// Shows "RQFファイルではありません".
void ShowNotRQFError();

// Levels the size allows after the base image (0 to 6): each halving needs a width above 8,
// a height above 1 and both even, so every level is an exact half of the one before.
int RQFMaxMipmap(int width, int height);

// The pixel format in memory of a PSM code, PF_NONE for an unknown code.
PixelFormat_t RQFPixelFormatOf(u8 psm);
// Bits per pixel of a PSM code, 0 for an unknown code.
int RQFBitsPerPixel(u8 psm);
inline bool RQFIsIndexed(u8 psm) {
    return psm == PSMT8 || psm == PSMT8H || psm == PSMT4 || psm == PSMT4HL || psm == PSMT4HH;
}
inline bool RQFIs4Bit(u8 psm) {
    return psm == PSMT4 || psm == PSMT4HL || psm == PSMT4HH;
}
inline bool RQFIsCLUTFormat(u8 psm) {
    return psm == PSMCT32 || psm == PSMCT16 || psm == PSMCT16S;
}
inline bool RQFIsWrapMode(u8 wrap) {
    return wrap == 0 || wrap == 1 || wrap == 4 || wrap == 5 || wrap == RQF_WRAP_UNUSED;
}

// Bytes of one row of a level.
constexpr std::int64_t RQFRowBytes(int bitsPerPixel, std::int64_t width) {
    return (bitsPerPixel * width + 7) >> 3;
}
constexpr std::int64_t RQFPad16(std::int64_t n) {
    return (n + 15) & ~std::int64_t(15);
}
// Bytes the image blocks of levels 0 to numOfMipmap take, each rounded up to 16.
std::int64_t RQFImageBytes(int bitsPerPixel, int width, int height, int numOfMipmap);

// Palette entry stored at position i of a 256-entry palette block: bits 3 and 4 of the position
// trade places. Bits from 15 up pass through, so blocks of more than 128 palettes keep every set.
constexpr int RQFSwizzle(int i) {
    return (i & ~0x7FFF) | SwizzleCLUTIndex(i & 0x7FFF);
}
