// The whole colour reduction (count, choose, sort, select, map plainly or with error diffusion)
// on 2048 × 2048 images: generated ones and the benchmark photographs, 256 and 16 colours.
//
//   bench_colour_reduce [--image=FILE.bmp|FILE.tga]... [--compare [--rounds=N]] [benchmark options]
//
// Images are read with the library's BMP and TGA readers; indexed ones are skipped.
//
// Without --image the shared photographs are used when present. --compare times the road side
// by side with pngquant and ImageMagick's convert on each image, then exits: N interleaved
// rounds (5 unless told), each running every case (256 and 16 colours, nearest and diffusion)
// on the road, pngquant and convert one right after the other; ratios are taken per round. The
// peers run single-threaded and are timed inside their quantizers by a preloaded timer. The
// diffusion road is set against the nearest one in pairs run back to back, PAIRS to a round.
// Before its roads are timed the core is kept busy for a moment, as each peer's is by reading
// its input before its quantizer runs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ReductionRoad.h"
#include "colour/xlCountColor.h"
#include "colour/xlReduceColor.h"
#include "colour/xlReduceColorChoose.h"
#include "colour/xlReduceColorSelect.h"
#include "image/PixelData.h"

#include "base/xlStream.h"
#include "formats/BMP.h"
#include "formats/TGA.h"

// ---- counting allocator: live and peak bytes of every allocation made with new ----

namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

// Adds the bytes of p, when it is not null, to the live count and the peak.
void* Counted(void* p) {
    if (!p)
        return nullptr;
    long long live = liveBytes += (long long)malloc_usable_size(p);
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void* CountedAlloc(std::size_t n) {
    return Counted(std::malloc(n == 0 ? 1 : n));
}

void* CountedAlignedAlloc(std::size_t n, std::align_val_t align) {
    void* p = nullptr;
    const std::size_t a = std::max(std::size_t(align), sizeof(void*));
    return posix_memalign(&p, a, n == 0 ? 1 : n) == 0 ? Counted(p) : nullptr;
}

void CountedFree(void* p) {
    if (!p)
        return;
    liveBytes -= (long long)malloc_usable_size(p);
    std::free(p);
}

} // namespace

