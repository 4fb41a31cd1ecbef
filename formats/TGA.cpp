// Targa reader.
#include "formats/TGA.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/xlError.h"
#include "base/xlSizeCheck.h"

namespace {

constexpr int HEADER_SIZE = 18;

u16 Get16(const u8* p) {
    return u16(p[0] | p[1] << 8);
}

long BytesLeft(xlStream_t* stream) {
    return stream->GetSize() - stream->Tell();
}

// 8-bit alpha to the 0x80-opaque scale, truncated.
u8 ScaleAlpha(int a) {
    return u8(a * 128 / 255);
}

u8 Widen5(int c) {
    return u8(c << 3 | c >> 2);
}

int MapEntryBytes(int bits) {
    return bits == 24 ? 3 : bits == 32 ? 4 : 2;
}

u8 SetColorMapped(TGAInfo_t* info, const u8* h) {
    if (h[1] != 1 || h[16] != 8)
        return 1;
    switch (h[7]) {
    case 15:
    case 24:
        info->CLUTFormat = CF_RGB24;
        break;
    case 16:
    case 32:
        info->CLUTFormat = CF_RGBA32;
        break;
    default:
        return 1;
    }
    info->Alpha = h[7] == 16 || h[7] == 32;
    info->MapFirst = Get16(h + 3);
    info->MapLength = Get16(h + 5);
    info->MapEntryBits = h[7];
    if (info->MapFirst + info->MapLength > 256 || info->MapLength == 0)
        return 1;
    info->Indexed = 1;
    info->PixelFormat = PF_INDEX8;
    info->PaletSize = 256;
    return 0;
}

u8 SetTrueColour(TGAInfo_t* info, const u8* h) {
    if (h[1] != 0)
        return 1;
    switch (h[16]) {
    case 16:
        info->PixelFormat = PF_RGBA5551;
        break;
    case 24:
        info->PixelFormat = PF_RGB24;
        break;
    case 32:
        info->PixelFormat = PF_RGBA32;
        break;
    default:
        return 1;
    }
    info->Alpha = h[16] != 24;
    info->Indexed = 0;
    info->CLUTFormat = 0;
    info->PaletSize = 0;
    return 0;
}

u8 SetGrey(TGAInfo_t* info, const u8* h) {
    if (h[1] != 0 || h[16] != 8)
        return 1;
    info->MapFirst = 0;
    info->MapLength = 256;
    info->PaletSize = 256;
    info->CLUTFormat = CF_RGBA32;
    info->Indexed = 1;
    info->PixelFormat = PF_INDEX8;
    return 0;
}

// One map entry as a raw value of the palette's format.
u32 MapEntryRaw(const TGAInfo_t& info, const u8* e) {
    switch (info.MapEntryBits) {
    case 24:
        return RGBA_t(e[2], e[1], e[0], ALPHA_OPAQUE).Word();
    case 32:
        return RGBA_t(e[2], e[1], e[0], ScaleAlpha(e[3])).Word();
    default: {
        int w = Get16(e);
        u8 alpha = info.MapEntryBits == 15 || (w & 0x8000) ? ALPHA_OPAQUE : 0;
        return RGBA_t(Widen5(w >> 10 & 31), Widen5(w >> 5 & 31), Widen5(w & 31), alpha).Word();
    }
    }
}

// Bytes the file must still hold after the identification field: the colour map and the
// pixels, at least one byte per 128 pixels for run-length data.
std::int64_t NeededBytes(const TGAInfo_t& info) {
    std::int64_t pixels = std::int64_t(info.Width) * info.Height;
    std::int64_t data = info.RunLength ? (pixels + 127) / 128 : pixels * (info.PixelBits >> 3);
    if (info.Kind == 1)
        data += std::int64_t(info.MapLength) * MapEntryBytes(info.MapEntryBits);
    return data;
}

// 32-bit pixels: blue, green, red, alpha become red, green, blue and the alpha on the 0x80 scale,
// so rows go through the plain RGBA converter.
// The pixel words are the file's bytes read in little-endian order.
static_assert(std::endian::native == std::endian::little);

u32 ConvertPixel32(u32 w) {
    // (a × 0x8081) >> 16 equals (a × 128) / 255 for every byte a, without a table load.
    return (w >> 16 & 0xFF) | (w & 0xFF00) | (w & 0xFF) << 16 | ((w >> 24) * 0x8081 >> 16) << 24;
}

// Converts n 32-bit pixels from in to out (which may be the same bytes).
void ConvertPixels32(u8* out, const u8* in, int n) {
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time; _mm_mulhi_epu16 gives (a × 0x8081) >> 16 in each pixel's low half.
    const __m128i low = _mm_set1_epi32(0xFF), green = _mm_set1_epi32(0xFF00);
    const __m128i scale = _mm_set1_epi32(0x8081);
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        __m128i alpha = _mm_mulhi_epu16(_mm_srli_epi32(v, 24), scale);
        __m128i rgb = _mm_or_si128(
            _mm_and_si128(_mm_srli_epi32(v, 16), low),
            _mm_or_si128(_mm_and_si128(v, green), _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_or_si128(rgb, _mm_slli_epi32(alpha, 24)));
    }
#endif
    for (; i < n; ++i) {
        u32 w;
        std::memcpy(&w, in + 4 * i, 4);
        w = ConvertPixel32(w);
        std::memcpy(out + 4 * i, &w, 4);
    }
}

void ConvertRow32(u8* row, int width) {
    ConvertPixels32(row, row, width);
}

// Packet state of run-length data; a packet may run on from one row into the next.
struct Packets_t {
    TGABuffer_t Buffer;
    int Left = 0; // pixels left in the current packet
    bool Repeat = false;
    u8 Pixel[4] = {};

