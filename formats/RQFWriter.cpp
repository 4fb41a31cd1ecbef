#include "formats/RQFWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Indexed levels take the top-left index of every s × s block. Base rows are fetched one index
// per byte whatever the image's depth; 4-bit levels pack two samples a byte, low nibble first.
void WriteIndexLevel(const PixelData_t* image, int k, bool fourBit, xlStream_t* stream) {
    const int width = image->Width >> k;
    const int height = image->Height >> k;
    const int step = 1 << k;
    const int rowBytes = int(RQFRowBytes(fourBit ? 4 : 8, width));
    std::vector<u8> base(image->Width), out(rowBytes);
    PixelLine_t line(PF_INDEX8);
    line.Buffer = base.data();
    line.Stride = image->Width;
    line.X = 0;
    line.Width = image->Width;
    line.Height = 1;
    for (int y = 0; y < height; ++y) {
        line.Y = y * step;
        image->GetLine(line);
        if (fourBit) {
            std::fill(out.begin(), out.end(), 0);
            for (int x = 0; x < width; ++x)
                out[x >> 1] |= u8((base[std::size_t(x) * step] & 0x0F) << ((x & 1) * 4));
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = base[std::size_t(x) * step];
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

// Sums of each channel over the 2 × 2 blocks of two rows of RGBA pixels (bytes or sums).
template <typename T> void Sum2x2(const T* top, const T* bottom, int outWidth, u32* out) {
    for (int x = 0; x < outWidth; ++x, top += 8, bottom += 8, out += 4)
        for (int c = 0; c < 4; ++c)
            out[c] = u32(top[c]) + top[c + 4] + bottom[c] + bottom[c + 4];
}

#if defined(__SSE2__)
// The first level reads every base pixel: two blocks at a time, in 16-bit lanes.
template <> void Sum2x2<u8>(const u8* top, const u8* bottom, int outWidth, u32* out) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 2 <= outWidth; x += 2, top += 16, bottom += 16, out += 8) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
        // Pixels 0 and 1 (the first block), then 2 and 3, each with top and bottom added.
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
        const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)),
                                                _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(sums, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(sums, zero));
    }
    for (; x < outWidth; ++x, top += 8, bottom += 8, out += 4)
        for (int c = 0; c < 4; ++c)
            out[c] = u32(top[c]) + top[c + 4] + bottom[c] + bottom[c + 4];
}

