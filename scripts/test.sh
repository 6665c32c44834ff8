#!/usr/bin/env bash
# Builds everything and runs every test, in the normal and the sanitizer
# configuration. Installs missing Debian packages first when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

"$(dirname "$0")/install-deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
run_config() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== normal build"
run_config build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== installed programs: cmake --install and the Debian package"
./scripts/test-install.sh build/release
echo "== address and undefined-behaviour sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_config build/asan -DCMAKE_BUILD_TYPE=Debug -DM4_SANITIZE=ON -DM4_BUILD_BENCHMARKS=OFF
echo "== thread sanitizer: the programs whose code runs threads"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DM4_SANITIZE_THREAD=ON -DM4_BUILD_BENCHMARKS=OFF
cmake --build build/tsan -j "$jobs" --target recfile_tests repair_tests indexdb_tests log_tests dialog_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -E '_NOT_BUILT$'
if [ -x scripts/test-extra.sh ]; then
  scripts/test-extra.sh
fi
echo "== Windows build (mingw-w64), tests under wine"
./scripts/test-windows.sh
echo "all tests passed"
