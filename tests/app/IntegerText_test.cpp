// The strict integer reader of the palette tools' text files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "app/IntegerText.h"

namespace {

TEST(IntegerText, WordsAreWholeDecimalIntegersOf32Bits) {
    struct Case {
        const char* Word;
        bool Integer;
        std::int32_t Value;
    };
    // The pairs around 2147483647 and -2147483648 fix the exact limits. The smallest value is
    // written as a subtraction because 2147483648 does not fit a 32-bit int before the minus is
    // applied. Leading zeros must not count as overflow.
    const Case cases[] = {
        {"0", true, 0},
        {"255", true, 255},
        {"+7", true, 7},
        {"-0", true, 0},
        {"-12", true, -12},
        {"0000000000000000000042", true, 42},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"1-", false, 0},
        {"12abc", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"١", false, 0}, // a digit of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Word);
        // None of the cases has the value -99, so finding it afterwards shows that a refused word
        // left the output untouched.
        std::int32_t v = -99;
        const std::string word = c.Word;
        // The word is passed as a begin and end pointer; for the empty word the two are equal.
        EXPECT_EQ(TIntegerTextReader::ParseInteger(word.data(), word.data() + word.size(), v),
                  c.Integer);
        EXPECT_EQ(v, c.Integer ? c.Value : -99);
    }
}

class IntegerTextFile : public testing::Test {
protected:
    QString Write(const std::string& text) {
        // The counter gives a new name per call, so files written earlier in the same test are
        // kept.
        const QString path = Dir.path() + QStringLiteral("/f%1.txt").arg(++Files);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The size is passed explicitly, so a NUL byte inside the text is written too.
        file.write(text.data(), qint64(text.size()));
        return path;
    }
    // Every answer up to the first that is not an integer, and that one.
    static std::vector<std::int64_t> ReadAll(const QString& path,
                                             TIntegerTextReader::Result* last) {
        TIntegerTextReader reader(path);
        std::vector<std::int64_t> values;
        std::int32_t v = 0;
        TIntegerTextReader::Result r;
        while ((r = reader.Next(v)) == TIntegerTextReader::Integer)
            values.push_back(v);
        *last = r;
        // A further call must repeat the final answer: after "seven" in "5 6 seven 8" the reader
        // may not go on to the 8.
        EXPECT_EQ(reader.Next(v), r); // it stays where it stopped
        return values;
    }
    QTemporaryDir Dir;
    int Files = 0;
};

TEST_F(IntegerTextFile, ReadsIntegersAcrossAnyWhiteSpaceToTheEnd) {
    using R = TIntegerTextReader;
    struct Case {
        std::string Text;
        std::vector<std::int64_t> Values;
        R::Result Last;
    };
    std::string padded(100000, ' '); // beyond one buffer of the reader
    // The 65535 blanks make the 1 byte number 65536 and put the other digits after it. The 200000
    // nines form a word longer than that, which must be refused without losing the 5 before it. In
    // the last case the length 3 keeps the text from ending at its NUL, which is not white space
    // and so spoils the whole word.
    const Case cases[] = {
        {"", {}, R::End},
        {" \r\n\t\v\f", {}, R::End},
        {"1 2\r\n3\t-4\n", {1, 2, 3, -4}, R::End},
        {"7", {7}, R::End},
        {padded + "12" + padded + "-3", {12, -3}, R::End},
        {padded.substr(0, 65535) + "123456", {123456}, R::End}, // a word across two buffers
        {"5 6 seven 8", {5, 6}, R::NotInteger},
        {"5 " + std::string(200000, '9'), {5}, R::NotInteger},
        {std::string("1\0002", 3), {}, R::NotInteger},
    };
    for (const Case& c : cases) {
        // Some texts run to over 100000 characters, so the trace shows just the start.
        SCOPED_TRACE(c.Text.substr(0, 40));
        R::Result last;
        EXPECT_EQ(ReadAll(Write(c.Text), &last), c.Values);
        EXPECT_EQ(last, c.Last);
    }
}

TEST_F(IntegerTextFile, OnlyRegularFilesAreOpened) {
    EXPECT_TRUE(TIntegerTextReader(Write("1")).Opened());
    EXPECT_FALSE(TIntegerTextReader(Dir.path()).Opened());
    EXPECT_FALSE(TIntegerTextReader(Dir.path() + QStringLiteral("/missing.txt")).Opened());
    // A device that never ends: without the check for a regular file, reading it would not finish.
    EXPECT_FALSE(TIntegerTextReader(QStringLiteral("/dev/zero")).Opened());
    std::int32_t v = 0;
    // Reading without a look at Opened must give an error, not End, or a folder would pass for an
    // empty file.
    EXPECT_EQ(TIntegerTextReader(Dir.path()).Next(v), TIntegerTextReader::ReadError);
}

} // namespace
