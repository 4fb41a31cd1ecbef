#include "controls/PixelImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KOVA_AVX2_ROWS 1
#endif

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

#include "base/xlSizeCheck.h"
#include "image/PixelData.h"
#include "platform/Drawing.h"
#include "platform/Form.h"

namespace {

constexpr int OneX = 4096;     // zoom rate of 1x
constexpr int MaxZoom = 65536; // zoom rate of 16x
const QColor HatchLines(0xC0, 0xC0, 0xC0);
const QColor HatchGaps(0x80, 0x80, 0x80);

// The blue, green, red bytes shown for each byte value (an alpha value or a palette index) as
// one word with a zero top byte, so eight pixels pack into three 64-bit stores.
struct ColourTable {
    std::uint32_t BGR[256];
    constexpr void Set(int i, int blue, int green, int red) {
        BGR[i] =
            std::uint32_t(u8(blue)) | std::uint32_t(u8(green)) << 8 | std::uint32_t(u8(red)) << 16;
    }
};

constexpr ColourTable GreyTable() {
    ColourTable t{};
    for (int a = 0; a < 256; ++a)
        t.Set(a, a, a, a);
    return t;
}

// False colours of the alpha classes: black transparent, red to yellow partly transparent,
// white opaque, blue to cyan beyond opaque.
constexpr ColourTable ClassTable() {
    ColourTable t{};
    for (int a = 1; a < 128; ++a)
        t.Set(a, 0, 2 * a, 255);
    t.Set(128, 255, 255, 255);
    for (int a = 129; a < 256; ++a)
        t.Set(a, 255, 2 * a - 256, 0);
    return t;
}

constexpr ColourTable Grey = GreyTable();
constexpr ColourTable Classes = ClassTable();

// One channel byte v at alpha a over checker grey c: the low 8 bits of the signed result, so
// alpha above the opaque 128 (a negative checker weight) wraps instead of clamping.
constexpr u8 Blend(int v, int a, int c) {
    return u8((v * a + (128 - a) * c) >> 7);
}

// What each index of the current palette set shows in a mode; the blend needs one table for
// each checker grey c.
ColourTable PaletteTable(const CLUT_t& clut, int mode, int c) {
    ColourTable t;
    for (int i = 0; i < 256; ++i) {
        const RGBA_t p = clut.GetColor(i);
        if (mode == TPixelImage::ModeBlend)
            t.Set(i, Blend(p.B, p.A, c), Blend(p.G, p.A, c), Blend(p.R, p.A, c));
        else if (mode == TPixelImage::ModeAlpha)
            t.BGR[i] = Grey.BGR[p.A];
        else if (mode == TPixelImage::ModeAlphaX)
            t.BGR[i] = Classes.BGR[p.A];
        else
            t.Set(i, p.B, p.G, p.R);
    }
    return t;
}

// One 64-bit store; separate stores of values in registers, since a wide copy of words just
// stored to the stack would wait for them to be forwarded.
inline void Put64(u8* out, std::uint64_t value) {
    std::memcpy(out, &value, 8);
}

// Eight pixels of 3 bytes, their words from the table.
inline void PutEight(u8* __restrict out, const u8* __restrict index, const std::uint32_t* table) {
    const std::uint64_t p0 = table[index[0]], p1 = table[index[1]], p2 = table[index[2]];
    const std::uint64_t p3 = table[index[3]], p4 = table[index[4]], p5 = table[index[5]];
    const std::uint64_t p6 = table[index[6]], p7 = table[index[7]];
    Put64(out, p0 | p1 << 24 | p2 << 48);
    Put64(out + 8, p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56);
    Put64(out + 16, p5 >> 8 | p6 << 16 | p7 << 40);
}

// A row of byte values looked up in two tables by the 8 x 8 checker squares: even squares of an
// even square row from first, odd ones from second (pass one table twice for no checker).
void TableRow(u8* __restrict out, const u8* __restrict index, int width, const ColourTable& first,
              const ColourTable& second, int rowOdd) {
    const std::uint32_t* tables[2] = {first.BGR, second.BGR};
    int x = 0;
    for (; x + 8 <= width; x += 8, out += 24)
        PutEight(out, index + x, tables[((x >> 3) ^ rowOdd) & 1]);
    for (; x < width; ++x, out += 3)
        std::memcpy(out, &tables[((x >> 3) ^ rowOdd) & 1][index[x]], 3);
}

std::int64_t Zoomed(std::int64_t size, int zoomRate) {
    return (size * zoomRate) >> 12;
}

int ClampInt(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Pixels from..to-1 of a row blended by alpha over the 8 x 8 checkerboard; channel k of pixel x
// is channel[k][x * step].
void BlendPixels(u8* __restrict out, const u8* const* channel, int step, int from, int to,
                 int rowOdd) {
    for (int x = from; x < to; ++x, out += 3) {
        const int c = (((x >> 3) & 1) ^ rowOdd) ? 0xC0 : 0x80;
        const std::size_t i = std::size_t(x) * step;
        const int a = channel[3][i];
        out[0] = Blend(channel[2][i], a, c);
        out[1] = Blend(channel[1][i], a, c);
        out[2] = Blend(channel[0][i], a, c);
    }
}

#if defined(__SSE2__)
// Sixteen bytes of one channel blended. v * a + (128 - a) * c is a * (v - c) + 128 * c, so the
// stored byte is bits 7 to 14 of a * (v - c), plus c: with twice a those are the high byte of
// the wrapped 16-bit product, exact for alpha above 128 too.
inline __m128i BlendChannel(const u8* v, __m128i twiceALo, __m128i twiceAHi, __m128i cLo,
                            __m128i cHi, __m128i cBytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i lo = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(p, zero), cLo), twiceALo);
    const __m128i hi = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(p, zero), cHi), twiceAHi);
    return _mm_add_epi8(_mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)), cBytes);
}

