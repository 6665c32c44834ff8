#!/usr/bin/env bash
# The Windows side: cross-builds every program, library and test with
# mingw-w64 and runs the tests under wine64 in a fresh wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/windows-deps.sh

# One fresh wine prefix for the build (the resource generator runs under
# wine) and the tests; nothing is written to the user's own prefix.
prefix=$(mktemp -d /tmp/m4-wine.XXXXXX)
trap 'WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Create the prefix once, before programs run side by side.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
# No display here: wine's null graphics driver lets programs own real windows.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM4_BUILD_BENCHMARKS=OFF
cmake --build build/win64 -j "$jobs"

ctest --test-dir build/win64 --output-on-failure -j "$jobs"
