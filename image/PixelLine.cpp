// Line transfer: copying rectangles between an image and a caller's buffer, with the converter
// chosen once per call from the image's and the line's formats.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Byte-shuffle paths chosen at run time, where the compiler can build them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KOVA_LINE_SHUFFLE 1
#include <immintrin.h>
#endif

#include "base/xlError.h"
#include "image/PixelData.h"

// Read by SetLine16 for a 16-bit pixel of value 0: true gives it alpha 0, false gives it
// AlphaValue0.
bool Transparent16 = false;
// When false, Split skips its SSSE3 and AVX2 stages and leaves the row to SSE2 or the plain loop,
// with the same result.
bool PixelLineWideVectors = true;

// From 2 Mpixels on, planes do not stay in the caches while they are written.
bool xlPlanesOutgrowCaches(int width, int height) {
    // Multiplied in 64 bits so that large sides cannot overflow. The limit is 2,097,152 pixels:
    // 2048 × 1024 reaches it, 1920 × 1080 = 2,073,600 does not. The answer decides how Split
    // stores its bytes, not which bytes.
    return std::int64_t(width) * height >= std::int64_t(2) << 20;
}
// SetLine16 gives this alpha to pixels with bit 15 clear and AlphaValue1 to those with it set. A
// change affects later transfers only, not pixels already in the planes.
u8 AlphaValue0 = 0x80;
u8 AlphaValue1 = 0x40;

// Sets the width and channel count that the converter selection compares against, such as 24 bits
// with 3 channels for the packed path. An unlisted format leaves both at their member defaults.
PixelLine_t::PixelLine_t(PixelFormat_t format) : Format(format) {
    switch (format) {
    case PF_RGB24:
        BitsPerPixel = 24;
        ChannelCount = 3;
        break;
    case PF_RGBA32:
        BitsPerPixel = 32;
        ChannelCount = 4;
        break;
    case PF_RGBA5551:
        BitsPerPixel = 16;
        // Four channels share two bytes here, so 16-bit lines are checked with PlanesNamed;
        // ChannelsUsable asks for a whole byte per channel and would refuse them.
        ChannelCount = 4;
        break;
    case PF_INDEX8:
        BitsPerPixel = 8;
        ChannelCount = 1;
        break;
    case PF_INDEX4:
        BitsPerPixel = 4;
        // The two channels stand for the two indices in a byte, and ChannelOrder says which half
        // holds the first pixel.
        ChannelCount = 2;
        break;
    default:
        break;
    }
}

namespace {
// Repeats the top three bits below the five, so 31 becomes 255; a shift alone would stop at 248.
constexpr u8 Widen5(unsigned c) {
    return u8((c << 3) | (c >> 2));
}

// A count of 0 passes as identity, so the callers also test ChannelCount for the exact number they
// need.
bool IdentityOrder(const PixelLine_t& line) {
    for (int k = 0; k < line.ChannelCount && k < 4; ++k) {
        if (line.ChannelOrder[k] != k)
            return false;
    }
    return true;
}

// Used for 4-bit lines: 0, 1 puts the first pixel in the low half of the byte, 1, 0 in the high
// half.
bool StartsWith(const PixelLine_t& line, int first, int second) {
    return line.ChannelOrder[0] == first && line.ChannelOrder[1] == second;
}

// The 256 colours of the current palette set, so a row looks each pixel up without a check.
struct SetColours {
    RGBA_t Colour[256];
    // A byte index always hits one of the 256 slots. With sets of 16 entries, slots 16 and up run
    // on into the following sets, and slots past the end of the palette hold opaque black, as
    // GetColor returns it.
    explicit SetColours(const CLUT_t& clut) {
        for (int i = 0; i < 256; ++i)
            Colour[i] = clut.GetColor(i);
    }
};

// Packed rows (pixels without gaps): the planes and the buffer never overlap, and saying so lets
// the compiler keep the values in registers.
void Interleave(u8* __restrict out, const u8* __restrict c0, int n) {
    std::memcpy(out, c0, std::size_t(n));
}
// The inner loop has a fixed count of 16, which a compiler can turn into vector code; the second
// loop takes the rest. For n = 20 that is one block and four single pixels.
void Interleave(u8* __restrict out, const u8* __restrict c0, const u8* __restrict c1, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16, out += 32) {
        for (int k = 0; k < 16; ++k) {
            out[2 * k] = c0[i + k];
            out[2 * k + 1] = c1[i + k];
        }
    }
    for (; i < n; ++i, out += 2) {
        out[0] = c0[i];
        out[1] = c1[i];
    }
}
#if defined(__SSE2__)
// Two pixels of four bytes as six bytes: the fourth byte of each dropped.
inline std::uint64_t DropFourth(std::uint64_t two) {
    // The lower pixel stays and the upper one moves down a byte: 0x0066554400332211 becomes
    // 0x665544332211. The top 16 bits end up zero, which the packing in Interleave needs.
    return (two & 0xFFFFFFu) | ((two >> 8) & 0xFFFFFF000000u);
}
#endif

