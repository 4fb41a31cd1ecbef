// Text to and from code page 932.
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

namespace {

// Checks the conversion between QString and code page 932 in both directions, with tables of short
// texts for the special cases and one long text for the round trip.
struct EncodeCase {
    const char* Name;
    QString Text;
    QByteArray Bytes;
};

TEST(ShiftJis, EncodesTextAsCodePage932) {
    const EncodeCase cases[] = {
        {"ascii", QStringLiteral("ABC"), QByteArray("ABC")},
        {"hiragana", QStringLiteral("あ"), QByteArray("\x82\xA0")},
        {"half-width katakana", QStringLiteral("ｱｲ"), QByteArray("\xB1\xB2")},
        {"full-width tilde", QStringLiteral("～"), QByteArray("\x81\x60")},
        {"NEC roman numeral", QStringLiteral("Ⅰ"), QByteArray("\x87\x54")},
        {"no CP932 form", QStringLiteral("aéb"), QByteArray("a?b")},
        {"outside the BMP", QStringLiteral("x\U0001F600y"), QByteArray("x?y")},
        {"empty", QString(), QByteArray()},
    };
    // A character without a CP932 form becomes a single question mark, even the emoji, which takes
    // two UTF-16 units in the QString.
    for (const auto& c : cases)
        EXPECT_EQ(ToShiftJis(c.Text), c.Bytes) << c.Name;
}

TEST(ShiftJis, DecodesBytesAndMarksInvalidOnes) {
    // An invalid byte costs one U+FFFD and decoding resumes right after it: in 81 20 the space
    // survives. The literal after \x80 is split because the A would otherwise be read as another
    // hex digit.
    const EncodeCase cases[] = {
        {"mixed", QStringLiteral("Aあｱ"), QByteArray("A\x82\xA0\xB1")},
        {"IBM roman numeral", QStringLiteral("Ⅰ"), QByteArray("\xFA\x4A")},
        {"byte 0x80", QStringLiteral("\uFFFDA"),
         QByteArray("\x80"
                    "A")},
        {"bad second byte", QStringLiteral("\uFFFD "), QByteArray("\x81\x20")},
        {"lead byte cut off", QStringLiteral("A\uFFFD"), QByteArray("A\x81")},
        {"0xFF", QStringLiteral("\uFFFD"), QByteArray("\xFF")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromShiftJis(c.Bytes), c.Text) << c.Name;
}

TEST(ShiftJis, LongTextsRoundTrip) {
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("テクスチャtexture");
    EXPECT_EQ(FromShiftJis(ToShiftJis(text)), text);
    // Each repeat has five two-byte katakana and seven ASCII letters, 17 bytes, so 8500 in all.
    EXPECT_EQ(ToShiftJis(text).size(), 500 * (5 * 2 + 7));
}

} // namespace
