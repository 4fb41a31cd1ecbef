// File dialogs' filters and indexes, file-name parts, the save stream that never loses the old
// file, and the window-placement record.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "base/xlError.h"
#include "platform/FileDialog.h"
#include "platform/Paths.h"
#include "platform/SaveFile.h"
#include "platform/WindowPlacement.h"

namespace {

TEST(FileDialog, VclFiltersBecomeQtFiltersWithStarForEveryFile) {
    // The filter is a row of name and pattern pairs split by bars. Semicolons between patterns
    // become blanks, and *.* becomes *, since Qt would match *.* only with names that contain a
    // dot. A name keeps its own brackets and gets the Qt ones added.
    TFileDialog dialog(TFileDialog::Open);
    dialog.Filter =
        QStringLiteral("RQFファイル(*.rqf)|*.rqf|Text|*.txt;*.TXT|すべてのファイル(*.*)|*.*");
    EXPECT_EQ(dialog.NameFilters(), (QStringList{QStringLiteral("RQFファイル(*.rqf) (*.rqf)"),
                                                 QStringLiteral("Text (*.txt *.TXT)"),
                                                 QStringLiteral("すべてのファイル(*.*) (*)")}));
}

TEST(FileDialog, TheHookAnswersWithFilesAndAOneBasedFilter) {
    TFileDialog dialog(TFileDialog::Save);
    dialog.Filter = QStringLiteral("RQF|*.rqf|All|*.*");
    dialog.DefaultExt = QStringLiteral("rqf");
    QString seenTitle;
    // The hook answers in place of a dialog on the screen. It gets the dialog object, so it can
    // see the title set before Execute, and gives back whether it was accepted, the files and the
    // filter index.
    SetFileDialogHook([&](const TFileDialog& d) {
        seenTitle = d.Title;
        return FileDialogAnswer{true, {QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b.x")}, 2};
    });
    dialog.Title = QStringLiteral("保存");
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(seenTitle, QStringLiteral("保存"));
    EXPECT_EQ(dialog.FileName, QStringLiteral("/tmp/a.rqf")); // the default extension
    // Already has an extension, so the default one is not added.
    EXPECT_EQ(dialog.Files[1], QStringLiteral("/tmp/b.x"));
    EXPECT_EQ(dialog.FilterIndex, 2);
    SetFileDialogHook([](const TFileDialog&) { return FileDialogAnswer{}; });
    EXPECT_FALSE(dialog.Execute()); // cancelled: nothing changes
    EXPECT_EQ(dialog.FileName, QStringLiteral("/tmp/a.rqf"));
    // The hook outlives the test, so it is taken out here; otherwise later dialogs would be
    // answered with a cancel.
    SetFileDialogHook({});
}

struct PathCase {
    const char* Path;
    const char* Folder;
    const char* Name;
    const char* Ext;
};

// The folder keeps its closing separator, so folder and name joined give the path again. A dot in
// a folder name starts no extension, and a name that begins with its only dot is all extension.
class PathParts : public testing::TestWithParam<PathCase> {};

TEST_P(PathParts, SplitAtTheLastSeparatorAndTheLastDotOfTheName) {
    const PathCase& c = GetParam();
    const QString path = QString::fromUtf8(c.Path);
    EXPECT_EQ(ExtractFilePath(path), QString::fromUtf8(c.Folder));
    EXPECT_EQ(ExtractFileName(path), QString::fromUtf8(c.Name));
    EXPECT_EQ(ExtractFileExt(path), QString::fromUtf8(c.Ext));
}

INSTANTIATE_TEST_SUITE_P(Paths, PathParts,
                         testing::Values(PathCase{"/tex/PIC.BMP", "/tex/", "PIC.BMP", ".BMP"},
                                         PathCase{"scene.tar.tga", "", "scene.tar.tga", ".tga"},
                                         PathCase{"/my.dir/image", "/my.dir/", "image", ""},
                                         PathCase{"/画像/テクスチャ.rqf", "/画像/",
                                                  "テクスチャ.rqf", ".rqf"},
                                         PathCase{"/a/.hidden", "/a/", ".hidden", ".hidden"}));

TEST(PathParts, ExtensionsCompareWithoutRegardToAsciiCase) {
    EXPECT_TRUE(SameExtension(QStringLiteral(".BmP"), QStringLiteral(".bmp")));
    EXPECT_FALSE(SameExtension(QStringLiteral(".bmpx"), QStringLiteral(".bmp")));
    // The path is 307 characters long, and its extension must still be found.
    const QString longPath =
        QStringLiteral("/") + QString(300, QLatin1Char('d')) + QStringLiteral("/x.tga");
    EXPECT_EQ(ExtractFileExt(longPath), QStringLiteral(".tga"));
}

// Each test gets a new temporary folder, which is removed with the fixture, so the file counts
// start from nothing.
class SaveStream : public testing::Test {
protected:
    QString Target() const { return Dir.path() + QStringLiteral("/tex.rqf"); }
    // Gives an empty array when the file cannot be opened, so a missing target fails the
    // comparison with its expected bytes.
    QByteArray Read() const {
        QFile f(Target());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Hidden files are counted too, so a temporary file with a hidden name cannot be overlooked.
    int Files() const { return int(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size()); }
    void WriteOld() const {
        QFile f(Target());
        // ASSERT_TRUE returns from this helper only; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QTemporaryDir Dir;
};

TEST_F(SaveStream, ReplacesTheTargetOnlyOnCommit) {
    WriteOld();
    {
        TSaveFileStream stream(Target());
        stream.WriteBlock("new bytes", 9);
        // Before Commit the new bytes are in a second file in the same folder, and the target
        // still reads as before.
        EXPECT_EQ(Read(), QByteArray("old"));
        EXPECT_EQ(Files(), 2);
        stream.Commit();
    }
    EXPECT_EQ(Read(), QByteArray("new bytes"));
    EXPECT_EQ(Files(), 1);
}

TEST_F(SaveStream, WithoutCommitTheOldFileStaysAndNoTemporaryFileIsLeft) {
    WriteOld();
    try {
        // The exception destroys the stream on its way out of the block, with no Commit called;
        // that must remove the temporary file.
        TSaveFileStream stream(Target());
        stream.WriteBlock("half", 4);
        throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Read(), QByteArray("old"));
    EXPECT_EQ(Files(), 1);
}

TEST_F(SaveStream, AFolderThatCannotHoldFilesRaisesOpenError) {
    EXPECT_THROW(TSaveFileStream(Dir.path() + QStringLiteral("/no/such/folder/x.rqf")), xlError_t);
}

TEST(WindowPlacement, TheRecordIs44LittleEndianBytesInItsFieldOrder) {
    // The record starts with its own length, 44. showCmd is at byte 8, and the normal rectangle
    // takes bytes 28 to 43. Low bytes come first: -2 begins with 0xFE, and 0x01020304 is stored as
    // 04 03 02 01.
    WindowPlacement_t p;
    p.showCmd = 3;
    p.rcNormalPosition[0] = -2;
    p.rcNormalPosition[3] = 0x01020304;
    const auto bytes = p.ToBytes();
    EXPECT_EQ(bytes[0], 44);
    EXPECT_EQ(bytes[8], 3);
    EXPECT_EQ(bytes[12], 0xFF); // ptMinPosition -1
    EXPECT_EQ(bytes[28], 0xFE);
    EXPECT_EQ(bytes[40], 0x04);
    EXPECT_EQ(bytes[43], 0x01);
    const auto back = WindowPlacement_t::FromBytes(bytes.data());
    EXPECT_EQ(back.rcNormalPosition[0], -2);
    EXPECT_EQ(back.rcNormalPosition[3], 0x01020304);
    EXPECT_EQ(back.showCmd, 3);
}

TEST(WindowPlacement, AWindowGoesBackToItsNormalRectangle) {
    QWidget window;
    window.setGeometry(20, 30, 300, 200);
    // The window was never shown, yet its geometry is reported, with 1 as the show command.
    const WindowPlacement_t p = GetWindowPlacement(&window);
    EXPECT_EQ(p.showCmd, 1);
    QWidget other;
    SetWindowPlacement(&other, p);
    EXPECT_EQ(other.geometry(), QRect(20, 30, 300, 200));
}

} // namespace
