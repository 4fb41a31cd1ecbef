// Fuzz target: LoadCLUT2 over arbitrary bytes in memory.
#include <cstddef>
#include <cstdint>

#include "base/xlError.h"
#include "base/xlStream.h"
#include "formats/TIM2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Refusals show boxes; the fuzzer only looks for crashes, leaks and sanitizer reports.
    static const bool quiet = (xlSetShowErrorHandler([](const char*) {}), true);
    (void)quiet;
    xlMemoryStream_t stream(data, size);
    try {
        delete LoadCLUT2(&stream);
    } catch (const xlError_t&) {
        // A file that ends inside its data raises the stream's read error.
    }
    return 0;
}
