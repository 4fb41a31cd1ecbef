#include "formats/RQFWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr u32 TAG_RQF0 = xlMakeTag("RQF0");
const u8 ZEROS[16] = {};

// Entries per palette of an indexed PSM code.
int PaletSizeOf(u8 psm) {
    return RQFIs4Bit(psm) ? 16 : 256;
}

// Palettes of P entries that hold every entry of the image's palette.
int PaletteCount(const PixelData_t* image, int paletSize) {
    const int entries = image->CLUT ? image->CLUT->Count : 0;
    return (entries + paletSize - 1) / paletSize;
}

void WritePadding(xlStream_t* stream, std::int64_t blockBytes) {
    stream->WriteBlock(ZEROS, int(RQFPad16(blockBytes) - blockBytes));
}

// The header describes a file that the reader accepts and that the size field can describe.
bool CanWrite(const PixelData_t* image, const RQFHeader_t& header) {
    if (!PixelData_t::IsValidFormat(image->Format) || image->Width < 1 || image->Height < 1)
        return false;
    if (image->Width > RQF_MAX_DIMENSION || image->Height > RQF_MAX_DIMENSION)
        return false;
    if (RQFIs4Bit(header.PixelFormat) && image->Width % 2 != 0)
        return false;
    if (RQFIsIndexed(header.PixelFormat)) {
        const int palettes = PaletteCount(image, PaletSizeOf(header.PixelFormat));
        if (palettes < 1 || palettes > 255)
            return false;
    }
    return RQFIsWrapMode(header.WrapMode);
}

std::int64_t FileSizeOf(const RQFHeader_t& header) {
    const int bits = RQFBitsPerPixel(header.PixelFormat);
    std::int64_t clutBytes = 0;
    if (RQFIsIndexed(header.PixelFormat))
        clutBytes = std::int64_t(header.NumCLUT) * PaletSizeOf(header.PixelFormat) *
                    (header.CLUTFormat == PSMCT32 ? 4 : 2);
    return RQF_HEADER_SIZE + clutBytes +
           RQFImageBytes(bits, header.Width, header.Height, header.NumOfMipmap);
}

void WriteBaseImage(const PixelData_t* image, const RQFHeader_t& header, xlStream_t* stream) {
    PixelLine_t line(RQFPixelFormatOf(header.PixelFormat));
    const int rowBytes = int(RQFRowBytes(line.BitsPerPixel, image->Width));
    std::vector<u8> row(rowBytes);
    line.Buffer = row.data();
    line.Stride = rowBytes;
    line.X = 0;
    line.Width = image->Width;
    line.Height = 1;
    // Odd 4-bit widths are refused before this, so every row is packed whole by the converter.
    for (int y = 0; y < image->Height; ++y) {
        line.Y = y;
        image->GetLine(line);
        stream->WriteBlock(row.data(), rowBytes);
    }
    WritePadding(stream, std::int64_t(rowBytes) * image->Height);
}

// One base row in a line format of one byte per pixel group, read with one converter call.
class BaseRowReader {
public:
    BaseRowReader(const PixelData_t* image, PixelFormat_t format, int bytesPerPixel)
        : Image(image), Line(format), Row(std::size_t(image->Width) * bytesPerPixel) {
        Line.Buffer = Row.data();
        Line.Stride = int(Row.size());
        Line.X = 0;
        Line.Width = image->Width;
        Line.Height = 1;
    }
    const u8* Get(int y) {
        Line.Y = y;
        Image->GetLine(Line);
        return Row.data();
    }

private:
    const PixelData_t* Image;
    PixelLine_t Line;
    std::vector<u8> Row;
};

