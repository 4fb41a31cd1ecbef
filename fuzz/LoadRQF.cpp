// Fuzz target of the RQF reader: any bytes, read from memory, must be refused or read cleanly.
#include <cstddef>
#include <cstdint>

#include "base/xlError.h"
#include "base/xlStream.h"
#include "formats/RQFReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Refusals show error boxes; the fuzzer only cares that they happen safely.
    static const bool quiet = [] {
        xlSetShowErrorHandler([](const char*) {});
        return true;
    }();
    (void)quiet;
    xlMemoryStream_t stream(data, size);
    PixelData_t* levels[8] = {};
    int count = 0;
    try {
        if (LoadRQF(&stream, levels, &count))
            for (int k = 0; k < count && k < 8; ++k)
                delete levels[k];
    } catch (const xlError_t&) {
    }
    return 0;
}
