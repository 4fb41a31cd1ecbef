#pragma once
// Readers of TIM2 texture files (".tm2") and CLUT2 palette files (".cl2"): one picture of one
// level, little-endian, blocks aligned to 16 or 128 bytes.
#include "base/xlStream.h"
#include "image/PixelData.h"

// State of one reader call, filled by the header steps and read by the later ones.
struct TIM2Info_t {
    int StreamSize = 0; // the stream's size when the read began
    int AlignID = 0;    // 0: 16-byte blocks, 1: 128-byte blocks
    int AlignMask = 15;
    u8 Indexed = 0;
    u8 Swizzle = 0;
    int BitsPerPixel = 0;
    int MipmapCount = 0; // levels minus one; always 0
    int ImageDataSize = 0;
    int CLUTDataSize = 0;
    int Width = 0;
    int Height = 0;
    PixelFormat_t PixelFormat = 0;
    CLUTFormat_t CLUTFormat = 0; // 0 for a direct-colour picture
    int CLUTColors = 0;
    int PaletGroup = 0;
};

// The file's only picture as a new image, or null after one error box.
PixelData_t* LoadTIM2(xlStream_t* stream);
// The file's palette as a new CLUT_t, or null after one error box.
CLUT_t* LoadCLUT2(xlStream_t* stream);

// Steps of the readers: 0 success, 1 failure (no box; the reader shows it).
u8 ReadTIM2FileHeader(TIM2Info_t* info, xlStream_t* stream);
u8 ReadCLUT2FileHeader(TIM2Info_t* info, xlStream_t* stream);
u8 ReadTIM2PictureHeader(TIM2Info_t* info, xlStream_t* stream);
u8 ReadCLUT2PictureHeader(TIM2Info_t* info, xlStream_t* stream);
u8 TIM2SkipAlign(TIM2Info_t* info, xlStream_t* stream);
u8 ReadTIM2CLUT(CLUT_t* clut, TIM2Info_t* info, xlStream_t* stream);

void ShowNotTIM2Error();
void ShowNotCLUT2Error();