// Indexed levels take the top-left index of every s × s block.
void WriteIndexLevel(const PixelData_t* image, int k, bool fourBit, BaseRowReader& base,
                     xlStream_t* stream) {
    const int width = image->Width >> k;
    const int height = image->Height >> k;
    const int step = 1 << k;
    const int rowBytes = int(RQFRowBytes(fourBit ? 4 : 8, width));
    std::vector<u8> out(rowBytes);
    for (int y = 0; y < height; ++y) {
        const u8* src = base.Get(y * step);
        if (fourBit) {
            std::memset(out.data(), 0, out.size());
            for (int x = 0; x < width; ++x)
                out[x >> 1] |= u8((src[x * step] & 0x0F) << ((x & 1) * 4));
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = src[x * step];
        }
        stream->WriteBlock(out.data(), rowBytes);
    }
    WritePadding(stream, std::int64_t(rowBytes) * height);
}

// The 16-bit word of a colour with alpha, as the 16-bit line converter forms it.
inline u16 Pack16(u32 r, u32 g, u32 b, u32 a) {
    if (a == 0)
        return 0;
    u16 v = u16((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
    return a < 0x80 ? u16(v | 0x8000) : v;
}

// Direct-colour levels take the rounded-down mean of every s × s block of the base image.
void WriteDirectLevel(const PixelData_t* image, int k, u8 psm, BaseRowReader& base,
                      xlStream_t* stream) {
    const int width = image->Width >> k;
    const int height = image->Height >> k;
    const int step = 1 << k;
    const int bits = RQFBitsPerPixel(psm);
    const int rowBytes = int(RQFRowBytes(bits, width));
    std::vector<u32> sums(std::size_t(width) * 4);
    std::vector<u8> out(rowBytes);
    const int shift = 2 * k;
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int j = 0; j < step; ++j) {
            const u8* src = base.Get(y * step + j);
            for (int x = 0; x < width * step; ++x) {
                u32* s = &sums[std::size_t(x >> k) * 4];
                s[0] += src[4 * x];
                s[1] += src[4 * x + 1];
                s[2] += src[4 * x + 2];
                s[3] += src[4 * x + 3];
            }
        }
        u8* dst = out.data();
        for (int x = 0; x < width; ++x) {
            const u32* s = &sums[std::size_t(x) * 4];
            const u32 r = s[0] >> shift, g = s[1] >> shift, b = s[2] >> shift, a = s[3] >> shift;
            if (bits == 32) {
                *dst++ = u8(r), *dst++ = u8(g), *dst++ = u8(b), *dst++ = u8(a);
            } else if (bits == 24) {
                *dst++ = u8(r), *dst++ = u8(g), *dst++ = u8(b);
            } else {
                const u16 v = Pack16(r, g, b, a);
                *dst++ = u8(v), *dst++ = u8(v >> 8);
            }
        }
        stream->WriteBlock(out.data(), rowBytes);
    }
    WritePadding(stream, std::int64_t(rowBytes) * height);
}

} // namespace

u16 MakeRQFHeader(const PixelData_t* image, RQFHeader_t* header) {
    const int found = image->Resources.Find(TAG_RQF0, 0);
    if (found >= 0) {
        const u16 status =
            image->Resources.GetResource(found)->Data.Read(header, 0, RQF_HEADER_SIZE);
        if (status != 0)
            return status;
    } else {
        std::memset(header, 0, sizeof(*header));
        header->WrapMode = RQF_WRAP_UNUSED;
    }
    header->FileID = 2;
    header->Compression = 0;
    header->FileSize = 0;
    std::memcpy(header->FormatID, "RQF0", 4);
    header->Reserved = 0;

    if (PixelData_t::IsIndexFormat(image->Format)) {
        if (!RQFIsIndexed(header->PixelFormat))
            header->PixelFormat = image->Format == PF_INDEX8 ? PSMT8 : PSMT4;
        header->NumCLUT = u8(PaletteCount(image, PaletSizeOf(header->PixelFormat)));
        if (!RQFIsCLUTFormat(header->CLUTFormat))
            header->CLUTFormat = PSMCT32;
    } else {
        const u8 psm = header->PixelFormat;
        if (!(psm == PSMCT32 || psm == PSMCT24 || psm == PSMCT16 || psm == PSMCT16S)) {
            switch (image->Format) {
            case PF_RGB24:
                header->PixelFormat = PSMCT24;
                break;
            case PF_RGBA32:
                header->PixelFormat = PSMCT32;
                break;
            case PF_RGBA5551:
                header->PixelFormat = PSMCT16;
                break;
            default:
                return 1;
            }
        }
        header->NumCLUT = 0;
        header->CLUTFormat = 0;
    }
    header->Width = std::int16_t(image->Width);
    header->Height = std::int16_t(image->Height);
    return 0;
}

