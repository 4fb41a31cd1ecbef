// BMP image and palette readers.
#include "formats/BMP.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/xlError.h"
#include "base/xlSizeCheck.h"
#include "formats/FileBytes.h"

namespace {

constexpr int FILE_HEADER_SIZE = 14;
constexpr int INFO_RECORD_SIZE = 40;

// The info header as far as the readers look at it.
struct InfoRecord_t {
    u8 Bytes[INFO_RECORD_SIZE] = {};

    u32 HeaderSize() const { return Get32(Bytes); }
    int Width() const { return int(Get32(Bytes + 4)); }
    int Height() const { return int(Get32(Bytes + 8)); }
    u16 Planes() const { return Get16(Bytes + 12); }
    u16 BitsPerPixel() const { return Get16(Bytes + 14); }
    u32 Compression() const { return Get32(Bytes + 16); }
    int ColorsUsed() const { return int(Get32(Bytes + 32)); }
};

// Reads the header size and the whole info header, keeping its first 40 bytes; a header of 16
// to 39 bytes leaves the rest of the record 0.
u8 ReadInfoRecord(InfoRecord_t* record, xlStream_t* stream) {
    stream->ReadBlock(record->Bytes, 4);
    u32 size = record->HeaderSize();
    if (size < 16) {
        ShowNotBMPError();
        return 1;
    }
    u32 kept = size < INFO_RECORD_SIZE ? size : INFO_RECORD_SIZE;
    stream->ReadBlock(record->Bytes + 4, int(kept - 4));
    // The bytes beyond the first 40 (108- and 124-byte headers) go through a small buffer; a
    // header running past the end raises the stream's read error.
    u8 skip[256];
    for (u32 rest = size - kept; rest > 0;) {
        u32 n = rest < sizeof skip ? rest : u32(sizeof skip);
        stream->ReadBlock(skip, int(n));
        rest -= n;
    }
    return 0;
}

// Indexed formats: 4 gives PF_INDEX4 and 8 PF_INDEX8.
void SetIndexed(BMPInfo_t* info, int bits) {
    info->Indexed = 1;
    info->BitsPerPixel = u8(bits);
    info->PixelFormat = bits == 4 ? PF_INDEX4 : PF_INDEX8;
}

// Colours used (0 meaning the full table) must be a table that the rest of the file holds.
u8 SetColorsUsed(BMPInfo_t* info, const InfoRecord_t& record, xlStream_t* stream) {
    info->PaletEntries = 1 << info->BitsPerPixel;
    int used = record.ColorsUsed();
    info->ColorsUsed = used == 0 ? info->PaletEntries : used;
    info->CLUTFormat = CF_RGBA32;
    if (info->ColorsUsed < 1 || info->ColorsUsed >= (1 << 30) ||
        std::int64_t(info->ColorsUsed) * 4 > BytesLeft(stream)) {
        xlShowError("パレット数に異常があります");
        return 1;
    }
    return 0;
}

// Gives stride × height when the rows fit the limits and the bytes from the pixel data offset
// on, else -1. tableEnd: where the headers and the colour table end.
std::int64_t RowBytesInFile(const BMPInfo_t& info, std::int64_t tableEnd, long fileSize) {
    std::int64_t total = 0;
    if (info.Stride < 0 || !xlImageFits(info.Width, info.Height) ||
        !xlSizeMul(info.Stride, info.Height, 1, &total, std::int64_t(1) << 62))
        return -1;
    if (std::int64_t(info.DataOffset) < tableEnd ||
        total > fileSize - std::int64_t(info.DataOffset))
        return -1;
    return total;
}

void ReadRows(PixelData_t* image, const BMPInfo_t& info, xlStream_t* stream) {
    PixelLine_t line(info.PixelFormat);
    if (info.BitsPerPixel == 24) {
        line.ChannelOrder[0] = 2;
        line.ChannelOrder[2] = 0;
    } else if (info.BitsPerPixel == 4) {
        line.ChannelOrder[0] = 1;
        line.ChannelOrder[1] = 0;
    }
    line.Stride = info.Stride;
    line.Width = info.Width;
    line.Height = 1;
    const std::int64_t total = std::int64_t(info.Stride) * info.Height;
    std::size_t unread = 0;
    const u8* rows = xlUnreadBytes(stream, &unread);
    if (rows && std::uint64_t(total) <= unread) {
        // SetLine only reads the buffer, so the stream's own bytes serve; the stream is left
        // after the rows, as reading them would have left it.
        for (int y = info.Height - 1; y >= 0; --y, rows += info.Stride) {
            line.Buffer = const_cast<u8*>(rows);
            line.Y = y;
            image->SetLine(line);
        }
        stream->Seek(long(total), 1);
        return;
    }
    std::vector<u8> row(info.Stride);
    line.Buffer = row.data();
    for (int y = info.Height - 1; y >= 0; --y) {
        stream->ReadBlock(row.data(), info.Stride);
        line.Y = y;
        image->SetLine(line);
    }
}

} // namespace

