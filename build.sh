#!/usr/bin/env bash
# One entry point for users and CI on Debian 12:
#   ./build.sh run [ARGS]   install what is missing, build, start ludra with ARGS
#   ./build.sh test         install what is missing, build, run every test with CTest
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
build_dir="$top/build"

packages_i386=(libwxgtk3.2-dev:i386 zlib1g-dev:i386 libpng-dev:i386 libjpeg62-turbo-dev:i386)
packages_host=(g++-multilib cmake ninja-build pkg-config libsparsehash-dev googletest
               binutils-mipsel-linux-gnu xvfb xauth file xorriso)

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
    need_update=1
  fi
  local missing
  missing=$(missing_packages "${packages_host[@]}" "${packages_i386[@]}")
  [ -n "$missing" ] || return 0
  as_root apt-get update -qq
  # shellcheck disable=SC2086
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

configure_and_build() {
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build_dir" --parallel "$(nproc)"
}

cmd=${1:-}
case "$cmd" in
  run)
    shift
    install_dependencies
    configure_and_build
    exec "$build_dir/ludra" "$@"
    ;;
  test)
    install_dependencies
    configure_and_build
    cd "$build_dir"
    xvfb-run -a ctest --output-on-failure --parallel "$(nproc)"
    ;;
  *)
    echo "usage: $0 run [ARGS] | test" >&2
    exit 2
    ;;
esac
