// Settings kept by registry key and value name, in the NORVIK/KOVA settings.
#include <gtest/gtest.h>

#include <cstring>

#include <QSettings>
#include <QTemporaryDir>

#include "base/xlTypes.h"
#include "platform/Registry.h"

namespace {

// Checks that registry keys and value names land in the right place in QSettings and read back
// unchanged. The fixture points the user settings at a new temporary directory for each test, a
// Registry writes there, and Stored looks at the result through a QSettings of its own.
// Software\NORVIK\KOVA corresponds to the root of those settings and the rest of a key becomes the
// group, so the value data under WindowPlacement is found as WindowPlacement/data. Writes are
// finished with CloseKey or the end of the Registry's life before Stored reads them.
class RegistryTest : public testing::Test {
protected:
    // Runs before the test body because setPath affects only QSettings objects created afterwards.
    // Both formats are redirected, so the tests need not know which of the two is in use.
    void SetUp() override {
        // A fatal failure in SetUp also keeps the test body from running without a usable
        // directory.
        ASSERT_TRUE(Dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.path());
    }
    // What the settings file holds, read without the class under test.
    QVariant Stored(const QString& key) const {
        QSettings settings(QStringLiteral("NORVIK"), QStringLiteral("KOVA"));
        return settings.value(key);
    }
    // GoogleTest builds a new fixture object for each test, so each gets its own directory,
    // removed when the fixture is destroyed.
    QTemporaryDir Dir;
};

TEST_F(RegistryTest, AMissingKeyDoesNotOpenWithoutCreation) {
    Registry registry;
    EXPECT_FALSE(
        registry.OpenKey(QStringLiteral("Software\\NORVIK\\KOVA\\WindowPlacement"), false));
    EXPECT_TRUE(registry.OpenKey(QStringLiteral("Software\\NORVIK\\KOVA\\WindowPlacement"), true));
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("data")));
    // A missing value is not an error: it reads as 0 bytes, and a null buffer of size 0 is
    // accepted.
    EXPECT_EQ(registry.ReadBinaryData(QStringLiteral("data"), nullptr, 0), 0);
}

TEST_F(RegistryTest, RawBytesGoToTheGroupOfTheKey) {
    u8 record[44];
    // The bytes run 0, 5, 10 up to 215, all different and within a u8, so a shifted or shortened
    // copy would show. They include a zero and values above 127, which text handling could damage.
    for (int i = 0; i < 44; ++i)
        record[i] = u8(i * 5);
    {
        Registry registry;
        ASSERT_TRUE(
            registry.OpenKey(QStringLiteral("Software\\NORVIK\\KOVA\\WindowPlacement"), true));
        registry.WriteBinaryData(QStringLiteral("data"), record, 44);
        registry.CloseKey();
    }
    // The length is passed explicitly because the record starts with a zero byte, which would end
    // a C string at once.
    EXPECT_EQ(Stored(QStringLiteral("WindowPlacement/data")).toByteArray(),
              QByteArray(reinterpret_cast<const char*>(record), 44));
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\NORVIK\\KOVA\\WindowPlacement"), false));
    EXPECT_TRUE(registry.ValueExists(QStringLiteral("data")));
    u8 back[44] = {};
    EXPECT_EQ(registry.ReadBinaryData(QStringLiteral("data"), back, 44), 44);
    EXPECT_EQ(std::memcmp(back, record, 44), 0);
    // A buffer too small for the value is a registry error.
    EXPECT_THROW(registry.ReadBinaryData(QStringLiteral("data"), back, 43), ERegistryException);
}

TEST_F(RegistryTest, ShortValuesReadAsTheirSizeAndTextsAsErrors) {
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\NORVIK\\KOVA\\WindowPlacement"), true));
    const u8 shortRecord[43] = {44};
    registry.WriteBinaryData(QStringLiteral("data"), shortRecord, 43);
    u8 back[44];
    // The result is the stored size, not the buffer size, so a caller expecting 44 bytes can tell
    // from 43 that the record is short.
    EXPECT_EQ(registry.ReadBinaryData(QStringLiteral("data"), back, 44), 43);
    // With an empty section the text goes to the open key itself and replaces the binary value of
    // the same name, which is why the next read throws.
    registry.WriteString(QString(), QStringLiteral("data"), QStringLiteral("text"));
    EXPECT_THROW(registry.ReadBinaryData(QStringLiteral("data"), back, 44), ERegistryException);
}

TEST_F(RegistryTest, StringsLiveInSectionsOfTheOpenKey) {
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\NORVIK\\KOVA"), true));
    // Nothing is stored yet, so the default passed in comes back.
    EXPECT_EQ(registry.ReadString(QStringLiteral("Directories"), QStringLiteral("LastOpened"),
                                  QStringLiteral("/start/")),
              QStringLiteral("/start/"));
    registry.WriteString(QStringLiteral("Directories"), QStringLiteral("LastOpened"),
                         QStringLiteral("/home/artist/テクスチャ/"));
    registry.CloseKey();
    EXPECT_EQ(Stored(QStringLiteral("Directories/LastOpened")).toString(),
              QStringLiteral("/home/artist/テクスチャ/"));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\NORVIK\\KOVA"), false));
    EXPECT_EQ(
        registry.ReadString(QStringLiteral("Directories"), QStringLiteral("LastOpened"), QString()),
        QStringLiteral("/home/artist/テクスチャ/"));
}

struct BoolCase {
    const char* Stored; // null: missing
    bool Default;
    bool Want;
};

void PrintTo(const BoolCase& c, std::ostream* os) {
    *os << (c.Stored ? c.Stored : "missing") << " default " << c.Default;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from RegistryTest.
class RegistryBool : public RegistryTest, public testing::WithParamInterface<BoolCase> {};

TEST_P(RegistryBool, ReadsIntegerTextsAndFallsBackToTheDefault) {
    const BoolCase& c = GetParam();
    Registry registry; // no key open: the section is the whole path from the root
    const QString section = QStringLiteral("Software\\NORVIK\\KOVA\\Options");
    if (c.Stored)
        registry.WriteString(section, QStringLiteral("HexUserID"), QString::fromLatin1(c.Stored));
    EXPECT_EQ(registry.ReadBool(section, QStringLiteral("HexUserID"), c.Default), c.Want);
}

// Any nonzero integer counts as true, so "7" gives true although the default is false, and "0"
// gives false against a default of true. "yes" is no integer and yields its default, false.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryBool,
                         testing::Values(BoolCase{nullptr, false, false},
                                         BoolCase{nullptr, true, true}, BoolCase{"1", false, true},
                                         BoolCase{"0", true, false}, BoolCase{"7", false, true},
                                         BoolCase{"", true, true}, BoolCase{"yes", false, false}));

TEST_F(RegistryTest, WriteBoolStoresOneOrZeroUnderOptions) {
    {
        Registry registry;
        registry.WriteBool(QStringLiteral("Software\\NORVIK\\KOVA\\Options"),
                           QStringLiteral("HexUserID"), true);
    }
    EXPECT_EQ(Stored(QStringLiteral("Options/HexUserID")).toString(), QStringLiteral("1"));
    {
        Registry registry;
        registry.WriteBool(QStringLiteral("Software\\NORVIK\\KOVA\\Options"),
                           QStringLiteral("HexUserID"), false);
    }
    // The second write replaces the first, and false is stored as an explicit 0 rather than by
    // removing the value.
    EXPECT_EQ(Stored(QStringLiteral("Options/HexUserID")).toString(), QStringLiteral("0"));
}

} // namespace