void Interleave(u8* __restrict out, const u8* __restrict c0, const u8* __restrict c1,
                const u8* __restrict c2, int n) {
    int i = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: spread to four bytes each, then packed to three.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16, out += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + i));
        // Byte unpacking pairs a with b and c with zero. Unpacking those pairs as 16-bit units
        // then gives a0 b0 c0 0 a1 b1 c1 0 and so on, two pixels in each word of four.
        const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
        const __m128i c0z = _mm_unpacklo_epi8(c, zero), c1z = _mm_unpackhi_epi8(c, zero);
        alignas(16) std::uint64_t four[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(four), _mm_unpacklo_epi16(ab0, c0z));
        _mm_store_si128(reinterpret_cast<__m128i*>(four + 2), _mm_unpackhi_epi16(ab0, c0z));
        _mm_store_si128(reinterpret_cast<__m128i*>(four + 4), _mm_unpacklo_epi16(ab1, c1z));
        _mm_store_si128(reinterpret_cast<__m128i*>(four + 6), _mm_unpackhi_epi16(ab1, c1z));
        std::uint64_t three[6];
        for (int h = 0; h < 2; ++h) {
            // Each half packs eight pixels, four words with six used bytes, into three full words.
            // s1 is divided after 2 bytes and s2 after 4. The ORs work only because the two top
            // bytes of each s are zero.
            const std::uint64_t s0 = DropFourth(four[4 * h]), s1 = DropFourth(four[4 * h + 1]);
            const std::uint64_t s2 = DropFourth(four[4 * h + 2]), s3 = DropFourth(four[4 * h + 3]);
            three[3 * h] = s0 | s1 << 48;
            three[3 * h + 1] = s1 >> 16 | s2 << 32;
            three[3 * h + 2] = s2 >> 32 | s3 << 16;
        }
        std::memcpy(out, three, 48);
    }
#endif
    // Finishes the last n % 16 pixels, or the whole row in a build without SSE2.
    for (; i < n; ++i, out += 3) {
        out[0] = c0[i];
        out[1] = c1[i];
        out[2] = c2[i];
    }
}
#if defined(__SSE2__)
// Two pixels of three bytes (the low six bytes) as eight: a zero fourth byte after each.
inline std::uint64_t AddFourth(std::uint64_t six) {
    // The reverse of DropFourth: 0x665544332211 becomes 0x0066554400332211. Bits 48 and up of the
    // argument are masked away.
    return (six & 0xFFFFFFu) | ((six & 0xFFFFFF000000u) << 8);
}
#endif

#if defined(__SSE2__)
// Split sixteen pixels at a time: widened to four bytes each, then each channel masked out and
// packed to bytes as for 32-bit rows. Gives the pixels done.
int SplitSse2(const u8* __restrict in, u8* __restrict c0, u8* __restrict c1, u8* __restrict c2,
              int n) {
    constexpr std::uint64_t SIX = 0xFFFFFFFFFFFFu;
    const __m128i low = _mm_set1_epi32(0xFF);
    int i = 0;
    for (; i + 16 <= n; i += 16, in += 48) {
        std::uint64_t three[6];
        std::memcpy(three, in, 48);
        // The words go to the vector registers directly: a round trip through memory would
        // stall on stores too narrow to forward to the wide loads.
        __m128i wide[4];
        for (int h = 0; h < 2; ++h) {
            const std::uint64_t t0 = three[3 * h], t1 = three[3 * h + 1], t2 = three[3 * h + 2];
            // Pixel pairs start at bytes 0, 6, 12 and 18 of the 24. The pair at 6 takes two bytes
            // from t0 and four from t1, the pair at 12 four from t1 and two from t2.
            // _mm_set_epi64x takes the high word first, so the later pair is its first argument.
            wide[2 * h] = _mm_set_epi64x(std::int64_t(AddFourth((t0 >> 48 | t1 << 16) & SIX)),
                                         std::int64_t(AddFourth(t0 & SIX)));
            wide[2 * h + 1] = _mm_set_epi64x(std::int64_t(AddFourth(t2 >> 16)),
                                             std::int64_t(AddFourth((t1 >> 32 | t2 << 32) & SIX)));
        }
        const __m128i v0 = wide[0], v1 = wide[1], v2 = wide[2], v3 = wide[3];
        // Shifts the wanted byte to the bottom of each 32-bit pixel and masks off the others. The
        // values are then 0..255, so neither saturating pack alters them, and packing v0 to v3 in
        // order keeps the pixel order.
        auto channel = [&](int shift) {
            const __m128i count = _mm_cvtsi32_si128(shift);
            auto lane = [&](__m128i v) { return _mm_and_si128(_mm_srl_epi32(v, count), low); };
            return _mm_packus_epi16(_mm_packs_epi32(lane(v0), lane(v1)),
                                    _mm_packs_epi32(lane(v2), lane(v3)));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + i), channel(0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + i), channel(8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c2 + i), channel(16));
    }
    return i;
}
#endif

#if defined(KOVA_LINE_SHUFFLE)
// The processor is asked once and the answer kept, while PixelLineWideVectors is tested on each
// call and can be switched at run time. SplitSsse3 may run only when this is true: its
// instructions do not exist on every x86-64 processor.
bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && PixelLineWideVectors;
}
// The same arrangement for AVX2, and the same condition for calling SplitAvx2.
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && PixelLineWideVectors;
}