// Sixteen pixels of blue, green, red bytes from three channel vectors: 48 bytes.
inline void StoreBGR(u8* out, __m128i blue, __m128i green, __m128i red) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bg0 = _mm_unpacklo_epi8(blue, green), bg1 = _mm_unpackhi_epi8(blue, green);
    const __m128i r0 = _mm_unpacklo_epi8(red, zero), r1 = _mm_unpackhi_epi8(red, zero);
    const __m128i first = _mm_set1_epi64x(0xFFFFFF);
    const __m128i second = _mm_set1_epi64x(0xFFFFFF000000);
    const __m128i low6 = _mm_set_epi32(0, 0, 0xFFFF, -1);
    // Four pixels of 4 bytes as 12 bytes and four zeros.
    auto twelve = [&](__m128i q) {
        const __m128i six =
            _mm_or_si128(_mm_and_si128(q, first), _mm_and_si128(_mm_srli_epi64(q, 8), second));
        return _mm_or_si128(_mm_and_si128(six, low6),
                            _mm_andnot_si128(low6, _mm_srli_si128(six, 2)));
    };
    const __m128i t0 = twelve(_mm_unpacklo_epi16(bg0, r0)),
                  t1 = twelve(_mm_unpackhi_epi16(bg0, r0));
    const __m128i t2 = twelve(_mm_unpacklo_epi16(bg1, r1)),
                  t3 = twelve(_mm_unpackhi_epi16(bg1, r1));
    __m128i* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_or_si128(t0, _mm_slli_si128(t1, 12)));
    _mm_storeu_si128(to + 1, _mm_or_si128(_mm_srli_si128(t1, 4), _mm_slli_si128(t2, 8)));
    _mm_storeu_si128(to + 2, _mm_or_si128(_mm_srli_si128(t2, 8), _mm_slli_si128(t3, 4)));
}

// Pixels x to x + 15 blended, x a multiple of 16: checker grey cLo for the first eight, cHi for
// the rest, both also as bytes in cBytes.
inline void BlendSixteen(u8* out, const u8* r, const u8* g, const u8* b, const u8* alpha, int x,
                         __m128i cLo, __m128i cHi, __m128i cBytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
    const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
    const __m128i twiceALo = _mm_add_epi16(aLo, aLo), twiceAHi = _mm_add_epi16(aHi, aHi);
    StoreBGR(out, BlendChannel(b + x, twiceALo, twiceAHi, cLo, cHi, cBytes),
             BlendChannel(g + x, twiceALo, twiceAHi, cLo, cHi, cBytes),
             BlendChannel(r + x, twiceALo, twiceAHi, cLo, cHi, cBytes));
}

