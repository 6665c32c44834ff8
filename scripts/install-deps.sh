#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# The Windows side (scripts/test-windows.sh): mingw-w64, wine64, GoogleTest's
# source (compiled for Windows), and tcl, make and xz-utils for SQLite's
# amalgamation (scripts/windows-deps.sh), unzip for the package check.
# mendora4-cli's JSON Lines: nlohmann-json3-dev (writing), python3-jsonschema
# (the tests check real output against the schema of its events).
# The Debian packages (scripts/test-install.sh): dpkg-dev (dpkg-shlibdeps for
# their dependencies and dpkg-buildflags for the hardening flags), lintian,
# man-db to read their manual pages, acl (a dependency of mendora4-cli, which
# the test installs), systemd for systemd-analyze, jq to read the nightly
# check's JSON lines.
# The Linux dialog: Qt 6 Widgets and UiTools, libsystemd for the sleep
# inhibitor, dbus for its test's private bus; Xvfb, xdotool, ImageMagick and a
# Japanese font for the pictures of the dialogs (scripts/screenshot-dialog.sh).
# The benchmark's slow store (scripts/bench-rebuild.sh --latency): libfuse3
# and fusermount3.
packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev
          libsqlite3-dev sqlite3 libjpeg62-turbo-dev libcli11-dev nlohmann-json3-dev python3-jsonschema ffmpeg
          g++-mingw-w64-x86-64 wine64 googletest tcl make xz-utils unzip
          dpkg-dev lintian man-db acl systemd jq
          qt6-base-dev qt6-tools-dev libsystemd-dev pkg-config dbus xvfb xauth xdotool imagemagick
          fonts-vlgothic libfuse3-dev fuse3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing packages (run as root to install them): ${missing[*]}" >&2
    exit 1
  fi
fi
