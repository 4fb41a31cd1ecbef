#pragma once
// Helpers of the reader tests: little-endian file bytes, a recorder of error boxes and a stream
// that claims more than it holds.
#include <cstddef>
#include <string>
#include <vector>

#include "base/xlError.h"
#include "base/xlStream.h"

using Bytes = std::vector<u8>;

inline void Put16(Bytes& b, unsigned v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}

inline void Put32(Bytes& b, u32 v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Records the error boxes shown while it lives.
struct ErrorLog {
    std::vector<std::string> Texts;
    xlShowErrorHandler_t Old;
    ErrorLog() {
        Old = xlSetShowErrorHandler([this](const char* t) { Texts.push_back(t); });
    }
    ~ErrorLog() { xlSetShowErrorHandler(Old); }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;
};

// The same bytes behind a stream of another type: a reader reads them into its own buffers
// rather than taking them in place, as it does from a file.
class ReadingStream : public xlMemoryStream_t {
public:
    using xlMemoryStream_t::xlMemoryStream_t;
};

// A stream that claims more bytes than it holds, as a file cut short while it is read: the
// size checks pass and the data runs out inside the pixels.
class ShortStream : public xlMemoryStream_t {
public:
    ShortStream(const std::vector<u8>& b, std::size_t claimed)
        : xlMemoryStream_t(b.data(), b.size()), Claimed(claimed) {}
    long GetSize() override { return long(Claimed); }

private:
    std::size_t Claimed;
};
