// Reader throughput against the memory-bandwidth floor: LoadBMP of a 4096 × 4096 24-bit bitmap
// and LoadTGA of a 4096 × 4096 32-bit run-length Targa, each beside a memcpy of as many bytes.
// The files are built in memory from the benchmark photographs, tiled 2 × 2. At the end,
// --rounds=N (15 unless told) interleaved rounds give each reader's ratio round by round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/xlStream.h"
#include "formats/BMP.h"
#include "formats/TGA.h"

namespace {

using Bytes = std::vector<u8>;
constexpr int SIDE = 4096;

Bytes ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put16(Bytes& b, unsigned v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}
void Put32(Bytes& b, u32 v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The photograph's rows (top row first, px bytes per pixel, 2048 pixels each); a gradient when
// the photograph is missing, so the program still runs.
std::vector<Bytes> PhotoRows(const char* file, int px, std::size_t pixelOffset, bool bottomUp) {
    Bytes photo = ReadFile(std::string(KOVA_SOURCE_DIR "/../shared/bench/") + file);
    if (photo.size() < pixelOffset + std::size_t(2048) * 2048 * px)
        photo = ReadFile(std::string("/work/shared/bench/") + file);
    std::vector<Bytes> rows(2048, Bytes(std::size_t(2048) * px));
    bool have = photo.size() >= pixelOffset + std::size_t(2048) * 2048 * px;
    if (!have)
        std::fprintf(stderr, "%s not found: using a gradient\n", file);
    for (int y = 0; y < 2048; ++y)
        for (int i = 0; i < 2048 * px; ++i)
            rows[bottomUp ? 2047 - y : y][i] =
                have ? photo[pixelOffset + std::size_t(y) * 2048 * px + i] : u8(i * 7 + y);
    return rows;
}

const Bytes& Bitmap24() {
    static const Bytes file = [] {
        std::vector<Bytes> rows = PhotoRows("photo2048.bmp", 3, 54, true);
        Bytes b = {'B', 'M'};
        Put32(b, 54 + SIDE * SIDE * 3);
        Put32(b, 0);
        Put32(b, 54);
        Put32(b, 40);
        Put32(b, SIDE);
        Put32(b, SIDE);
        Put16(b, 1);
        Put16(b, 24);
        for (int i = 0; i < 6; ++i)
            Put32(b, 0);
        b.reserve(54 + std::size_t(SIDE) * SIDE * 3);
        for (int y = SIDE - 1; y >= 0; --y) // bottom row first
            for (int copy = 0; copy < 2; ++copy)
                b.insert(b.end(), rows[y % 2048].begin(), rows[y % 2048].end());
        return b;
    }();
    return file;
}

// Run-length encodes one row of 4-byte pixels the usual way: runs of 2 or more equal pixels as
// repeat packets, the rest as raw packets, at most 128 pixels per packet, none across rows.
void EncodeRow(Bytes& out, const u8* row, int width) {
    auto same = [&](int a, int b) { return std::memcmp(row + a * 4, row + b * 4, 4) == 0; };
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 128 && same(x, x + run))
            ++run;
        if (run >= 2) {
            out.push_back(u8(0x80 | (run - 1)));
            out.insert(out.end(), row + x * 4, row + x * 4 + 4);
            x += run;
            continue;
        }
        int raw = 1;
        while (x + raw < width && raw < 128 && !(x + raw + 1 < width && same(x + raw, x + raw + 1)))
            ++raw;
        out.push_back(u8(raw - 1));
        out.insert(out.end(), row + x * 4, row + (x + raw) * 4);
        x += raw;
    }
}

// Run-length encodes one row much as common encoders do (ImageMagick among them): only runs of
// 3 or more equal pixels become repeat packets; pairs stay in raw packets, which so grow longer,
// and a raw packet ends early only for a run that starts within its 128 pixels.
void EncodeRowRuns3(Bytes& out, const u8* row, int width) {
    auto same = [&](int a, int b) { return std::memcmp(row + a * 4, row + b * 4, 4) == 0; };
    auto runAt = [&](int x) { // a run of 3 starts at x
        return x + 2 < width && same(x, x + 1) && same(x, x + 2);
    };
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 128 && same(x, x + run))
            ++run;
        if (run >= 3) {
            out.push_back(u8(0x80 | (run - 1)));
            out.insert(out.end(), row + x * 4, row + x * 4 + 4);
            x += run;
            continue;
        }
        int raw = 1;
        while (x + raw < width && raw < 128 && !(raw + 2 < 128 && runAt(x + raw)))
            ++raw;
        out.push_back(u8(raw - 1));
        out.insert(out.end(), row + x * 4, row + (x + raw) * 4);
        x += raw;
    }
}

