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
// AVX2 paths chosen at run time, where the compiler can build them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KOVA_TGA_AVX2 1
#include <immintrin.h>
#endif

#include "base/xlError.h"
#include "base/xlSizeCheck.h"
#include "formats/FileBytes.h"

namespace {

constexpr int HEADER_SIZE = 18;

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

// The pixel words are the file's bytes read in little-endian order.
static_assert(std::endian::native == std::endian::little);

// (a × 0x8081) >> 16 equals (a × 128) / 255 for every byte a, without a division or a table.
constexpr unsigned ALPHA_SCALE = 0x8081;

// One 32-bit file pixel (blue, green, red, alpha) into the planes, alpha on the 0x80 scale.
inline void StorePixel32(u8* r, u8* g, u8* b, u8* a, const u8* in) {
    *r = in[2];
    *g = in[1];
    *b = in[0];
    *a = u8(in[3] * ALPHA_SCALE >> 16);
}

#if defined(__SSE2__)
// Sixteen pixels at a time: three rounds of byte interleaving sort the bytes by channel, then
// the alpha bytes are widened, scaled and narrowed again. Gives the pixels stored.
int StoreRun32(u8* r, u8* g, u8* b, u8* a, const u8* in, int n) {
    const __m128i zero = _mm_setzero_si128(), scale = _mm_set1_epi16(short(ALPHA_SCALE));
    auto put = [](u8* to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); };
    int i = 0;
    for (; i + 16 <= n; i += 16, in += 64) {
        const __m128i* v = reinterpret_cast<const __m128i*>(in);
        __m128i v0 = _mm_loadu_si128(v), v1 = _mm_loadu_si128(v + 1);
        __m128i v2 = _mm_loadu_si128(v + 2), v3 = _mm_loadu_si128(v + 3);
        __m128i t0 = _mm_unpacklo_epi8(v0, v1), t1 = _mm_unpackhi_epi8(v0, v1);
        __m128i t2 = _mm_unpacklo_epi8(v2, v3), t3 = _mm_unpackhi_epi8(v2, v3);
        __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
        __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
        // Pixels 0-7: blue then green, and red then alpha; the same for pixels 8-15.
        __m128i bg0 = _mm_unpacklo_epi8(u0, u1), ra0 = _mm_unpackhi_epi8(u0, u1);
        __m128i bg1 = _mm_unpacklo_epi8(u2, u3), ra1 = _mm_unpackhi_epi8(u2, u3);
        __m128i alpha = _mm_unpackhi_epi64(ra0, ra1);
        alpha = _mm_packus_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(alpha, zero), scale),
                                 _mm_mulhi_epu16(_mm_unpackhi_epi8(alpha, zero), scale));
        put(r + i, _mm_unpacklo_epi64(ra0, ra1));
        put(g + i, _mm_unpackhi_epi64(bg0, bg1));
        put(b + i, _mm_unpacklo_epi64(bg0, bg1));
        put(a + i, alpha);
    }
    return i;
}
#endif

#if defined(__SSE2__)
// Bytes of run-length data fetched ahead of the packet being decoded: the next header's load
// waits on each packet's, so the file's lines must be in the caches before it gets there.
constexpr std::size_t READ_AHEAD = 4096;

