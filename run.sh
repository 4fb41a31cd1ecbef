#!/usr/bin/env bash
# Builds KOVA (installing what is missing) and starts it with the files given.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
kova_need_packages "${KOVA_BUILD_PACKAGES[@]}" "${KOVA_TEST_PACKAGES[@]}"
kova_build default >&2
exec build/default/kova "$@"
