#!/usr/bin/env bash
# Builds SQLite and libjpeg for the Windows cross build from Debian's source
# packages (apt-get source), into build/windows-deps/prefix. Run again, it
# reuses what it built. Needs root the first time to enable Debian's source
# lists and install the build tools.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deps=$root/build/windows-deps
prefix=$deps/prefix
mkdir -p "$deps/src" "$prefix/lib" "$prefix/include"

# SQLite's compile options as Debian's libsqlite3 has those that change what
# is written: with secure delete, freed space in a database file is zeroed,
# so both builds write the same database files. A library built with other
# options is built again.
sqlite_flags="-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_SECURE_DELETE"
if [ "$(cat "$prefix/lib/libsqlite3.flags" 2>/dev/null)" != "$sqlite_flags" ]; then
  rm -f "$prefix/lib/libsqlite3.a"
fi

if [ -f "$prefix/lib/libsqlite3.a" ] && [ -f "$prefix/lib/libjpeg.a" ]; then
  exit 0
fi

if ! ls "$deps"/src/sqlite3_*.dsc >/dev/null 2>&1 || ! ls "$deps"/src/libjpeg-turbo_*.dsc >/dev/null 2>&1; then
  if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "windows-deps: Debian's source lists are not enabled (run as root once)" >&2
      exit 1
    fi
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/debian-src.sources
    apt-get update -qq
  fi
  (cd "$deps/src" && apt-get source -qq --download-only sqlite3 libjpeg-turbo)
fi

# SQLite: the amalgamation made from the source tree, compiled with mingw-w64.
if [ ! -f "$prefix/lib/libsqlite3.a" ]; then
  rm -rf "$deps/sqlite" && mkdir -p "$deps/sqlite"
  tar -xJf "$(ls "$deps"/src/sqlite3_*.orig.tar.xz | grep -v www | head -1)" -C "$deps/sqlite" --strip-components=1
  (cd "$deps/sqlite" && ./configure --quiet >/dev/null && make -s sqlite3.c >/dev/null)
  # shellcheck disable=SC2086
  x86_64-w64-mingw32-gcc-posix -O2 -c "$deps/sqlite/sqlite3.c" -o "$deps/sqlite/sqlite3.o" $sqlite_flags
  rm -f "$prefix/lib/libsqlite3.a"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$deps/sqlite/sqlite3.o"
  echo "$sqlite_flags" >"$prefix/lib/libsqlite3.flags"
  cp "$deps/sqlite/sqlite3.h" "$deps/sqlite/sqlite3ext.h" "$prefix/include/"
fi

# libjpeg (libjpeg-turbo with the 6b interface), cross-built as a static library.
if [ ! -f "$prefix/lib/libjpeg.a" ]; then
  rm -rf "$deps/jpeg" && mkdir -p "$deps/jpeg"
  tar -xzf "$deps"/src/libjpeg-turbo_*.orig.tar.gz -C "$deps/jpeg" --strip-components=1
  cmake -S "$deps/jpeg" -B "$deps/jpeg/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
  cmake --build "$deps/jpeg/build" -j "$(nproc)" >/dev/null
  cmake --install "$deps/jpeg/build" >/dev/null
  [ -f "$prefix/lib/libjpeg.a" ] || cp "$prefix"/lib*/libjpeg.a "$prefix/lib/" 2>/dev/null || true
fi
echo "windows-deps: $prefix"
