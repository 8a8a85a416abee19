#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds the library, the test suite and the example host for other platforms with
# Debian's cross compilers, and runs the suite there: under qemu-user on Linux targets, under
# Wine for Windows. GoogleTest is built for each target from Debian's source copy
# (/usr/src/googletest); nothing is downloaded. Installs the packages it needs where missing.
#
#   scripts/cross.sh TARGET...
#     i386 armhf aarch64 s390x mingw    one or more targets
#     all                               every target
#     ci                                i386 and s390x (32-bit, and big-endian under qemu)
#
# Environment:
#   CROSS_BUILD_ROOT   where the build trees go (default build-cross in the source tree)
#   JOBS         build and test parallelism (default 4; every core under CI=true)
#   G722_CROSS_TOOL=1   also build and test the command-line tool where Debian's multiarch
#                libsndfile/libsoxr packages install (adds the architecture to dpkg); default 0
set -uo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
BUILD_ROOT=${CROSS_BUILD_ROOT:-$src/build-cross}
if [ "${CI:-}" = true ]; then JOBS=${JOBS:-$(nproc)}; else JOBS=${JOBS:-4}; fi
G722_CROSS_TOOL=${G722_CROSS_TOOL:-0}

all_targets=(i386 armhf aarch64 s390x mingw)
targets=()
for a in "$@"; do
    case $a in
    all) targets+=("${all_targets[@]}") ;;
    ci) targets+=(i386 s390x) ;;
    i386 | armhf | aarch64 | s390x | mingw) targets+=("$a") ;;
    *) echo "usage: $0 {i386|armhf|aarch64|s390x|mingw|all|ci}..." >&2; exit 2 ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || { echo "usage: $0 {i386|armhf|aarch64|s390x|mingw|all|ci}..." >&2; exit 2; }

note() { printf '\n== cross: %s\n' "$*"; }

