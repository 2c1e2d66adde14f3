#!/usr/bin/env bash
# Every test stage, in order, stopping at the first failure:
#   deps  the install script
#   dev   build everything and run every test (corpus replays included)
#   asan  back end and its tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan  the concurrency tests under ThreadSanitizer
#   fuzz  each libFuzzer target: replay its corpus, then fuzz for a bounded time
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-30}
jobs=$(nproc)
stage_names=()
stage_times=()

run_stage() {
    local name=$1
    shift
    echo
    echo "==== stage $name ===="
    local start=$SECONDS
    if ! "$@"; then
        echo "==== stage $name FAILED after $((SECONDS - start)) s ===="
        print_times
        exit 1
    fi
    stage_names+=("$name")
    stage_times+=("$((SECONDS - start))")
}

print_times() {
    echo
    echo "==== stage times ===="
    local i
    for i in "${!stage_names[@]}"; do
        printf '%-6s %5d s\n' "${stage_names[$i]}" "${stage_times[$i]}"
    done
}

stage_deps() {
    bash scripts/install-deps.sh
}

stage_dev() {
    bash scripts/build.sh dev
    # A second build with nothing changed does nothing (ninja re-checks the globbed folders only).
    local again
    again=$(bash scripts/build.sh dev -- -d explain 2>&1)
    if ! grep -q "no work to do" <<<"$again"; then
        echo "A second build with nothing changed ran steps again:" >&2
        echo "$again" >&2
        return 1
    fi
    ctest --test-dir build/dev -j "$jobs" --output-on-failure
}

stage_asan() {
    bash scripts/build.sh asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build/asan -L backend -j "$jobs" --output-on-failure
}

stage_tsan() {
    bash scripts/build.sh tsan
    # g++ 12's TSan runtime cannot cope with the high address-space randomisation of newer kernels;
    # running without randomisation avoids "unexpected memory mapping" aborts.
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt \
        setarch "$(uname -m)" -R ctest --test-dir build/tsan -L tsan -j "$jobs" --output-on-failure
}

stage_fuzz() {
    bash scripts/build.sh fuzz
    local fuzzer name scratch
    for fuzzer in build/fuzz/bin/fuzz_*; do
        [ -x "$fuzzer" ] || continue
        name=${fuzzer##*/fuzz_}
        echo "-- $name: replaying fuzz/corpus/$name"
        "$fuzzer" -runs=0 "fuzz/corpus/$name"
        echo "-- $name: fuzzing for $FUZZ_SECONDS s"
        scratch=$(mktemp -d)
        # New inputs go to a scratch folder; a crash leaves its input in build/fuzz/artifacts.
        mkdir -p build/fuzz/artifacts
        if ! "$fuzzer" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 \
                -artifact_prefix=build/fuzz/artifacts/"$name"- "$scratch" "fuzz/corpus/$name" 2>"$scratch.log"; then
            tail -n 60 "$scratch.log"
            rm -rf "$scratch" "$scratch.log"
            echo "fuzz target $name failed; the crashing input is in build/fuzz/artifacts" >&2
            return 1
        fi
        tail -n 2 "$scratch.log"
        rm -rf "$scratch" "$scratch.log"
    done
}

run_stage deps stage_deps
run_stage dev stage_dev
run_stage asan stage_asan
run_stage tsan stage_tsan
run_stage fuzz stage_fuzz
print_times
