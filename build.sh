#!/usr/bin/env bash
# One entry point for users and CI on Debian 12:
#   ./build.sh run [ARGS]   install what is missing, build, start ludra with ARGS
#   ./build.sh test         install what is missing, build, run every test with CTest
#   ./build.sh fuzz [TARGET SECONDS [ARGS]]
#                           build the libFuzzer targets (clang, ASan, UBSan) in build-fuzz/; with a
#                           target (savestate, vif, ...), fuzz it for SECONDS from its corpus
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
build_dir="$top/build"
fuzz_dir="$top/build-fuzz"

# librsvg2-common:i386 is the i386 GTK's SVG image loader, which its theme's menu marks and
# symbolic icons need; only recommended, so --no-install-recommends leaves it out.
packages_i386=(libwxgtk3.2-dev:i386 libgtk-3-dev:i386 zlib1g-dev:i386 libpng-dev:i386 libjpeg62-turbo-dev:i386
               libxss-dev:i386 libminizip-dev:i386 librsvg2-common:i386)
packages_host=(g++-multilib cmake ninja-build pkg-config libsparsehash-dev googletest
               binutils-mipsel-linux-gnu xvfb xauth file xorriso unzip python3
               gettext locales)
# The fuzz build's compiler; libclang-rt-14-dev holds the i386 libFuzzer and sanitizer runtimes.
packages_fuzz=(clang-14 libclang-rt-14-dev)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

install_dependencies() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  local missing
  missing=$(missing_packages "${packages_host[@]}" "${packages_i386[@]}" "$@")
  [ -n "$missing" ] || return 0
  as_root apt-get update -qq
  # shellcheck disable=SC2086
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# With target names, only those (and what they need); without, everything.
configure_and_build() {
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
}

cmd=${1:-}
case "$cmd" in
  run)
    shift
    install_dependencies
    # The program and its plugins, not the test and bench executables.
    configure_and_build ludra ludra-plugins
    exec "$build_dir/ludra" "$@"
    ;;
  test)
    install_dependencies
    configure_and_build
    cd "$build_dir"
    xvfb-run -a ctest --output-on-failure --parallel "$(nproc)"
    ;;
  fuzz)
    shift
    install_dependencies "${packages_fuzz[@]}"
    if [ ! -f "$fuzz_dir/build.ninja" ]; then
      CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUDRA_FUZZ=ON
    fi
    cmake --build "$fuzz_dir" --parallel "$(nproc)"
    [ $# -gt 0 ] || exit 0
    target=$1
    seconds=${2:?"usage: $0 fuzz TARGET SECONDS [libFuzzer flags]"}
    shift 2
    # New inputs go to build-fuzz/corpus/TARGET; the committed seeds are only read.
    work="$fuzz_dir/corpus/$target"
    mkdir -p "$work" "$fuzz_dir/findings"
    # The sanitizer keeps two frames of each allocation's and release's stack instead of thirty
    # (recording them was most of an input's time in the targets that allocate much) and 64 MB of
    # released memory instead of 256 MB (a use after release within an input is still caught). A
    # finding replayed by running the target on its file gets the whole stacks. Blocks above
    # 128 MB are refused as a host out of memory refuses them, and the readers report it: a disc
    # of a few kilobytes may name a boot file of 2 GB, which is read whole.
    export ASAN_OPTIONS="malloc_context_size=2:quarantine_size_mb=64:allocator_may_return_null=1:max_allocation_size_mb=128${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    exec "$fuzz_dir/fuzz/fuzz-$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -artifact_prefix="$fuzz_dir/findings/$target-" -print_final_stats=1 "$@" "$work" "$top/fuzz/corpus/$target"
    ;;
  *)
    echo "usage: $0 run [ARGS] | test | fuzz [TARGET SECONDS [ARGS]]" >&2
    exit 2
    ;;
esac