void ShowNotBMPError() {
    xlShowError("BMPファイルではありません");
}

u8 ReadBMPFileHeader(BMPInfo_t* info, xlStream_t* stream) {
    u8 h[FILE_HEADER_SIZE];
    stream->ReadBlock(h, FILE_HEADER_SIZE);
    if (h[0] != 'B' || h[1] != 'M') {
        ShowNotBMPError();
        return 1;
    }
    info->DataOffset = Get32(h + 10);
    return 0;
}

u8 ReadBMPInfoHeader(BMPInfo_t* info, xlStream_t* stream) {
    InfoRecord_t record;
    if (ReadInfoRecord(&record, stream))
        return 1;
    info->Width = record.Width();
    info->Height = record.Height();
    if (info->Width < 1) {
        xlShowError("イメージの幅が正しくありません");
        return 1;
    }
    if (info->Height < 1) {
        xlShowError("イメージの高さが正しくありません");
        return 1;
    }
    if (record.Planes() != 1) {
        xlShowError("ファイルが正しくありません");
        return 1;
    }
    int bits = record.BitsPerPixel();
    if (bits == 4 || bits == 8) {
        SetIndexed(info, bits);
    } else if (bits == 24) {
        info->Indexed = 0;
        info->BitsPerPixel = 24;
        info->PixelFormat = PF_RGB24;
    } else {
        xlShowError("未対応のフォーマットです");
        return 1;
    }
    // Compressed data read as rows would give a wrong picture.
    if (record.Compression() != 0) {
        xlShowError("未対応のフォーマットです");
        return 1;
    }
    // A row too long for one read is marked -1 and refused before anything is made.
    std::int64_t stride = ((std::int64_t(bits) * info->Width + 31) >> 3) & ~std::int64_t(3);
    info->Stride = stride <= INT_MAX ? int(stride) : -1;
    if (!info->Indexed) {
        info->ColorsUsed = 0;
        return 0;
    }
    return SetColorsUsed(info, record, stream);
}

u8 ReadBMPCLUTInfoHeader(BMPInfo_t* info, xlStream_t* stream) {
    InfoRecord_t record;
    if (ReadInfoRecord(&record, stream))
        return 1;
    if (record.Planes() != 1) {
        xlShowError("ファイルが正しくありません");
        return 1;
    }
    info->Width = record.Width();
    info->Height = record.Height();
    int bits = record.BitsPerPixel();
    if (bits != 4 && bits != 8) {
        xlShowError("未対応のフォーマットです");
        return 1;
    }
    SetIndexed(info, bits);
    return SetColorsUsed(info, record, stream);
}

u8 ReadBMPCLUT(CLUT_t* clut, BMPInfo_t* info, xlStream_t* stream) {
    std::vector<u8> table(std::size_t(info->ColorsUsed) * 4);
    stream->ReadBlock(table.data(), int(table.size()));
    int i = 0;
    for (; i < info->ColorsUsed && i < info->PaletEntries; ++i) {
        const u8* e = &table[std::size_t(i) * 4];
        clut->SetRawColor(i, RGBA_t(e[2], e[1], e[0], ALPHA_OPAQUE).Word());
    }
    for (; i < info->PaletEntries; ++i)
        clut->SetRawColor(i, RGBA_t(0, 0, 0, ALPHA_OPAQUE).Word());
    clut->PaletSize = info->PaletEntries;
    return 0;
}

PixelData_t* LoadBMP(xlStream_t* stream) {
    BMPInfo_t info;
    if (ReadBMPFileHeader(&info, stream) || ReadBMPInfoHeader(&info, stream))
        return nullptr;
    // The rows start at the pixel data offset, which must lie after the headers and the colour
    // table (rows taken from the table would be garbage); the planes are made only when the
    // file holds every row.
    std::int64_t tableEnd = std::int64_t(stream->Tell());
    if (info.Indexed)
        tableEnd += std::int64_t(info.ColorsUsed) * 4;
    if (RowBytesInFile(info, tableEnd, stream->GetSize()) < 0) {
        ShowNotBMPError();
        return nullptr;
    }
    auto image = std::make_unique<PixelData_t>();
    image->Create(info.Width, info.Height, info.PixelFormat, info.CLUTFormat, info.PaletEntries);
    if (info.Indexed)
        ReadBMPCLUT(image->CLUT.get(), &info, stream);
    stream->Seek(long(info.DataOffset), 0);
    ReadRows(image.get(), info, stream);
    return image.release();
}

CLUT_t* LoadBMPCLUT(xlStream_t* stream) {
    BMPInfo_t info;
    if (ReadBMPFileHeader(&info, stream) || ReadBMPCLUTInfoHeader(&info, stream))
        return nullptr;
    auto clut = std::make_unique<CLUT_t>(CF_RGBA32, info.PaletEntries);
    ReadBMPCLUT(clut.get(), &info, stream);
    return clut.release();
}