// Decodes whole 32-bit packets from in into out while out is before end and in at most last,
// the common case of the run-length decoder; a packet may write up to 15 pixels past its own.
// Gives the next header and leaves out after the pixels. Sixteen pixels at a time, whether the
// packet repeats or not: a mask picks the repeat pixel or the raw ones, as that branch cannot be
// predicted in a photograph. Sizes are computed in full-width unsigned words: the next
// header's address waits on this one, so no sign extension may lengthen that chain.
const u8* DecodePackets32(const u8* in, const u8* last, u8*& out, u8* end) {
    u8* o = out; // a local: the pixel stores may alias anything, a reference would be reloaded
    while (o < end && in <= last) {
        std::size_t h = in[0];
        std::size_t n = (h & 0x7F) + 1;
        std::size_t raw = 4 * h + 5; // a raw packet: header and n = h + 1 pixels
        std::size_t next = h & 0x80 ? 5 : raw;
        _mm_prefetch(reinterpret_cast<const char*>(in) + READ_AHEAD, _MM_HINT_T0);
        u32 word;
        std::memcpy(&word, in + 1, 4);
        const __m128i pixel = _mm_set1_epi32(int(word));
        const __m128i mask = _mm_set1_epi32(-int(h >> 7));
        const __m128i repeated = _mm_and_si128(mask, pixel);
        auto put = [&](std::size_t k) {
            const __m128i* from = reinterpret_cast<const __m128i*>(in + 1 + 4 * k);
            __m128i* to = reinterpret_cast<__m128i*>(o + 4 * k);
            auto pick = [&](int q) {
                return _mm_or_si128(repeated, _mm_andnot_si128(mask, _mm_loadu_si128(from + q)));
            };
            // Written out: a loop here is not unrolled, and its branches cost more than its
            // stores.
            _mm_storeu_si128(to, pick(0));
            _mm_storeu_si128(to + 1, pick(1));
            _mm_storeu_si128(to + 2, pick(2));
            _mm_storeu_si128(to + 3, pick(3));
        };
        // The first 16 pixels are written whatever the length, so most packets take no branch
        // on it; only the long ones loop.
        put(0);
        for (std::size_t k = 16; k < n; k += 16)
            put(k);
        in += next;
        o += 4 * n;
    }
    out = o;
    return in;
}
#endif

#if defined(KOVA_TGA_AVX2)
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && TGAWideVectors;
}

// DecodePackets32 with 32-byte words: half the stores and blends per packet.
__attribute__((target("avx2"))) const u8* DecodePackets32Avx2(const u8* in, const u8* last,
                                                              u8*& out, u8* end) {
    u8* o = out;
    while (o < end && in <= last) {
        std::size_t h = in[0];
        std::size_t n = (h & 0x7F) + 1;
        std::size_t raw = 4 * h + 5;
        std::size_t next = h & 0x80 ? 5 : raw;
        _mm_prefetch(reinterpret_cast<const char*>(in) + READ_AHEAD, _MM_HINT_T0);
        u32 word;
        std::memcpy(&word, in + 1, 4);
        const __m256i mask = _mm256_set1_epi32(-int(h >> 7));
        const __m256i repeated = _mm256_and_si256(mask, _mm256_set1_epi32(int(word)));
        // A loop whose test follows the first 16 pixels, as in DecodePackets32 (lambdas do not
        // take this function's instruction set).
        std::size_t k = 0;
        do {
            const __m256i* from = reinterpret_cast<const __m256i*>(in + 1 + 4 * k);
            __m256i* to = reinterpret_cast<__m256i*>(o + 4 * k);
            __m256i p0 = _mm256_andnot_si256(mask, _mm256_loadu_si256(from));
            __m256i p1 = _mm256_andnot_si256(mask, _mm256_loadu_si256(from + 1));
            _mm256_storeu_si256(to, _mm256_or_si256(repeated, p0));
            _mm256_storeu_si256(to + 1, _mm256_or_si256(repeated, p1));
            k += 16;
        } while (k < n);
        in += next;
        o += 4 * n;
    }
    out = o;
    return in;
}

// Puts one 32-byte word, past the caches when bypass (to must be 32-byte aligned then).
__attribute__((target("avx2"), always_inline)) inline void Put32(u8* to, __m256i v, bool bypass) {
    if (bypass)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}

