// TIM2 and CLUT2 readers.
#include "formats/TIM2.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "base/xlError.h"
#include "base/xlSizeCheck.h"
#include "formats/FileBytes.h"
#include "formats/Swizzle.h"

namespace {

// Turns a stream holding one picture or one palette into a newly allocated object. Both loaders
// pass a single info record through the same sequence: record the stream size, read the file
// header, read the picture header, compare the data still to be read with the bytes left, then
// allocate and decode. The stream position is the other shared state, since each step starts
// reading where the previous one stopped, so the steps cannot change places. A step that refuses
// returns 1, and the loader ends there with a null result.
constexpr int FILE_HEADER_SIZE = 16;
constexpr int PICTURE_HEADER_SIZE = 48;

// Sizes beyond the int range stay beyond every file this reader accepts.
int ClampToInt(u32 v) {
    return v > u32(INT_MAX) ? INT_MAX : int(v);
}

// Needs StreamSize set beforehand, because the closing alignment step computes its padding from
// it. The length is tested before the read, so a stream shorter than 16 bytes is refused here and
// not by a read error.
u8 ReadFileHeader(TIM2Info_t* info, xlStream_t* stream, const char* magic) {
    if (BytesLeft(stream) < FILE_HEADER_SIZE)
        return 1;
    u8 h[FILE_HEADER_SIZE];
    stream->ReadBlock(h, FILE_HEADER_SIZE);
    if (std::memcmp(h, magic, 4) != 0)
        return 1;
    if (h[4] != 4)
        return 1;
    if (h[5] > 1)
        return 1;
    info->AlignID = h[5];
    // The mask is the block size minus one, so a value ANDed with it gives the remainder within a
    // block, and zero means aligned.
    info->AlignMask = h[5] == 0 ? 15 : 127;
    if (Get16(h + 6) != 1)
        return 1;
    return TIM2SkipAlign(info, stream);
}

// Palette group and swizzle follow from the pixel depth and bits 6 and 7 of the CLUT type.
void SetPaletGroup(TIM2Info_t* info, u8 clutType) {
    // BitsPerPixel must be set already. At 8 bits only bit 7 counts, and a clear bit means
    // swizzled. Otherwise both bits count: 0x40 gives swizzled groups of 32, while 0x00, 0x80 and
    // 0xC0 give plain groups of 16.
    if (info->BitsPerPixel == 8) {
        info->PaletGroup = 256;
        info->Swizzle = (clutType & 0x80) == 0;
    } else {
        info->Swizzle = (clutType & 0xC0) == 0x40;
        info->PaletGroup = info->Swizzle ? 32 : 16;
    }
}

u8 SetCLUTFormat(TIM2Info_t* info, u8 clutType) {
    // Only the low six bits select the format; the top two belong to SetPaletGroup. Zero is
    // refused here, so direct-colour pictures must not come this way.
    switch (clutType & 0x3F) {
    case 1:
        info->CLUTFormat = CF_RGBA5551;
        return 0;
    case 2:
        info->CLUTFormat = CF_RGB24;
        return 0;
    case 3:
        info->CLUTFormat = CF_RGBA32;
        return 0;
    default:
        return 1;
    }
}

u8 CheckColorCount(const TIM2Info_t* info) {
    // Returns 1 for a bad count. With groups of 256, counts of 256 and 512 pass while 0 and 128
    // fail. PaletGroup must be set first, or the remainder would divide by zero.
    return info->CLUTColors == 0 || info->CLUTColors % info->PaletGroup != 0;
}

// Image types 1 to 5: bits per pixel and pixel format.
u8 SetImageType(TIM2Info_t* info, u8 imageType) {
    static const int bits[] = {16, 24, 32, 4, 8};
    static const PixelFormat_t formats[] = {PF_RGBA5551, PF_RGB24, PF_RGBA32, PF_INDEX4, PF_INDEX8};
    if (imageType < 1 || imageType > 5)
        return 1;
    info->BitsPerPixel = bits[imageType - 1];
    info->PixelFormat = formats[imageType - 1];
    info->Indexed = imageType >= 4;
    return 0;
}

// Moves the stream n bytes on; refuses a skip past the end, which no later read could survive.
u8 SkipForward(xlStream_t* stream, long n) {
    if (n <= 0)
        return 0;
    if (n > BytesLeft(stream))
        return 1;
    stream->Seek(n, 1);
    return 0;
}

// Steps shared by both picture headers once the kind-specific fields have been checked.
u8 FinishPictureHeader(TIM2Info_t* info, xlStream_t* stream, const u8* h) {
    u16 headerSize = Get16(h + 12);
    // The 48 bytes already read count towards the stated size, so a header of 128 bytes skips 80
    // more. A stated size of 48 or less skips nothing.
    if (headerSize > PICTURE_HEADER_SIZE && SkipForward(stream, headerSize - PICTURE_HEADER_SIZE))
        return 1;
    info->ImageDataSize = ClampToInt(Get32(h + 8));
    info->CLUTDataSize = ClampToInt(Get32(h + 4));
    return 0;
}

u8 ReadPictureHeaderStart(TIM2Info_t* info, xlStream_t* stream, u8* h, u8 mipmaps) {
    if (BytesLeft(stream) < PICTURE_HEADER_SIZE)
        return 1;
    stream->ReadBlock(h, PICTURE_HEADER_SIZE);
    u32 mask = u32(info->AlignMask);
    // The three 32-bit sizes and the header size must each be a whole number of blocks, which is
    // why the file header has to be read first to set the mask.
    if ((Get32(h) & mask) || (Get32(h + 4) & mask) || (Get32(h + 8) & mask) ||
        (Get16(h + 12) & mask))
        return 1;
    // The expected level count depends on the kind of file: the picture reader passes 1, the
    // palette reader 0.
    if (h[16] != 0 || h[17] != mipmaps)
        return 1;
    info->MipmapCount = 0;
    info->CLUTColors = Get16(h + 14);
    return 0;
}

int EntrySize(CLUTFormat_t format) {
    return format == CF_RGBA5551 ? 2 : format == CF_RGB24 ? 3 : 4;
}

// Bytes the rows, the rest of the image data block and the palette take after the headers.
std::int64_t TIM2DataBytes(const TIM2Info_t& info) {
    // Rows are padded to whole bytes, so 5 pixels of 4 bits take (20 + 7) >> 3 = 3 bytes. The sum
    // is 64-bit because 65535 x 65535 pixels of 32 bits exceed the int range.
    std::int64_t rows =
        std::int64_t((std::int64_t(info.BitsPerPixel) * info.Width + 7) >> 3) * info.Height;
    std::int64_t total = rows;
    // This must mirror what ReadRows consumes: surplus image data is passed over only when a
    // palette follows. For 256 bytes of rows, an image block of 272 and 256 four-byte colours, the
    // total is 272 + 1024 = 1296.
    if (info.CLUTColors > 0) {
        if (info.ImageDataSize > rows)
            total = info.ImageDataSize;
        total += std::int64_t(info.CLUTColors) * EntrySize(info.CLUTFormat);
    }
    return total;
}

void ReadRows(PixelData_t* image, const TIM2Info_t& info, xlStream_t* stream) {
    int rowBytes = (info.BitsPerPixel * info.Width + 7) >> 3;
    std::vector<u8> row(rowBytes);
    PixelLine_t line(info.PixelFormat);
    // One row buffer serves the whole picture; only its contents and line.Y change from row to
    // row.
    line.Stride = rowBytes;
    line.Buffer = row.data();
    line.Width = info.Width;
    line.Height = 1;
    for (int y = 0; y < info.Height; ++y) {
        stream->ReadBlock(row.data(), rowBytes);
        line.Y = y;
        image->SetLine(line);
    }
    // What the rows leave of the image data block lies before the palette; without a palette
    // nothing more is read, and the skip could run past the end.
    std::int64_t rest = std::int64_t(info.ImageDataSize) - std::int64_t(rowBytes) * info.Height;
    if (rest > 0 && info.CLUTColors > 0)
        stream->Seek(long(rest), 1);
}

// Records the stream size; the reader state keeps offsets as int, so larger streams are refused.
u8 BeginRead(TIM2Info_t* info, xlStream_t* stream) {
    long size = stream->GetSize();
    if (size > INT_MAX)
        return 1;
    info->StreamSize = int(size);
    return 0;
}

} // namespace