// For channel k and 16-byte block j of 16 packed 3-byte pixels: where each of the channel's 16
// bytes lies in the block, or 0x80 (a zero) for bytes of the other blocks.
struct SplitMasks_t {
    // Nine masks stored in a row, with the block number varying fastest. Both shuffle functions
    // load them as mask 3 × k + j, so the dimensions cannot be swapped, and the alignment is
    // needed by _mm_load_si128.
    alignas(16) u8 Index[3][3][16] = {};
    constexpr SplitMasks_t() {
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 16; ++i) {
                    // Byte k of pixel i is at 3 × i + k in the 48 bytes. For k = 0 and i = 6 that
                    // is 18, so block 1 gets 18 - 16 = 2 and blocks 0 and 2 get 0x80. Exactly one
                    // block supplies each output byte, so the ORs merge without mixing values.
                    int at = 3 * i + k - 16 * j;
                    Index[k][j][i] = at >= 0 && at < 16 ? u8(at) : u8(0x80);
                }
    }
};
constexpr SplitMasks_t SPLIT_MASKS;

// Split sixteen pixels at a time: three shuffles and two ORs gather each channel from the three
// blocks. Gives the pixels done.
__attribute__((target("ssse3"))) int SplitSsse3(const u8* __restrict in, u8* __restrict c0,
                                                u8* __restrict c1, u8* __restrict c2, int n) {
    const __m128i* m = reinterpret_cast<const __m128i*>(SPLIT_MASKS.Index);
    // In the names the first digit is the channel and the second the block, so channel 0 is
    // gathered with m00 on a, m01 on b and m02 on c.
    const __m128i m00 = _mm_load_si128(m), m01 = _mm_load_si128(m + 1), m02 = _mm_load_si128(m + 2);
    const __m128i m10 = _mm_load_si128(m + 3), m11 = _mm_load_si128(m + 4);
    const __m128i m12 = _mm_load_si128(m + 5), m20 = _mm_load_si128(m + 6);
    const __m128i m21 = _mm_load_si128(m + 7), m22 = _mm_load_si128(m + 8);
    int i = 0;
    // A round reads exactly 48 bytes and writes 16 to each plane, so nothing beyond n pixels is
    // touched.
    for (; i + 16 <= n; i += 16, in += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i x0 =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01)),
                         _mm_shuffle_epi8(c, m02));
        const __m128i x1 =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)),
                         _mm_shuffle_epi8(c, m12));
        const __m128i x2 =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m20), _mm_shuffle_epi8(b, m21)),
                         _mm_shuffle_epi8(c, m22));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + i), x0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + i), x1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c2 + i), x2);
    }
    return i;
}

// Loads the 16 bytes at p and those at p + 48 as one 32-byte word: each half then holds the
// same block of its own 16 pixels, and the 16-pixel shuffles work on both halves at once.
__attribute__((target("avx2"), always_inline)) inline __m256i LoadBlocks(const u8* p) {
    // The AVX2 byte shuffle cannot move bytes between the 16-byte halves. With pixels 0 to 15 in
    // the low half and 16 to 31 in the high half, the result is in pixel order without a further
    // permute.
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

// SplitSsse3 thirty-two pixels at a time. Gives the pixels done. With bypass the planes are
// written past the caches, sparing the read of each fresh line, once a few pixels one by one have
// brought them to 32-byte alignment (if they share it); the caller then orders the stores.
__attribute__((target("avx2"))) int SplitAvx2(const u8* __restrict in, u8* __restrict c0,
                                              u8* __restrict c1, u8* __restrict c2, int n,
                                              bool bypass) {
    const __m128i* m = reinterpret_cast<const __m128i*>(SPLIT_MASKS.Index);
    __m256i mask[9];
    // Both halves hold the same block number of their own pixels, so both take the same mask.
    for (int k = 0; k < 9; ++k)
        mask[k] = _mm256_broadcastsi128_si256(_mm_load_si128(m + k));
    auto misaligned = [](const u8* p) { return (reinterpret_cast<std::uintptr_t>(p) & 31) != 0; };
    int i = 0;
    // A streaming store needs a 32-byte aligned address. c0 is brought there in at most 31 single
    // pixels. c1 and c2 advance by the same count, so they become aligned too only if they started
    // at the same offset from a 32-byte boundary.
    if (bypass) {
        for (; i < n && misaligned(c0 + i); ++i, in += 3) {
            c0[i] = in[0];
            c1[i] = in[1];
            c2[i] = in[2];
        }
        // Where the planes do not line up, ordinary unaligned stores are used instead, because a
        // streaming store to a misaligned address faults.
        bypass = !misaligned(c1 + i) && !misaligned(c2 + i);
    }
    for (; i + 32 <= n; i += 32, in += 96) {
        // a holds bytes 0 to 15 and 48 to 63 of the 96, b those from 16 and 64, c those from 32
        // and 80.
        const __m256i a = LoadBlocks(in), b = LoadBlocks(in + 16), c = LoadBlocks(in + 32);
        u8* to[3] = {c0 + i, c1 + i, c2 + i};
        for (int k = 0; k < 3; ++k) {
            const __m256i x =
                _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, mask[3 * k]),
                                                _mm256_shuffle_epi8(b, mask[3 * k + 1])),
                                _mm256_shuffle_epi8(c, mask[3 * k + 2]));
            if (bypass)
                _mm256_stream_si256(reinterpret_cast<__m256i*>(to[k]), x);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to[k]), x);
        }
    }
    // Includes the single pixels of the alignment loop, so it need not be a multiple of 32.
    return i;
}
#endif

