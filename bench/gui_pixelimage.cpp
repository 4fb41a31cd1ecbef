// The image view's costs: rebuilding the display bitmap of a 4096 x 4096 image in each display
// mode, and one paint of a 1920 x 1080 client at 1x and 16x, each beside a memcpy of its bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QRegion>

#include "controls/PixelImage.h"
#include "image/PixelData.h"

namespace {

constexpr int Size = 4096;

// The 2048 x 2048 photograph with alpha, tiled 2 x 2; a pattern when the file is missing.
std::unique_ptr<PixelData_t> MakePhoto(PixelFormat_t format) {
    // Four bytes a pixel, 16,777,216 in all; the buffer is filled by exactly one full read or by
    // the pattern below.
    std::vector<u8> bgra(std::size_t(2048) * 2048 * 4);
    bool loaded = false;
    if (FILE* file = std::fopen("/work/shared/bench/photo2048-alpha.tga", "rb")) {
        u8 header[18];
        // Accepts just an uncompressed 32-bit true-colour TGA of 2048 x 2048: the sizes are
        // little-endian, so bytes 0 and 8 give 8 * 256 = 2048. The pixels start after the 18-byte
        // header and an identification field of header[0] bytes.
        loaded = std::fread(header, 1, 18, file) == 18 && header[2] == 2 && header[16] == 32 &&
                 header[12] == 0 && header[13] == 8 && header[14] == 0 && header[15] == 8 &&
                 std::fseek(file, 18 + header[0], SEEK_SET) == 0 &&
                 std::fread(bgra.data(), 1, bgra.size(), file) == bgra.size();
        std::fclose(file);
    }
    // A short read may have filled part of the buffer, so the pattern overwrites all of it. It
    // depends on the index alone and is the same in each run.
    if (!loaded)
        for (std::size_t i = 0; i < bgra.size(); ++i)
            bgra[i] = u8(i * 2654435761u >> 13);

    auto image = std::make_unique<PixelData_t>();
    if (image->Create(Size, Size, format, CF_RGBA32, 256) != 0)
        return nullptr;
    if (format == PF_INDEX8) {
        for (int i = 0; i < 256; ++i)
            image->CLUT->SetColorAbs(i, RGBA_t(u8(i), u8(255 - i), u8(i * 7), u8(i / 2)));
    }
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            // The remainders repeat the photograph: x = 3, y = 2049 reads row 1, column 3, at byte
            // (2048 + 3) * 4 = 8204.
            const u8* p = &bgra[(std::size_t(y % 2048) * 2048 + x % 2048) * 4];
            const std::size_t i = std::size_t(y) * Size + x;
            if (format == PF_INDEX8) {
                // The green byte serves as the palette index; its range of 0 to 255 fits the 256
                // entries.
                image->Planes[0]->Data[i] = p[1];
                continue;
            }
            // The file's pixels are in the order blue, green, red, alpha, while the planes start
            // with red.
            image->Planes[0]->Data[i] = p[2];
            image->Planes[1]->Data[i] = p[1];
            image->Planes[2]->Data[i] = p[0];
            // Alpha is scaled from 0..255 to 0..128, rounding down: 255 gives 128 and 100 gives
            // 50.
            image->Planes[3]->Data[i] = u8(p[3] * 128 / 255);
        }
    return image;
}

void BM_BuildDispImage(benchmark::State& state) {
    const int mode = int(state.range(0));
    const auto format = PixelFormat_t(state.range(1));
    TPixelImage view;
    // Building the image stays outside the timed loop; release() gives up ownership, so nothing
    // here deletes it.
    view.SetPixelData(MakePhoto(format).release(), mode);
    for (auto _ : state) {
        view.BuildDispImage();
        benchmark::DoNotOptimize(view.DispImageBits.get());
        benchmark::ClobberMemory();
    }
    // The rate counts bitmap bytes written, not source bytes read, so both formats compare with
    // the memcpy.
    state.SetBytesProcessed(state.iterations() * std::int64_t(view.DispImageCapacity));
    state.SetLabel(format == PF_INDEX8 ? "8-bit indexed" : "32-bit RGBA");
}
BENCHMARK(BM_BuildDispImage)
    ->ArgsProduct({{0, 1, 2, 3}, {PF_RGBA32}})
    ->Args({0, PF_INDEX8})
    ->Args({1, PF_INDEX8})
    ->Unit(benchmark::kMillisecond);

// The floor of a rebuild: copying the display bitmap's bytes.
void BM_MemcpyBitmapBytes(benchmark::State& state) {
    const std::size_t bytes = std::size_t(Size) * Size * 3;
    // Filling both buffers touches their pages before the timing starts.
    std::vector<u8> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyBitmapBytes)->Unit(benchmark::kMillisecond);

void BM_Paint(benchmark::State& state) {
    TPixelImage view;
    view.SetClientSize(1920, 1080);
    view.SetPixelData(MakePhoto(PF_RGBA32).release(), 0);
    // A rate of 4096 stands for 1x, so the argument 16 gives 65536.
    view.SetZoomRate(int(state.range(0)) * 4096);
    view.SetScrollBarParams();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    // The control's own paint of its client area; its scroll bars paint only when they change.
    const QRegion client(0, 0, view.ClientWidth(), view.ClientHeight());
    for (auto _ : state) {
        // Empty flags replace Qt's default of drawing the background and the children, which keeps
        // child widgets out of the timing.
        view.render(&target, QPoint(), client, QWidget::RenderFlags());
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(1920) * 1080 * 4);
}
BENCHMARK(BM_Paint)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// The floor of a paint: copying the client's bytes once.
void BM_MemcpyClientBytes(benchmark::State& state) {
    const std::size_t bytes = std::size_t(1920) * 1080 * 4;
    std::vector<u8> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyClientBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed; a value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
