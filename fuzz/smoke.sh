#!/usr/bin/env bash
# smoke.sh BUILD_DIR -- runs every libFuzzer target built in BUILD_DIR/bin
# (fuzz_<name>) for FUZZ_SECONDS seconds each (default 20) and fails on the
# first finding: a crash, a sanitizer report, a leak, a timeout or running
# out of memory. Each target starts from its seeds in fuzz/seeds/<name>/ when
# that folder exists and keeps what it learns in fuzz/corpus-<name>/ (not
# committed). A finding is written to BUILD_DIR/fuzz-artifacts/.
#   FUZZ_JOBS     targets run at the same time (default 1; each uses one core)
#   FUZZ_TARGETS  names of the targets to run (default all), e.g. "gif_hdr pnm_body"
# Each target's line reports its executions and executions per second.
set -u
build=${1:?usage: smoke.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-1}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# Runs one target; its report goes to BUILD_DIR/fuzz-<name>.result, the log beside it.
run_one() {
    local target=$1 name=${1##*/fuzz_}
    local corpus="$here/corpus-$name" seeds="" log="$build/fuzz-$name.log"
    mkdir -p "$corpus"
    [ -d "$here/seeds/$name" ] && seeds="$here/seeds/$name"
    if ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
       UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
       "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
           -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
           "$corpus" $seeds >"$log" 2>&1; then
        local runs rate
        runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
        rate=$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log")
        echo "== fuzz_$name: clean, ${runs:-?} runs, ${rate:-?} exec/s in ${seconds}s" >"$build/fuzz-$name.result"
    else
        { tail -n 60 "$log"
          echo "== fuzz_$name: FINDING (log $log, artifacts in $artifacts)"; } >"$build/fuzz-$name.result"
    fi
}

targets=()
for target in "$build"/bin/fuzz_*; do
    [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    if [ -n "${FUZZ_TARGETS:-}" ] && ! printf ' %s ' ${FUZZ_TARGETS} | grep -q " $name "; then
        continue
    fi
    targets+=("$target")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "smoke.sh: no fuzz targets in $build/bin (configure with -DKIV_FUZZ=ON)" >&2
    exit 2
fi

echo "== ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
    rm -f "$build/fuzz-${target##*/fuzz_}.result"
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    run_one "$target" &
    running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
    result="$build/fuzz-${target##*/fuzz_}.result"
    if [ -f "$result" ]; then cat "$result"; else echo "== ${target##*/}: no result"; fi
    grep -q ': clean,' "$result" 2>/dev/null || failed=$((failed + 1))
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
