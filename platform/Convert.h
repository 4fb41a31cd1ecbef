#pragma once
// Text and number conversions of the forms. A text that is no number raises EConvertError,
// which the application's handler shows while the form stays open.
#include <QString>
#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/xlTypes.h"

class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Decimal, or hexadecimal after "$" or "0x", with an optional sign; leading blanks are skipped.
// Hexadecimal takes all 32 bits, so "$FFFFFFFF" is -1. Anything else raises EConvertError.
int StrToInt(const QString& text);

// Optional sign, digits with an optional "." and an optional exponent; leading and trailing
// blanks are skipped. A text that is no number, or whose value is out of range, raises
// EConvertError.
double StrToFloat(const QString& text);

// Shortest form with up to 15 significant digits: "0.5", "100", "1E20", "1.5E-7".
QString FloatToStr(double value);

template <std::integral T> QString IntToStr(T value) {
    return QString::number(value);
}

// Upper-case hexadecimal of at least `digits` digits, zero-padded. Values narrower than 64 bits
// are shown as their 32-bit pattern (-1 gives "FFFFFFFF").
QString IntToHex32(u32 value, int digits);
QString IntToHex64(std::uint64_t value, int digits);
template <std::integral T> QString IntToHex(T value, int digits) {
    if constexpr (sizeof(T) < 8)
        return IntToHex32(u32(std::int64_t(value)), digits);
    else
        return IntToHex64(std::uint64_t(value), digits);
}

// Remove the blanks and control characters (code 32 and below) at the ends.
QString Trim(const QString& text);
QString TrimLeft(const QString& text);
QString TrimRight(const QString& text);