// StoreRun32 thirty-two pixels at a time: a byte shuffle sorts each four pixels by channel, a
// word permutation each eight, and 64- and 128-bit interleaving puts 32 of a channel together.
// With bypass the planes are written past the caches, sparing the read of each fresh line,
// once a few pixels one by one have brought them to 32-byte alignment (if they share it).
__attribute__((target("avx2"))) int StoreRun32Avx2(u8* r, u8* g, u8* b, u8* a, const u8* in, int n,
                                                   bool bypass) {
    const __m256i byChannel =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                         13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i zero = _mm256_setzero_si256(), scale = _mm256_set1_epi16(short(ALPHA_SCALE));
    auto misaligned = [](const u8* p) { return (reinterpret_cast<std::uintptr_t>(p) & 31) != 0; };
    int i = 0;
    if (bypass) {
        for (; i < n && misaligned(r + i); ++i, in += 4)
            StorePixel32(r + i, g + i, b + i, a + i, in);
        bypass = !misaligned(g + i) && !misaligned(b + i) && !misaligned(a + i);
    }
    for (; i + 32 <= n; i += 32, in += 128) {
        __m256i x[4];
        for (int q = 0; q < 4; ++q)
            // Blue and green of eight pixels in the low half, red and alpha in the high half.
            x[q] = _mm256_permutevar8x32_epi32(
                _mm256_shuffle_epi8(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * q)), byChannel),
                pairs);
        __m256i br0 = _mm256_unpacklo_epi64(x[0], x[1]), ga0 = _mm256_unpackhi_epi64(x[0], x[1]);
        __m256i br1 = _mm256_unpacklo_epi64(x[2], x[3]), ga1 = _mm256_unpackhi_epi64(x[2], x[3]);
        __m256i alpha = _mm256_permute2x128_si256(ga0, ga1, 0x31);
        // Unpacking and packing both work within 128-bit halves, so the order comes back.
        alpha = _mm256_packus_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(alpha, zero), scale),
                                    _mm256_mulhi_epu16(_mm256_unpackhi_epi8(alpha, zero), scale));
        Put32(b + i, _mm256_permute2x128_si256(br0, br1, 0x20), bypass);
        Put32(r + i, _mm256_permute2x128_si256(br0, br1, 0x31), bypass);
        Put32(g + i, _mm256_permute2x128_si256(ga0, ga1, 0x20), bypass);
        Put32(a + i, alpha, bypass);
    }
    return i;
}
#endif

// Stores width 32-bit file pixels straight into the image's four planes at pixel p: no
// converted copy of the row is made. bypass: the image is larger than the caches.
void StoreRow32(PixelData_t* image, std::size_t p, const u8* in, int width, bool bypass) {
    u8* r = image->Planes[0]->Data.get() + p;
    u8* g = image->Planes[1]->Data.get() + p;
    u8* b = image->Planes[2]->Data.get() + p;
    u8* a = image->Planes[3]->Data.get() + p;
    int i = 0;
#if defined(KOVA_TGA_AVX2)
    if (HasAvx2())
        i = StoreRun32Avx2(r, g, b, a, in, width, bypass);
#endif
#if defined(__SSE2__)
    i += StoreRun32(r + i, g + i, b + i, a + i, in + 4 * std::size_t(i), width - i);
#endif
    for (; i < width; ++i)
        StorePixel32(r + i, g + i, b + i, a + i, in + 4 * i);
}

// Read-ahead over the run-length data, large enough that a whole chunk of rows decodes with one
// bounds check per packet instead of a buffer call per header and pixel. A memory stream's bytes
// are decoded where they lie, without a copy.
class Window_t {
public:
    static constexpr int CAPACITY = 64 * 1024;
    // Bytes a packet may need: its header and 128 pixels of 4 bytes.
    static constexpr int LONGEST_PACKET = 1 + 128 * 4;

    explicit Window_t(xlStream_t* stream) : Stream(stream) {
        if (const u8* unread = xlUnreadBytes(stream, &Count)) {
            Data = unread;
            InPlace = true;
            Ended = true; // everything there is, is there
            return;
        }
        Bytes.resize(CAPACITY);
        Data = Bytes.data();
    }

    // A memory stream is left after the bytes decoded, as a read would have left it.
    ~Window_t() {
        if (InPlace && Position > 0)
            Stream->Seek(long(Position), 1);
    }

    Window_t(const Window_t&) = delete;
    Window_t& operator=(const Window_t&) = delete;

    std::size_t Held() const { return Count - Position; }
    const u8* Next() const { return Data + Position; }
    void Skip(std::size_t n) { Position += n; }

