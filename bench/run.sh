#!/usr/bin/env bash
# Runs every benchmark: bench/*.sh scripts (given the build folder) and the
# bench_* executables. Each prints its own medians and ratios to a peer.
set -u
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
export KIV_BUILD=$(cd "$build" && pwd)
status=0
for s in "$here"/*.sh; do
    case "$(basename "$s")" in run.sh|deps.sh) continue ;; esac
    echo "== $(basename "$s" .sh)"
    bash "$s" "$KIV_BUILD" || status=1
done
for b in "$KIV_BUILD"/bin/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" || status=1
done
exit $status