// The reverse of the three-channel Interleave: byte k of each 3-byte pixel to ck. bypass: the
// planes are larger than the caches.
void Split(const u8* __restrict in, u8* __restrict c0, u8* __restrict c1, u8* __restrict c2, int n,
           bool bypass) {
    // i counts the finished pixels, and each stage continues from there. With AVX2 and no bypass,
    // n = 60 goes as 32 pixels by AVX2, 16 by SSSE3 and 12 by the last loop.
    int i = 0;
#if defined(KOVA_LINE_SHUFFLE)
    if (HasAvx2()) {
        i = SplitAvx2(in, c0, c1, c2, n, bypass);
        // Stores that bypassed the caches are ordered before the planes are read.
        if (bypass)
            _mm_sfence();
    }
    // Takes the block of 16 that AVX2 may leave over, or most of the row on a processor with SSSE3
    // but no AVX2.
    if (HasSsse3())
        i += SplitSsse3(in + 3 * i, c0 + i, c1 + i, c2 + i, n - i);
#endif
#if defined(__SSE2__)
    // Finds fewer than 16 pixels left if SSSE3 ran, and then does nothing. It carries the row when
    // the shuffles are absent or switched off.
    i += SplitSse2(in + 3 * i, c0 + i, c1 + i, c2 + i, n - i);
#endif
    for (; i < n; ++i) {
        c0[i] = in[3 * i];
        c1[i] = in[3 * i + 1];
        c2[i] = in[3 * i + 2];
    }
}

void Interleave(u8* __restrict out, const u8* __restrict c0, const u8* __restrict c1,
                const u8* __restrict c2, const u8* __restrict c3, int n) {
    int i = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: the planes' bytes interleaved by unpacking.
    for (; i + 16 <= n; i += 16, out += 64) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + i));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + i));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c3 + i));
        // Bytes are paired as c0 c1 and c2 c3, then the pairs are joined into four-byte pixels.
        // The low unpacks hold pixels 0 to 7 and the high ones 8 to 15, so the four stores below
        // are in pixel order.
        const __m128i lo01 = _mm_unpacklo_epi8(v0, v1), hi01 = _mm_unpackhi_epi8(v0, v1);
        const __m128i lo23 = _mm_unpacklo_epi8(v2, v3), hi23 = _mm_unpackhi_epi8(v2, v3);
        __m128i* to = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(to, _mm_unpacklo_epi16(lo01, lo23));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(lo01, lo23));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(hi01, hi23));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(hi01, hi23));
    }
#endif
    for (; i < n; ++i, out += 4) {
        out[0] = c0[i];
        out[1] = c1[i];
        out[2] = c2[i];
        out[3] = c3[i];
    }
}
} // namespace

// 0 accepts the request. Only the formats and the rectangle are judged here; the buffer, channel
// order and pixel width are left to the Select methods, whose refusal is an error and not a silent
// return.
u8 PixelData_t::CheckLine(const PixelLine_t& line) const {
    if (!IsValidFormat(line.Format))
        return 1;
    // Colours cannot be turned into indices, so an index line needs an indexed image. A colour
    // line on an indexed image passes, and SelectGetLine serves it through the palette.
    if (IsIndexFormat(line.Format) && !IsIndexFormat(Format))
        return 1;
    if (line.Width < 1 || line.Height < 1 || line.X < 0 || line.Y < 0)
        return 1;
    // Subtracting from the image size avoids X + line.Width, which could overflow. A rectangle
    // wider than the image makes the right side negative and is refused, as X is at least 0 by
    // now.
    if (line.X > Width - line.Width || line.Y > Height - line.Height)
        return 1;
    return 0;
}

void PixelData_t::GetLine(const PixelLine_t& line) const {
    if (CheckLine(line))
        return;
    GetConverter_t convert = SelectGetLine(line);
    // A pixel number, not a byte offset, and the same for each plane. With Width 100, X 5 and Y 2
    // the first row starts at 205.
    std::size_t p = std::size_t(line.Y) * Width + line.X;
    u8* row = line.Buffer;
    for (int y = 0; y < line.Height; ++y) {
        (this->*convert)(row, int(p), line.Width, line);
        // Stride counts buffer bytes, whereas p moves on by the image's width in pixels, so the
        // buffer rows may be longer than the data in them.
        row += line.Stride;
        p += Width;
    }
}

// Mirrors GetLine with the copy reversed. The converter is chosen before the first row, so a
// request without one raises its error before a pixel changes.
void PixelData_t::SetLine(const PixelLine_t& line) {
    if (CheckLine(line))
        return;
    SetConverter_t convert = SelectSetLine(line);
    std::size_t p = std::size_t(line.Y) * Width + line.X;
    const u8* row = line.Buffer;
    for (int y = 0; y < line.Height; ++y) {
        (this->*convert)(int(p), row, line.Width, line);
        row += line.Stride;
        p += Width;
    }
}

