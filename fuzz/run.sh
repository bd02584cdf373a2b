#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan and runs each for the given number of
# seconds (default 60), all at once. The working corpus grows under build/fuzz/corpus; crashes land in
# build/fuzz/findings. Prints the executions and findings of each target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/bootstrap.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

mkdir -p build/fuzz/findings
pids=()
for target in validate version listing; do
    corpus=build/fuzz/corpus/$target
    mkdir -p "$corpus"
    cp -n fuzz/corpus/$target/* "$corpus"/ 2>/dev/null || true
    build/fuzz/fuzz/fuzz_$target "$corpus" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/findings/$target- \
        >build/fuzz/$target.log 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
for target in validate version listing; do
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' build/fuzz/$target.log | grep -o '[0-9]*$' || echo "?")
    found=$(find build/fuzz/findings -name "$target-*" | wc -l)
    echo "fuzz_$target: $runs executions in ${seconds}s, $found findings"
done
exit $status
