#pragma once
// Byte streams: the abstract stream, the stream over a file handle, the file stream that opens
// and closes its file, and a stream over memory.
#include <cstddef>
#include <vector>

#include "base/xlTypes.h"

class xlStream_t {
public:
    virtual ~xlStream_t() = default;
    // whence: 0 from the start, 1 from the current position, 2 from the end; gives the position.
    virtual long Seek(long offset, char whence) = 0;
    virtual long Tell() = 0;
    virtual void NoOp() {}
    // The size in bytes; the position is unchanged afterwards.
    virtual long GetSize();
    // Reads up to n bytes; gives how many were read, 0 at the end.
    virtual int Read(void* buffer, int n) = 0;
    // Writes n bytes; gives how many were written.
    virtual int Write(const void* buffer, int n) = 0;

    // Reads exactly n bytes or raises "Read error"; n = 0 reads nothing.
    void ReadBlock(void* buffer, int n);
    // Writes exactly n bytes or raises "Write error"; n = 0 writes nothing.
    void WriteBlock(const void* buffer, int n);
};

// A stream over a file handle of the C runtime; it neither opens nor closes the handle.
class xlHandleStream_t : public xlStream_t {
public:
    int Handle = -1;

    xlHandleStream_t() = default;
    explicit xlHandleStream_t(int handle) : Handle(handle) {}
    xlHandleStream_t(const xlHandleStream_t&) = delete;
    xlHandleStream_t& operator=(const xlHandleStream_t&) = delete;

    long Seek(long offset, char whence) override;
    long Tell() override;
    int Read(void* buffer, int n) override;
    int Write(const void* buffer, int n) override;
};

// A stream over a file opened by name; the file is closed when the stream is destroyed.
// Modes: 0 create or empty, read and write; 1 read only; 2 write only, not emptied;
// 3 read and write, not emptied. Modes 1 to 3 need an existing file.
class xlFileStream_t : public xlHandleStream_t {
public:
    xlFileStream_t(const char* fileName, char mode);
    ~xlFileStream_t() override;
};

// A stream over bytes in memory. Made from a borrowed buffer it is read-only (writes raise
// "Write error"); made empty or from a vector it owns its bytes and grows as it is written.
class xlMemoryStream_t : public xlStream_t {
public:
    xlMemoryStream_t() = default;
    explicit xlMemoryStream_t(std::vector<u8> bytes);
    xlMemoryStream_t(const void* data, std::size_t size);

    long Seek(long offset, char whence) override;
    long Tell() override { return Position; }
    long GetSize() override { return long(Size()); }
    int Read(void* buffer, int n) override;
    int Write(const void* buffer, int n) override;

    // The bytes of the stream (for an owning stream: everything written so far).
    const u8* Bytes() const { return Borrowed ? Borrowed : Owned.data(); }
    std::size_t Size() const { return Borrowed ? BorrowedSize : Owned.size(); }
    const std::vector<u8>& Vector() const { return Owned; }

private:
    std::vector<u8> Owned;
    const u8* Borrowed = nullptr;
    std::size_t BorrowedSize = 0;
    long Position = 0;
};

// The unread bytes of a plain memory stream where they lie, so that a reader may take them
// without a copy: its bytes from its position on, their number in count. Null for any other
// stream, a derived one included, as it may read otherwise than its bytes say.
const u8* xlUnreadBytes(xlStream_t* stream, std::size_t* count);
