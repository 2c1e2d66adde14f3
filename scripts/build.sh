#!/usr/bin/env bash
# Configures (once) and builds one configuration of CMakePresets.json: dev, asan, tsan or fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths relative to the checkout in ccache's keys, so a fresh clone elsewhere still hits the cache.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
preset=${1:?usage: build.sh dev|asan|tsan|fuzz}
shift
if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" "$@"
