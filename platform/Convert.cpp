/*
 * Turns text into integers and doubles and back, and strips blanks from the ends of text. The
 * parsers check the whole UTF-8 copy of the text and raise EConvertError, quoting the caller's
 * original text, when anything is left over. Numbers are read and floating-point digits produced
 * through from_chars and to_chars, so the locale's decimal sign plays no part. No state is kept
 * between calls.
 */
#include "platform/Convert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

[[noreturn]] void InvalidInteger(const QString& text) {
    throw EConvertError("'" + text.toStdString() + "' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(const QString& text) {
    throw EConvertError("'" + text.toStdString() + "' is not a valid floating point value");
}

// Works on the character code, so wider blanks such as the ideographic space U+3000 are kept.
bool IsBlank(QChar c) {
    return c.unicode() <= 0x20;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits of `s` from `pos` in the given base; false unless they run to the end of `s`.
bool ParseDigits(std::string_view s, std::size_t pos, int base, std::uint64_t& value) {
    if (pos >= s.size())
        return false;
    const char* first = s.data() + pos;
    const char* last = s.data() + s.size();
    // For an unsigned target from_chars takes no sign, blank or prefix, so "+-5" fails here. The
    // check of end rejects trailing text such as "12 ", and ec reports a value beyond 64 bits.
    auto [end, ec] = std::from_chars(first, last, value, base);
    return ec == std::errc() && end == last;
}

// True when s is a decimal number: digits with an optional "." (at least one digit)
// and an optional exponent.
bool IsDecimalNumber(std::string_view s) {
    std::size_t i = 0;
    int digits = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++digits;
    }
    // "5." and ".5" both pass because digits are counted on either side of the point; a lone "."
    // does not.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        int expDigits = 0;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == s.size();
}

} // namespace

int StrToInt(const QString& text) {
    const std::string utf8 = text.toStdString();
    std::string_view s = utf8;
    std::size_t pos = 0;
    // Only leading spaces are skipped; unlike StrToFloat, a trailing blank makes the text invalid.
    while (pos < s.size() && s[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
        negative = s[pos++] == '-';

    std::uint64_t magnitude = 0;
    if (pos < s.size() && s[pos] == '$') {
        // The sign is applied modulo 2^32: "-$1" becomes 0 - 1 = 0xFFFFFFFF, which is -1 as an
        // int. Nine significant digits exceed the limit and raise the error.
        if (!ParseDigits(s, pos + 1, 16, magnitude) || magnitude > 0xFFFFFFFFu)
            InvalidInteger(text);
        // Hexadecimal is a 32-bit pattern, so its top bit is the sign.
        const auto pattern = negative ? u32(0u - u32(magnitude)) : u32(magnitude);
        return int(pattern);
    }
    if (s.substr(pos, 2) == "0x" || s.substr(pos, 2) == "0X") {
        if (!ParseDigits(s, pos + 2, 16, magnitude) || magnitude > 0xFFFFFFFFu)
            InvalidInteger(text);
        const auto pattern = negative ? u32(0u - u32(magnitude)) : u32(magnitude);
        return int(pattern);
    }
    if (!ParseDigits(s, pos, 10, magnitude))
        InvalidInteger(text);
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    if (magnitude > limit)
        InvalidInteger(text);
    // Negated in 64 bits, since a magnitude of 2147483648 does not fit an int before its sign is
    // applied.
    return negative ? int(-std::int64_t(magnitude)) : int(magnitude);
}

double StrToFloat(const QString& text) {
    const std::string utf8 = Trim(text).toStdString();
    std::string_view s = utf8;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        // from_chars does not accept a leading "+", so the sign is taken off here and applied at
        // the end. A second sign then fails IsDecimalNumber.
        s.remove_prefix(1);
    }
    // from_chars alone would also take "inf", "nan" and hexadecimal forms.
    if (!IsDecimalNumber(s))
        InvalidFloat(text);
    double value = 0;
    // The form is already checked, so what can still fail is the range, as with "1E400".
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        InvalidFloat(text);
    return negative ? -value : value;
}

QString FloatToStr(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero compares equal to 0 too, so it is shown without a sign.
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits, correctly rounded: "-d.ddddddddddddddde[+-]xx".
    char buf[64];
    // Precision 14 counts the digits after the point, which with the one before it makes 15. This
    // rounding turns 0.1 + 0.2 into "0.3".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    if (ec != std::errc())
        return QString();
    std::string_view s(buf, std::size_t(end - buf));
    const bool negative = s[0] == '-';
    if (negative)
        s.remove_prefix(1);
    const std::size_t ePos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, ePos))
        if (IsDigit(c))
            digits += c;
    // The value is 0.digits shifted by exponent + 1 places: 1200 gives digits "12" and exponent 3.
    // from_chars reads a "-" but not a "+", so the plus is removed first.
    int exponent = 0;
    std::string_view expText = s.substr(ePos + 1);
    if (!expText.empty() && expText[0] == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    const int n = int(digits.size());
    // 1.5e-7 has digits "15" and exponent -7, giving "1.5E-7".
    if (exponent >= 15 || exponent < -4) {
        // Too large or too small for 15 places: scientific, the exponent without padding.
        out += digits[0];
        if (n > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        // 0.05 has digits "5" and exponent -2: one zero goes between the point and the digit.
        out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    } else if (n <= exponent + 1) {
        // A whole number gets back its stripped zeros: "12" with exponent 3 needs 4 places, so two
        // are added.
        out += digits + std::string(std::size_t(exponent + 1 - n), '0');
    } else {
        // 12.5 has digits "125" and exponent 1, so the point goes after 2 digits.
        out += digits.substr(0, std::size_t(exponent + 1)) + "." +
               digits.substr(std::size_t(exponent + 1));
    }
    return QString::fromStdString(out);
}

// Padding never cuts: a value with more digits than asked for is shown whole.
QString IntToHex32(u32 value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString IntToHex64(std::uint64_t value, int digits) {
    return QString::number(qulonglong(value), 16)
        .toUpper()
        .rightJustified(digits, QLatin1Char('0'));
}

QString TrimLeft(const QString& text) {
    qsizetype first = 0;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    return text.mid(first);
}

QString TrimRight(const QString& text) {
    qsizetype last = text.size();
    while (last > 0 && IsBlank(text[last - 1]))
        --last;
    return text.left(last);
}

QString Trim(const QString& text) {
    return TrimLeft(TrimRight(text));
}
