#include "app/IntegerText.h"

#include <utility>

#include <QFile>

#include "platform/Paths.h"

namespace {

// White space as the C library's "%d" skips it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

TIntegerTextReader::TIntegerTextReader(const QString& path) : Buffer(65536) {
    // Only a regular file: a FIFO or device behind the name could block or never end.
    if (!IsRegularFile(path))
        return;
    auto file = std::make_unique<QFile>(path);
    if (file->open(QIODevice::ReadOnly))
        File = std::move(file);
}

TIntegerTextReader::~TIntegerTextReader() = default;

bool TIntegerTextReader::Opened() const {
    return File != nullptr;
}

bool TIntegerTextReader::Fill() {
    const qint64 n = File->read(Buffer.data(), qint64(Buffer.size()));
    if (n < 0) {
        Stopped = ReadError;
        return false;
    }
    Length = int(n);
    Position = 0;
    return n > 0;
}

namespace {

// One word's digits as they come: an optional sign first, then at least one digit, nothing else,
// the magnitude checked at each digit so that no word, however long, can overflow.
struct WordValue {
    bool First = true;
    bool Negative = false;
    bool Digits = false;
    bool Bad = false;
    std::int64_t Magnitude = 0;

    void Add(char c) {
        const bool first = std::exchange(First, false);
        if (first && (c == '+' || c == '-')) {
            Negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            Digits = true;
            Magnitude = Magnitude * 10 + (c - '0');
            if (Magnitude > 2147483648LL)
                Bad = true;
        } else {
            Bad = true;
        }
    }
    bool Value(std::int32_t& value) const {
        if (Bad || !Digits || (!Negative && Magnitude > 2147483647LL))
            return false;
        value = std::int32_t(Negative ? -Magnitude : Magnitude);
        return true;
    }
};

} // namespace

bool TIntegerTextReader::ParseInteger(const char* begin, const char* end, std::int32_t& value) {
    WordValue word;
    for (const char* p = begin; p != end && !word.Bad; ++p)
        word.Add(*p);
    return word.Value(value);
}

TIntegerTextReader::Result TIntegerTextReader::Next(std::int32_t& value) {
    if (!File)
        return ReadError;
    if (Stopped != Integer)
        return Stopped;
    // Skip the white space before the word.
    for (;;) {
        while (Position < Length && IsBlank(Buffer[Position]))
            ++Position;
        if (Position < Length)
            break;
        if (!Fill())
            return Stopped == ReadError ? ReadError : (Stopped = End);
    }
    WordValue word;
    for (;;) {
        while (Position < Length && !IsBlank(Buffer[Position])) {
            word.Add(Buffer[Position++]);
            if (word.Bad)
                return Stopped = NotInteger;
        }
        if (Position < Length)
            break;
        if (!Fill()) {
            if (Stopped == ReadError)
                return ReadError;
            break; // the word ends with the file
        }
    }
    std::int32_t v = 0;
    if (!word.Value(v))
        return Stopped = NotInteger;
    value = v;
    return Integer;
}