// Pixels x to x + 15 of the colour planes.
inline void ColourSixteen(u8* out, const u8* const* planes, int x) {
    auto load = [x](const u8* plane) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + x));
    };
    StoreBGR(out, load(planes[2]), load(planes[1]), load(planes[0]));
}
#endif

#if defined(KOVA_AVX2_ROWS)
// The shuffle that brings channel c (0 blue, 1 green, 2 red) into byte k of part p of sixteen
// pixels' 48 blue, green, red bytes: the channel's byte for that pixel, or 0x80 (a zero) where
// the byte belongs to another channel.
constexpr u8 ShuffleIndex(int part, int c, int k) {
    const int j = 16 * part + k;
    return j % 3 == c ? u8(j / 3) : u8(0x80);
}

struct ShuffleMasks {
    alignas(16) u8 Index[3][3][16]; // [part][channel][byte]
    constexpr ShuffleMasks() : Index{} {
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 16; ++k)
                    Index[p][c][k] = ShuffleIndex(p, c, k);
    }
};
constexpr ShuffleMasks BGRMasks;

// Thirty-two pixels of blue, green, red bytes (pixels 0-15 in the low lanes, 16-31 in the high
// ones): 96 bytes.
__attribute__((target("avx2"))) inline void StoreBGR32(u8* out, __m256i blue, __m256i green,
                                                       __m256i red, const __m256i (&mask)[3][3]) {
    __m256i part[3];
    for (int p = 0; p < 3; ++p)
        part[p] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(blue, mask[p][0]),
                                                  _mm256_shuffle_epi8(green, mask[p][1])),
                                  _mm256_shuffle_epi8(red, mask[p][2]));
    __m256i* to = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(to, _mm256_permute2x128_si256(part[0], part[1], 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(part[2], part[0], 0x30));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(part[1], part[2], 0x31));
}

__attribute__((target("avx2"))) inline void LoadMasks(__m256i (&mask)[3][3]) {
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 3; ++c)
            mask[p][c] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(BGRMasks.Index[p][c])));
}

// The blend of BlendChannel on 32 bytes.
__attribute__((target("avx2"))) inline __m256i BlendChannel32(const u8* v, __m256i twiceALo,
                                                              __m256i twiceAHi, __m256i cLo,
                                                              __m256i cHi, __m256i cBytes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    const __m256i lo =
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(p, zero), cLo), twiceALo);
    const __m256i hi =
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(p, zero), cHi), twiceAHi);
    return _mm256_add_epi8(_mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)),
                           cBytes);
}

// Blended pixels 0 to 32 n - 1 of a row, 32 at a time; gives the pixels done.
__attribute__((target("avx2"))) int BlendRowAvx2(u8* out, const u8* r, const u8* g, const u8* b,
                                                 const u8* alpha, int width, int first,
                                                 int second) {
    __m256i mask[3][3];
    LoadMasks(mask);
    const __m256i zero = _mm256_setzero_si256();
    // Each 16-byte lane holds two checker squares, the first of them even.
    const __m256i cLo = _mm256_set1_epi16(short(first)), cHi = _mm256_set1_epi16(short(second));
    const __m256i cBytes =
        _mm256_unpacklo_epi64(_mm256_set1_epi8(char(first)), _mm256_set1_epi8(char(second)));
    int x = 0;
    for (; x + 32 <= width; x += 32, out += 96) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + x));
        const __m256i aLo = _mm256_unpacklo_epi8(a, zero), aHi = _mm256_unpackhi_epi8(a, zero);
        const __m256i twiceALo = _mm256_add_epi16(aLo, aLo);
        const __m256i twiceAHi = _mm256_add_epi16(aHi, aHi);
        StoreBGR32(out, BlendChannel32(b + x, twiceALo, twiceAHi, cLo, cHi, cBytes),
                   BlendChannel32(g + x, twiceALo, twiceAHi, cLo, cHi, cBytes),
                   BlendChannel32(r + x, twiceALo, twiceAHi, cLo, cHi, cBytes), mask);
    }
    return x;
}

// Colour-plane pixels 0 to 32 n - 1 of a row, 32 at a time; gives the pixels done.
__attribute__((target("avx2"))) int ColourRowAvx2(u8* out, const u8* const* planes, int width) {
    __m256i mask[3][3];
    LoadMasks(mask);
    int x = 0;
    for (; x + 32 <= width; x += 32, out += 96) {
        __m256i c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[k] + x));
        StoreBGR32(out, c[2], c[1], c[0], mask);
    }
    return x;
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

} // namespace