void* operator new(std::size_t n) {
    if (void* p = CountedAlloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return CountedAlloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return CountedAlloc(n);
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    CountedFree(p);
}
// The aligned forms, which the large work arrays use.
void* operator new(std::size_t n, std::align_val_t align) {
    if (void* p = CountedAlignedAlloc(n, align))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t align) {
    return operator new(n, align);
}
void* operator new(std::size_t n, std::align_val_t align, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(n, align);
}
void* operator new[](std::size_t n, std::align_val_t align, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(n, align);
}
void operator delete(void* p, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    CountedFree(p);
}

namespace {

constexpr int SIZE = 2048;

// ---- images ----

// Smooth gradients under fine noise: a colour spread like a photograph's, with many colours.
std::unique_ptr<PixelData_t> MakeGenerated(bool alpha) {
    auto image = std::make_unique<PixelData_t>();
    image->Create(SIZE, SIZE, alpha ? PF_RGBA32 : PF_RGB24, 0, 0);
    u32 seed = 12345;
    u8* r = image->Planes[0]->Data.get();
    u8* g = image->Planes[1]->Data.get();
    u8* b = image->Planes[2]->Data.get();
    u8* a = alpha ? image->Planes[3]->Data.get() : nullptr;
    for (int y = 0; y < SIZE; y++) {
        for (int x = 0; x < SIZE; x++) {
            seed = seed * 1664525u + 1013904223u;
            int noise = int(seed >> 28);
            std::size_t p = std::size_t(y) * SIZE + x;
            r[p] = u8((x >> 3) ^ (noise & 3));
            g[p] = u8(((y >> 3) + noise) & 0xFF);
            b[p] = u8(((x + y) >> 4) + ((x * y) >> 18) + (noise >> 2));
            if (a)
                a[p] = u8((x * 129) / SIZE); // 0 transparent .. 0x80 opaque, left to right
        }
    }
    return image;
}

std::vector<u8> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::unique_ptr<PixelData_t> LoadImage(const std::string& path) {
    std::vector<u8> data = ReadFile(path);
    if (data.empty())
        return nullptr;
    bool bmp = data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
    xlMemoryStream_t stream(data.data(), data.size());
    return std::unique_ptr<PixelData_t>(bmp ? LoadBMP(&stream) : LoadTGA(&stream));
}

// ---- the road ----

std::size_t ImageBytes(const PixelData_t& image) {
    return std::size_t(image.NumPlanes) * std::size_t(image.Width) * std::size_t(image.Height);
}

// Working memory of one road beyond its source and result: peak of the allocations made while
// it ran, less the result image and palette it hands back.
double WorkingMiB(const PixelData_t& src, int colours, bool diffuse) {
    long long before = liveBytes.load();
    peakBytes = before;
    Road road = RunRoad(src, colours, diffuse);
    long long result = liveBytes.load() - before; // the result image, still held
    return double(peakBytes.load() - before - result) / (1024.0 * 1024.0);
}

struct Named {
    std::string Name;
    std::unique_ptr<PixelData_t> Image;
};

std::vector<Named>& Images() {
    static std::vector<Named> images;
    return images;
}

void BM_Road(benchmark::State& state, const PixelData_t* src, int colours, bool diffuse) {
    Road last;
    for (auto _ : state) {
        last = RunRoad(*src, colours, diffuse);
        benchmark::DoNotOptimize(last.Result->Planes[0]->Data.get());
    }
    state.counters["count_ms"] = last.CountMs;
    state.counters["choose_ms"] = last.ChooseMs;
    state.counters["reduce_ms"] = last.ReduceMs;
    state.counters["src_MiB"] = double(ImageBytes(*src)) / (1024.0 * 1024.0);
    state.counters["work_MiB"] = WorkingMiB(*src, colours, diffuse);
    state.SetItemsProcessed(state.iterations() * src->Width * src->Height);
}

// Counting as the image window writes it, one GetPixel per pixel, for comparison.
void BM_CountGetPixel(benchmark::State& state, const PixelData_t* src) {
    for (auto _ : state) {
        xlCountColor_t counter;
        counter.Init(src->Width, src->Height, src->HasAlpha());
        for (int y = 0; y < src->Height; y++)
            for (int x = 0; x < src->Width; x++)
                counter.AddColor(src->GetPixel(x, y), 1);
        state.counters["colours"] = counter.GetColorCount();
    }
}

// ---- side by side with pngquant and ImageMagick ----

#ifndef KOVA_PEER_TIMER
#define KOVA_PEER_TIMER ""
#endif

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One peer run: the seconds its quantizer took inside its own process, as the preloaded timer
// reports them, or negative when it failed or the timer saw nothing.
double RunPeer(const std::string& command, const std::string& timesFile) {
    std::remove(timesFile.c_str());
    std::string line =
        "OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 KOVA_PEER_TIMES=" + Quote(timesFile) +
        " LD_PRELOAD=" + Quote(KOVA_PEER_TIMER) + " " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0)
        return -1;
    std::FILE* f = std::fopen(timesFile.c_str(), "r");
    if (!f)
        return -1;
    double total = 0;
    int calls = 0;
    char name[128];
    double seconds;
    while (std::fscanf(f, "%127s %lf", name, &seconds) == 2) {
        total += seconds;
        calls++;
    }
    std::fclose(f);
    return calls > 0 ? total : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (min-max)" of a series.
std::string Spread(const std::vector<double>& v, const char* format) {
    char median[32], lo[32], hi[32];
    std::snprintf(median, sizeof median, format, Median(v));
    std::snprintf(lo, sizeof lo, format, *std::min_element(v.begin(), v.end()));
    std::snprintf(hi, sizeof hi, format, *std::max_element(v.begin(), v.end()));
    return std::string(median) + " (" + lo + "-" + hi + ")";
}

// Back-to-back pairs of the nearest and the diffusion road in each round, for their ratio: the
// cases of a round run seconds apart, with the peers between them, and the machine's speed may
// change in that time.
constexpr int PAIRS = 3;

// Keeps this core busy for WARM_MS, touching no memory, before roads are timed. After the
// bench has waited on a peer's process the core runs the next work markedly slower for a
// while (life's first count after a pause took 33-58 ms, against 28-32 ms after this), where
// each peer's quantizer runs straight after the work of reading its input.
constexpr double WARM_MS = 200;

void WarmUp() {
    const auto t = std::chrono::steady_clock::now();
    volatile std::uint32_t x = 1;
    while (Since(t) < WARM_MS)
        for (int i = 0; i < 10000; i++)
            x = x * 3 + 1;
}

struct CompareCase {
    int Colours;
    bool Diffuse;
    std::vector<double> Road, Count, Choose, Reduce, Pngquant, Convert, ByPngquant, ByConvert;
};

// Interleaved rounds: in each, every case runs the road, pngquant and convert once, one right
// after the other, and the ratios are taken within the round.
int CompareOne(const std::string& path, int rounds, const std::string& dir) {
    auto src = LoadImage(path);
    if (!src || PixelData_t::IsIndexFormat(src->Format)) {
        std::fprintf(stderr, "cannot read %s as a direct-colour image\n", path.c_str());
        return 1;
    }
    // The peers read one PNG made from the same file (its decoding is outside their timing).
    const std::string png = dir + "/in.png", out = dir + "/out.png", times = dir + "/times";
    if (std::system(("convert " + Quote(path) + " " + Quote(png) + " >/dev/null 2>&1").c_str()) !=
        0) {
        std::fprintf(stderr, "ImageMagick's convert is needed for --compare\n");
        return 1;
    }
    std::vector<CompareCase> cases;
    for (int colours : {256, 16})
        for (bool diffuse : {false, true})
            cases.push_back(CompareCase{colours, diffuse, {}, {}, {}, {}, {}, {}, {}, {}});
    int colourCount = 0;
    {
        xlCountColor_t counter;
        counter.Init(src->Width, src->Height, src->HasAlpha());
        counter.AddImage(*src);
        colourCount = counter.GetColorCount();
    }
    // Diffusion ÷ nearest road for each colour count, one ratio a pair.
    std::vector<double> byDiffusion[2];
    for (int round = 0; round < rounds; round++) {
        WarmUp();
        for (int pair = 0; pair < 2 * PAIRS; pair++) {
            const int colours = pair % 2 ? 16 : 256;
            // The order changes from pair to pair, so that neither road always runs first.
            double ms[2];
            for (int k = 0; k < 2; k++) {
                const bool diffuse = (k + pair / 2 + round) % 2 != 0;
                auto t = std::chrono::steady_clock::now();
                const Road road = RunRoad(*src, colours, diffuse);
                ms[diffuse ? 1 : 0] = Since(t);
            }
            byDiffusion[pair % 2].push_back(ms[1] / ms[0]);
        }
        for (CompareCase& c : cases) {
            const std::string n = std::to_string(c.Colours);
            WarmUp();
            auto t = std::chrono::steady_clock::now();
            Road road = RunRoad(*src, c.Colours, c.Diffuse);
            double roadS = Since(t) / 1000.0;
            // Nearest: no dithering on either side; diffusion: pngquant's default dithering and
            // convert's Floyd-Steinberg.
            double pq = RunPeer("pngquant " + std::string(c.Diffuse ? "" : "--nofs ") + n +
                                    " -f -o " + Quote(out) + " " + Quote(png),
                                times);
            double im =
                RunPeer("convert " + Quote(png) + " -dither " +
                            (c.Diffuse ? "FloydSteinberg" : "None") + " -colors " + n + " null:",
                        times);
            if (pq < 0 || im < 0) {
                std::fprintf(stderr,
                             "pngquant or convert failed, or the timer %s saw no quantizer\n",
                             KOVA_PEER_TIMER);
                return 1;
            }
            c.Road.push_back(roadS * 1000);
            c.Count.push_back(road.CountMs);
            c.Choose.push_back(road.ChooseMs);
            c.Reduce.push_back(road.ReduceMs);
            c.Pngquant.push_back(pq * 1000);
            c.Convert.push_back(im * 1000);
            c.ByPngquant.push_back(pq / roadS);
            c.ByConvert.push_back(im / roadS);
        }
    }
    std::printf("\n%s: %d x %d, %d colours, source %.2f MiB\n", path.c_str(), src->Width,
                src->Height, colourCount, double(ImageBytes(*src)) / (1024.0 * 1024.0));
    std::printf("  %d interleaved rounds; medians (min-max); peers single-threaded, timed inside "
                "liq_image_quantize + liq_write_remapped_image_rows and QuantizeImage\n",
                rounds);
    std::printf("  %-13s %-22s %-22s %-20s %-22s %-20s\n", "case", "road ms", "pngquant ms",
                "pngquant / road", "convert ms", "convert / road");
    for (const CompareCase& c : cases) {
        char name[32];
        std::snprintf(name, sizeof name, "%d %s", c.Colours, c.Diffuse ? "diffusion" : "nearest");
        std::printf("  %-13s %-22s %-22s %-20s %-22s %-20s\n", name, Spread(c.Road, "%.1f").c_str(),
                    Spread(c.Pngquant, "%.0f").c_str(), Spread(c.ByPngquant, "%.1f").c_str(),
                    Spread(c.Convert, "%.0f").c_str(), Spread(c.ByConvert, "%.1f").c_str());
    }
    std::printf("  %-13s %-30s %-12s\n", "case", "count / choose / reduce ms", "working MiB");
    for (const CompareCase& c : cases) {
        char name[32], split[64];
        std::snprintf(name, sizeof name, "%d %s", c.Colours, c.Diffuse ? "diffusion" : "nearest");
        std::snprintf(split, sizeof split, "%.1f / %.1f / %.1f", Median(c.Count), Median(c.Choose),
                      Median(c.Reduce));
        std::printf("  %-13s %-30s %.2f\n", name, split, WorkingMiB(*src, c.Colours, c.Diffuse));
    }
    for (int i = 0; i < 2; i++)
        std::printf("  %d colours: diffusion / nearest road %s (%zu back-to-back pairs)\n",
                    i ? 16 : 256, Spread(byDiffusion[i], "%.2f").c_str(), byDiffusion[i].size());
    std::fflush(stdout);
    return 0;
}

int Compare(const std::vector<std::string>& paths, int rounds) {
    char dirTemplate[] = "/tmp/kova-compare-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    const std::string dir = dirTemplate;
    int status = 0;
    for (const std::string& path : paths)
        status |= CompareOne(path, rounds, dir);
    std::system(("rm -rf " + Quote(dir)).c_str());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    bool compare = false;
    int rounds = 5;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--image=", 8) == 0)
            paths.push_back(argv[i] + 8);
        else if (std::strcmp(argv[i], "--compare") == 0)
            compare = true;
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else
            rest.push_back(argv[i]);
    }
    if (paths.empty())
        paths = {"/work/shared/bench/photo2048.bmp", "/work/shared/bench/photo2048-life.bmp",
                 "/work/shared/bench/photo2048-alpha.tga"};
    if (compare)
        return Compare(paths, rounds);

    Images().push_back({"generated24", MakeGenerated(false)});
    Images().push_back({"generated32", MakeGenerated(true)});
    for (const std::string& path : paths) {
        auto image = LoadImage(path);
        if (image && PixelData_t::IsIndexFormat(image->Format)) {
            std::fprintf(stderr, "skipping %s: already indexed\n", path.c_str());
        } else if (image) {
            std::string name = path.substr(path.find_last_of('/') + 1);
            Images().push_back({name, std::move(image)});
        } else {
            std::fprintf(stderr, "skipping %s: not a readable BMP or TGA file\n", path.c_str());
        }
    }
    for (const Named& image : Images()) {
        for (int colours : {256, 16}) {
            for (bool diffuse : {false, true}) {
                std::string name = "Road/" + image.Name + "/" + std::to_string(colours) +
                                   (diffuse ? "/diffuse" : "/nearest");
                benchmark::RegisterBenchmark(name.c_str(), BM_Road, image.Image.get(), colours,
                                             diffuse)
                    ->Unit(benchmark::kMillisecond)
                    ->MeasureProcessCPUTime()
                    ->UseRealTime();
            }
        }
        benchmark::RegisterBenchmark(("CountGetPixel/" + image.Name).c_str(), BM_CountGetPixel,
                                     image.Image.get())
            ->Unit(benchmark::kMillisecond);
    }
    int restArgc = int(rest.size());
    benchmark::Initialize(&restArgc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
