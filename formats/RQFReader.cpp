#include "formats/RQFReader.h"

#include <memory>
#include <vector>

#include "base/xlSizeCheck.h"

namespace {

// True when the rest of the stream holds the palette block and every level's rows, so that no
// image is allocated for pixel data the file does not have.
bool StreamHoldsData(xlStream_t* stream, const RQFHeader_t& header, const RQFInfo_t& info) {
    const long here = stream->Tell();
    const long size = stream->GetSize();
    if (here < 0 || size < here)
        return false;
    std::int64_t need = std::int64_t(info.NumCLUTEntries) * info.CLUTEntrySize;
    for (int k = 0; k <= header.NumOfMipmap; ++k) {
        const std::int64_t rows =
            std::int64_t(header.Height >> k) * RQFRowBytes(info.BitsPerPixel, header.Width >> k);
        // The padding after the last level is never read, so a file may end right after its rows.
        need += k < header.NumOfMipmap ? RQFPad16(rows) : rows;
    }
    return need <= size - here;
}

// A new image of one level with the file's formats; a level after the base image gets a copy of
// the base image's palettes.
std::unique_ptr<PixelData_t> MakeLevel(int width, int height, const RQFInfo_t& info,
                                       const PixelData_t* base) {
    auto image = std::make_unique<PixelData_t>();
    if (!xlImageFits(width, height) ||
        image->Create(width, height, info.PixelFormat, info.CLUTFormat, info.NumCLUTEntries) != 0)
        return nullptr;
    if (base && image->CLUT && base->CLUT) {
        *image->CLUT = *base->CLUT;
        image->CLUT->PaletSize = info.PaletSize;
    }
    return image;
}

// Reads the level's rows, top row first, one converter call per row.
void ReadLevelRows(PixelData_t* image, int bitsPerPixel, xlStream_t* stream) {
    const int rowBytes = int(RQFRowBytes(bitsPerPixel, image->Width));
    std::vector<u8> row(rowBytes);
    PixelLine_t line(image->Format);
    line.Buffer = row.data();
    line.Stride = rowBytes;
    line.X = 0;
    line.Width = image->Width;
    line.Height = 1;
    for (int y = 0; y < image->Height; ++y) {
        stream->ReadBlock(row.data(), rowBytes);
        line.Y = y;
        image->SetLine(line);
    }
}

} // namespace

u8 ReadRQFCLUT(PixelData_t* image, const RQFInfo_t* info, xlStream_t* stream) {
    const bool swizzled = info->PaletSize != 16;
    const int entrySize = info->CLUTEntrySize;
    std::vector<u8> block(std::size_t(info->NumCLUTEntries) * entrySize);
    stream->ReadBlock(block.data(), int(block.size()));
    CLUT_t* clut = image->CLUT.get();
    for (int i = 0; i < info->NumCLUTEntries; ++i) {
        const u8* p = block.data() + std::size_t(i) * entrySize;
        const u32 raw = entrySize == 4
                            ? u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24
                            : u32(p[0]) | u32(p[1]) << 8;
        clut->SetRawColor(swizzled ? RQFSwizzle(i) : i, raw);
    }
    clut->PaletSize = info->PixelFormat == PF_INDEX8 ? 256 : 16;
    return 0;
}

bool LoadRQF(xlStream_t* stream, PixelData_t* levels[8], int* count) {
    if (stream->GetSize() < RQF_HEADER_SIZE) {
        ShowNotRQFError();
        return false;
    }
    RQFHeader_t header;
    stream->ReadBlock(&header, RQF_HEADER_SIZE);
    RQFInfo_t info;
    if (CheckRQFHeader(&header, &info) != 0)
        return false;
    if (!StreamHoldsData(stream, header, info)) {
        ShowNotRQFError();
        return false;
    }

    // Owned here until every level is read, so an error on the way frees them all.
    std::unique_ptr<PixelData_t> made[RQF_MAX_LEVELS];
    const int numLevels = header.NumOfMipmap + 1;
    for (int k = 0; k < numLevels; ++k) {
        const int width = header.Width >> k;
        const int height = header.Height >> k;
        if (k > 0) {
            const std::int64_t rows = std::int64_t(header.Height >> (k - 1)) *
                                      RQFRowBytes(info.BitsPerPixel, header.Width >> (k - 1));
            stream->Seek(long(RQFPad16(rows) - rows), 1);
        }
        made[k] = MakeLevel(width, height, info, k > 0 ? made[0].get() : nullptr);
        if (!made[k]) {
            ShowNotRQFError();
            return false;
        }
        if (k == 0 && info.NumCLUTEntries > 0)
            ReadRQFCLUT(made[0].get(), &info, stream);
        ReadLevelRows(made[k].get(), info.BitsPerPixel, stream);
        made[k]->Resources.Set(xlMakeTag("RQF0"), 0, &header, RQF_HEADER_SIZE);
    }
    for (int k = 0; k < numLevels; ++k)
        levels[k] = made[k].release();
    *count = numLevels;
    return true;
}