u16 WriteRQFCLUT(const PixelData_t* image, const RQFHeader_t* header, xlStream_t* stream,
                 u32 saveOption) {
    if (!RQFIsIndexed(header->PixelFormat))
        return 1;
    const int paletSize = PaletSizeOf(header->PixelFormat);
    const bool swizzled = paletSize == 256;
    const int n = paletSize * header->NumCLUT;
    const CLUT_t* clut = image->CLUT.get();
    const bool hasAlpha = CLUT_t::HasAlpha(clut);
    const int entryCount = clut ? clut->Count : 0;
    const bool wide = header->CLUTFormat == PSMCT32;
    const int entrySize = wide ? 4 : 2;
    std::vector<u8> block(std::size_t(n) * entrySize);
    for (int i = 0; i < n; ++i) {
        const int entry = swizzled ? RQFSwizzle(i) : i;
        RGBA_t colour(0, 0, 0, ALPHA_OPAQUE); // entries beyond the palette's end
        if (entry < entryCount) {
            colour = clut->GetColorAbs(entry);
            if (!hasAlpha) {
                const bool black = colour.R == 0 && colour.G == 0 && colour.B == 0;
                colour.A = (saveOption & RQF_SAVE_BLACK_TRANSPARENT) && black ? 0 : ALPHA_OPAQUE;
            }
        }
        const u32 raw = RGBAToRaw(wide ? CF_RGBA32 : CF_RGBA5551, colour);
        u8* p = block.data() + std::size_t(i) * entrySize;
        for (int b = 0; b < entrySize; ++b)
            p[b] = u8(raw >> (8 * b));
    }
    stream->WriteBlock(block.data(), int(block.size()));
    return 0;
}

u16 WriteRQFMipmaps(const PixelData_t* image, const RQFHeader_t* header, xlStream_t* stream) {
    const u8 psm = header->PixelFormat;
    if (RQFPixelFormatOf(psm) == PF_NONE ||
        header->NumOfMipmap > RQFMaxMipmap(image->Width, image->Height))
        return 1;
    const bool indexed = RQFIsIndexed(psm);
    BaseRowReader base(image, indexed ? PF_INDEX8 : PF_RGBA32, indexed ? 1 : 4);
    for (int k = 1; k <= header->NumOfMipmap; ++k) {
        if (indexed)
            WriteIndexLevel(image, k, RQFIs4Bit(psm), base, stream);
        else
            WriteDirectLevel(image, k, psm, base, stream);
    }
    return 0;
}

u16 SaveRQF(PixelData_t* image, xlStream_t* stream, u32 saveOption) {
    RQFHeader_t header;
    if (const u16 status = MakeRQFHeader(image, &header); status != 0)
        return status;
    if (!CanWrite(image, header))
        return 1;
    const int maxMipmap = RQFMaxMipmap(image->Width, image->Height);
    if (header.NumOfMipmap > maxMipmap)
        header.NumOfMipmap = u8(maxMipmap);
    const std::int64_t fileSize = FileSizeOf(header);
    if (fileSize > std::int64_t(UINT32_MAX))
        return 1;
    header.FileSize = u32(fileSize);

    stream->WriteBlock(&header, RQF_HEADER_SIZE);
    if (RQFIsIndexed(header.PixelFormat)) {
        if (const u16 status = WriteRQFCLUT(image, &header, stream, saveOption); status != 0)
            return status;
    }
    WriteBaseImage(image, header, stream);
    if (header.NumOfMipmap > 0) {
        if (const u16 status = WriteRQFMipmaps(image, &header, stream); status != 0)
            return status;
    }
    image->Resources.Set(TAG_RQF0, 0, &header, RQF_HEADER_SIZE);
    return 0;
}
