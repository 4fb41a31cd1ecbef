#!/usr/bin/env bash
# Fuzzes every reader target for the given number of seconds each; fails on any crash, leak or
# sanitizer report. New inputs go to a scratch folder, never into the committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
seconds=${1:-30}
kova_build fuzz
status=0
for exe in build/fuzz/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=${exe##*/fuzz_}
    work=build/fuzz/work/$name
    mkdir -p "$work"
    echo "== fuzzing $name for ${seconds}s"
    if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/work/$name-" "$work" "fuzz/corpus/$name" >"$work.log" 2>&1; then
        echo "fuzz target $name failed:"
        tail -n 60 "$work.log"
        status=1
    else
        grep -E '^stat::number_of_executed_units' "$work.log" || true
    fi
done
exit $status
