#!/usr/bin/env bash
# The Linux repair dialog under Xvfb, as a user sees it: the real Mendora4 of
# a build started from a program folder of its own on a small generated store,
# once per language. For each language it writes into <build>/screenshots/:
#   linux-<lang>-rows.png      the dialog as it opens: the days, all ticked
#   linux-<lang>-running.png   during the run started with the start button
#   linux-<lang>-done.png      the run finished, every bar full
# Usage: scripts/screenshot-dialog-linux.sh [build folder, default build/release]
# Needs Xvfb, xdotool and ImageMagick's import (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target Mendora4 zelgen m4_language_modules >/dev/null
out="$build/screenshots"
mkdir -p "$out"
token=$(sed -n 's/^set(M4_LAUNCH_TOKEN "\([^"]*\)".*/\1/p' app/CMakeLists.txt)

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -br -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do
  DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.1
done

# language code of the registry, module, file tag
for entry in "2 zel4enu enu" "4 zel4deu deu" "1 zel4jpn jpn"; do
  read -r code module tag <<<"$entry"
  root="$work/$tag"
  prog="$root/prog"
  mkdir -p "$prog" "$root/home" "$root/run" "$root/lock" "$root/config/Quillmark"
  chmod 700 "$root/run"
  cp "$build/bin/Mendora4" "$build/bin/$module.so" "$prog/"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\r\n"Language"=dword:%08x\r\n' \
    "$code" >"$root/config/Quillmark/ZEL4.reg"
  "$build/tools/zelgen/zelgen" --out "$root/store" --config "$prog/etc/config4.ini" --days 4 --cameras 6 \
    --hours 4 --minutes 30 --frames 60 --first-day 20170115 >/dev/null
  log() { cat "$prog"/logs/recover/* 2>/dev/null || true; }
  wait_log() {  # text, tenths of a second
    for _ in $(seq "$2"); do
      log | grep -qF "$1" && return 0
      sleep 0.1
    done
    echo "screenshot-dialog-linux: $tag: no \"$1\" in the log" >&2
    return 1
  }

  env -i PATH="$PATH" DISPLAY="$display" HOME="$root/home" XDG_RUNTIME_DIR="$root/run" \
    XDG_CONFIG_HOME="$root/config" M4_LOCK_DIR="$root/lock" LANG=C.UTF-8 \
    "$prog/Mendora4" "$token" 2>"$root/stderr" &
  program=$!
  window=$(DISPLAY=$display xdotool search --sync --onlyvisible --class Mendora4 | head -1)
  sleep 0.5
  DISPLAY=$display import -window "$window" "$out/linux-$tag-rows.png"

  # The start button: control 1002 at 323,220 (70 x 16 dialog units).
  DISPLAY=$display xdotool mousemove --window "$window" 537 370 click 1
  wait_log "{1000}" 100
  sleep 0.3
  DISPLAY=$display import -window "$window" "$out/linux-$tag-running.png"
  wait_log "{1007}" 600
  sleep 0.3
  DISPLAY=$display import -window "$window" "$out/linux-$tag-done.png"
  wait "$program" || true
  if [ -s "$root/stderr" ]; then
    echo "screenshot-dialog-linux: $tag: Mendora4 wrote to standard error:" >&2
    cat "$root/stderr" >&2
  fi
  echo "$out/linux-$tag-rows.png $out/linux-$tag-running.png $out/linux-$tag-done.png"
done