// The packets of a run-length file built here (an 18-byte header, no identification field).
std::size_t CountPackets(const Bytes& file) {
    std::size_t packets = 0;
    for (std::size_t p = 18, pixels = 0; pixels < std::size_t(SIDE) * SIDE; ++packets) {
        int n = (file[p] & 0x7F) + 1;
        p += file[p] & 0x80 ? 5 : 1 + 4 * std::size_t(n);
        pixels += std::size_t(n);
    }
    return packets;
}

// The photograph with its alpha ramp, top row first, tiled 2 × 2 into a top-down 32-bit
// run-length Targa, each row encoded by encode; runs come from the picture itself, plus a flat
// band at the top as a picture's empty border would give.
Bytes BuildTarga32(void (*encode)(Bytes&, const u8*, int)) {
    std::vector<Bytes> rows = PhotoRows("photo2048-alpha.tga", 4, 18, false);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 2048; ++x)
            std::memcpy(&rows[y][x * 4], "\x20\x40\x60\x00", 4);
    Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, SIDE);
    Put16(b, SIDE);
    b.push_back(32);
    b.push_back(0x28);
    Bytes row(std::size_t(SIDE) * 4);
    for (int y = 0; y < SIDE; ++y) {
        std::memcpy(row.data(), rows[y % 2048].data(), 2048 * 4);
        std::memcpy(row.data() + 2048 * 4, rows[y % 2048].data(), 2048 * 4);
        encode(b, row.data(), SIDE);
    }
    return b;
}

// Runs of 2 or more as repeat packets: many short packets, the hard case.
const Bytes& Targa32RunLength() {
    static const Bytes file = BuildTarga32(EncodeRow);
    return file;
}

// Runs of 3 or more, as common encoders write it.
const Bytes& Targa32Runs3() {
    static const Bytes file = BuildTarga32(EncodeRowRuns3);
    return file;
}

// The same bytes behind a plain stream, as a file's would be: a reader cannot take them in place
// and has to read them into its own buffers.
class CopyingStream_t : public xlStream_t {
public:
    CopyingStream_t(const u8* data, std::size_t size) : Memory(data, size) {}
    long Seek(long offset, char whence) override { return Memory.Seek(offset, whence); }
    long Tell() override { return Memory.Tell(); }
    long GetSize() override { return Memory.GetSize(); }
    int Read(void* buffer, int n) override { return Memory.Read(buffer, n); }
    int Write(const void* buffer, int n) override { return Memory.Write(buffer, n); }

private:
    xlMemoryStream_t Memory;
};

