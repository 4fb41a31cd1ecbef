// The whole colour reduction (count, choose, sort, select, map plainly or with error diffusion)
// on 2048 × 2048 images: generated ones and the benchmark photographs, 256 and 16 colours.
//
//   bench_colour_reduce [--image=FILE.bmp|FILE.tga]... [--compare] [benchmark options]
//
// Images are read with the library's BMP and TGA readers; indexed ones are skipped.
//
// Without --image the two shared photographs are used when present. --compare times the road
// side by side with pngquant and ImageMagick on the 24-bit photograph, then exits.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

void* CountedAlloc(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p)
        return nullptr;
    long long live = liveBytes += (long long)malloc_usable_size(p);
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return p;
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

namespace {

constexpr int SIZE = 2048;
constexpr int DIFFUSE_POWER = 6; // the options dialog's default rate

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

// Counting reads whole rows straight from the planes, the colours GetPixel gives in its order,
// and hands each row to the counter at once.
void CountImage(xlCountColor_t& counter, const PixelData_t& src) {
    std::size_t w = std::size_t(src.Width);
    const u8* a = src.Planes[3] ? src.Planes[3]->Data.get() : nullptr;
    std::vector<RGBA_t> row(w);
    for (int y = 0; y < src.Height; y++) {
        std::size_t p = std::size_t(y) * w;
        const u8* r = src.Planes[0]->Data.get() + p;
        const u8* g = src.Planes[1]->Data.get() + p;
        const u8* b = src.Planes[2]->Data.get() + p;
        for (std::size_t x = 0; x < w; x++)
            row[x] = RGBA_t(r[x], g[x], b[x], a ? a[p + x] : 0);
        counter.AddColors(row.data(), int(w));
    }
}

struct Road {
    std::unique_ptr<PixelData_t> Result;
    int Colours = 0;
    double CountMs = 0, ChooseMs = 0, ReduceMs = 0;
};

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The image window's reduction, step for step, with its default priorities.
Road RunRoad(const PixelData_t& source, int colours, bool diffuse) {
    Road road;
    PixelData_t* src = const_cast<PixelData_t*>(&source);
    bool alpha = src->HasAlpha();
    auto dst = std::make_unique<PixelData_t>();
    dst->Create(src->Width, src->Height, colours > 16 ? PF_INDEX8 : PF_INDEX4,
                alpha ? CF_RGBA32 : CF_RGB24, colours > 16 ? 256 : 16);
    auto t = std::chrono::steady_clock::now();
    xlCountColor_t counter;
    counter.Init(src->Width, src->Height, alpha);
    CountImage(counter, *src);
    road.CountMs = Since(t);

    t = std::chrono::steady_clock::now();
    std::unique_ptr<xlReduceColorChoose_t> chooser;
    if (alpha)
        chooser = std::make_unique<xlReduceColorChooseAlpha_t>();
    else
        chooser = std::make_unique<xlReduceColorChoose_t>();
    chooser->Choose(colours, &counter);
    int n = chooser->BoxCount;
    chooser->MakeCLUT(dst->CLUT.get());
    chooser.reset();
    dst->CLUT->Sort(0, n);
    road.ChooseMs = Since(t);

    t = std::chrono::steady_clock::now();
    std::unique_ptr<xlReduceColorSelect_t> select;
    if (alpha)
        select = std::make_unique<xlReduceColorSelectAlpha_t>();
    else
        select = std::make_unique<xlReduceColorSelect_t>();
    std::unique_ptr<xlReduceColor_t> reducer;
    if (diffuse) {
        auto errorDiff = std::make_unique<xlReduceColorErrorDiff_t>();
        errorDiff->DiffusePower = DIFFUSE_POWER;
        reducer = std::move(errorDiff);
    } else {
        reducer = std::make_unique<xlReduceColor_t>();
    }
    reducer->Reduce(dst.get(), src, select.get(), n);
    road.ReduceMs = Since(t);
    road.Result = std::move(dst);
    road.Colours = n;
    return road;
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

// Wall time of a shell command in seconds, best of runs; negative when it failed.
double TimeCommand(const std::string& command, int runs) {
    double best = -1;
    for (int i = 0; i < runs; i++) {
        auto t = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        double s = Since(t) / 1000.0;
        if (status != 0)
            return -1;
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

double BestRoad(const PixelData_t& src, int colours, bool diffuse, int runs) {
    double best = -1;
    for (int i = 0; i < runs; i++) {
        auto t = std::chrono::steady_clock::now();
        Road road = RunRoad(src, colours, diffuse);
        double s = Since(t) / 1000.0;
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

int Compare(const std::string& bmpPath) {
    auto src = LoadImage(bmpPath);
    if (!src) {
        std::fprintf(stderr, "cannot read %s\n", bmpPath.c_str());
        return 1;
    }
    char dirTemplate[] = "/tmp/kova-compare-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    std::string dir = dirTemplate, in = "'" + bmpPath + "'";
    std::string png = dir + "/in.png";
    if (std::system(("convert " + in + " " + png).c_str()) != 0) {
        std::fprintf(stderr, "ImageMagick's convert is needed for --compare\n");
        return 1;
    }
    const int runs = 3;
    const std::string one = "OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 ";
    double pq = TimeCommand("pngquant --nofs 256 -f -o " + dir + "/pq.png " + png, runs);
    double pq1 = TimeCommand(one + "pngquant --nofs 256 -f -o " + dir + "/pq.png " + png, runs);
    double pngDecode =
        TimeCommand(one + "convert " + png + " -depth 8 rgb:" + dir + "/raw.rgb", runs);
    double im = TimeCommand("convert " + in + " -dither None -colors 256 " + dir + "/im.bmp", runs);
    double im1 =
        TimeCommand(one + "convert " + in + " -dither None -colors 256 " + dir + "/im.bmp", runs);
    double bmpCopy = TimeCommand(one + "convert " + in + " " + dir + "/copy.bmp", runs);
    std::system(("rm -rf '" + dir + "'").c_str());

    double road256 = BestRoad(*src, 256, false, 9), diff256 = BestRoad(*src, 256, true, 9);
    double road16 = BestRoad(*src, 16, false, 9), diff16 = BestRoad(*src, 16, true, 9);
    double work256 = WorkingMiB(*src, 256, false), workDiff = WorkingMiB(*src, 256, true);
    double srcMiB = double(ImageBytes(*src)) / (1024.0 * 1024.0);

    std::printf(
        "\n%s, %d x %d, one run side by side (seconds; tools best of %d, the road best of 9)\n",
        bmpPath.c_str(), src->Width, src->Height, runs);
    std::printf("  KOVA road, 256 colours, nearest          %8.3f\n", road256);
    std::printf("  KOVA road, 256 colours, error diffusion  %8.3f  (%.2f x nearest)\n", diff256,
                diff256 / road256);
    std::printf("  KOVA road,  16 colours, nearest          %8.3f\n", road16);
    std::printf("  KOVA road,  16 colours, error diffusion  %8.3f  (%.2f x nearest)\n", diff16,
                diff16 / road16);
    std::printf("  pngquant --nofs 256, whole run           %8.3f  (one thread %.3f)\n", pq, pq1);
    std::printf("    less PNG decoding (%.3f), one thread   %8.3f\n", pngDecode, pq1 - pngDecode);
    std::printf("  convert -dither None -colors 256, whole  %8.3f  (one thread %.3f)\n", im, im1);
    std::printf("    less a plain BMP copy (%.3f), 1 thread %8.3f\n", bmpCopy, im1 - bmpCopy);
    std::printf("  speed-up, 256 nearest, single-threaded: %.1f x pngquant, %.1f x convert\n",
                (pq1 - pngDecode) / road256, (im1 - bmpCopy) / road256);
    std::printf("  working memory beyond source and result: %.2f MiB nearest, %.2f MiB "
                "diffusion; source %.2f MiB\n",
                work256, workDiff, srcMiB);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    bool compare = false;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--image=", 8) == 0)
            paths.push_back(argv[i] + 8);
        else if (std::strcmp(argv[i], "--compare") == 0)
            compare = true;
        else
            rest.push_back(argv[i]);
    }
    if (compare)
        return Compare(paths.empty() ? "/work/shared/bench/photo2048.bmp" : paths[0]);
    if (paths.empty())
        paths = {"/work/shared/bench/photo2048.bmp", "/work/shared/bench/photo2048-alpha.tga"};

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