    explicit Packets_t(xlStream_t* stream) : Buffer(stream) {}

    // Fills one row of width pixels of SIZE bytes; false when the data ends first. The pixel
    // size is a constant so the many short packets of a picture copy without library calls.
    template <int SIZE> bool ReadRow(u8* row, int width) {
        for (int x = 0; x < width;) {
            if (Left == 0 && !NextPacket<SIZE>())
                return false;
            int n = std::min(Left, width - x);
            u8* out = row + std::size_t(x) * SIZE;
            if (Repeat) {
                for (int i = 0; i < n; ++i, out += SIZE)
                    std::memcpy(out, Pixel, SIZE);
            } else if (!ReadRaw<SIZE>(out, n)) {
                return false;
            }
            x += n;
            Left -= n;
        }
        return true;
    }

    // 32-bit pixels come out converted (ConvertPixel32): raw ones as they leave the read-ahead,
    // a repeated one once for its whole packet.
    template <int SIZE> bool ReadRaw(u8* out, int n) {
        int bytes = n * SIZE;
        if constexpr (SIZE == 4) {
            if (bytes <= Buffer.Count - Buffer.Position) {
                ConvertPixels32(out, Buffer.Buffer + Buffer.Position, n);
                Buffer.Position += bytes;
                return true;
            }
        }
        if (Buffer.Read(out, bytes) != bytes)
            return false;
        if constexpr (SIZE == 4)
            ConvertRow32(out, n);
        return true;
    }

    template <int SIZE> bool NextPacket() {
        u8 h = 0;
        if (Buffer.Read(&h, 1) != 1)
            return false;
        Left = (h & 0x7F) + 1;
        Repeat = (h & 0x80) != 0;
        if (!Repeat)
            return true;
        if (Buffer.Read(Pixel, SIZE) != SIZE)
            return false;
        if constexpr (SIZE == 4) {
            u32 w;
            std::memcpy(&w, Pixel, 4);
            w = ConvertPixel32(w);
            std::memcpy(Pixel, &w, 4);
        }
        return true;
    }

    bool ReadRow(u8* row, int width, int size) {
        switch (size) {
        case 1:
            return ReadRow<1>(row, width);
        case 2:
            return ReadRow<2>(row, width);
        case 3:
            return ReadRow<3>(row, width);
        default:
            return ReadRow<4>(row, width);
        }
    }
};

// Mirrors a row stored right to left.
void ReverseRow(u8* row, int width, int size) {
    for (int l = 0, r = width - 1; l < r; ++l, --r) {
        u8 t[4];
        std::memcpy(t, row + std::size_t(l) * size, std::size_t(size));
        std::memcpy(row + std::size_t(l) * size, row + std::size_t(r) * size, std::size_t(size));
        std::memcpy(row + std::size_t(r) * size, t, std::size_t(size));
    }
}

PixelLine_t RowLine(const TGAInfo_t& info, u8* row) {
    PixelLine_t line(info.PixelFormat);
    // Blue, green, red (or the 16-bit word's low, middle and high bits) to the blue, green and
    // red planes; 32-bit rows are put in red-green-blue order beforehand.
    if (info.PixelFormat == PF_RGB24 || info.PixelFormat == PF_RGBA5551) {
        line.ChannelOrder[0] = 2;
        line.ChannelOrder[2] = 0;
    }
    line.Stride = info.RowBytes;
    line.Buffer = row;
    line.Width = info.Width;
    line.Height = 1;
    return line;
}

// Reads every row into the image; false when run-length data ends early.
bool ReadPixels(PixelData_t* image, const TGAInfo_t& info, xlStream_t* stream) {
    std::vector<u8> row(info.RowBytes);
    PixelLine_t line = RowLine(info, row.data());
    Packets_t packets(stream);
    int size = info.PixelBits >> 3;
    int y = info.RowStep < 0 ? info.Height - 1 : 0;
    for (int r = 0; r < info.Height; ++r, y += info.RowStep) {
        if (info.RunLength) {
            if (!packets.ReadRow(row.data(), info.Width, size))
                return false;
        } else {
            stream->ReadBlock(row.data(), info.RowBytes);
        }
        if (info.PixelBits == 32 && !info.RunLength) // run-length rows come converted
            ConvertRow32(row.data(), info.Width);
        if (info.ColumnStep < 0)
            ReverseRow(row.data(), info.Width, size);
        line.Y = y;
        image->SetLine(line);
    }
    return true;
}

} // namespace