template <class Load> void RunReader(benchmark::State& state, const Bytes& file, Load load) {
    for (auto _ : state) {
        xlMemoryStream_t stream(file.data(), file.size());
        PixelData_t* image = load(&stream);
        benchmark::DoNotOptimize(image);
        if (!image) {
            state.SkipWithError("the reader refused the file");
            break;
        }
        delete image;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

void RunMemcpy(benchmark::State& state, const Bytes& file) {
    Bytes destination(file.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), file.data(), file.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

// A new image whose planes are written once with memset and freed: the least a reader pays to
// put pixels into fresh memory (the kernel providing the pages), whatever its file format.
void RunFill(benchmark::State& state, PixelFormat_t format) {
    for (auto _ : state) {
        auto* image = new PixelData_t;
        image->Create(SIDE, SIDE, format, 0, 0);
        for (int i = 0; i < image->NumPlanes; ++i)
            std::memset(image->Planes[i]->Data.get(), 0x55, std::size_t(SIDE) * SIDE);
        benchmark::DoNotOptimize(image->Planes[0]->Data.get());
        benchmark::ClobberMemory();
        delete image;
    }
}

void BM_LoadBMP(benchmark::State& state) {
    RunReader(state, Bitmap24(), LoadBMP);
}
void BM_MemcpyBMP(benchmark::State& state) {
    RunMemcpy(state, Bitmap24());
}
void BM_FillBMP(benchmark::State& state) {
    RunFill(state, PF_RGB24);
}
void BM_LoadTGA(benchmark::State& state) {
    RunReader(state, Targa32RunLength(), LoadTGA);
}
void BM_LoadTGACopying(benchmark::State& state) {
    RunReader(state, Targa32RunLength(), [](xlStream_t* memory) {
        CopyingStream_t stream(Targa32RunLength().data(), Targa32RunLength().size());
        stream.Seek(memory->Tell(), 0);
        return LoadTGA(&stream);
    });
}
void BM_MemcpyTGA(benchmark::State& state) {
    RunMemcpy(state, Targa32RunLength());
}
void BM_LoadTGARuns3(benchmark::State& state) {
    RunReader(state, Targa32Runs3(), LoadTGA);
}
void BM_MemcpyTGARuns3(benchmark::State& state) {
    RunMemcpy(state, Targa32Runs3());
}
void BM_FillTGA(benchmark::State& state) {
    RunFill(state, PF_RGBA32);
}

BENCHMARK(BM_LoadBMP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBMP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBMP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTGA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTGACopying)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyTGA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTGA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTGARuns3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyTGARuns3)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Times;
    // Colours only on a terminal, so logs stay plain text.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark.
        for (const Run& run : runs)
            if (!run.error_occurred &&
                (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                Times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// Seconds one call of f takes.
template <class F> double Seconds(F f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each round times a memcpy of a file's bytes and then the reader on them, right after each
// other, and takes the ratio there: the machine's drift over the run cancels out.
void InterleavedRounds(int rounds) {
    struct Case {
        const char* Name;
        const Bytes* File;
        PixelData_t* (*Load)(const Bytes&);
        std::vector<double> Ratios;
    };
    auto memory = [](const Bytes& f) {
        xlMemoryStream_t stream(f.data(), f.size());
        return f[0] == 'B' ? LoadBMP(&stream) : LoadTGA(&stream);
    };
    auto copying = [](const Bytes& f) {
        CopyingStream_t stream(f.data(), f.size());
        return LoadTGA(&stream);
    };
    std::vector<Case> cases = {
        {"LoadBMP", &Bitmap24(), memory, {}},
        {"LoadTGA (runs of 2)", &Targa32RunLength(), memory, {}},
        {"LoadTGA (runs of 2, copying stream)", &Targa32RunLength(), copying, {}},
        {"LoadTGA (runs of 3)", &Targa32Runs3(), memory, {}}};
    Bytes destination(Targa32Runs3().size() + Bitmap24().size());
    std::memset(destination.data(), 0, destination.size());
    // Round 0 warms the caches and the allocator and is not counted.
    for (int r = 0; r <= rounds; ++r)
        for (Case& c : cases) {
            double copy = Seconds([&] {
                std::memcpy(destination.data(), c.File->data(), c.File->size());
                benchmark::DoNotOptimize(destination.data());
                benchmark::ClobberMemory();
            });
            PixelData_t* image = nullptr;
            double load = Seconds([&] { image = c.Load(*c.File); });
            if (!image) {
                std::printf("%s: the reader refused the file\n", c.Name);
                return;
            }
            delete image;
            if (r > 0)
                c.Ratios.push_back(load / copy);
        }
    std::printf("Interleaved, %d rounds (reader / memcpy of the same bytes, per round):\n", rounds);
    for (Case& c : cases) {
        std::sort(c.Ratios.begin(), c.Ratios.end());
        std::printf("  %-36s median %.2fx, spread %.2f-%.2fx (goal: within 3x)\n", c.Name,
                    c.Ratios[c.Ratios.size() / 2], c.Ratios.front(), c.Ratios.back());
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = 15;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::atoi(argv[i] + 9);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("BMP file %zu bytes; run-length TGA file %zu bytes for %d pixels\n",
                Bitmap24().size(), Targa32RunLength().size(), SIDE * SIDE);
    for (const Bytes* file : {&Targa32RunLength(), &Targa32Runs3()})
        std::printf("%s TGA: %zu bytes, %.1f pixels per packet\n",
                    file == &Targa32RunLength() ? "Runs of 2" : "Runs of 3", file->size(),
                    double(SIDE) * SIDE / double(CountPackets(*file)));
    for (const char* name : {"BMP", "TGA", "TGARuns3"}) {
        auto reader = reporter.Times.find(std::string("BM_Load") + name);
        auto floor = reporter.Times.find(std::string("BM_Memcpy") + name);
        auto fill = reporter.Times.find(std::string("BM_Fill") + name);
        if (reader == reporter.Times.end() || floor == reporter.Times.end() || floor->second <= 0)
            continue;
        std::printf("Load%s / memcpy of the same bytes: %.2fx (goal: within 3x)", name,
                    reader->second / floor->second);
        if (fill != reporter.Times.end())
            std::printf("; writing a new image once: %.2fx", fill->second / floor->second);
        std::printf("\n");
    }
    if (rounds > 0)
        InterleavedRounds(rounds);
    benchmark::Shutdown();
    return 0;
}
