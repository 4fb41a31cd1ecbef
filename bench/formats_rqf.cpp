// LoadRQF and SaveRQF of a 4096 × 4096 PSMCT32 texture with six mipmap levels, in memory, each
// beside a plain memcpy of the file's bytes; the counter x_memcpy is the ratio to that floor.
// Each load maps about 90 MB of new planes; they ask for huge pages, without which the kernel's
// page faults alone would take twice the memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/xlStream.h"
#include "formats/RQFReader.h"
#include "formats/RQFWriter.h"

namespace {

constexpr int SIDE = 4096;
constexpr int MIPMAPS = 6;

std::unique_ptr<PixelData_t> MakeTexture() {
    auto image = std::make_unique<PixelData_t>();
    image->Create(SIDE, SIDE, PF_RGBA32, 0, 0);
    // The fixed seed makes every call produce the same pixels, so the image BM_SaveRQF saves
    // matches the one behind TextureFile().
    std::mt19937 random(1);
    for (int c = 0; c < 4; ++c) {
        u8* plane = image->Planes[c]->Data.get();
        for (std::size_t i = 0; i < std::size_t(SIDE) * SIDE; ++i)
            plane[i] = u8(random());
    }
    RQFHeader_t h;
    // The header is filled from the image first and the mipmap count set afterwards, so MIPMAPS
    // stands whatever count the call left.
    MakeRQFHeader(image.get(), &h);
    h.NumOfMipmap = MIPMAPS;
    image->Resources.Set(xlMakeTag("RQF0"), 0, &h, sizeof(h));
    return image;
}

const std::vector<u8>& TextureFile() {
    // Built on the first call and shared after that; the benchmarks fetch it before their loops,
    // so encoding it is not timed.
    static const std::vector<u8> file = [] {
        auto image = MakeTexture();
        xlMemoryStream_t stream;
        SaveRQF(image.get(), &stream, 0);
        return stream.Vector();
    }();
    return file;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Seconds of one memcpy of n bytes, the best of a few runs.
double MemcpySeconds(std::size_t n) {
    // Filling both vectors touches their pages before the clock starts, so the copy is timed
    // without first-touch page faults.
    std::vector<u8> src(n, 1), dst(n);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto t = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), n);
        // Together these two calls make the compiler treat the copied bytes as read, so it cannot
        // drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - t));
    }
    return best;
}

// Divides the mean time per run by a memcpy measured here, after the loop: 0.9 s over 10 runs
// against a 0.03 s copy gives 3. runs must be above zero.
void ReportRatio(benchmark::State& state, double seconds, int runs, std::size_t bytes) {
    state.SetBytesProcessed(std::int64_t(bytes) * runs);
    state.counters["x_memcpy"] = seconds / runs / MemcpySeconds(bytes);
}

void BM_LoadRQF(benchmark::State& state) {
    const std::vector<u8>& file = TextureFile();
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        xlMemoryStream_t stream(file.data(), file.size());
        PixelData_t* levels[8] = {};
        int count = 0;
        if (!LoadRQF(&stream, levels, &count))
            state.SkipWithError("LoadRQF refused the texture");
        // Freeing the levels belongs to the timed span, and keeps the planes of successive loads
        // from piling up.
        for (int k = 0; k < count; ++k)
            delete levels[k];
        seconds += Seconds(std::chrono::steady_clock::now() - t);
        ++runs;
    }
    ReportRatio(state, seconds, runs, file.size());
}

void BM_SaveRQF(benchmark::State& state) {
    auto image = MakeTexture();
    const std::size_t size = TextureFile().size();
    // As large as the finished file from the start, so the saves are not charged for growing the
    // buffer.
    xlMemoryStream_t stream{std::vector<u8>(size)};
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        // Rewinds before the clock starts; without it each save would land behind the previous
        // one.
        stream.Seek(0, 0);
        const auto t = std::chrono::steady_clock::now();
        // Zero means success here, whereas LoadRQF returns true for it.
        if (SaveRQF(image.get(), &stream, 0) != 0)
            state.SkipWithError("SaveRQF refused the texture");
        seconds += Seconds(std::chrono::steady_clock::now() - t);
        ++runs;
    }
    ReportRatio(state, seconds, runs, size);
}

void BM_Memcpy(benchmark::State& state) {
    const std::size_t size = TextureFile().size();
    std::vector<u8> src(size, 1), dst(size);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), size);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(size) * state.iterations());
}

} // namespace

BENCHMARK(BM_LoadRQF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveRQF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
