#pragma once
// One image in memory: format, size, one byte plane per channel, a palette for indexed formats
// and tagged resources.
#include <memory>

#include "base/xlPixelResList.h"
#include "image/CLUT.h"
#include "image/PixelFormat.h"
#include "image/PixelLine.h"
#include "image/xlPixelPlane.h"

class PixelData_t {
public:
    PixelFormat_t Format = 0;
    int Width = 0;
    int Height = 0;
    int NumPlanes = 0;
    xlPixelResList_t Resources;
    std::unique_ptr<CLUT_t> CLUT;              // indexed formats only
    std::unique_ptr<xlPixelPlane_t> Planes[4]; // 0 red or index, 1 green, 2 blue, 3 alpha

    PixelData_t() = default;
    virtual ~PixelData_t();
    PixelData_t(const PixelData_t&) = delete;
    PixelData_t& operator=(const PixelData_t&) = delete;

    void Release();
    // 0 when made; 1 when refused (size below 1, width × height beyond a signed 32-bit int, or
    // an invalid format), leaving the image as it was.
    u8 Create(int width, int height, PixelFormat_t format, CLUTFormat_t clutFormat, int clutCount);
    bool HasAlpha() const;

    static int PlaneCount(PixelFormat_t format);
    static bool IsIndexFormat(PixelFormat_t format) { return format == 4 || format == 5; }
    static bool IsValidFormat(PixelFormat_t format) { return s8(format) > 0 && s8(format) < 6; }

    RGBA_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, RGBA_t colour);
    int GetIndex(int x, int y) const;
    void SetIndex(int x, int y, u8 index);

    // Line transfer: a refused request copies nothing. A request that passes the check but has
    // no converter raises xlError_t ("PixelData_t : GetLineNone called").
    u8 CheckLine(const PixelLine_t& line) const;
    void GetLine(const PixelLine_t& line) const;
    void SetLine(const PixelLine_t& line);

    using GetConverter_t = void (PixelData_t::*)(u8* buffer, int p, int n,
                                                 const PixelLine_t& line) const;
    using SetConverter_t = void (PixelData_t::*)(int p, const u8* buffer, int n,
                                                 const PixelLine_t& line);
    GetConverter_t SelectGetLine(const PixelLine_t& line) const;
    SetConverter_t SelectSetLine(const PixelLine_t& line) const;

    // GetLine converters: fill n buffer pixels from image pixels p to p + n - 1.
    void GetLineCh1(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineCh2(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineCh3(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineCh4(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineRGB24(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineRGBA32(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineRGBA32NoAlpha(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLine16(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLine16NoAlpha(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineIndex8(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineIndex4L(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineIndex4H(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineCLUTCh1(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineCLUTCh2(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineCLUTCh3(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineCLUTCh4(u8* buffer, int p, int n, const PixelLine_t& line) const;
    void GetLineNone(u8* buffer, int p, int n, const PixelLine_t& line) const;

    // SetLine converters: fill image pixels p to p + n - 1 from n buffer pixels.
    void SetLineCh1(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineCh2(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineCh3(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineCh4(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineRGB24(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineRGBA32(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLine16(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineIndex8(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineIndex4L(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineIndex4H(int p, const u8* buffer, int n, const PixelLine_t& line);
    void SetLineNone(int p, const u8* buffer, int n, const PixelLine_t& line);

private:
    template <int N> void GetLineChN(u8* buffer, int p, int n, const PixelLine_t& line) const;
    template <int N> void SetLineChN(int p, const u8* buffer, int n, const PixelLine_t& line);
    template <int N> void GetLineCLUTChN(u8* buffer, int p, int n, const PixelLine_t& line) const;
};