namespace {
// A per-channel converter may run only when every channel it names exists and its buffer
// pixels are wide enough for the bytes it moves; anything else has no converter.
bool ChannelsUsable(const PixelData_t& image, const PixelLine_t& line, bool palette) {
    if (line.ChannelCount < 1 || line.ChannelCount > 4 || !line.Buffer)
        return false;
    // Whole bytes per pixel must cover the channels: 32 bits with 3 channels is accepted and
    // leaves a byte unused, 24 bits with 4 channels is refused.
    if ((line.BitsPerPixel >> 3) < line.ChannelCount)
        return false;
    for (int k = 0; k < line.ChannelCount; ++k) {
        int c = line.ChannelOrder[k];
        // For a palette line the channel is a part of the looked-up colour, so only its range
        // matters. Otherwise it names a plane, which must exist.
        if (c < 0 || c > 3 || (!palette && !image.Planes[c]))
            return false;
    }
    return true;
}

// The plane check for 16-bit lines. count is 3 when the image has no alpha plane, so that the
// fourth name is not required.
bool PlanesNamed(const PixelData_t& image, const PixelLine_t& line, int count) {
    for (int k = 0; k < count; ++k) {
        int c = line.ChannelOrder[k];
        if (c < 0 || c > 3 || !image.Planes[c])
            return false;
    }
    return true;
}
} // namespace

// Tries the packed identity-order converters first, then the general ones by channel count. What
// fits neither gets GetLineNone and never null, so GetLine can call the result without a test.
PixelData_t::GetConverter_t PixelData_t::SelectGetLine(const PixelLine_t& line) const {
    static constexpr GetConverter_t clutCh[4] = {
        &PixelData_t::GetLineCLUTCh1, &PixelData_t::GetLineCLUTCh2, &PixelData_t::GetLineCLUTCh3,
        &PixelData_t::GetLineCLUTCh4};
    static constexpr GetConverter_t ch[4] = {&PixelData_t::GetLineCh1, &PixelData_t::GetLineCh2,
                                             &PixelData_t::GetLineCh3, &PixelData_t::GetLineCh4};
    const bool alpha = HasAlpha();
    const int count = line.ChannelCount;
    if (IsIndexFormat(Format)) {
        if (!CLUT || !Planes[0])
            return &PixelData_t::GetLineNone;
        switch (line.Format) {
        case PF_RGB24:
        case PF_RGBA32:
            // ChannelsUsable has to come before the table access: it guarantees a count of 1 to 4,
            // and so an index of 0 to 3.
            if (ChannelsUsable(*this, line, true))
                return clutCh[count - 1];
            return &PixelData_t::GetLineNone;
        case PF_INDEX8:
            return line.Buffer ? &PixelData_t::GetLineIndex8 : &PixelData_t::GetLineNone;
        case PF_INDEX4:
            if (count == 2 && line.Buffer && StartsWith(line, 0, 1))
                return &PixelData_t::GetLineIndex4L;
            if (count == 2 && line.Buffer && StartsWith(line, 1, 0))
                return &PixelData_t::GetLineIndex4H;
            return &PixelData_t::GetLineNone;
        default:
            return &PixelData_t::GetLineNone;
        }
    }
    if (!line.Buffer)
        return &PixelData_t::GetLineNone;
    switch (line.Format) {
    case PF_RGB24:
        if (line.BitsPerPixel == 24 && count == 3 && IdentityOrder(line))
            return &PixelData_t::GetLineRGB24;
        // Also serves other channel orders, fewer channels and wider pixels, such as blue, green,
        // red in 24 bits. An image with alpha is accepted too, and its alpha is left out.
        if (count <= 3 && ChannelsUsable(*this, line, false))
            return ch[count - 1];
        return &PixelData_t::GetLineNone;
    case PF_RGBA32:
        // An image without an alpha plane can still fill a 32-bit line, but only in identity
        // order, where GetLineRGBA32NoAlpha makes up the alpha.
        if (line.BitsPerPixel == 32 && count == 4 && IdentityOrder(line))
            return alpha ? &PixelData_t::GetLineRGBA32 : &PixelData_t::GetLineRGBA32NoAlpha;
        if (alpha && ChannelsUsable(*this, line, false))
            return ch[count - 1];
        return &PixelData_t::GetLineNone;
    case PF_RGBA5551:
        if (line.BitsPerPixel == 16 && count == 4 && alpha && PlanesNamed(*this, line, 4))
            return &PixelData_t::GetLine16;
        if (line.BitsPerPixel == 16 && count == 4 && !alpha && PlanesNamed(*this, line, 3))
            return &PixelData_t::GetLine16NoAlpha;
        return &PixelData_t::GetLineNone;
    default:
        return &PixelData_t::GetLineNone;
    }
}

