#pragma once
// Reads an RQF file into one image per level: the base image and each mipmap level.
#include "base/xlStream.h"
#include "formats/RQFFormat.h"
#include "image/PixelData.h"

// Reads the file from the stream's position. On success levels[0..*count-1] hold new images
// owned by the caller (at most seven of the eight slots), each with its own copy of the palettes
// and the 64 header bytes as the resource "RQF0". On false nothing was kept; a refused file has
// shown one message through xlShowError. A stream that delivers fewer bytes than it claims
// raises xlError_t ("Read error") after everything made so far has been freed.
bool LoadRQF(xlStream_t* stream, PixelData_t* levels[8], int* count);

// Reads the palette block into the palette of the base image and sets its entries per palette.
u8 ReadRQFCLUT(PixelData_t* image, const RQFInfo_t* info, xlStream_t* stream);