void ShowNotTIM2Error() {
    xlShowError("TIM2ファイルではありません");
}
void ShowNotCLUT2Error() {
    xlShowError("CLUT2ファイルではありません");
}

u8 TIM2SkipAlign(TIM2Info_t* info, xlStream_t* stream) {
    long position = stream->Tell();
    // The padding is measured from the recorded end, so that whole blocks remain after it. With
    // 1024 bytes, position 16 and mask 127, 1008 & 127 = 112 moves the stream to 128.
    long pad = (long(info->StreamSize) - position) & info->AlignMask;
    if (pad == 0)
        return 0;
    if (pad > stream->GetSize() - position)
        return 1;
    stream->Seek(pad, 1);
    return 0;
}

u8 ReadTIM2FileHeader(TIM2Info_t* info, xlStream_t* stream) {
    return ReadFileHeader(info, stream, "TIM2");
}

u8 ReadCLUT2FileHeader(TIM2Info_t* info, xlStream_t* stream) {
    return ReadFileHeader(info, stream, "CLT2");
}

u8 ReadTIM2PictureHeader(TIM2Info_t* info, xlStream_t* stream) {
    u8 h[PICTURE_HEADER_SIZE];
    if (ReadPictureHeaderStart(info, stream, h, 1))
        return 1;
    // This comes before the palette checks because it sets Indexed and BitsPerPixel, which they
    // depend on.
    if (SetImageType(info, h[19]))
        return 1;
    u8 clutType = h[18];
    if (info->Indexed) {
        if (SetCLUTFormat(info, clutType))
            return 1;
        SetPaletGroup(info, clutType);
        if (CheckColorCount(info))
            return 1;
    } else {
        // A direct-colour picture must declare neither a palette format nor colours. The zero
        // colour count later keeps LoadTIM2 from reading a palette.
        if ((clutType & 0x3F) != 0 || info->CLUTColors != 0)
            return 1;
        info->CLUTFormat = 0;
    }
    info->Width = Get16(h + 20);
    info->Height = Get16(h + 22);
    if (info->Width == 0 || info->Height == 0)
        return 1;
    return FinishPictureHeader(info, stream, h);
}