// Stricter than SelectGetLine: a colour line into an indexed image has no converter, nor has a
// 32-bit or 16-bit line into an image without alpha. No palette is needed here, as index lines
// only write the plane.
PixelData_t::SetConverter_t PixelData_t::SelectSetLine(const PixelLine_t& line) const {
    static constexpr SetConverter_t ch[4] = {&PixelData_t::SetLineCh1, &PixelData_t::SetLineCh2,
                                             &PixelData_t::SetLineCh3, &PixelData_t::SetLineCh4};
    const bool alpha = HasAlpha();
    const int count = line.ChannelCount;
    if (!line.Buffer)
        return &PixelData_t::SetLineNone;
    if (IsIndexFormat(Format)) {
        if (!Planes[0])
            return &PixelData_t::SetLineNone;
        if (line.Format == PF_INDEX8)
            return &PixelData_t::SetLineIndex8;
        if (line.Format == PF_INDEX4 && count == 2 && StartsWith(line, 0, 1))
            return &PixelData_t::SetLineIndex4L;
        if (line.Format == PF_INDEX4 && count == 2 && StartsWith(line, 1, 0))
            return &PixelData_t::SetLineIndex4H;
        return &PixelData_t::SetLineNone;
    }
    switch (line.Format) {
    case PF_RGB24:
        if (line.BitsPerPixel == 24 && count == 3 && IdentityOrder(line))
            return &PixelData_t::SetLineRGB24;
        // A 24-bit line into an image with alpha is allowed; in identity order the alpha plane
        // keeps its old values.
        if (count <= 3 && ChannelsUsable(*this, line, false))
            return ch[count - 1];
        return &PixelData_t::SetLineNone;
    case PF_RGBA32:
        if (line.BitsPerPixel == 32 && count == 4 && IdentityOrder(line) && alpha)
            return &PixelData_t::SetLineRGBA32;
        if (alpha && ChannelsUsable(*this, line, false))
            return ch[count - 1];
        return &PixelData_t::SetLineNone;
    case PF_RGBA5551:
        // The fourth channel must be the alpha plane, because SetLine16 derives it from bit 15.
        // The three colour channels may be in another order.
        if (line.BitsPerPixel == 16 && count == 4 && line.ChannelOrder[3] == 3 && alpha &&
            PlanesNamed(*this, line, 4))
            return &PixelData_t::SetLine16;
        return &PixelData_t::SetLineNone;
    default:
        return &PixelData_t::SetLineNone;
    }
}

// GetLine converters.

template <int N>
void PixelData_t::GetLineChN(u8* buffer, int p, int n, const PixelLine_t& line) const {
    const u8* plane[N];
    // Pointers are resolved once per row, relying on SelectGetLine having checked each name. A
    // channel may be named twice, since the planes are only read.
    for (int k = 0; k < N; ++k)
        plane[k] = Planes[line.ChannelOrder[k]]->Data.get() + p;
    const int step = line.BitsPerPixel >> 3;
    if (step == N) {
        if constexpr (N == 1)
            Interleave(buffer, plane[0], n);
        else if constexpr (N == 2)
            Interleave(buffer, plane[0], plane[1], n);
        else if constexpr (N == 3)
            Interleave(buffer, plane[0], plane[1], plane[2], n);
        else
            Interleave(buffer, plane[0], plane[1], plane[2], plane[3], n);
        return;
    }
    // Pixels wider than N bytes: the extra bytes in the buffer are left as they were.
    for (int i = 0; i < n; ++i, buffer += step) {
        for (int k = 0; k < N; ++k)
            buffer[k] = plane[k][i];
    }
}

void PixelData_t::GetLineCh1(u8* b, int p, int n, const PixelLine_t& l) const {
    GetLineChN<1>(b, p, n, l);
}
void PixelData_t::GetLineCh2(u8* b, int p, int n, const PixelLine_t& l) const {
    GetLineChN<2>(b, p, n, l);
}
void PixelData_t::GetLineCh3(u8* b, int p, int n, const PixelLine_t& l) const {
    GetLineChN<3>(b, p, n, l);
}
void PixelData_t::GetLineCh4(u8* b, int p, int n, const PixelLine_t& l) const {
    GetLineChN<4>(b, p, n, l);
}

void PixelData_t::GetLineRGB24(u8* buffer, int p, int n, const PixelLine_t&) const {
    Interleave(buffer, Planes[0]->Data.get() + p, Planes[1]->Data.get() + p,
               Planes[2]->Data.get() + p, n);
}

void PixelData_t::GetLineRGBA32(u8* buffer, int p, int n, const PixelLine_t&) const {
    Interleave(buffer, Planes[0]->Data.get() + p, Planes[1]->Data.get() + p,
               Planes[2]->Data.get() + p, Planes[3]->Data.get() + p, n);
}

// Makes up the alpha an image lacks: black becomes fully transparent and any other colour opaque,
// so (0, 0, 0) gets 0 and (0, 0, 1) gets ALPHA_OPAQUE.
void PixelData_t::GetLineRGBA32NoAlpha(u8* buffer, int p, int n, const PixelLine_t&) const {
    const u8* r = Planes[0]->Data.get() + p;
    const u8* g = Planes[1]->Data.get() + p;
    const u8* b = Planes[2]->Data.get() + p;
    for (int i = 0; i < n; ++i, buffer += 4) {
        buffer[0] = r[i];
        buffer[1] = g[i];
        buffer[2] = b[i];
        buffer[3] = (r[i] | g[i] | b[i]) ? ALPHA_OPAQUE : 0;
    }
}

// Keeps the top five bits of each colour and writes the low byte first. (255, 128, 0) gives 31 |
// 16 << 5 = 0x021F, stored as 0x1F, 0x02. Alpha between 0 and ALPHA_OPAQUE adds bit 15 and makes
// it 0x821F; alpha 0 gives 0 whatever the colour.
void PixelData_t::GetLine16(u8* buffer, int p, int n, const PixelLine_t& line) const {
    const u8* r = Planes[line.ChannelOrder[0]]->Data.get() + p;
    const u8* g = Planes[line.ChannelOrder[1]]->Data.get() + p;
    const u8* b = Planes[line.ChannelOrder[2]]->Data.get() + p;
    const u8* a = Planes[line.ChannelOrder[3]]->Data.get() + p;
    for (int i = 0; i < n; ++i, buffer += 2) {
        unsigned v = 0;
        if (a[i] != 0) {
            v = unsigned(r[i] >> 3) | unsigned(g[i] >> 3) << 5 | unsigned(b[i] >> 3) << 10;
            if (a[i] < ALPHA_OPAQUE)
                v |= 0x8000;
        }
        buffer[0] = u8(v);
        buffer[1] = u8(v >> 8);
    }
}

