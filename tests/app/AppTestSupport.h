/*
 * Runs the program's forms inside a test and gives the test files to open in them. SetUp points
 * the settings at a fresh folder before the forms are created, and TearDown removes the hooks
 * before the forms are destroyed. In between, a test typically passes bytes from a Make function
 * to WriteFile, opens the returned path, calls Settle so that queued work is done, and inspects
 * the windows through Views or LastView. The image builders take the picture as a function of x
 * and y and share the little-endian writers.
 */
#pragma once
// The program's start-up forms for one test, with the settings in a temporary folder, and small
// image files built byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AppDAT.h"
#include "app/AppMain.h"
#include "app/PixelView.h"
#include "app/Startup.h"
#include "platform/ActionList.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "platform/Form.h"

// Little-endian fields of the byte-built files.
inline void PutLE16(std::vector<std::uint8_t>& b, unsigned v) {
    // The casts keep one byte each, so bits above the low 16 are dropped: 0x1234 is stored as 34
    // 12.
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// The low half goes first: 0x00FF8040 is stored as 40 80 FF 00.
inline void PutLE32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    PutLE16(b, v & 0xFFFF);
    PutLE16(b, v >> 16);
}

class AppTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // setPath works per format and does not affect QSettings objects that already exist, so
        // both calls come before the forms are created.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.path());
        ASSERT_NE(Application(), nullptr);
        CreateStartupForms(*Application());
        AppMainForm->CommandLine.clear();
        AppMainForm->resize(1000, 760);
        AppMainForm->show();
        Settle();
    }
    void TearDown() override {
        // Hooks set by a test may hold references to locals of its finished body, so they go
        // before destroying the forms can call them.
        SetModalHook({});
        SetFileDialogHook({});
        Application()->DestroyForms();
        Settle();
    }
    // Lets queued work (menu rebuilds, deferred deletes) run.
    static void Settle() {
        // Handling one event can post another, hence several rounds; the fixed count ends the loop
        // even if events keep coming. Deferred deletes are sent by name because processEvents
        // alone leaves them queued.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
    }

    // The image windows in the order they were made.
    static std::vector<TPixelViewForm*> Views() {
        std::vector<TPixelViewForm*> views;
        // Creation order stays the same when another window is activated, so tests can rely on
        // indexes. Subwindows holding other widgets are skipped by the cast.
        for (QMdiSubWindow* sub : AppMainForm->MDIClient->subWindowList(QMdiArea::CreationOrder))
            if (auto* view = qobject_cast<TPixelViewForm*>(sub->widget()))
                views.push_back(view);
        return views;
    }
    static TPixelViewForm* LastView() {
        // Gives the newest image window, which need not be the active one, or null when none is
        // open.
        const auto views = Views();
        return views.empty() ? nullptr : views.back();
    }
    static QString Caption(const TPixelViewForm* view) {
        return view->SubWindow() ? view->SubWindow()->windowTitle() : view->windowTitle();
    }

    // Writes bytes to a file in the test's folder and gives its path.
    QString WriteFile(const QString& name, const std::vector<std::uint8_t>& bytes) const {
        const QString path = Dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        // ASSERT_TRUE cannot be used in a function that returns a value, so after a failed open
        // the path is still returned.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        // The file is flushed and closed when it goes out of scope, so the caller can open the
        // path at once.
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    // Creates nothing, so a test can also name a file that does not exist.
    QString Path(const QString& name) const { return Dir.path() + QLatin1Char('/') + name; }

    // The folder and its contents are deleted with the fixture object, which happens after
    // TearDown.
    QTemporaryDir Dir;
};

// A bottom-up BMP: 24 bits with pixel(x, y) as 0xRRGGBB, or 8 bits with the given palette and
// index(x, y).
template <class PixelFn> std::vector<std::uint8_t> MakeBMP24(int width, int height, PixelFn pixel) {
    std::vector<std::uint8_t> b;
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const int stride = (width * 3 + 3) & ~3;
    b.push_back('B');
    b.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels follow directly, so
    // it is also their offset below.
    PutLE32(b, std::uint32_t(54 + stride * height));
    PutLE32(b, 0);
    PutLE32(b, 54);
    PutLE32(b, 40);
    PutLE32(b, std::uint32_t(width));
    // A positive height marks the rows as bottom-up, which is why the pixel loop starts at the
    // last y.
    PutLE32(b, std::uint32_t(height));
    PutLE16(b, 1);
    PutLE16(b, 24);
    PutLE32(b, 0);
    PutLE32(b, std::uint32_t(stride * height));
    PutLE32(b, 2835);
    PutLE32(b, 2835);
    PutLE32(b, 0);
    PutLE32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            b.push_back(std::uint8_t(c));
            b.push_back(std::uint8_t(c >> 8));
            b.push_back(std::uint8_t(c >> 16));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            b.push_back(0);
    }
    return b;
}

template <class IndexFn>
std::vector<std::uint8_t> MakeBMP8(int width, int height, const std::vector<std::uint32_t>& palette,
                                   IndexFn index) {
    std::vector<std::uint8_t> b;
    const int stride = (width + 3) & ~3;
    // Palette entries take 4 bytes each, so the pixels start later: 4 colours give 54 + 16 = 70,
    // and 256 give 1078.
    const int offset = 54 + 4 * int(palette.size());
    b.push_back('B');
    b.push_back('M');
    PutLE32(b, std::uint32_t(offset + stride * height));
    PutLE32(b, 0);
    PutLE32(b, std::uint32_t(offset));
    PutLE32(b, 40);
    PutLE32(b, std::uint32_t(width));
    PutLE32(b, std::uint32_t(height));
    PutLE16(b, 1);
    PutLE16(b, 8);
    PutLE32(b, 0);
    PutLE32(b, std::uint32_t(stride * height));
    PutLE32(b, 2835);
    PutLE32(b, 2835);
    // States the palette length, so that a palette of fewer than 256 entries is not read on into
    // the pixels.
    PutLE32(b, std::uint32_t(palette.size()));
    PutLE32(b, 0);
    for (std::uint32_t c : palette) { // 0xRRGGBB as blue, green, red, 0
        b.push_back(std::uint8_t(c));
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c >> 16));
        b.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            b.push_back(std::uint8_t(index(x, y)));
        for (int pad = width; pad < stride; ++pad)
            b.push_back(0);
    }
    return b;
}

// A 24-bit uncompressed top-down Targa with pixel(x, y) as 0xRRGGBB.
template <class PixelFn> std::vector<std::uint8_t> MakeTGA24(int width, int height, PixelFn pixel) {
    // A Targa header has 18 bytes; the fields not set below stay 0, which means no ID text and no
    // colour map.
    std::vector<std::uint8_t> b(18, 0);
    // Type 2 is uncompressed true colour.
    b[2] = 2;
    b[12] = std::uint8_t(width);
    b[13] = std::uint8_t(width >> 8);
    b[14] = std::uint8_t(height);
    b[15] = std::uint8_t(height >> 8);
    b[16] = 24;
    b[17] = 0x20; // top-down
    // Rows go out from the top, matching the flag above, and Targa rows have no padding.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            b.push_back(std::uint8_t(c));
            b.push_back(std::uint8_t(c >> 8));
            b.push_back(std::uint8_t(c >> 16));
        }
    return b;
}