// The smaller levels add the four sums of each channel a pixel at a time.
template <> void Sum2x2<u32>(const u32* top, const u32* bottom, int outWidth, u32* out) {
    for (int x = 0; x < outWidth; ++x, top += 8, bottom += 8, out += 4) {
        auto load = [](const u32* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(load(top), load(top + 4)),
                                          _mm_add_epi32(load(bottom), load(bottom + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sum);
    }
}
#endif

// Direct-colour levels take the rounded-down mean of every s × s block of the base image. All
// levels come from one pass over the base rows: a level's sums are the sums of 2 × 2 blocks of
// the sums of the level before, which are exactly the sums over the base image's blocks. Level 1
// is written as its rows complete; the smaller levels wait in memory until it is done.
class DirectMipmaps {
public:
    DirectMipmaps(const PixelData_t* image, u8 psm, int levels, xlStream_t* stream)
        : Image(image), Bits(RQFBitsPerPixel(psm)), Stream(stream), Levels(levels + 1) {
        for (int k = 1; k <= levels; ++k) {
            Level& level = Levels[k];
            level.Width = image->Width >> k;
            level.Height = image->Height >> k;
            level.RowBytes = int(RQFRowBytes(Bits, level.Width));
            level.Sums.resize(std::size_t(level.Width) * 4 * 2);
            if (k > 1)
                level.Bytes.reserve(std::size_t(level.RowBytes) * level.Height);
        }
    }

    void Write() {
        const int width = Image->Width;
        std::vector<u8> rows(std::size_t(width) * 4 * 2);
        PixelLine_t line(PF_RGBA32);
        line.Buffer = rows.data();
        line.Stride = width * 4;
        line.X = 0;
        line.Width = width;
        line.Height = 2;
        Level& first = Levels[1];
        for (int y = 0; y < first.Height; ++y) {
            line.Y = 2 * y;
            Image->GetLine(line);
            u32* sums = first.Sums.data() + first.Pending * first.Width * 4;
            Sum2x2(rows.data(), rows.data() + line.Stride, first.Width, sums);
            Complete(1, sums);
        }
        WritePadding(Stream, std::int64_t(first.RowBytes) * first.Height);
        for (std::size_t k = 2; k < Levels.size(); ++k) {
            Stream->WriteBlock(Levels[k].Bytes.data(), int(Levels[k].Bytes.size()));
            WritePadding(Stream, std::int64_t(Levels[k].Bytes.size()));
        }
    }

private:
    struct Level {
        int Width = 0, Height = 0, RowBytes = 0;
        int Pending = 0;       // 1 while the upper row of a pair of sum rows waits
        std::vector<u32> Sums; // two rows of four sums per pixel
        std::vector<u8> Bytes; // the level's rows, for levels written after level 1
    };

    // A row of sums of level k is complete: emit its means and feed the next level.
    void Complete(int k, const u32* sums) {
        Level& level = Levels[k];
        EmitRow(k, sums);
        if (std::size_t(k + 1) >= Levels.size())
            return;
        if (level.Pending == 0) {
            level.Pending = 1;
            return;
        }
        level.Pending = 0;
        Level& next = Levels[k + 1];
        u32* out = next.Sums.data() + next.Pending * next.Width * 4;
        Sum2x2(level.Sums.data(), level.Sums.data() + level.Width * 4, next.Width, out);
        Complete(k + 1, out);
    }

    void EmitRow(int k, const u32* sums) {
        Level& level = Levels[k];
        Out.resize(level.RowBytes);
        const int shift = 2 * k;
        u8* dst = Out.data();
        int x = 0;
#if defined(__SSE2__)
        // Four 32-bit pixels at a time: every mean fits a byte, so the packs never saturate.
        if (Bits == 32) {
            const __m128i count = _mm_cvtsi32_si128(shift);
            for (; x + 4 <= level.Width; x += 4, sums += 16, dst += 16) {
                auto mean = [&](int i) {
                    return _mm_srl_epi32(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * i)), count);
                };
                const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(mean(0), mean(1)),
                                                       _mm_packs_epi32(mean(2), mean(3)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
            }
        }
#endif
        for (; x < level.Width; ++x, sums += 4) {
            const u32 r = sums[0] >> shift, g = sums[1] >> shift, b = sums[2] >> shift,
                      a = sums[3] >> shift;
            if (Bits == 32) {
                dst[0] = u8(r), dst[1] = u8(g), dst[2] = u8(b), dst[3] = u8(a);
                dst += 4;
            } else if (Bits == 24) {
                dst[0] = u8(r), dst[1] = u8(g), dst[2] = u8(b);
                dst += 3;
            } else {
                const u16 v = Pack16(r, g, b, a);
                dst[0] = u8(v), dst[1] = u8(v >> 8);
                dst += 2;
            }
        }
        if (k == 1)
            Stream->WriteBlock(Out.data(), level.RowBytes);
        else
            level.Bytes.insert(level.Bytes.end(), Out.begin(), Out.end());
    }

    const PixelData_t* Image;
    int Bits;
    xlStream_t* Stream;
    std::vector<Level> Levels; // index k for level k; entry 0 unused
    std::vector<u8> Out;
};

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
    if (header->NumOfMipmap == 0)
        return 0;
    if (!RQFIsIndexed(psm)) {
        DirectMipmaps(image, psm, header->NumOfMipmap, stream).Write();
        return 0;
    }
    for (int k = 1; k <= header->NumOfMipmap; ++k)
        WriteIndexLevel(image, k, RQFIs4Bit(psm), stream);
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
