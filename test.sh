#!/usr/bin/env bash
# Builds KOVA and runs every test (installing what is missing); exits non-zero on any failure.
# The core library's tests run a second time under AddressSanitizer + UndefinedBehaviorSanitizer.
# With CI set, or KOVA_FUZZ_SECONDS given, every reader is also fuzzed for that many seconds.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
kova_need_packages "${KOVA_BUILD_PACKAGES[@]}" "${KOVA_TEST_PACKAGES[@]}"

kova_build default
ctest --preset default

kova_build asan
ctest --preset asan

seconds=${KOVA_FUZZ_SECONDS:-}
[ -z "$seconds" ] && [ -n "${CI:-}" ] && seconds=30
if [ -n "$seconds" ] && [ "$seconds" -gt 0 ]; then
    scripts/fuzz.sh "$seconds"
fi
