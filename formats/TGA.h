#pragma once
// Reader of Targa images (".tga"): colour-mapped 8-bit, true-colour 16/24/32-bit and 8-bit grey,
// each uncompressed or run-length encoded.
#include <cstddef>
#include <cstring>

#include "base/xlStream.h"
#include "image/PixelData.h"

// Facts of one Targa file, local to one reader call.
struct TGAInfo_t {
    u8 Indexed = 0;
    u8 RunLength = 0;
    u8 Alpha = 0; // 16-bit or 32-bit pixels or map entries
    PixelFormat_t PixelFormat = 0;
    CLUTFormat_t CLUTFormat = 0; // 0 for true colour
    int Kind = 0;                // 1 colour-mapped, 2 true colour, 3 grey
    int MapFirst = 0;
    int MapLength = 0;
    int PaletSize = 0; // 256, or 0 for true colour
    int MapEntryBits = 0;
    int PixelBits = 0;
    int Width = 0;
    int Height = 0;
    int RowStep = -1;   // +1 when the first row in the file is the top row
    int ColumnStep = 1; // -1 when the pixels of a row are stored right to left
    int RowBytes = 0;
};

// 256-byte read-ahead over a stream, so one-byte packet headers and short packets do not each
// reach it. LoadTGA decodes through a 64 KiB window of the same kind instead, which holds whole
// rows of packets, so each packet needs one bounds check and no call.
struct TGABuffer_t {
    xlStream_t* Stream = nullptr;
    int Position = 0; // next unread byte of Buffer
    int Count = 0;    // valid bytes in Buffer
    u8 Buffer[256] = {};

    explicit TGABuffer_t(xlStream_t* stream) : Stream(stream) {}
    // Delivers up to n bytes; fewer only at the end of the data; -1 for a negative n or a
    // stream error. Requests the buffer can answer (most packets) are served inline.
    int Read(void* destination, int n) {
        if (n < 0 || n > Count - Position)
            return ReadRefilling(destination, n);
        // Position and n stay within the 256 bytes, so the masks change neither; they show the
        // compiler the bounds it cannot prove from Count.
        std::memcpy(destination, Buffer + (Position & 0xFF), std::size_t(n) & 0x1FF);
        Position += n;
        return n;
    }

private:
    int ReadRefilling(void* destination, int n);
};

// The picture as a new image, or null after the error box "TGAファイルではありません".
PixelData_t* LoadTGA(xlStream_t* stream);

// Steps of the reader: 0 success, 1 failure (no box; LoadTGA shows it).
u8 ReadTGAHeader(TGAInfo_t* info, xlStream_t* stream);
u8 ReadTGACLUT(CLUT_t* clut, TGAInfo_t* info, xlStream_t* stream);

void ShowNotTGAError();

// Whether the reader may take its 32-byte vector paths where the processor has them (true
// unless told); tests turn it off to check the 16-byte paths on the same machine.
extern bool TGAWideVectors;