// Whether rows are built 32 pixels at a time with AVX2; false leaves the SSE2 rows (tests set it).
#if defined(KOVA_AVX2_ROWS)
bool PixelImageAvx2Rows = HasAvx2();
#else
bool PixelImageAvx2Rows = false;
#endif

namespace {

// One row blended straight from the red, green, blue and alpha planes (planes[0..3]).
void BlendRow(u8* __restrict out, const u8* const* planes, int width, int y) {
    const int rowOdd = (y >> 3) & 1;
    int x = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: two checker squares, the first of them even.
    const int first = rowOdd ? 0xC0 : 0x80, second = rowOdd ? 0x80 : 0xC0;
    const __m128i cLo = _mm_set1_epi16(short(first)), cHi = _mm_set1_epi16(short(second));
    const __m128i cBytes =
        _mm_unpacklo_epi64(_mm_set1_epi8(char(first)), _mm_set1_epi8(char(second)));
    // Local copies: the bitmap's byte stores could otherwise alias the pointer array.
    const u8 *r = planes[0], *g = planes[1], *b = planes[2], *a = planes[3];
#if defined(KOVA_AVX2_ROWS)
    if (PixelImageAvx2Rows) {
        x = BlendRowAvx2(out, r, g, b, a, width, first, second);
        out += 3 * x;
    }
#endif
    for (; x + 16 <= width; x += 16, out += 48)
        BlendSixteen(out, r, g, b, a, x, cLo, cHi, cBytes);
#endif
    BlendPixels(out, planes, 1, x, width, rowOdd);
}

// One row of the colour planes as blue, green, red bytes.
void ColourRow(u8* __restrict out, const u8* const* planes, int width) {
    int x = 0;
#if defined(KOVA_AVX2_ROWS)
    if (PixelImageAvx2Rows) {
        x = ColourRowAvx2(out, planes, width);
        out += 3 * x;
    }
#endif
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16, out += 48)
        ColourSixteen(out, planes, x);
#endif
    for (; x < width; ++x, out += 3) {
        out[0] = planes[2][x];
        out[1] = planes[1][x];
        out[2] = planes[0][x];
    }
}

// Bitmap row k (in memory order) shows image row height - 1 - k.
u8* BitmapRow(u8* bits, int stride, int height, int y) {
    return bits + std::size_t(height - 1 - y) * std::size_t(stride);
}

// Indexed images: each row's indices looked up in what the current palette set shows, worked out
// once per rebuild (and per checker grey for the blend).
void BuildIndexRows(const PixelData_t& image, u8* bits, int stride, int mode) {
    const int width = image.Width, height = image.Height;
    const ColourTable dark = PaletteTable(*image.CLUT, mode, 0x80);
    const ColourTable light =
        mode == TPixelImage::ModeBlend ? PaletteTable(*image.CLUT, mode, 0xC0) : dark;
    auto row = std::make_unique_for_overwrite<u8[]>(std::size_t(width));
    PixelLine_t line(PF_INDEX8);
    line.X = 0;
    line.Width = width;
    line.Height = 1;
    line.Stride = width;
    line.Buffer = row.get();
    for (int y = height - 1; y >= 0; --y) {
        line.Y = y;
        image.GetLine(line);
        TableRow(BitmapRow(bits, stride, height, y), row.get(), width, dark, light, (y >> 3) & 1);
    }
}

// Direct images: each row straight from the planes the mode needs.
void BuildPlaneRows(const PixelData_t& image, u8* bits, int stride, int mode) {
    const int width = image.Width, height = image.Height;
    for (int y = height - 1; y >= 0; --y) {
        const std::size_t p = std::size_t(y) * std::size_t(width);
        u8* out = BitmapRow(bits, stride, height, y);
        const u8* planes[4] = {};
        for (int k = 0; k < 4; ++k)
            if (image.Planes[k])
                planes[k] = image.Planes[k]->Data.get() + p;
        if (mode == TPixelImage::ModeRGB)
            ColourRow(out, planes, width);
        else if (mode == TPixelImage::ModeBlend)
            BlendRow(out, planes, width, y);
        else
            TableRow(out, planes[3], width, mode == TPixelImage::ModeAlpha ? Grey : Classes,
                     mode == TPixelImage::ModeAlpha ? Grey : Classes, 0);
    }
}

