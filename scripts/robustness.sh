#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Robustness suite: the whole test suite under AddressSanitizer + UBSan, the threaded test under
# ThreadSanitizer, and each fuzz target for a bounded time from a freshly generated seed corpus
# (plus the kept reproducers in fuzz/regressions/). Exits non-zero on any failure.
#
#   scripts/robustness.sh [asan] [tsan] [fuzz]     (default: all three)
#
# Environment:
#   FUZZ_SECONDS   seconds per fuzz target (default 60); the targets run side by side
#   FUZZ_WORKERS   fuzzing processes per target (default 1)
#   BUILD_ROOT     where the build trees go (default build/presets, as the CMake presets)
#   JOBS           build and test parallelism (default: number of cores)
set -uo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_WORKERS=${FUZZ_WORKERS:-1}
BUILD_ROOT=${BUILD_ROOT:-$src/build/presets}
JOBS=${JOBS:-$(nproc)}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(asan tsan fuzz)

failed=()
note() { printf '\n== robustness: %s\n' "$*"; }
fail() { printf '== robustness: FAILED: %s\n' "$*" >&2; failed+=("$1"); }

configure_build() {  # preset, targets...
    local preset=$1; shift
    local dir=$BUILD_ROOT/$preset
    mkdir -p "$BUILD_ROOT"
    cmake --preset "$preset" -B "$dir" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; return 1; }
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}

run_asan() {
    note "ASan + UBSan: build and run the whole test suite"
    configure_build asan || { fail asan-build; return; }
    # verify_asan_link_order=0: the install test runs a host built outside the tree, without the
    # sanitizer flags, against the installed (instrumented) library.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:verify_asan_link_order=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$BUILD_ROOT/asan" -j "$JOBS" --output-on-failure || fail asan-tests
}

run_tsan() {
    note "TSan: the threaded test"
    configure_build tsan test_threads || { fail tsan-build; return; }
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$BUILD_ROOT/tsan/tests/test_threads" || fail tsan-threads
}

# Executions of one fuzzing log: the final statistics, or in fork mode the last progress line.
executions() {
    local n
    n=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$1" | awk '{s += $2} END {print s + 0}')
    if [ "$n" -eq 0 ]; then n=$(grep -o '^#[0-9]*' "$1" | tail -n 1 | tr -d '#'); fi
    echo "${n:-0}"
}

run_fuzz() {
    note "fuzz: build the targets, write the seeds, $FUZZ_SECONDS s per target"
    mkdir -p "$BUILD_ROOT"
    if ! command -v clang++ >/dev/null; then fail fuzz-no-clang; return; fi
    configure_build fuzz fuzz_decoder fuzz_encoder fuzz_loss_pattern fuzz_rtp fuzz_sip fuzz_make_seeds ||
        { fail fuzz-build; return; }
    local bin=$BUILD_ROOT/fuzz/fuzz work=$BUILD_ROOT/fuzz/fuzz-run
    rm -rf "$work/seeds" "$work/artifacts"
    mkdir -p "$work/artifacts"
    "$bin/fuzz_make_seeds" "$work/seeds" || fail fuzz-seeds

    local pids=() names=()
    for t in decoder encoder loss_pattern rtp sip; do
        local exe=$bin/fuzz_$t log=$work/$t.log
        mkdir -p "$work/corpus/$t" "$work/seeds/$t"
        (
            # Kept reproducers first: each must now pass.
            shopt -s nullglob
            repro=("$src"/fuzz/regressions/"$t"/*)
            if [ ${#repro[@]} -gt 0 ]; then
                "$exe" -artifact_prefix="$work/artifacts/$t-" "${repro[@]}" || exit 1
            fi
            args=(-max_total_time="$FUZZ_SECONDS" -timeout=30 -rss_limit_mb=2048
                  -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-")
            if [ "$FUZZ_WORKERS" -gt 1 ]; then args+=(-fork="$FUZZ_WORKERS"); fi
            "$exe" "${args[@]}" "$work/corpus/$t" "$work/seeds/$t"
        ) >"$log" 2>&1 &
        pids+=($!)
        names+=("$t")
    done
    for i in "${!pids[@]}"; do
        local t=${names[$i]} log=$work/${names[$i]}.log
        if wait "${pids[$i]}"; then
            local runs
            runs=$(executions "$log")
            printf '   fuzz_%-13s ok, %s executions\n' "$t" "$runs"
        else
            tail -n 40 "$log" >&2
            fail "fuzz-$t (log $log, artifacts in $work/artifacts)"
        fi
    done
}

for part in "${parts[@]}"; do
    case $part in
    asan) run_asan ;;
    tsan) run_tsan ;;
    fuzz) run_fuzz ;;
    *) echo "usage: $0 [asan] [tsan] [fuzz]" >&2; exit 2 ;;
    esac
done

if [ ${#failed[@]} -gt 0 ]; then
    printf '\n== robustness: %d failure(s): %s\n' "${#failed[@]}" "${failed[*]}" >&2
    exit 1
fi
printf '\n== robustness: all passed (%s)\n' "${parts[*]}"
