/*
 * Checks the conversions between text and numbers, and the trimming of blanks, mostly from tables
 * of cases. Each table feeds a parameterised suite: the good ones compare values, the bad ones
 * expect an EConvertError with an exact message. Separate tests send numbers to text and back,
 * which ties the accepted input forms to the written output forms. The tests share no state and
 * can run in any order.
 */
#include "platform/Convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct IntCase {
    const char* text;
    int value;
};

// A sign is applied after the digits are read, so -$10 is -16. Eight hexadecimal digits may set
// the top bit and come out negative, while a decimal number must lie within the range of int.
const IntCase kGoodInts[] = {
    {"0", 0},
    {"255", 255},
    {"-17", -17},
    {"+8", 8},
    {"  42", 42}, // leading blanks are skipped
    {"007", 7},
    {"2147483647", 2147483647},
    {"-2147483648", std::numeric_limits<int>::min()},
    {"$FF", 255},
    {"$ff", 255},
    {"0x10", 16},
    {"0X7fffffff", 0x7FFFFFFF},
    {"$FFFFFFFF", -1}, // hexadecimal is the 32-bit pattern
    {"$80000000", std::numeric_limits<int>::min()},
    {"-$10", -16},
};

// Values are attached to a suite by its name, so each table needs a fixture type of its own.
class StrToIntGood : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntGood, GivesTheValue) {
    EXPECT_EQ(StrToInt(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Convert, StrToIntGood, testing::ValuesIn(kGoodInts));

// Blanks are skipped in front only, so "42 " fails although "  42" is good. $100000000 needs 33
// bits, and 2147483648 is one above the largest int. The last two entries are full-width digits,
// which are not taken as numbers.
const char* const kBadInts[] = {
    "",
    "   ",
    "-",
    "+",
    "12a",
    "a12",
    "1.5",
    "1e3",
    "42 ",
    "4 2",
    "--1",
    "+-1",
    "$",
    "0x",
    "$G1",
    "$100000000",
    "2147483648",
    "-2147483649",
    "99999999999999999999",
    "０",
    "１２",
};

class StrToIntBad : public testing::TestWithParam<const char*> {};

TEST_P(StrToIntBad, RaisesConvertError) {
    const QString text = QString::fromUtf8(GetParam());
    // Caught by hand because the message is checked too. FAIL leaves the test if nothing was
    // thrown, and an exception of another type passes this handler and fails the test in the
    // framework.
    try {
        StrToInt(text);
        FAIL() << "no error for '" << GetParam() << "'";
    } catch (const EConvertError& e) {
        // The message quotes the input as it was given, blanks included: "42 " gives "'42 ' is not
        // a valid integer value".
        EXPECT_EQ(std::string(e.what()),
                  "'" + text.toStdString() + "' is not a valid integer value");
    }
}

INSTANTIATE_TEST_SUITE_P(Convert, StrToIntBad, testing::ValuesIn(kBadInts));

TEST(Convert, ConvertErrorIsAStdException) {
    EXPECT_THROW(StrToInt(QStringLiteral("x")), std::exception);
    EXPECT_THROW(StrToFloat(QStringLiteral("x")), std::exception);
}

struct FloatCase {
    const char* text;
    double value;
};

// Unlike the integers, these may have blanks behind the number as well. Digits on one side of the
// point are enough.
const FloatCase kGoodFloats[] = {
    {"0", 0.0},        {"1.5", 1.5},      {"-0.25", -0.25}, {"+3", 3.0},
    {"  2.5  ", 2.5},  {".5", 0.5},       {"5.", 5.0},      {"1e3", 1000.0},
    {"1.5E-2", 0.015}, {"-2e+2", -200.0}, {"100", 100.0},
};

class StrToFloatGood : public testing::TestWithParam<FloatCase> {};

TEST_P(StrToFloatGood, GivesTheValue) {
    EXPECT_DOUBLE_EQ(StrToFloat(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Convert, StrToFloatGood, testing::ValuesIn(kGoodFloats));

// A number needs at least one digit, and one after the e if there is an e. The comma is no decimal
// point whatever the locale writes, and 1e400 is refused because it exceeds the range of a double.
const char* const kBadFloats[] = {
    "",    " ",   ".",   "-",   "e5",    "1e",    "1e+", "1.2.3",
    "1,5", "abc", "inf", "nan", "0x1p3", "1e400", "1 2", "--1",
};

class StrToFloatBad : public testing::TestWithParam<const char*> {};

TEST_P(StrToFloatBad, RaisesConvertError) {
    const QString text = QString::fromUtf8(GetParam());
    try {
        StrToFloat(text);
        FAIL() << "no error for '" << GetParam() << "'";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'" + text.toStdString() + "' is not a valid floating point value");
    }
}

INSTANTIATE_TEST_SUITE_P(Convert, StrToFloatBad, testing::ValuesIn(kBadFloats));

struct FloatTextCase {
    double value;
    const char* text;
};

// Fifteen significant digits, with trailing zeros dropped: 2/3 ends in a rounded 7. The exponent
// has neither a plus sign nor leading zeros. 999999999999999 has 15 digits and stays plain, 1e15
// has 16 and does not.
const FloatTextCase kFloatTexts[] = {
    {0.0, "0"},
    {1.0, "1"},
    {-1.0, "-1"},
    {0.5, "0.5"},
    {100.0, "100"},
    {123.456, "123.456"},
    {0.1, "0.1"}, // rounded to 15 digits, not 0.1000000000000000055
    {1.0 / 3.0, "0.333333333333333"},
    {2.0 / 3.0, "0.666666666666667"},
    {0.0001, "0.0001"},
    {0.00001, "1E-5"}, // below 0.0001 the form turns scientific
    {1.5e-7, "1.5E-7"},
    {999999999999999.0, "999999999999999"},
    {1e15, "1E15"}, // more than 15 digits before the point
    {1e20, "1E20"},
    {-2.5e100, "-2.5E100"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
    {std::nan(""), "NAN"},
};

class FloatToStrCase : public testing::TestWithParam<FloatTextCase> {};

TEST_P(FloatToStrCase, GivesTheText) {
    EXPECT_EQ(FloatToStr(GetParam().value).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Convert, FloatToStrCase, testing::ValuesIn(kFloatTexts));

// Only values that fit in 15 digits can come back. 1/3 would not: its text is about six
// representable steps off, and EXPECT_DOUBLE_EQ allows four.
TEST(Convert, FloatToStrReadsBack) {
    for (double v : {0.75, -12.125, 3.0e-3, 65536.0, 1.0e14})
        EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(v)), v) << v;
}

TEST(Convert, IntToStr) {
    EXPECT_EQ(IntToStr(0), QStringLiteral("0"));
    EXPECT_EQ(IntToStr(-42), QStringLiteral("-42"));
    EXPECT_EQ(IntToStr(std::numeric_limits<int>::min()), QStringLiteral("-2147483648"));
    // A byte is written as a number, not as the character with that code.
    EXPECT_EQ(IntToStr(u8(200)), QStringLiteral("200"));
    EXPECT_EQ(IntToStr(u32(0xFFFFFFFFu)), QStringLiteral("4294967295"));
    EXPECT_EQ(IntToStr(std::int64_t(1) << 40), QStringLiteral("1099511627776"));
}

TEST(Convert, IntToHex) {
    EXPECT_EQ(IntToHex(255, 2), QStringLiteral("FF"));
    EXPECT_EQ(IntToHex(255, 4), QStringLiteral("00FF"));
    EXPECT_EQ(IntToHex(0x1234, 2), QStringLiteral("1234")); // digits is a minimum
    EXPECT_EQ(IntToHex(0, 0), QStringLiteral("0"));
    EXPECT_EQ(IntToHex(-1, 1), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(IntToHex(s8(-1), 2), QStringLiteral("FFFFFFFF")); // narrow types widen to 32 bits
    EXPECT_EQ(IntToHex(u8(0xAB), 2), QStringLiteral("AB"));
    EXPECT_EQ(IntToHex(u32(0xDEADBEEFu), 8), QStringLiteral("DEADBEEF"));
    EXPECT_EQ(IntToHex(std::int64_t(-1), 1), QStringLiteral("FFFFFFFFFFFFFFFF"));
}

// Works for negative values because both sides use the 32-bit pattern: -1 becomes FFFFFFFF, and
// $FFFFFFFF reads as -1.
TEST(Convert, HexReadsBack) {
    for (int v : {0, 1, 0x7F, 0x80, 0xFFFF, -1, std::numeric_limits<int>::min()})
        EXPECT_EQ(StrToInt(QStringLiteral("$") + IntToHex(v, 8)), v) << v;
}

TEST(Convert, Trim) {
    // Control characters such as \x01 are stripped like blanks, while the blank between a and b
    // stays.
    const QString text = QStringLiteral(" \t\r\n a b \x01\x20");
    EXPECT_EQ(Trim(text), QStringLiteral("a b"));
    EXPECT_EQ(TrimLeft(text), QStringLiteral("a b \x01\x20"));
    EXPECT_EQ(TrimRight(text), QStringLiteral(" \t\r\n a b"));
    // Qt compares a null and an empty string as equal, so this accepts either.
    EXPECT_EQ(Trim(QStringLiteral("   ")), QString());
    EXPECT_EQ(Trim(QString()), QString());
    // Non-breaking and ideographic spaces are text, not blanks.
    EXPECT_EQ(Trim(QString::fromUtf8("\u3000x\u00A0")), QString::fromUtf8("\u3000x\u00A0"));
}

} // namespace