// Every other case through the line transfer: mode 0 straight into the bitmap, modes 1 to 3
// through a row buffer.
void BuildLineRows(const PixelData_t& image, u8* bits, int stride, int mode) {
    const int width = image.Width, height = image.Height;
    PixelLine_t line(mode == TPixelImage::ModeRGB ? PF_RGB24 : PF_RGBA32);
    line.X = 0;
    line.Width = width;
    line.Height = 1;
    std::unique_ptr<u8[]> row;
    if (mode == TPixelImage::ModeRGB) {
        // The image writes blue, green, red straight into the bitmap rows.
        line.BitsPerPixel = 24;
        line.ChannelCount = 3;
        line.ChannelOrder[0] = 2;
        line.ChannelOrder[1] = 1;
        line.ChannelOrder[2] = 0;
        line.Stride = stride;
    } else if (mode == TPixelImage::ModeBlend) {
        line.BitsPerPixel = 32;
        line.ChannelCount = 4;
        for (int k = 0; k < 4; ++k)
            line.ChannelOrder[k] = s8(k);
        line.Stride = 4 * width;
        row = std::make_unique_for_overwrite<u8[]>(std::size_t(width) * 4);
    } else {
        line.BitsPerPixel = 8;
        line.ChannelCount = 1;
        line.ChannelOrder[0] = 3;
        line.Stride = width;
        row = std::make_unique_for_overwrite<u8[]>(std::size_t(width));
    }
    for (int y = height - 1; y >= 0; --y) {
        u8* out = BitmapRow(bits, stride, height, y);
        line.Y = y;
        line.Buffer = row ? row.get() : out;
        image.GetLine(line);
        if (mode == TPixelImage::ModeBlend) {
            const u8* rgba[4] = {row.get(), row.get() + 1, row.get() + 2, row.get() + 3};
            BlendPixels(out, rgba, 4, 0, width, (y >> 3) & 1);
        } else if (mode == TPixelImage::ModeAlpha)
            TableRow(out, row.get(), width, Grey, Grey, 0);
        else if (mode == TPixelImage::ModeAlphaX)
            TableRow(out, row.get(), width, Classes, Classes, 0);
    }
}

} // namespace

TPixelImage::TPixelImage(QWidget* owner) : QWidget(owner) {
    Initialize(nullptr);
}

TPixelImage::TPixelImage(QWidget* owner, PixelData_t* image) : QWidget(owner) {
    Initialize(image);
}

TPixelImage::~TPixelImage() {
    delete PixelData;
}

void TPixelImage::Initialize(PixelData_t* image) {
    setFont(FormFont());
    // Every client pixel is painted by the bitmap or a band: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    CreateParams();
    ZoomRate = OneX;
    FreeDispImage();
    PixelData = image;
}

void TPixelImage::CreateParams() {
    // The view scrolls with bars of its own in both directions.
    HorzBar = new ScrollBar(Qt::Horizontal, this);
    HorzBar->setObjectName(QStringLiteral("HorzScrollBar"));
    VertBar = new ScrollBar(Qt::Vertical, this);
    VertBar->setObjectName(QStringLiteral("VertScrollBar"));
    connect(HorzBar, &ScrollBar::Scroll, this, &TPixelImage::WMHScroll);
    connect(VertBar, &ScrollBar::Scroll, this, &TPixelImage::WMVScroll);
}

void TPixelImage::InvalidateClient() {
    // The scroll bars repaint themselves when they change; the view repaints its client area.
    update(0, 0, ClientWidth(), ClientHeight());
}

void TPixelImage::SetPixelData(PixelData_t* image, int dispMode) {
    if (image == PixelData)
        return;
    if (dispMode >= 0)
        DispMode = dispMode;
    PixelData = image;
    if (image)
        BuildDispImage();
    else
        FreeDispImage();
}

void TPixelImage::FreeDispImage() {
    DispImageBits.reset();
    DispImageCapacity = 0;
}

