/*
 * Implements byte streams over file handles and over memory, with failures raised through
 * xlFatalError. The base class builds exact-length transfers and the size query on the virtual
 * Read, Write, Seek and Tell, so a derived stream supplies only those. Read and Write may give a
 * short count, which ReadBlock and WriteBlock turn into an error. Each stream has one position,
 * shared by reading and writing.
 */
#include "base/xlStream.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

#include "base/xlError.h"

#ifndef O_BINARY
// O_BINARY exists only where the C runtime tells text files from binary ones; elsewhere 0 leaves
// the open flags unchanged.
#define O_BINARY 0
#endif

long xlStream_t::GetSize() {
    long saved = Tell();
    Seek(0, 2);
    long size = Tell();
    // Measuring moved the real position to the end, so it is put back for the next read or write.
    Seek(saved, 0);
    return size;
}

void xlStream_t::ReadBlock(void* buffer, int n) {
    if (n == 0)
        return;
    if (n < 0 || Read(buffer, n) != n)
        xlFatalError("Read error");
}

void xlStream_t::WriteBlock(const void* buffer, int n) {
    if (n == 0)
        return;
    if (n < 0 || Write(buffer, n) != n)
        xlFatalError("Write error");
}

long xlHandleStream_t::Seek(long offset, char whence) {
    static const int whences[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2)
        xlFatalError("Seek error");
    off_t position = ::lseek(Handle, offset, whences[int(whence)]);
    if (position < 0)
        xlFatalError("Seek error");
    return long(position);
}

long xlHandleStream_t::Tell() {
    off_t position = ::lseek(Handle, 0, SEEK_CUR);
    if (position < 0)
        xlFatalError("Seek error");
    return long(position);
}

int xlHandleStream_t::Read(void* buffer, int n) {
    if (n < 0)
        xlFatalError("Read error");
    // read() may return fewer bytes than asked before the end; keep going until it says 0.
    int total = 0;
    while (total < n) {
        ssize_t got = ::read(Handle, static_cast<char*>(buffer) + total, std::size_t(n - total));
        if (got < 0)
            xlFatalError("Read error");
        if (got == 0)
            break;
        total += int(got);
    }
    return total;
}

int xlHandleStream_t::Write(const void* buffer, int n) {
    if (n < 0)
        xlFatalError("Write error");
    int total = 0;
    while (total < n) {
        ssize_t put =
            ::write(Handle, static_cast<const char*>(buffer) + total, std::size_t(n - total));
        if (put < 0)
            xlFatalError("Write error");
        // A write that takes nothing ends the loop instead of repeating forever; the short total
        // then makes WriteBlock raise its error.
        if (put == 0)
            break;
        total += int(put);
    }
    return total;
}

xlFileStream_t::xlFileStream_t(const char* fileName, char mode) {
    static const int flags[4] = {
        O_RDWR | O_CREAT | O_TRUNC | O_BINARY,
        O_RDONLY | O_BINARY,
        O_WRONLY | O_BINARY,
        O_RDWR | O_BINARY,
    };
    if (mode < 0 || mode > 3 || !fileName)
        xlFatalError("Open error");
    // The permission bits matter only in mode 0, the one that can create a file. O_CLOEXEC keeps
    // the handle from passing to a program started with exec.
    Handle = ::open(fileName, flags[int(mode)] | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (Handle < 0)
        xlFatalError("Open error");
}

xlFileStream_t::~xlFileStream_t() {
    if (Handle >= 0)
        ::close(Handle);
}

xlMemoryStream_t::xlMemoryStream_t(std::vector<u8> bytes) : Owned(std::move(bytes)) {}

xlMemoryStream_t::xlMemoryStream_t(const void* data, std::size_t size)
    : Borrowed(static_cast<const u8*>(data)), BorrowedSize(size) {
    // An empty borrowed buffer still makes a read-only stream.
    if (!Borrowed)
        Borrowed = reinterpret_cast<const u8*>("");
}

long xlMemoryStream_t::Seek(long offset, char whence) {
    // An unknown whence gives base -1, which is refused below. With 10 bytes, offset -4 and whence
    // 2 give position 6.
    long base = whence == 0 ? 0 : whence == 1 ? Position : whence == 2 ? long(Size()) : -1;
    if (base < 0)
        xlFatalError("Seek error");
    long position = 0;
    if (__builtin_add_overflow(base, offset, &position) || position < 0)
        xlFatalError("Seek error");
    // A position past the end is accepted: Read then gives 0, and Write fills the gap.
    Position = position;
    return Position;
}

int xlMemoryStream_t::Read(void* buffer, int n) {
    if (n < 0)
        xlFatalError("Read error");
    long size = long(Size());
    if (Position >= size)
        return 0;
    int got = int(std::min<long>(n, size - Position));
    std::memcpy(buffer, Bytes() + Position, std::size_t(got));
    Position += got;
    return got;
}

int xlMemoryStream_t::Write(const void* buffer, int n) {
    if (n < 0 || Borrowed)
        xlFatalError("Write error");
    std::size_t end = std::size_t(Position) + std::size_t(n);
    // resize zeroes the bytes it adds: with 4 bytes owned and position 10, writing 2 makes the
    // size 12 and leaves bytes 4 to 9 zero.
    if (end > Owned.size())
        Owned.resize(end);
    if (n > 0)
        std::memcpy(Owned.data() + Position, buffer, std::size_t(n));
    Position += n;
    return n;
}

const u8* xlUnreadBytes(xlStream_t* stream, std::size_t* count) {
    *count = 0;
    // typeid compares the exact dynamic type, so a class derived from xlMemoryStream_t is turned
    // away too, which a dynamic_cast would let through.
    if (typeid(*stream) != typeid(xlMemoryStream_t))
        return nullptr;
    auto* memory = static_cast<xlMemoryStream_t*>(stream);
    const std::size_t size = memory->Size();
    // The position may lie past the end, so it is clamped to keep the unsigned subtraction from
    // wrapping: size 10 and position 15 give at = 10 and a count of 0.
    const std::size_t at = std::min(std::size_t(std::max(0L, memory->Tell())), size);
    *count = size - at;
    return memory->Bytes() + at;
}