void ShowNotTGAError() {
    xlShowError("TGAファイルではありません");
}

int TGABuffer_t::ReadRefilling(void* destination, int n) {
    if (n < 0)
        return -1;
    u8* out = static_cast<u8*>(destination);
    int delivered = 0;
    while (n > 0) {
        int held = Count - Position;
        if (held >= n) {
            std::memcpy(out, Buffer + Position, std::size_t(n));
            Position += n;
            return delivered + n;
        }
        std::memcpy(out, Buffer + Position, std::size_t(held));
        out += held;
        delivered += held;
        n -= held;
        Position = 0;
        Count = 0;
        // A request as long as the buffer gains nothing from going through it.
        if (n >= int(sizeof Buffer)) {
            int got = Stream->Read(out, n);
            return got < 0 ? -1 : delivered + got;
        }
        Count = Stream->Read(Buffer, int(sizeof Buffer));
        if (Count < 0) {
            Count = 0;
            return -1;
        }
        if (Count == 0)
            break;
    }
    return delivered;
}

u8 ReadTGAHeader(TGAInfo_t* info, xlStream_t* stream) {
    if (BytesLeft(stream) < HEADER_SIZE)
        return 1;
    u8 h[HEADER_SIZE];
    stream->ReadBlock(h, HEADER_SIZE);
    // An identification field longer than the file leaves nothing to read.
    if (h[0] > BytesLeft(stream))
        return 1;
    stream->Seek(h[0], 1);
    info->ColumnStep = h[17] & 0x10 ? -1 : 1;
    info->RowStep = h[17] & 0x20 ? 1 : -1;
    info->Width = std::int16_t(Get16(h + 12));
    info->Height = std::int16_t(Get16(h + 14));
    if (info->Width < 1 || info->Height < 1)
        return 1;
    if (h[2] & 0xF0)
        return 1;
    info->Kind = h[2] & 7;
    u8 failed = info->Kind == 1   ? SetColorMapped(info, h)
                : info->Kind == 2 ? SetTrueColour(info, h)
                : info->Kind == 3 ? SetGrey(info, h)
                                  : 1;
    if (failed)
        return 1;
    info->RunLength = (h[2] & 8) != 0;
    info->PixelBits = h[16];
    info->RowBytes = (info->PixelBits * info->Width) >> 3;
    return 0;
}

u8 ReadTGACLUT(CLUT_t* clut, TGAInfo_t* info, xlStream_t* stream) {
    if (info->Kind == 3) {
        for (int i = 0; i < 256; ++i)
            clut->SetRawColor(i, RGBA_t(u8(i), u8(i), u8(i), ScaleAlpha(i)).Word());
        return 0;
    }
    int entryBytes = MapEntryBytes(info->MapEntryBits);
    int n = info->MapLength * entryBytes;
    std::vector<u8> map(static_cast<std::size_t>(n));
    if (stream->Read(map.data(), n) != n)
        return 1;
    u32 black = RGBA_t(0, 0, 0, ALPHA_OPAQUE).Word();
    for (int i = 0; i < info->MapFirst; ++i)
        clut->SetRawColor(i, black);
    for (int j = 0; j < info->MapLength; ++j)
        clut->SetRawColor(info->MapFirst + j,
                          MapEntryRaw(*info, &map[std::size_t(j) * entryBytes]));
    for (int i = info->MapFirst + info->MapLength; i < 256; ++i)
        clut->SetRawColor(i, black);
    clut->PaletSize = 256;
    return 0;
}

PixelData_t* LoadTGA(xlStream_t* stream) {
    TGAInfo_t info;
    // The planes are made only for a file that can hold its colour map and pixels.
    if (ReadTGAHeader(&info, stream) || !xlImageFits(info.Width, info.Height) ||
        NeededBytes(info) > BytesLeft(stream)) {
        ShowNotTGAError();
        return nullptr;
    }
    auto image = std::make_unique<PixelData_t>();
    image->Create(info.Width, info.Height, info.PixelFormat, info.CLUTFormat, info.PaletSize);
    if ((info.Kind == 1 || info.Kind == 3) && ReadTGACLUT(image->CLUT.get(), &info, stream)) {
        ShowNotTGAError();
        return nullptr;
    }
    if (!ReadPixels(image.get(), info, stream)) {
        ShowNotTGAError();
        return nullptr;
    }
    return image.release();
}
