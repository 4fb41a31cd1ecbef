#pragma once
// The x86 vector intrinsics up to the 512-bit ones. GCC 12 warns that its own 512-bit
// intrinsics read an undefined source (its bug 105593), so their headers are read with that
// warning off.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Whether the processor runs the 512-bit paths: they are built for AVX-512 F and BW.
inline bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}
