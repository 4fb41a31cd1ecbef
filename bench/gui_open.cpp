// Opening a 4096 x 4096 24-bit bitmap through the frame until its window has painted once,
// beside the bitmap reader alone on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AppDAT.h"
#include "app/AppMain.h"
#include "app/PixelView.h"
#include "app/Startup.h"
#include "base/xlStream.h"
#include "controls/PixelImage.h"
#include "formats/BMP.h"
#include "image/PixelData.h"
#include "platform/Application.h"

namespace {

constexpr int Size = 4096;
QString BitmapPath;

// The 2048 x 2048 photograph tiled 2 x 2 as a bottom-up 24-bit bitmap; a pattern without it.
bool WriteBitmap(const QString& path) {
    std::vector<u8> photo(std::size_t(2048) * 2048 * 3);
    bool loaded = false;
    if (FILE* file = std::fopen(KOVA_SOURCE_DIR "/../shared/bench/photo2048.bmp", "rb")) {
        // Skips the 54 header bytes. The rows stay in file order, bottom row first, which is also
        // the order written below, so nothing is flipped.
        loaded = std::fseek(file, 54, SEEK_SET) == 0 &&
                 std::fread(photo.data(), 1, photo.size(), file) == photo.size();
        std::fclose(file);
    }
    // A missing or short photograph is replaced whole, over any bytes already read. Byte i takes
    // bits 13 to 20 of the product: byte 0 is 0, byte 1 is 187.
    if (!loaded)
        for (std::size_t i = 0; i < photo.size(); ++i)
            photo[i] = u8(i * 2654435761u >> 13);
    // A row is 12288 bytes, already a multiple of 4, so the bitmap needs no row padding; the data
    // comes to 50331648 bytes.
    const u32 rowBytes = Size * 3, dataBytes = rowBytes * Size;
    // Appends the low n bytes of v, lowest first: the file size 50331702 goes out as 36 00 00 03
    // in hex.
    auto put = [](std::vector<u8>& b, u32 v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(u8(v >> (8 * i)));
    };
    std::vector<u8> header;
    header.push_back('B');
    header.push_back('M');
    put(header, 54 + dataBytes, 4);
    put(header, 0, 4);
    put(header, 54, 4);
    put(header, 40, 4);
    put(header, Size, 4);
    put(header, Size, 4);
    put(header, 1, 2);
    put(header, 24, 2);
    put(header, 0, 4);
    put(header, dataBytes, 4);
    put(header, 2835, 4);
    put(header, 2835, 4);
    put(header, 0, 4);
    put(header, 0, 4);
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
    std::vector<u8> row(rowBytes);
    for (int y = 0; y < Size && ok; ++y) {
        for (int x = 0; x < Size; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(x) * 3 + c] =
                    photo[(std::size_t(y % 2048) * 2048 + x % 2048) * 3 + c];
        ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    // fclose stands first so that the file is closed even after a failed write, and an error while
    // flushing also makes the result false.
    return std::fclose(out) == 0 && ok;
}

void BM_LoadBMP(benchmark::State& state) {
    const QByteArray name = QFile::encodeName(BitmapPath);
    for (auto _ : state) {
        xlFileStream_t stream(name.constData(), 1);
        std::unique_ptr<PixelData_t> image(LoadBMP(&stream));
        benchmark::DoNotOptimize(image.get());
    }
}
BENCHMARK(BM_LoadBMP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenImageFile(benchmark::State& state) {
    for (auto _ : state) {
        AppDM->OpenImageFile(BitmapPath);
        // subWindowList() lists windows in creation order by default, so the last is the one just
        // opened.
        QMdiSubWindow* sub = AppMainForm->MDIClient->subWindowList().last();
        auto* view = qobject_cast<TPixelViewForm*>(sub->widget());
        view->PixelImage->repaint(); // the first paint of the new window
        // Removing the window is kept off the clock, and stops windows from piling up over the
        // iterations.
        state.PauseTiming();
        delete sub;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenImageFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is picked when the application object is built, so the default must be
    // set before it; a value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    BitmapPath = dir.path() + QStringLiteral("/photo4096.bmp");
    if (!WriteBitmap(BitmapPath))
        return 1;
    CreateStartupForms(app);
    AppMainForm->resize(1600, 1000);
    AppMainForm->show();
    // Handles the pending show and resize events now, so the first timed opening does not pay for
    // them.
    TApplication::processEvents();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app.DestroyForms();
    return 0;
}
