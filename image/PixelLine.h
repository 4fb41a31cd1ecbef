#pragma once
// A request to copy a rectangle of an image to or from a caller's buffer in a line format, and
// the process-wide 16-bit transparency settings.
#include "image/PixelFormat.h"

struct PixelLine_t {
    PixelFormat_t Format = 0;          // kind of data in the caller's buffer
    int BitsPerPixel = 0;              // step between buffer pixels, in bits
    int ChannelCount = 0;              // channels per pixel; 2 for packed 4-bit indices
    s8 ChannelOrder[4] = {0, 1, 2, 3}; // channel carried by byte k of a buffer pixel
    int Stride = 0;                    // bytes from one buffer row to the next
    u8* Buffer = nullptr;              // first byte of the first row; not owned
    int X = 0, Y = 0;                  // top-left pixel of the rectangle in the image
    int Width = 0, Height = 0;         // size of the rectangle

    explicit PixelLine_t(PixelFormat_t format);
};

// Whether line transfers may take the byte-shuffle vector paths where the processor has them
// (true unless told); tests turn it off to check the baseline paths on the same machine.
extern bool PixelLineWideVectors;

// Whether the planes of a width × height image outgrow the caches, so that rows are best written
// past them.
bool xlPlanesOutgrowCaches(int width, int height);

// Read by the 16-bit SetLine converter; edited by the transparency settings dialog.
extern bool Transparent16; // 0x0000 reads as transparent
extern u8 AlphaValue0;     // alpha of 16-bit pixels with bit 15 clear
extern u8 AlphaValue1;     // alpha of 16-bit pixels with bit 15 set
