#pragma once
// Readers of uncompressed Windows bitmaps (".bmp"): 4-bit, 8-bit and 24-bit images, and the
// colour table of 4-bit and 8-bit ones as a palette.
#include "base/xlStream.h"
#include "image/PixelData.h"

// Facts of one bitmap, local to one reader call.
struct BMPInfo_t {
    u8 Indexed = 0;
    u8 BitsPerPixel = 0;
    int Width = 0;
    int Height = 0;
    PixelFormat_t PixelFormat = 0;
    u32 DataOffset = 0; // file offset of the pixel rows
    CLUTFormat_t CLUTFormat = 0;
    int ColorsUsed = 0;   // colour table entries in the file; 0 for 24-bit bitmaps
    int PaletEntries = 0; // 1 << bits per pixel
    int Stride = 0;       // bytes per row, padded to a multiple of 4
};

// The bitmap as a new image, or null after one error box.
PixelData_t* LoadBMP(xlStream_t* stream);
// The colour table of a 4-bit or 8-bit bitmap as a new palette, or null after one error box.
CLUT_t* LoadBMPCLUT(xlStream_t* stream);

// Steps of the readers: 0 success, 1 failure after one error box.
u8 ReadBMPFileHeader(BMPInfo_t* info, xlStream_t* stream);
u8 ReadBMPInfoHeader(BMPInfo_t* info, xlStream_t* stream);
u8 ReadBMPCLUTInfoHeader(BMPInfo_t* info, xlStream_t* stream);
u8 ReadBMPCLUT(CLUT_t* clut, BMPInfo_t* info, xlStream_t* stream);

void ShowNotBMPError();