// Bit 15 stays clear, and ChannelOrder[3] is not read, as SelectGetLine has checked only the first
// three names.
void PixelData_t::GetLine16NoAlpha(u8* buffer, int p, int n, const PixelLine_t& line) const {
    const u8* r = Planes[line.ChannelOrder[0]]->Data.get() + p;
    const u8* g = Planes[line.ChannelOrder[1]]->Data.get() + p;
    const u8* b = Planes[line.ChannelOrder[2]]->Data.get() + p;
    for (int i = 0; i < n; ++i, buffer += 2) {
        unsigned v = unsigned(r[i] >> 3) | unsigned(g[i] >> 3) << 5 | unsigned(b[i] >> 3) << 10;
        buffer[0] = u8(v);
        buffer[1] = u8(v >> 8);
    }
}

void PixelData_t::GetLineIndex8(u8* buffer, int p, int n, const PixelLine_t&) const {
    std::memcpy(buffer, Planes[0]->Data.get() + p, std::size_t(n));
}

// The first pixel of a pair goes to the low half: indices 3 and 10 make 0xA3. The masks keep an
// index above 15 from spilling into its neighbour.
void PixelData_t::GetLineIndex4L(u8* buffer, int p, int n, const PixelLine_t&) const {
    const u8* index = Planes[0]->Data.get() + p;
    for (int i = 0; i + 1 < n; i += 2)
        *buffer++ = u8((index[i + 1] & 15) << 4 | (index[i] & 15));
}

// The same pair the other way round: 3 and 10 make 0x3A.
void PixelData_t::GetLineIndex4H(u8* buffer, int p, int n, const PixelLine_t&) const {
    const u8* index = Planes[0]->Data.get() + p;
    for (int i = 0; i + 1 < n; i += 2)
        *buffer++ = u8((index[i] & 15) << 4 | (index[i + 1] & 15));
}

template <int N>
void PixelData_t::GetLineCLUTChN(u8* buffer, int p, int n, const PixelLine_t& line) const {
    // Built anew for each row from the palette's current set, and independent of the row's length.
    const SetColours colours(*CLUT);
    // Each entry's bytes in the line's channel order, so a pixel is a plain copy.
    u8 packed[256][N];
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < N; ++k)
            packed[i][k] = colours.Colour[i].Channel(line.ChannelOrder[k]);
    const u8* index = Planes[0]->Data.get() + p;
    // The step comes from the line and may exceed N; the copy still moves only N bytes, so bytes
    // between pixels are kept.
    const int step = line.BitsPerPixel >> 3;
    for (int i = 0; i < n; ++i, buffer += step)
        std::memcpy(buffer, packed[index[i]], N);
}

void PixelData_t::GetLineCLUTCh1(u8* b, int p, int n, const PixelLine_t& l) const {
    GetLineCLUTChN<1>(b, p, n, l);
}
void PixelData_t::GetLineCLUTCh2(u8* b, int p, int n, const PixelLine_t& l) const {
    GetLineCLUTChN<2>(b, p, n, l);
}
void PixelData_t::GetLineCLUTCh3(u8* b, int p, int n, const PixelLine_t& l) const {
    GetLineCLUTChN<3>(b, p, n, l);
}
void PixelData_t::GetLineCLUTCh4(u8* b, int p, int n, const PixelLine_t& l) const {
    GetLineCLUTChN<4>(b, p, n, l);
}

// Stands in for a missing converter, so an unsupported request ends in an error and not in an
// untouched buffer.
void PixelData_t::GetLineNone(u8*, int, int, const PixelLine_t&) const {
    xlFatalError("PixelData_t : GetLineNone called");
}

// SetLine converters.

template <int N>
void PixelData_t::SetLineChN(int p, const u8* buffer, int n, const PixelLine_t& line) {
    u8* plane[N];
    for (int k = 0; k < N; ++k)
        plane[k] = Planes[line.ChannelOrder[k]]->Data.get() + p;
    const int step = line.BitsPerPixel >> 3;
    // Split declares its outputs as not overlapping, so the three planes must differ. If a plane
    // is named twice, the plain loop below runs and the later channel's byte stays.
    if constexpr (N == 3) {
        // Packed 3-byte pixels (24-bit rows in any channel order) split in blocks.
        if (step == 3 && plane[0] != plane[1] && plane[1] != plane[2] && plane[0] != plane[2]) {
            Split(buffer, plane[0], plane[1], plane[2], n, xlPlanesOutgrowCaches(Width, Height));
            return;
        }
    }
    for (int i = 0; i < n; ++i, buffer += step) {
        for (int k = 0; k < N; ++k)
            plane[k][i] = buffer[k];
    }
}

void PixelData_t::SetLineCh1(int p, const u8* b, int n, const PixelLine_t& l) {
    SetLineChN<1>(p, b, n, l);
}
void PixelData_t::SetLineCh2(int p, const u8* b, int n, const PixelLine_t& l) {
    SetLineChN<2>(p, b, n, l);
}
void PixelData_t::SetLineCh3(int p, const u8* b, int n, const PixelLine_t& l) {
    SetLineChN<3>(p, b, n, l);
}
void PixelData_t::SetLineCh4(int p, const u8* b, int n, const PixelLine_t& l) {
    SetLineChN<4>(p, b, n, l);
}