u8 ReadCLUT2PictureHeader(TIM2Info_t* info, xlStream_t* stream) {
    u8 h[PICTURE_HEADER_SIZE];
    if (ReadPictureHeaderStart(info, stream, h, 0))
        return 1;
    if (h[19] != 4 && h[19] != 5)
        return 1;
    // The result can be ignored, as types 4 and 5 were just checked. The type still matters
    // without pixels: it fixes the palette grouping and the final PaletSize.
    SetImageType(info, h[19]);
    u8 clutType = h[18];
    SetPaletGroup(info, clutType);
    if (SetCLUTFormat(info, clutType))
        return 1;
    if (CheckColorCount(info))
        return 1;
    if (Get16(h + 20) != 0 || Get16(h + 22) != 0)
        return 1;
    if (FinishPictureHeader(info, stream, h))
        return 1;
    // Passes over any image data, leaving the stream at the first palette entry, where LoadCLUT2
    // measures the bytes left.
    return SkipForward(stream, info->ImageDataSize);
}

// The caller must have checked that the entries are present and supplied a palette made for
// CLUTColors entries.
u8 ReadTIM2CLUT(CLUT_t* clut, TIM2Info_t* info, xlStream_t* stream) {
    int entrySize = EntrySize(info->CLUTFormat);
    int colors = info->CLUTColors;
    std::vector<u8> bytes(std::size_t(colors) * entrySize);
    stream->ReadBlock(bytes.data(), int(bytes.size()));
    const u8* p = bytes.data();
    for (int i = 0; i < colors; ++i, p += entrySize) {
        // Entries are assembled low byte first, so the three bytes 11 22 33 (hex) become 0x332211.
        u32 raw = entrySize == 2   ? Get16(p)
                  : entrySize == 3 ? u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16
                                   : Get32(p);
        // Swizzling changes the destination, not the source: entries are read in file order and
        // stored at the permuted index.
        clut->SetRawColor(info->Swizzle ? SwizzleCLUTIndex(i) : i, raw);
    }
    // Follows the pixel depth, not PaletGroup: a swizzled 4-bit palette is checked in groups of 32
    // but still gets a size of 16.
    clut->PaletSize = info->PixelFormat == PF_INDEX8 ? 256 : 16;
    return 0;
}

PixelData_t* LoadTIM2(xlStream_t* stream) {
    TIM2Info_t info;
    if (BeginRead(&info, stream) || ReadTIM2FileHeader(&info, stream) ||
        ReadTIM2PictureHeader(&info, stream)) {
        ShowNotTIM2Error();
        return nullptr;
    }
    // Refuse what the file cannot hold before the planes are made.
    if (!xlImageFits(info.Width, info.Height) || TIM2DataBytes(info) > BytesLeft(stream)) {
        ShowNotTIM2Error();
        return nullptr;
    }
    // The smart pointer owns the image until release(), so a read error thrown while decoding
    // frees it. After that the caller owns it.
    auto image = std::make_unique<PixelData_t>();
    image->Create(info.Width, info.Height, info.PixelFormat, info.CLUTFormat, info.CLUTColors);
    ReadRows(image.get(), info, stream);
    if (info.CLUTColors > 0)
        ReadTIM2CLUT(image->CLUT.get(), &info, stream);
    return image.release();
}

CLUT_t* LoadCLUT2(xlStream_t* stream) {
    TIM2Info_t info;
    if (BeginRead(&info, stream) || ReadCLUT2FileHeader(&info, stream) ||
        ReadCLUT2PictureHeader(&info, stream)) {
        ShowNotCLUT2Error();
        return nullptr;
    }
    // Checked before the palette is allocated, and in 64 bits like the picture's size check.
    if (std::int64_t(info.CLUTColors) * EntrySize(info.CLUTFormat) > BytesLeft(stream)) {
        ShowNotCLUT2Error();
        return nullptr;
    }
    auto clut = std::make_unique<CLUT_t>(info.CLUTFormat, info.CLUTColors);
    ReadTIM2CLUT(clut.get(), &info, stream);
    return clut.release();
}
