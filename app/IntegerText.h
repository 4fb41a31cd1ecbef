#pragma once
// The reader of the palette tools' text files: whole decimal integers with an optional sign,
// separated by white space, each checked to fit 32 bits.
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

class QFile;

class TIntegerTextReader {
public:
    enum Result {
        Integer,    // the next integer was read
        End,        // nothing but white space was left
        NotInteger, // a word that is no decimal integer, or one beyond 32 bits
        ReadError,  // the file could not be read on
    };

    // Opens a regular file for reading; Opened tells whether that worked.
    explicit TIntegerTextReader(const QString& path);
    ~TIntegerTextReader();
    TIntegerTextReader(const TIntegerTextReader&) = delete;
    TIntegerTextReader& operator=(const TIntegerTextReader&) = delete;

    bool Opened() const;
    // The next word; value is set only for Integer. After anything but Integer the reader
    // stays where it stopped and gives the same answer again.
    Result Next(std::int32_t& value);

    // The same rule on one word, for tests and callers with text in memory.
    static bool ParseInteger(const char* begin, const char* end, std::int32_t& value);

private:
    bool Fill();

    std::unique_ptr<QFile> File;
    std::vector<char> Buffer; // read ahead from the file
    int Length = 0;
    int Position = 0;
    Result Stopped = Integer; // Integer while reading can go on
};
