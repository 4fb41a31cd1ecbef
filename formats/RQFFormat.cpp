/*
 * Translates PSM codes into in-memory formats, works out mipmap counts and image block sizes, and
 * decides whether a header can be loaded. The format mapping is the base: bit depth is derived
 * from it, and CheckRQFHeader uses both to fill RQFInfo_t. That check stops at the first failed
 * test, so the order of the tests decides which message appears and how much of the info has been
 * filled.
 */
#include "formats/RQFFormat.h"

#include <cstring>

#include "base/xlError.h"

PixelFormat_t RQFPixelFormatOf(u8 psm) {
    switch (psm) {
    case PSMCT32:
        return PF_RGBA32;
    case PSMCT24:
        return PF_RGB24;
    case PSMCT16:
    case PSMCT16S:
        return PF_RGBA5551;
    case PSMT8:
    case PSMT8H:
        return PF_INDEX8;
    case PSMT4:
    case PSMT4HL:
    case PSMT4HH:
        return PF_INDEX4;
    default:
        return PF_NONE;
    }
}

int RQFBitsPerPixel(u8 psm) {
    switch (RQFPixelFormatOf(psm)) {
    case PF_RGBA32:
        return 32;
    case PF_RGB24:
        return 24;
    case PF_RGBA5551:
        return 16;
    case PF_INDEX8:
        return 8;
    case PF_INDEX4:
        return 4;
    default:
        return 0;
    }
}

// A 64 x 32 image halves to 32 x 16, 16 x 8 and 8 x 4, where the width ends the loop, so the
// result is 3.
int RQFMaxMipmap(int width, int height) {
    int m = 0;
    while (width > 8 && height > 1 && width % 2 == 0 && height % 2 == 0) {
        if (++m == 6)
            break;
        width /= 2;
        height /= 2;
    }
    return m;
}

std::int64_t RQFImageBytes(int bitsPerPixel, int width, int height, int numOfMipmap) {
    std::int64_t total = 0;
    // An 8-bit 20 x 10 image with one mipmap takes 200 bytes padded to 208 plus 50 padded to 64,
    // 272 in all. The RQF_MAX_LEVELS bound keeps a large count from shifting by the width of int
    // or more.
    for (int k = 0; k <= numOfMipmap && k < RQF_MAX_LEVELS; ++k)
        total += RQFPad16(std::int64_t(height >> k) * RQFRowBytes(bitsPerPixel, width >> k));
    return total;
}

void ShowNotRQFError() {
    xlShowError("RQFファイルではありません");
}

namespace {

u8 Refuse(const char* message) {
    xlShowError(message);
    return 1;
}

// The palette facts of an indexed header; false when its entries cannot be read.
bool DecodeIndexedCLUT(const RQFHeader_t* header, RQFInfo_t* info) {
    // A palette block without palettes would leave every index without a colour.
    if (!RQFIsCLUTFormat(header->CLUTFormat) || header->NumCLUT == 0)
        return false;
    info->CLUTFormat = header->CLUTFormat == PSMCT32 ? CF_RGBA32 : CF_RGBA5551;
    info->CLUTEntrySize = header->CLUTFormat == PSMCT32 ? 4 : 2;
    info->PaletSize = info->PixelFormat == PF_INDEX8 ? 256 : 16;
    // Three 16-colour palettes give 48 entries.
    info->NumCLUTEntries = header->NumCLUT * info->PaletSize;
    return true;
}

} // namespace

u8 CheckRQFHeader(const RQFHeader_t* header, RQFInfo_t* info) {
    if (header->FileID != 2)
        return Refuse("ファイルIDが正しくありません");
    if (header->Compression != 0)
        return Refuse("圧縮フォーマットが正しくありません");
    if (std::memcmp(header->FormatID, "RQF0", 4) != 0)
        return Refuse("フォーマットIDが正しくありません");

    const PixelFormat_t format = RQFPixelFormatOf(header->PixelFormat);
    if (format == PF_NONE)
        return Refuse("ピクセルフォーマットが不正です");
    // Two 4-bit pixels share a byte, so a 4-bit row must have an even width.
    if (format == PF_INDEX4 && (header->Width & 1) != 0)
        return Refuse("16色ファイルでは奇数ドット幅は使用できません");
    info->Indexed = RQFIsIndexed(header->PixelFormat) ? 1 : 0;
    info->BitsPerPixel = u8(RQFBitsPerPixel(header->PixelFormat));
    info->PixelFormat = format;
    // A negative width gives a meaningless value here, but the sign test further down then refuses
    // the header.
    info->RowBytes = int(RQFRowBytes(info->BitsPerPixel, header->Width));

    if (info->Indexed) {
        if (!DecodeIndexedCLUT(header, info))
            return Refuse("CLUTフォーマットが不正です");
    } else {
        if (header->NumCLUT != 0)
            return Refuse("CLUTがインデックスカラーフォーマット以外で使用されています");
        info->CLUTFormat = 0;
        info->CLUTEntrySize = 0;
        info->PaletSize = 0;
        // With zero entries LoadRQF skips the palette read and StreamHoldsData counts no palette
        // bytes.
        info->NumCLUTEntries = 0;
    }

    if (header->Width < 0)
        return Refuse("マイナスの幅が設定されています");
    if (header->Height < 0)
        return Refuse("マイナスの高さが設定されています");
    if (header->Width == 0 || header->Height == 0)
        return Refuse("CLUTファイルには未対応です");
    info->MaxMipmap = u8(RQFMaxMipmap(header->Width, header->Height));
    // Holds the count to 6 at most, so the levels LoadRQF makes fit its array of RQF_MAX_LEVELS
    // images.
    if (header->NumOfMipmap > info->MaxMipmap)
        return Refuse("ミップマップ数が範囲外です");
    if (!RQFIsWrapMode(header->WrapMode))
        return Refuse("ラップモード設定値が不正です");
    return 0;
}
