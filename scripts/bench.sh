#!/usr/bin/env bash
# Builds and runs every benchmark of bench/ in the dev configuration. Each prints its ratio against a
# reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh dev --target benchmarks
for benchmark in build/dev/bin/bench_*; do
    [ -x "$benchmark" ] || continue
    echo "==== ${benchmark##*/} ===="
    "$benchmark"
done
