#!/usr/bin/env bash
# The Windows side: cross-builds every program, library and test with
# mingw-w64 and runs the tests under wine64 in a fresh wine prefix; then
# packs the program folder into a zip and checks it, and compares the Windows
# programs under wine with the Linux ones (scripts/e2e-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/windows-deps.sh

# One fresh wine prefix for the build (the resource generator runs under
# wine) and the tests; nothing is written to the user's own prefix.
prefix=$(mktemp -d /tmp/m4-wine.XXXXXX)
package_dir=$(mktemp -d /tmp/m4-package.XXXXXX)
trap 'WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix" "$package_dir"' EXIT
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

# The package: a zip of the program folder, holding exactly the programs,
# the language modules and vidprobe.dll, and needing no DLL beyond the
# system's and its own (the C and C++ runtimes are linked in statically).
echo "== package of the Windows program folder"
(cd build/win64 && cpack >/dev/null)
version=$(sed -n 's/^project(Mendora4 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
top=Mendora4-$version-win64
zip=build/win64/$top.zip
expected="Docshift.exe Mendora4.exe mendora4-cli.exe vidprobe.dll zel4deu.dll zel4enu.dll zel4jpn.dll"
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$top/||" | sort | tr '\n' ' ' | sed 's/ $//')
unzip -l "$zip"
if [ "$listed" != "$expected" ]; then
  echo "FAIL  package contents: $listed (expected: $expected)"
  exit 1
fi
echo "PASS  package contents"

unzip -q "$zip" -d "$package_dir"
# Mendora4.exe draws its dialog with the common controls, GDI and the shell's
# folder picker (which needs COM).
system_dlls="advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll user32.dll version.dll"
for f in "$package_dir/$top"/*; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case " $system_dlls $(cd "$package_dir/$top" && ls | tr 'A-Z' 'a-z' | tr '\n' ' ') " in
      *" $dll "*) ;;
      *) echo "FAIL  $(basename "$f") needs $dll, which is neither a system DLL nor in the package"; exit 1 ;;
    esac
  done
done
echo "PASS  package: no DLL needed beyond the system's ($system_dlls) and its own"
# Run from the unpacked folder alone (no WINEPATH to the build folder).
shown=$(cd "$package_dir/$top" && env -u WINEPATH /usr/lib/wine/wine64 ./mendora4-cli.exe --version | tr -d '\r')
if [ "$shown" != "mendora4-cli $version" ]; then
  echo "FAIL  mendora4-cli.exe --version from the unpacked package: \"$shown\""
  exit 1
fi
echo "PASS  mendora4-cli.exe --version from the unpacked package: $shown"

# The same commands on the same store with the Linux and the Windows build.
echo "== end-to-end: the Windows programs under wine against the Linux ones"
M4_WINDOWS_PROGRAMS=$package_dir/$top ./scripts/e2e-windows.sh