# Debian cross-compiler package, dpkg architecture (for the tool's multiarch packages).
compiler_package() {
    case $1 in
    i386) echo g++-i686-linux-gnu ;;
    armhf) echo g++-arm-linux-gnueabihf ;;
    aarch64) echo g++-aarch64-linux-gnu ;;
    s390x) echo g++-s390x-linux-gnu ;;
    mingw) echo g++-mingw-w64-x86-64 ;;
    esac
}
dpkg_arch() {
    case $1 in
    i386) echo i386 ;; armhf) echo armhf ;; aarch64) echo arm64 ;; s390x) echo s390x ;; *) echo "" ;;
    esac
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Installs the named packages where missing; fails if apt cannot.
need_packages() {
    local missing=() p
    for p in "$@"; do installed "$p" || missing+=("$p"); done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if [ -z "${apt_updated:-}" ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq || return 1
        apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
}

# The command-line tool needs libsndfile, libsoxr, libpcap, kissfft and libpng of the target
# architecture.
tool_packages() {  # arch -> the tool's -dev packages for it
    local p
    for p in libsndfile1-dev libsoxr-dev libpcap-dev libkissfft-dev libpng-dev; do echo "$p:$1"; done
}

tool_available() {  # target -> 0 if the tool can be built
    local arch
    arch=$(dpkg_arch "$1")
    [ -n "$arch" ] || { echo "no Debian multiarch packages for $1" >&2; return 1; }
    local packages
    mapfile -t packages < <(tool_packages "$arch")
    local all=1 p
    for p in "${packages[@]}"; do installed "$p" || all=0; done
    [ $all = 1 ] && return 0
    if [ "$G722_CROSS_TOOL" != 1 ]; then
        echo "the tool's libraries for $arch are not installed (G722_CROSS_TOOL=1 installs them)" >&2
        return 1
    fi
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    local added=""
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        $sudo dpkg --add-architecture "$arch" && apt_updated="" && added=1
    fi
    need_packages "${packages[@]}" && return 0
    echo "the tool's libraries for $arch do not install here" >&2
    if [ -n "$added" ]; then $sudo dpkg --remove-architecture "$arch" && apt_updated=""; fi
    return 1
}

log_run() {  # log file, command...: runs quietly, shows the log's tail on failure
    local log=$1; shift
    if "$@" >"$log" 2>&1; then return 0; fi
    tail -n 60 "$log" >&2
    echo "(full log: $log)" >&2
    return 1
}

results=()
failed=()

run_target() {
    local t=$1 dir=$BUILD_ROOT/$1 toolchain=$src/cmake/toolchains/$1.cmake
    local t0 t1 t2 t3
    t0=$(date +%s)
    note "$t: packages"
    local pkgs
    pkgs=("$(compiler_package "$t")")
    if [ "$t" = mingw ]; then pkgs+=(wine); else pkgs+=(qemu-user); fi
    [ "$t" = i386 ] && pkgs+=(clang)
    need_packages cmake make libgtest-dev "${pkgs[@]}" || { failed+=("$t: packages"); return; }
    mkdir -p "$dir"

    local env=()
    if [ "$t" = mingw ]; then
        # Wine's own prefix in the build tree; the DLL's directory on the programs' search path.
        env=(WINEPREFIX="$dir/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPATH="$dir/build;$dir/build/bank")
        if ! env "${env[@]}" wine cmd /c exit >"$dir/wine.log" 2>&1; then
            tail -n 20 "$dir/wine.log" >&2
            failed+=("$t: wine does not run here")
            return
        fi
    fi

    note "$t: GoogleTest from /usr/src/googletest"
    local gtest=$dir/gtest
    if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
        log_run "$dir/gtest.log" env "${env[@]}" bash -c "
            cmake -S /usr/src/googletest -B '$gtest/build' -DCMAKE_TOOLCHAIN_FILE='$toolchain' \
                  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX='$gtest/install' &&
            cmake --build '$gtest/build' -j$JOBS && cmake --install '$gtest/build'" ||
            { failed+=("$t: GoogleTest build"); return; }
    fi

    local cli=OFF tool="skipped"
    if [ "$t" = mingw ]; then
        echo "command-line tool: not built for $t (Debian has no libsndfile/libsoxr for MinGW)"
    elif tool_available "$t"; then
        cli=ON tool="built, tests run"
    else
        echo "command-line tool: not built for $t (no libsndfile/libsoxr for it here)"
    fi
    t1=$(date +%s)
    local extra=()
    # The i386 C host is built a second time by clang, to show the calling convention.
    [ "$t" = i386 ] && extra+=(-DG722_OTHER_CC="clang;--target=i686-linux-gnu")

    note "$t: configure and build"
    log_run "$dir/build.log" env "${env[@]}" bash -c '
        cmake -S "$0" -B "$1/build" -DCMAKE_TOOLCHAIN_FILE="$2" -DCMAKE_BUILD_TYPE=Release \
              -DGTest_DIR="$3" -DG722_BUILD_TESTS=ON -DG722_BUILD_BENCH=OFF -DG722_BUILD_CLI="$4" \
              -DG722_BUILD_PYTHON=OFF -DG722_BUILD_GST=OFF "${@:6}" &&
        cmake --build "$1/build" -j"$5"' \
        "$src" "$dir" "$toolchain" "$gtest/install/lib/cmake/GTest" "$cli" "$JOBS" "${extra[@]}" ||
        { failed+=("$t: build"); return; }
    t2=$(date +%s)

    note "$t: test suite"
    local ok=1
    # A bounded time per test, so that an emulator that hangs fails the run instead of stalling it.
    env "${env[@]}" ctest --test-dir "$dir/build" -j"$JOBS" --timeout 300 --output-on-failure \
        >"$dir/ctest.log" 2>&1 || ok=0
    t3=$(date +%s)
    grep -E "tests passed|tests failed|Total Test time" "$dir/ctest.log"
    if [ $ok = 0 ]; then
        grep -E "\*\*\*Failed|\(Failed\)|Not Run|Timeout" "$dir/ctest.log" | head -n 40 >&2
        echo "(full log: $dir/ctest.log)" >&2
        failed+=("$t: tests")
    fi
    local count
    count=$(grep -oE "tests passed, [0-9]+ tests failed out of [0-9]+" "$dir/ctest.log" | grep -oE "[0-9]+$")
    results+=("$(printf '%-8s %-4s %4s tests  tool: %-18s setup %4ss  build %4ss  tests %4ss  total %4ss' \
        "$t" "$([ $ok = 1 ] && echo ok || echo FAIL)" "${count:-?}" "$tool" \
        $((t1 - t0)) $((t2 - t1)) $((t3 - t2)) $((t3 - t0)))")
}

for t in "${targets[@]}"; do run_target "$t"; done

note "summary"
printf '%s\n' "${results[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    printf '== cross: FAILED: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "== cross: all passed (${targets[*]})"