void TPixelImage::PrepareDispImageBits() {
    std::int64_t need = 0;
    const PixelData_t* image = PixelData;
    if (image && PixelData_t::IsValidFormat(image->Format) && image->Width >= 1 &&
        image->Height >= 1) {
        const std::int64_t stride = DibStride24(image->Width);
        std::int64_t bytes = 0;
        // A bitmap or row buffer beyond a signed 32-bit size cannot be described: none is made.
        if (xlSizeMul(stride, image->Height, 1, &bytes) && xlSizeMul(image->Width, 4, 1, nullptr)) {
            DispImageStride = int(stride);
            need = bytes;
        }
    }
    // A buffer from one to four times the need is kept, so mode and palette switches reuse it.
    if (need != 0 && need <= DispImageCapacity && 4 * need >= DispImageCapacity) {
        if (!DispImageBits) {
            DispImageBits = std::make_unique_for_overwrite<u8[]>(std::size_t(need));
            DispImageCapacity = int(need);
        }
        return;
    }
    FreeDispImage();
    if (need != 0) {
        DispImageBits = std::make_unique_for_overwrite<u8[]>(std::size_t(need));
        DispImageCapacity = int(need);
    }
}

void TPixelImage::BuildDispImage() {
    PrepareDispImageBits();
    if (!DispImageBits)
        return;
    DispImageHeader = BitmapInfoHeader();
    DispImageHeader.biSize = 40;
    DispImageHeader.biWidth = PixelData->Width;
    DispImageHeader.biHeight = PixelData->Height;
    DispImageHeader.biPlanes = 1;
    DispImageHeader.biBitCount = 24;

    int mode = (DispMode != ModeRGB && PixelData->HasAlpha()) ? DispMode : ModeRGB;
    if (mode != ModeRGB && mode != ModeBlend && mode != ModeAlpha)
        mode = ModeAlphaX;
    BuildRows(mode);
}

void TPixelImage::BuildRows(int mode) {
    const PixelData_t& image = *PixelData;
    u8* bits = DispImageBits.get();
    const bool indexed = PixelData_t::IsIndexFormat(image.Format);
    // The planes each mode reads; anything else goes through the line transfer, which refuses
    // what it cannot convert.
    const bool colours = !indexed && image.Planes[0] && image.Planes[1] && image.Planes[2];
    const bool alpha = !indexed && image.Planes[3];
    if (indexed && image.CLUT && image.Planes[0])
        BuildIndexRows(image, bits, DispImageStride, mode);
    else if ((mode == ModeRGB && colours) || (mode == ModeBlend && colours && alpha) ||
             ((mode == ModeAlpha || mode == ModeAlphaX) && alpha))
        BuildPlaneRows(image, bits, DispImageStride, mode);
    else
        BuildLineRows(image, bits, DispImageStride, mode);
}

void TPixelImage::SetDispMode(int mode) {
    if (!PixelData)
        return;
    if (mode != ModeRGB && !PixelData->HasAlpha())
        mode = ModeRGB;
    if (mode == DispMode)
        return;
    DispMode = mode;
    BuildDispImage();
    InvalidateClient();
}

CLUT_t* TPixelImage::GetCLUT() const {
    return PixelData ? PixelData->CLUT.get() : nullptr;
}

int TPixelImage::GetPaletNum() const {
    return CLUT_t::GetPaletNum(GetCLUT());
}

int TPixelImage::GetPaletCount() const {
    return CLUT_t::GetPaletCount(GetCLUT());
}

bool TPixelImage::SetPaletNum(int n) {
    if (n < 0 || n >= GetPaletCount())
        return false;
    GetCLUT()->SetPaletNum(n);
    BuildDispImage();
    InvalidateClient();
    return true;
}

void TPixelImage::SetZoomRate(int zoom) {
    if (zoom == ZoomRate)
        return;
    ZoomRate = zoom;
    SetScrollBarParams();
    InvalidateClient();
}

void TPixelImage::ZoomIn() {
    if (ZoomRate < MaxZoom)
        SetZoomRate(ZoomRate + OneX);
}

void TPixelImage::ZoomOut() {
    if (ZoomRate > OneX)
        SetZoomRate(ZoomRate - OneX);
}