    // Makes at least n unread bytes (n at most LONGEST_PACKET) available; false when the data
    // ends first or the stream reports an error.
    bool Ensure(std::size_t n) {
        while (Held() < n) {
            if (Ended)
                return false;
            // The unread tail moves to the front, so the window refills to its capacity.
            std::memmove(Bytes.data(), Bytes.data() + Position, Held());
            Count -= Position;
            Position = 0;
            int got = Stream->Read(Bytes.data() + Count, int(CAPACITY - Count));
            if (got <= 0)
                Ended = true;
            else
                Count += std::size_t(got);
        }
        return true;
    }

private:
    xlStream_t* Stream;
    bool InPlace = false;  // the stream's own bytes are read where they lie
    std::vector<u8> Bytes; // the read-ahead, for other streams
    const u8* Data = nullptr;
    std::size_t Position = 0; // next unread byte
    std::size_t Count = 0;    // valid bytes
    bool Ended = false;
};

// Decodes run-length data as one stream of pixels: a packet may run on from one row into the
// next, so rows are cut from the stream afterwards, a chunk of rows at a time.
template <int SIZE> class RunLengthDecoder_t {
public:
    // Pixels the fast decoder writes at a time.
    static constexpr int STEP = 16;
    // A packet that runs past the pixels asked for is decoded whole; the output needs this many
    // pixels beyond them (and fast copies write up to STEP - 1 more).
    static constexpr int OVERRUN = 128 + STEP;

    explicit RunLengthDecoder_t(xlStream_t* stream) : Window(stream) {}

    // Decodes into out from pixel have on until at least want pixels are there, but never past
    // limit pixels (what the image still takes). Gives the pixels there, at most want + 127, or
    // -1 when the data ends first.
    long Decode(u8* out, long have, long want, long limit) {
        while (have < want) {
            if constexpr (SIZE == 4) {
                have = FastPackets(out, have, std::min(want, limit - 127));
                if (have >= want)
                    break;
            }
            long n = CarefulPacket(out + std::size_t(have) * SIZE, limit - have);
            if (n < 0)
                return -1;
            have += n;
        }
        return have;
    }

private:
    Window_t Window;

#if defined(__SSE2__)
    // The common case, 32-bit packets each starting before pixel stop (so even the longest fits
    // the image) with the longest packet's bytes in the window. Gives the pixels there after.
    // The state lives in locals: the pixel stores may alias anything, members would be reloaded.
    long FastPackets(u8* out, long have, long stop) {
        if (Window.Held() < Window_t::LONGEST_PACKET || have >= stop)
            return have;
        const u8* const first = Window.Next();
        const u8* in = first;
        const u8* const last = first + (Window.Held() - Window_t::LONGEST_PACKET);
        u8* o = out + std::size_t(have) * 4;
        u8* const end = out + std::size_t(stop) * 4;
#if defined(KOVA_TGA_AVX2)
        if (HasAvx2())
            in = DecodePackets32Avx2(in, last, o, end);
        else
#endif
            in = DecodePackets32(in, last, o, end);
        Window.Skip(std::size_t(in - first));
        return long(o - out) / 4;
    }
#else
    long FastPackets(u8*, long have, long) {
        return have;
    }
#endif

    // One packet with every length checked, clipped to the limit pixels the image still takes.
    long CarefulPacket(u8* out, long limit) {
        if (!Window.Ensure(1))
            return -1;
        unsigned h = Window.Next()[0];
        Window.Skip(1);
        int n = int(std::min<long>(long(h & 0x7F) + 1, limit));
        if (h & 0x80) {
            if (!Window.Ensure(SIZE))
                return -1;
            for (int i = 0; i < n; ++i)
                std::memcpy(out + i * SIZE, Window.Next(), SIZE);
            Window.Skip(SIZE);
        } else {
            if (!Window.Ensure(std::size_t(n) * SIZE))
                return -1;
            std::memcpy(out, Window.Next(), std::size_t(n) * SIZE);
            Window.Skip(std::size_t(n) * SIZE);
        }
        return n;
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

PixelLine_t RowLine(const TGAInfo_t& info) {
    PixelLine_t line(info.PixelFormat);
    // Blue, green, red (or the 16-bit word's low, middle and high bits) to the blue, green and
    // red planes; 32-bit rows go through StoreRow32 instead.
    if (info.PixelFormat == PF_RGB24 || info.PixelFormat == PF_RGBA5551) {
        line.ChannelOrder[0] = 2;
        line.ChannelOrder[2] = 0;
    }
    line.Stride = info.RowBytes;
    line.Width = info.Width;
    line.Height = 1;
    return line;
}

// Puts one row of file pixels into the image at row y.
class RowStore_t {
public:
    RowStore_t(PixelData_t* image, const TGAInfo_t& info)
        : Image(image), Info(info), Line(RowLine(info)), Size(info.PixelBits >> 3),
          Bypass(xlPlanesOutgrowCaches(info.Width, info.Height)) {}

    void Store(u8* row, int y) {
        if (Info.ColumnStep < 0)
            ReverseRow(row, Info.Width, Size);
        if (Size == 4) {
            StoreRow32(Image, std::size_t(y) * std::size_t(Info.Width), row, Info.Width, Bypass);
            return;
        }
        Line.Buffer = row;
        Line.Y = y;
        Image->SetLine(Line);
    }

private:
    PixelData_t* Image;
    const TGAInfo_t& Info;
    PixelLine_t Line;
    int Size;
    bool Bypass;
};

// Rows of decoded pixels per chunk: about this many pixels, at least one row.
constexpr long CHUNK_PIXELS = 4 * 1024;

template <int SIZE>
bool ReadRunLength(PixelData_t* image, const TGAInfo_t& info, xlStream_t* stream) {
    const long width = info.Width;
    const int rowsPerChunk = int(std::max(1L, CHUNK_PIXELS / width));
    const std::size_t pixels =
        std::size_t(rowsPerChunk * width + RunLengthDecoder_t<SIZE>::OVERRUN);
    std::vector<u8> chunk(pixels * SIZE);
    RunLengthDecoder_t<SIZE> decoder(stream);
    RowStore_t store(image, info);
    long left = width * info.Height; // pixels the image still takes
    long have = 0;                   // decoded pixels at the start of chunk
    int y = info.RowStep < 0 ? info.Height - 1 : 0;
    for (int r = 0; r < info.Height; r += rowsPerChunk) {
        int rows = std::min(rowsPerChunk, info.Height - r);
        long want = rows * width;
        have = decoder.Decode(chunk.data(), have, want, left);
        if (have < 0)
            return false;
        for (int k = 0; k < rows; ++k, y += info.RowStep)
            store.Store(chunk.data() + std::size_t(k * width) * SIZE, y);
        // The rest of a packet that ran past the chunk starts the next one.
        std::memmove(chunk.data(), chunk.data() + std::size_t(want) * SIZE,
                     std::size_t(have - want) * SIZE);
        have -= want;
        left -= want;
    }
    return true;
}

bool ReadUncompressed(PixelData_t* image, const TGAInfo_t& info, xlStream_t* stream) {
    std::vector<u8> row(info.RowBytes);
    RowStore_t store(image, info);
    int y = info.RowStep < 0 ? info.Height - 1 : 0;
    for (int r = 0; r < info.Height; ++r, y += info.RowStep) {
        stream->ReadBlock(row.data(), info.RowBytes);
        store.Store(row.data(), y);
    }
    return true;
}

// Reads every row into the image; false when run-length data ends early.
bool ReadPixelsIn(PixelData_t* image, const TGAInfo_t& info, xlStream_t* stream) {
    if (!info.RunLength)
        return ReadUncompressed(image, info, stream);
    switch (info.PixelBits >> 3) {
    case 1:
        return ReadRunLength<1>(image, info, stream);
    case 2:
        return ReadRunLength<2>(image, info, stream);
    case 3:
        return ReadRunLength<3>(image, info, stream);
    default:
        return ReadRunLength<4>(image, info, stream);
    }
}

bool ReadPixels(PixelData_t* image, const TGAInfo_t& info, xlStream_t* stream) {
    bool read = ReadPixelsIn(image, info, stream);
#if defined(__SSE2__)
    // Stores that bypassed the caches are ordered before the image is handed on.
    _mm_sfence();
#endif
    return read;
}

} // namespace

bool TGAWideVectors = true;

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
