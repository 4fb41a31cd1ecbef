#pragma once
// Writes one image as an RQF file: header, palette block, base image and the mipmap levels the
// header asks for, generated from the base image while writing.
#include "base/xlStream.h"
#include "formats/RQFFormat.h"
#include "image/PixelData.h"

// saveOption bit 0: black entries of a palette without alpha are written transparent (alpha 0).
constexpr u32 RQF_SAVE_BLACK_TRANSPARENT = 1;

// Builds the header for the image from its "RQF0" resource (or from zeros, wrap modes unused),
// forcing the identification fields, the sizes, the palette count and PSM codes that fit the
// image. 0 on success; 1 for an image of no known pixel format; 11 when the stored resource
// holds fewer than 64 bytes.
u16 MakeRQFHeader(const PixelData_t* image, RQFHeader_t* header);

// Writes the file and stores the header as written as the image's "RQF0" resource. 0 on
// success. A non-zero status means nothing was written: the header could not be built, or the
// file could not be read back (a 4-bit code with an odd width, a side above 32767, no palette
// or more than 255 palettes, an invalid wrap mode, a file beyond 4 GiB). A mipmap count above
// what the size allows is lowered to that maximum.
u16 SaveRQF(PixelData_t* image, xlStream_t* stream, u32 saveOption);

// Writes the palette block of NumCLUT palettes; 1 when the header's PixelFormat is not indexed.
u16 WriteRQFCLUT(const PixelData_t* image, const RQFHeader_t* header, xlStream_t* stream,
                 u32 saveOption);

// Writes mipmap levels 1 to NumOfMipmap, each with its padding; 1 for an unknown PixelFormat.
// The header's mipmap count must be within RQFMaxMipmap of the image's size.
u16 WriteRQFMipmaps(const PixelData_t* image, const RQFHeader_t* header, xlStream_t* stream);