int TPixelImage::ClientWidth() const {
    return std::max(0, width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

int TPixelImage::ClientHeight() const {
    return std::max(0, height() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

void TPixelImage::SetClientSize(int width, int height) {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    resize(width + bar, height + bar);
}

void TPixelImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}

void TPixelImage::Resize() {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    HorzBar->setGeometry(0, ch, cw, bar);
    VertBar->setGeometry(cw, 0, bar, ch);
    SetScrollBarParams();
}

void TPixelImage::SetScrollBarParams() {
    const int width = PixelData ? PixelData->Width : 0;
    const int height = PixelData ? PixelData->Height : 0;
    SetBarParams(HorzBar, width, ClientWidth(), OffsetX);
    SetBarParams(VertBar, height, ClientHeight(), OffsetY);
}

void TPixelImage::SetBarParams(ScrollBar* bar, int size, int client, int& offset) {
    ScrollInfo_t info;
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    if (!PixelData) {
        offset = 0;
    } else {
        // The range covers the zoomed image and its frame pixel on both sides.
        const int maximum = ClampInt(Zoomed(size, ZoomRate) + 1);
        info.nMax = maximum;
        info.nPage = unsigned(client);
        const std::int64_t lim = std::int64_t(maximum) - client;
        if (lim <= 0) {
            offset = 0;
        } else {
            const std::int64_t c = (std::int64_t(maximum) + 1 - client) / 2;
            std::int64_t pos = c + offset;
            if (pos < 0) {
                offset = int(-c);
                pos = 0;
            } else if (pos > lim) {
                offset = int(offset - (pos - lim));
                pos = lim;
            }
            info.nPos = int(pos);
        }
    }
    bar->SetScrollInfo(info, true);
}

int TPixelImage::WMScrollSub(const TWMScroll& message, int bar) {
    ScrollInfo_t info;
    info.fMask = SIF_ALL;
    Bar(bar)->GetScrollInfo(info);
    const std::int64_t page = info.nPage;
    const std::int64_t step = std::max<std::int64_t>(page / 2, 1);
    std::int64_t pos = info.nPos;
    switch (message.ScrollCode) {
    case SB_LINEUP:
        pos -= 1;
        break;
    case SB_LINEDOWN:
        pos += 1;
        break;
    case SB_PAGEUP:
        pos -= step;
        break;
    case SB_PAGEDOWN:
        pos += step;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        pos = info.nTrackPos;
        break;
    case SB_TOP:
        pos = info.nMin;
        break;
    case SB_BOTTOM:
        pos = info.nMax;
        break;
    default:
        break;
    }
    if (pos < info.nMin)
        pos = info.nMin;
    else if (pos > info.nMax - page)
        pos = info.nMax - page;
    const std::int64_t c = (std::int64_t(info.nMax) + 1 - page) / 2;
    return ClampInt(pos - c);
}

void TPixelImage::WMHScroll(const TWMScroll& message) {
    SetOffset(WMScrollSub(message, 0), OffsetY);
}

void TPixelImage::WMVScroll(const TWMScroll& message) {
    SetOffset(OffsetX, WMScrollSub(message, 1));
}

void TPixelImage::SetOffset(int x, int y) {
    const int offsets[2] = {x, y};
    for (int b = 0; b < 2; ++b) {
        ScrollInfo_t info;
        info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
        Bar(b)->GetScrollInfo(info);
        (b == 0 ? OffsetX : OffsetY) = offsets[b];
        const std::int64_t c = (std::int64_t(info.nMax) + 1 - info.nPage) / 2;
        info.nPos = ClampInt(c + offsets[b]);
        Bar(b)->SetScrollInfo(info, true);
    }
    InvalidateClient();
}

TPixelImage::PaintLayout TPixelImage::GetPaintLayout() const {
    PaintLayout layout;
    if (!DispImageBits)
        return layout;
    const std::int64_t w = DispImageHeader.biWidth;
    const std::int64_t h = DispImageHeader.biHeight;
    const std::int64_t f = std::max(ZoomRate >> 12, 1);
    const std::int64_t fullW = Zoomed(w, ZoomRate);
    const std::int64_t fullH = Zoomed(h, ZoomRate);
    // Arithmetic shifts: an odd difference leaves the extra pixel on the right and bottom.
    const std::int64_t fx = ((ClientWidth() - fullW) >> 1) - OffsetX;
    const std::int64_t fy = ((ClientHeight() - fullH) >> 1) - OffsetY;

    // Only the source columns and rows at least partly inside the client area are blitted.
    auto part = [f](std::int64_t from, std::int64_t size, std::int64_t client, int& dest, int& skip,
                    int& count) {
        std::int64_t d = from, s = 0, n = size;
        if (from < 0) {
            s = (-from) / f;
            n -= s;
            d = from + s * f;
        }
        const std::int64_t over = n * f + d - client;
        if (over > 0)
            n -= over / f;
        dest = ClampInt(d);
        skip = ClampInt(s);
        count = ClampInt(n);
    };
    part(fx, w, ClientWidth(), layout.DestX, layout.SrcX, layout.SrcW);
    int skipY = 0;
    part(fy, h, ClientHeight(), layout.DestY, skipY, layout.SrcH);
    layout.DestW = ClampInt(layout.SrcW * f);
    layout.DestH = ClampInt(layout.SrcH * f);
    layout.SrcY = ClampInt(h - (std::int64_t(skipY) + layout.SrcH));
    layout.FullX = ClampInt(fx);
    layout.FullY = ClampInt(fy);
    layout.FullW = ClampInt(fullW);
    layout.FullH = ClampInt(fullH);
    return layout;
}

void TPixelImage::paintEvent(QPaintEvent* event) {
    // The scroll bars let the control show through, so their repaints reach it too: only the
    // part of the client area really asked for is painted.
    const QRect client(0, 0, ClientWidth(), ClientHeight());
    Paint(event->region().intersected(client).boundingRect() | (event->rect() & CornerRect()));
}

void TPixelImage::changeEvent(QEvent* event) {
    // Enabled or not, the view looks the same but for the square between the bars, which takes
    // the palette of the new state: only that square is repainted, not the whole image.
    if (event->type() == QEvent::EnabledChange) {
        update(CornerRect());
        QAccessible::State state;
        state.disabled = true;
        QAccessibleStateChangeEvent change(this, state);
        QAccessible::updateAccessibility(&change);
        return;
    }
    QWidget::changeEvent(event);
}

QRect TPixelImage::CornerRect() const {
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    return QRect(cw, ch, width() - cw, height() - ch);
}

void TPixelImage::Paint() {
    Paint(rect());
}

void TPixelImage::Paint(const QRect& area) {
    QPainter painter(this);
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    // The square between the two scroll bars.
    painter.fillRect(CornerRect(), palette().window());
    // Only the part asked for: a scroll bar's repaint needs none of the image.
    const QRect client = QRect(0, 0, cw, ch) & area;
    if (client.isEmpty())
        return;
    painter.setClipRect(client);
    if (DispImageBits)
        PaintBitmap(painter);
    else
        PaintNoBitmap(painter);
}

void TPixelImage::PaintNoBitmap(QPainter& painter) {
    // The whole control's rectangle: its right and bottom edges lie under the scroll bars.
    DrawRectangle(painter, 0, 0, width(), height(), QColor(Qt::black), QColor(255, 0, 0));
}

void TPixelImage::PaintBitmap(QPainter& painter) {
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    const PaintLayout l = GetPaintLayout();
    StretchDIBits(painter, l.DestX, l.DestY, l.DestW, l.DestH, l.SrcX, l.SrcY, l.SrcW, l.SrcH,
                  DispImageBits.get(), DispImageHeader);

    const int dx = l.DestX, dy = l.DestY;
    const int xr = ClampInt(std::int64_t(dx) + l.DestW);
    const int yb = ClampInt(std::int64_t(dy) + l.DestH);
    if (dy > 0)
        FillHatchRect(painter, 0, 0, cw, dy, HatchLines, HatchGaps);
    if (yb < ch)
        FillHatchRect(painter, 0, yb, cw, ch, HatchLines, HatchGaps);
    if (dx > 0)
        FillHatchRect(painter, 0, dy, dx, yb, HatchLines, HatchGaps);
    if (xr < cw)
        FillHatchRect(painter, xr, dy, cw, yb, HatchLines, HatchGaps);

    // The frame one pixel outside the whole image; an edge far outside the client area is
    // pulled in to just outside it, which shows the same pixels.
    auto near = [](std::int64_t v, int client) {
        return int(std::clamp<std::int64_t>(v, -2, std::int64_t(client) + 2));
    };
    const std::int64_t fx = l.FullX, fy = l.FullY;
    DrawRectangle(painter, near(fx - 1, cw), near(fy - 1, ch), near(fx + l.FullW + 1, cw),
                  near(fy + l.FullH + 1, ch), QColor(Qt::black), std::nullopt);
}
