#!/usr/bin/env bash
# Runs every benchmark: bench/*.sh scripts (given the build folder) and the
# bench_* executables. Each prints its own medians and ratios to a peer.
set -u
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
export KIV_BUILD=$(cd "$build" && pwd)
status=0
# The scripts run on one CPU, ours and the peers alike (as the programs pin
# themselves): unpinned, the scheduler's placement moves single-threaded
# times between runs. KIV_BENCH_CPU=N picks the CPU, "any" leaves it alone.
pin=()
if [ "${KIV_BENCH_CPU:-}" != any ] && command -v taskset >/dev/null 2>&1; then
    pin=(taskset -c "${KIV_BENCH_CPU:-$(( $(nproc) - 1 ))}")
fi
for s in "$here"/*.sh; do
    case "$(basename "$s")" in run.sh|deps.sh) continue ;; esac
    echo "== $(basename "$s" .sh)"
    "${pin[@]}" bash "$s" "$KIV_BUILD" || status=1
done
for b in "$KIV_BUILD"/bin/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" || status=1
done
exit $status
