// Preloaded into pngquant and ImageMagick's convert by bench_colour_reduce --compare: times their
// quantizers from inside their own processes, so that decoding and encoding stay out.
//
// Each outermost call of a timed function appends "name seconds" to the file named by
// KOVA_PEER_TIMES; calls made from inside another timed call are not counted twice.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

thread_local int depth = 0;

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void Report(const char* name, double seconds) {
    const char* path = std::getenv("KOVA_PEER_TIMES");
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    char line[128];
    int n = std::snprintf(line, sizeof line, "%s %.9f\n", name, seconds);
    if (n > 0 && write(fd, line, std::size_t(n)) < 0) {
    }
    close(fd);
}

void* Real(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "peer_timer: %s not found\n", name);
        std::abort();
    }
    return f;
}

// Runs the real function, timing it when no timed call is around it.
template <typename R, typename... A> R Timed(const char* name, void*& real, A... args) {
    if (!real)
        real = Real(name);
    const bool outer = depth++ == 0;
    const double start = outer ? Now() : 0;
    R result = reinterpret_cast<R (*)(A...)>(real)(args...);
    if (outer)
        Report(name, Now() - start);
    depth--;
    return result;
}

void *realImageQuantize, *realQuantizeImageLiq, *realWriteRemapped, *realWriteRemappedRows,
    *realHistogramQuantize, *realMagickQuantize, *realMagickRemap;

} // namespace

// libimagequant: the palette, then the remapping into indices (with or without dithering).
extern "C" int liq_image_quantize(void* image, void* attr, void** result) {
    return Timed<int>("liq_image_quantize", realImageQuantize, image, attr, result);
}
extern "C" void* liq_quantize_image(void* attr, void* image) {
    return Timed<void*>("liq_quantize_image", realQuantizeImageLiq, attr, image);
}
extern "C" int liq_histogram_quantize(void* histogram, void* attr, void** result) {
    return Timed<int>("liq_histogram_quantize", realHistogramQuantize, histogram, attr, result);
}
extern "C" int liq_write_remapped_image(void* result, void* image, void* buffer, std::size_t size) {
    return Timed<int>("liq_write_remapped_image", realWriteRemapped, result, image, buffer, size);
}
extern "C" int liq_write_remapped_image_rows(void* result, void* image, unsigned char** rows) {
    return Timed<int>("liq_write_remapped_image_rows", realWriteRemappedRows, result, image, rows);
}

// ImageMagick: QuantizeImage chooses the colours and assigns every pixel, dithered or not.
extern "C" int QuantizeImage(const void* info, void* image) {
    return Timed<int>("QuantizeImage", realMagickQuantize, info, image);
}
extern "C" int RemapImage(const void* info, void* image, const void* remap) {
    return Timed<int>("RemapImage", realMagickRemap, info, image, remap);
}
