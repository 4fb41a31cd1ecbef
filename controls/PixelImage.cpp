#include "controls/PixelImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

#include "base/xlSizeCheck.h"
#include "image/PixelData.h"
#include "platform/Drawing.h"

namespace {

constexpr int OneX = 4096;     // zoom rate of 1x
constexpr int MaxZoom = 65536; // zoom rate of 16x
const QColor HatchLines(0xC0, 0xC0, 0xC0);
const QColor HatchGaps(0x80, 0x80, 0x80);

// The blue, green, red bytes shown for each alpha value, and a fourth to store whole words.
struct AlphaTable {
    u8 BGR[256][4];
    constexpr void Set(int a, int blue, int green, int red) {
        BGR[a][0] = u8(blue);
        BGR[a][1] = u8(green);
        BGR[a][2] = u8(red);
        BGR[a][3] = 0;
    }
};

constexpr AlphaTable GreyTable() {
    AlphaTable t{};
    for (int a = 0; a < 256; ++a)
        t.Set(a, a, a, a);
    return t;
}

// False colours of the alpha classes: black transparent, red to yellow partly transparent,
// white opaque, blue to cyan beyond opaque.
constexpr AlphaTable ClassTable() {
    AlphaTable t{};
    for (int a = 1; a < 128; ++a)
        t.Set(a, 0, 2 * a, 255);
    t.Set(128, 255, 255, 255);
    for (int a = 129; a < 256; ++a)
        t.Set(a, 255, 2 * a - 256, 0);
    return t;
}

constexpr AlphaTable Grey = GreyTable();
constexpr AlphaTable Classes = ClassTable();

// Each pixel's 3 bytes come from the table; a 4-byte store whose last byte the next pixel
// overwrites is cheaper than three, and the row's last pixel stores exactly 3.
void AlphaRow(u8* __restrict out, const u8* __restrict alpha, int width, const AlphaTable& table) {
    for (int x = 0; x + 1 < width; ++x, out += 3)
        std::memcpy(out, table.BGR[alpha[x]], 4);
    std::memcpy(out, table.BGR[alpha[width - 1]], 3);
}

std::int64_t Zoomed(std::int64_t size, int zoomRate) {
    return (size * zoomRate) >> 12;
}

int ClampInt(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Pixels from..to-1 of a row blended by alpha over the 8 x 8 checkerboard. Alpha above the
// opaque 128 gives a negative checker weight; the low 8 bits of the result are kept.
void BlendPixels(u8* __restrict out, const u8* __restrict rgba, int from, int to, int rowOdd) {
    for (int x = from; x < to; ++x, rgba += 4, out += 3) {
        const int c = (((x >> 3) & 1) ^ rowOdd) ? 0xC0 : 0x80;
        const int a = rgba[3];
        const int back = (128 - a) * c;
        out[0] = u8((rgba[2] * a + back) >> 7);
        out[1] = u8((rgba[1] * a + back) >> 7);
        out[2] = u8((rgba[0] * a + back) >> 7);
    }
}

#if defined(__SSE2__)
// Two pixels as 16-bit lanes R G B A, blended over checker grey c and reordered to B G R A.
// Only bits 7 to 14 of v * a + (128 - a) * c are kept, so wrapping 16-bit arithmetic gives them.
inline __m128i BlendTwo(__m128i pixels, __m128i c) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0xFF), 0xFF);
    const __m128i back = _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(128), a), c);
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(pixels, a), back);
    const __m128i v = _mm_and_si128(_mm_srli_epi16(t, 7), _mm_set1_epi16(0xFF));
    constexpr int bgra = _MM_SHUFFLE(3, 0, 1, 2);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, bgra), bgra);
}

// Two pixels of B G R A bytes as six bytes B G R B G R.
inline std::uint64_t DropAlpha(std::uint64_t two) {
    return (two & 0xFFFFFFu) | ((two >> 8) & 0xFFFFFF000000u);
}
#endif

void BlendRow(u8* __restrict out, const u8* __restrict rgba, int width, int y) {
    const int rowOdd = (y >> 3) & 1;
    int x = 0;
#if defined(__SSE2__)
    // Eight pixels at a time: one checker square, 32 bytes in, 24 out.
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= width; x += 8, rgba += 32, out += 24) {
        const __m128i c = _mm_set1_epi16((((x >> 3) & 1) ^ rowOdd) ? 0xC0 : 0x80);
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 16));
        alignas(16) std::uint64_t two[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(two),
                        _mm_packus_epi16(BlendTwo(_mm_unpacklo_epi8(p0, zero), c),
                                         BlendTwo(_mm_unpackhi_epi8(p0, zero), c)));
        _mm_store_si128(reinterpret_cast<__m128i*>(two + 2),
                        _mm_packus_epi16(BlendTwo(_mm_unpacklo_epi8(p1, zero), c),
                                         BlendTwo(_mm_unpackhi_epi8(p1, zero), c)));
        const std::uint64_t s0 = DropAlpha(two[0]), s1 = DropAlpha(two[1]);
        const std::uint64_t s2 = DropAlpha(two[2]), s3 = DropAlpha(two[3]);
        const std::uint64_t bytes[3] = {s0 | s1 << 48, s1 >> 16 | s2 << 32, s2 >> 32 | s3 << 16};
        std::memcpy(out, bytes, 24);
    }
#endif
    BlendPixels(out, rgba, x, width, rowOdd);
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
    // Every client pixel is painted by the bitmap or a band: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    HorzBar = new ScrollBar(Qt::Horizontal, this);
    HorzBar->setObjectName(QStringLiteral("HorzScrollBar"));
    VertBar = new ScrollBar(Qt::Vertical, this);
    VertBar->setObjectName(QStringLiteral("VertScrollBar"));
    connect(HorzBar, &ScrollBar::Scroll, this, &TPixelImage::WMHScroll);
    connect(VertBar, &ScrollBar::Scroll, this, &TPixelImage::WMVScroll);
    ZoomRate = OneX;
    FreeDispImage();
    PixelData = image;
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
    const int width = PixelData->Width;
    const int height = PixelData->Height;
    PixelLine_t line(mode == ModeRGB ? PF_RGB24 : PF_RGBA32);
    line.X = 0;
    line.Width = width;
    line.Height = 1;
    std::unique_ptr<u8[]> row;
    if (mode == ModeRGB) {
        // The image writes blue, green, red straight into the bitmap rows.
        line.BitsPerPixel = 24;
        line.ChannelCount = 3;
        line.ChannelOrder[0] = 2;
        line.ChannelOrder[1] = 1;
        line.ChannelOrder[2] = 0;
        line.Stride = DispImageStride;
    } else if (mode == ModeBlend) {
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

    // Bitmap row k (in memory order) shows image row height - 1 - k.
    for (int y = height - 1; y >= 0; --y) {
        u8* out = DispImageBits.get() + std::size_t(height - 1 - y) * DispImageStride;
        line.Y = y;
        line.Buffer = row ? row.get() : out;
        PixelData->GetLine(line);
        if (mode == ModeBlend)
            BlendRow(out, row.get(), width, y);
        else if (mode == ModeAlpha)
            AlphaRow(out, row.get(), width, Grey);
        else if (mode == ModeAlphaX)
            AlphaRow(out, row.get(), width, Classes);
    }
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

void TPixelImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    // The square between the two scroll bars.
    painter.fillRect(QRect(cw, ch, width() - cw, height() - ch), palette().window());
    painter.setClipRect(QRect(0, 0, cw, ch));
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