// Leaves an alpha plane untouched. The whole image's size, not the row's, decides about bypassing
// the caches, since the planes are filled over many rows.
void PixelData_t::SetLineRGB24(int p, const u8* buffer, int n, const PixelLine_t&) {
    Split(buffer, Planes[0]->Data.get() + p, Planes[1]->Data.get() + p, Planes[2]->Data.get() + p,
          n, xlPlanesOutgrowCaches(Width, Height));
}

// The wide loop takes whole blocks of 16 pixels and the plain loop the rest, continuing from the
// same i and buffer. For n = 50 that is 48 and 2.
void PixelData_t::SetLineRGBA32(int p, const u8* buffer, int n, const PixelLine_t&) {
    u8* r = Planes[0]->Data.get() + p;
    u8* g = Planes[1]->Data.get() + p;
    u8* b = Planes[2]->Data.get() + p;
    u8* a = Planes[3]->Data.get() + p;
    int i = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: each channel masked out of the 32-bit pixels and packed to
    // bytes (values up to 255 pass the saturating packs unchanged).
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; i + 16 <= n; i += 16, buffer += 64) {
        const __m128i* in = reinterpret_cast<const __m128i*>(buffer);
        const __m128i v0 = _mm_loadu_si128(in), v1 = _mm_loadu_si128(in + 1);
        const __m128i v2 = _mm_loadu_si128(in + 2), v3 = _mm_loadu_si128(in + 3);
        // On the little-endian processors with SSE2, byte 0 of a pixel is the low byte of its
        // 32-bit word, so shifts 0, 8, 16 and 24 pick red, green, blue and alpha.
        auto channel = [&](int shift) {
            const __m128i count = _mm_cvtsi32_si128(shift);
            auto lane = [&](__m128i v) { return _mm_and_si128(_mm_srl_epi32(v, count), low); };
            return _mm_packus_epi16(_mm_packs_epi32(lane(v0), lane(v1)),
                                    _mm_packs_epi32(lane(v2), lane(v3)));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), channel(0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), channel(8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), channel(16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), channel(24));
    }
#endif
    for (; i < n; ++i, buffer += 4) {
        r[i] = buffer[0];
        g[i] = buffer[1];
        b[i] = buffer[2];
        a[i] = buffer[3];
    }
}

void PixelData_t::SetLine16(int p, const u8* buffer, int n, const PixelLine_t& line) {
    u8* r = Planes[line.ChannelOrder[0]]->Data.get() + p;
    u8* g = Planes[line.ChannelOrder[1]]->Data.get() + p;
    u8* b = Planes[line.ChannelOrder[2]]->Data.get() + p;
    u8* a = Planes[line.ChannelOrder[3]]->Data.get() + p;
    for (int i = 0; i < n; ++i, buffer += 2) {
        // Low byte first, as GetLine16 writes it: 0x1F, 0x02 is 0x021F, which gives red 255, green
        // 132 and blue 0. A green of 128 written by GetLine16 thus returns as 132.
        unsigned v = unsigned(buffer[0]) | unsigned(buffer[1]) << 8;
        // The whole word must be 0. 0x8000 is black as well, but takes the other branch and gets
        // AlphaValue1.
        if (v == 0) {
            r[i] = g[i] = b[i] = 0;
            a[i] = Transparent16 ? 0 : AlphaValue0;
        } else {
            r[i] = Widen5(v & 31);
            g[i] = Widen5((v >> 5) & 31);
            b[i] = Widen5((v >> 10) & 31);
            a[i] = (v & 0x8000) ? AlphaValue1 : AlphaValue0;
        }
    }
}

// Indices are stored unchecked; one beyond the palette later reads as opaque black.
void PixelData_t::SetLineIndex8(int p, const u8* buffer, int n, const PixelLine_t&) {
    std::memcpy(Planes[0]->Data.get() + p, buffer, std::size_t(n));
}

// The low half goes to the first pixel: 0xA3 gives 3, then 10. With an odd n the last byte's high
// half is ignored, and the pixel after the row is not overwritten.
void PixelData_t::SetLineIndex4L(int p, const u8* buffer, int n, const PixelLine_t&) {
    u8* index = Planes[0]->Data.get() + p;
    for (int i = 0; i < n; i += 2, ++buffer) {
        index[i] = *buffer & 15;
        if (i + 1 < n)
            index[i + 1] = *buffer >> 4;
    }
}

// The high half goes to the first pixel: 0x3A gives 3, then 10. An odd n leaves the last low half
// unused.
void PixelData_t::SetLineIndex4H(int p, const u8* buffer, int n, const PixelLine_t&) {
    u8* index = Planes[0]->Data.get() + p;
    for (int i = 0; i < n; i += 2, ++buffer) {
        index[i] = *buffer >> 4;
        if (i + 1 < n)
            index[i + 1] = *buffer & 15;
    }
}

// The counterpart of GetLineNone, reached when SelectSetLine finds nothing that fits.
void PixelData_t::SetLineNone(int, const u8*, int, const PixelLine_t&) {
    xlFatalError("PixelData_t : SetLineNone called");
}
