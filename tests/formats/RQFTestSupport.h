#pragma once
// Helpers of the RQF tests: a recorder of error boxes, byte-built files and loading into owned
// images.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/xlError.h"
#include "base/xlStream.h"
#include "formats/RQFFormat.h"
#include "formats/RQFReader.h"
#include "image/PixelData.h"

// Records the texts shown through xlShowError while it lives.
class RQFErrorRecorder {
public:
    RQFErrorRecorder() {
        Previous = xlSetShowErrorHandler([this](const char* text) { Texts.emplace_back(text); });
    }
    ~RQFErrorRecorder() { xlSetShowErrorHandler(Previous); }
    RQFErrorRecorder(const RQFErrorRecorder&) = delete;
    RQFErrorRecorder& operator=(const RQFErrorRecorder&) = delete;

    std::vector<std::string> Texts;

private:
    xlShowErrorHandler_t Previous;
};

// A header that passes the check for the given code and size.
inline RQFHeader_t RQFTestHeader(u8 psm, int width, int height, int numCLUT = 0,
                                 u8 clutFormat = PSMCT32, int numOfMipmap = 0) {
    RQFHeader_t h;
    std::memset(&h, 0, sizeof(h));
    h.FileID = 2;
    std::memcpy(h.FormatID, "RQF0", 4);
    h.NumCLUT = u8(numCLUT);
    h.CLUTFormat = clutFormat;
    h.Width = std::int16_t(width);
    h.Height = std::int16_t(height);
    h.PixelFormat = psm;
    h.NumOfMipmap = u8(numOfMipmap);
    h.WrapMode = RQF_WRAP_UNUSED;
    return h;
}

// A file built byte by byte: append the header, then palette entries and rows as they stand.
struct RQFBytes {
    std::vector<u8> Data;

    void Header(const RQFHeader_t& h) {
        const u8* p = reinterpret_cast<const u8*>(&h);
        Data.insert(Data.end(), p, p + sizeof(h));
    }
    void Byte(u8 b) { Data.push_back(b); }
    void Bytes(std::initializer_list<u8> bytes) { Data.insert(Data.end(), bytes); }
    void Fill(std::size_t n, u8 b) { Data.insert(Data.end(), n, b); }
    void Word16(u16 w) { Bytes({u8(w), u8(w >> 8)}); }
    void Entry32(u8 r, u8 g, u8 b, u8 a) { Bytes({r, g, b, a}); }
    // Fills up to the next multiple of 16 with the given byte.
    void Pad16(u8 b = 0) { Fill((16 - Data.size() % 16) % 16, b); }
};

// The result of LoadRQF with the images owned by the test.
struct RQFLoaded {
    bool Ok = false;
    int Count = 0;
    std::vector<std::unique_ptr<PixelData_t>> Levels;
};

inline RQFLoaded RQFLoad(xlStream_t* stream) {
    RQFLoaded result;
    PixelData_t* levels[8] = {};
    result.Ok = LoadRQF(stream, levels, &result.Count);
    if (result.Ok)
        for (int k = 0; k < result.Count; ++k)
            result.Levels.emplace_back(levels[k]);
    return result;
}

inline RQFLoaded RQFLoad(const std::vector<u8>& bytes) {
    xlMemoryStream_t stream(bytes.data(), bytes.size());
    return RQFLoad(&stream);
}

// The header kept with an image as its "RQF0" resource.
inline bool RQFStoredHeader(const PixelData_t& image, RQFHeader_t* header) {
    const int found = image.Resources.Find(xlMakeTag("RQF0"), 0);
    return found >= 0 &&
           image.Resources.GetResource(found)->Data.Read(header, 0, RQF_HEADER_SIZE) == 0;
}
