#pragma once
// Little-endian fields of file headers, and what is left of a stream to read.
#include "base/xlStream.h"
#include "base/xlTypes.h"

inline u16 Get16(const u8* p) {
    return u16(p[0] | p[1] << 8);
}

inline u32 Get32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// Bytes between the stream's position and its end.
inline long BytesLeft(xlStream_t* stream) {
    return stream->GetSize() - stream->Tell();
}
