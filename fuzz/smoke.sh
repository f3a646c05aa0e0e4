#!/bin/sh
# smoke.sh BUILD_DIR -- runs every libFuzzer target built in BUILD_DIR/bin
# (fuzz_<name>) for FUZZ_SECONDS seconds each (default 20) and fails on the
# first finding: a crash, a sanitizer report, a leak, a timeout or running
# out of memory. Each target starts from its seeds in fuzz/seeds/<name>/ when
# that folder exists and keeps what it learns in fuzz/corpus-<name>/ (not
# committed). A finding is written to BUILD_DIR/fuzz-artifacts/.
set -u
build=${1:?usage: smoke.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-20}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

found=0
failed=0
for target in "$build"/bin/fuzz_*; do
    [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    corpus="$here/corpus-$name"
    mkdir -p "$corpus"
    seeds=""
    [ -d "$here/seeds/$name" ] && seeds="$here/seeds/$name"
    found=$((found + 1))
    echo "== fuzz_$name: ${seconds}s"
    if ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
       UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
       "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
           -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
           "$corpus" $seeds >"$build/fuzz-$name.log" 2>&1; then
        tail -n 12 "$build/fuzz-$name.log" | grep -E 'stat::number_of_executed_units|Done' || true
        echo "== fuzz_$name: clean"
    else
        failed=$((failed + 1))
        tail -n 60 "$build/fuzz-$name.log"
        echo "== fuzz_$name: FINDING (log $build/fuzz-$name.log, artifacts in $artifacts)"
    fi
done

if [ "$found" -eq 0 ]; then
    echo "smoke.sh: no fuzz targets in $build/bin (configure with -DKIV_FUZZ=ON)" >&2
    exit 2
fi
echo "fuzz-smoke: $((found - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
