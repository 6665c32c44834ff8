#!/usr/bin/env bash
# Pictures of the repair dialog, so that anyone can look at its layout: the
# dialog on a small generated store in the middle of a run (every day ticked,
# bars under way), one PNG per system and language:
#
#   build/screenshots/dialog-<system>-<language>.png
#
#   scripts/screenshot-dialog.sh [system...]      systems: windows, linux (default: all)
#
# Each system has its own function below; it builds what it needs, shows the
# dialog on a virtual X display (Xvfb) and takes the picture of the screen.
#   windows: the cross build (build/win64) under wine's X11 driver, in a wine
#            prefix of its own, Mendora4.exe started with the launch token.
#   linux:   the Linux build (build/release) with Qt on the virtual display,
#            through scripts/screenshot-dialog-linux.sh: the dialog as it
#            opens, during a run and at its end (dialog-linux-<language>-<stage>.png).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
shots=$root/build/screenshots
mkdir -p "$shots"

work=$(mktemp -d /tmp/m4-shot.XXXXXX)
xvfb_pid=
cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX:-}" ]; then /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A virtual screen of our own: the first free display number from 90 on.
start_display() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && return 0; [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  echo "screenshot: Xvfb did not start" >&2
  exit 1
}

# Waits until a file below a folder holds a text.
wait_text() {
  for _ in $(seq 1 300); do
    grep -rqsF "$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}

# ---------------------------------------------------------------- Windows

windows_screenshots() {
  local build=$root/build/win64 wine=/usr/lib/wine/wine64
  ./scripts/windows-deps.sh >/dev/null
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The build's resource generator runs under wine: the prefix exists first.
  "$wine" cmd /c exit >/dev/null 2>&1 || true
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM4_BUILD_BENCHMARKS=OFF >/dev/null
  fi
  cmake --build "$build" -j 2 --target Mendora4 m4_language_modules zelgen m4_test_locale_ja_JP >/dev/null
  local token
  token=$(sed -n 's/^M4_LAUNCH_TOKEN:STRING=//p' "$build/CMakeCache.txt")

  start_display
  # Wine draws on the X display, in the classic look with the system colours
  # of Windows (wine's own theme paints the "hot" colour of the bars grey).
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null
  "$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /d 0 /f >/dev/null
  "$wine" reg add 'HKCU\Control Panel\Colors' /v HotTrackingColor /d "0 102 204" /f >/dev/null
  # The colours take effect in the next wine session.
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true

  local store=$work/store prog=$work/prog
  # A store whose run lasts a few seconds under wine.
  mkdir -p "$prog/etc"
  "$wine" "$build/tools/zelgen/zelgen.exe" --out "$(winpath "$store")" --config "$(winpath "$prog/etc/config4.ini")" \
    --seed 20170117 --days 6 --cameras 4 --unregistered 1 --hours 2 --minutes 8 --frames 12 \
    --jpeg-size 64x48 >/dev/null
  cp -a "$store" "$work/store.pristine"
  cp "$build/bin/Mendora4.exe" "$build/bin/vidprobe.dll" "$build"/bin/zel4*.dll "$prog/"

  local lang code locale desktop size=760x520
  # Japanese last: a start in the Japanese locale changes the prefix's font
  # substitutes for good.
  for lang in enu deu jpn; do
    case $lang in
      enu) code=2 locale=C ;;
      deu) code=4 locale=C ;;
      jpn) code=1 locale=ja_JP.UTF-8 ;;
    esac
    # The Japanese face of the template, from the fonts the system has.
    if [ $lang = jpn ]; then
      "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS UI Gothic" /d "VL Gothic" /f >/dev/null
    fi
    rm -rf "$store" && cp -a "$work/store.pristine" "$store"
    rm -rf "$prog/index" "$prog/logs"
    "$wine" reg add 'HKCU\SOFTWARE\Quillmark\ZEL4' /v Language /t REG_DWORD /d "$code" /f >/dev/null
    # The ANSI code page follows the locale (932 for the Japanese texts).
    # Wine's own desktop window draws the dialog's frame and caption.
    (cd "$prog" && LC_ALL=$locale LOCPATH=$build/locale "$wine" explorer "/desktop=m4,${size}" \
      "$(winpath "$prog/Mendora4.exe")" "$token" >/dev/null 2>&1 &)
    if ! wait_text "$prog/logs" "{1009}"; then
      echo "screenshot: the dialog ($lang) did not show" >&2
      /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
      continue
    fi
    sleep 1
    # The start button, as the keyboard reaches it (Enter does nothing in this
    # dialog): the focus starts on the first control, the camera box; Shift+Tab
    # goes round to the last one, the start button, and Space clicks it.
    desktop=$(xdotool search --name "Wine desktop" 2>/dev/null | head -1 || true)
    [ -n "$desktop" ] && xdotool windowfocus "$desktop" >/dev/null 2>&1 || true
    xdotool key shift+Tab
    xdotool key space
    sleep "${M4_SHOT_DELAY:-1}"
    import -window root -crop "${size}+0+0" "$shots/dialog-windows-$lang.png"
    echo "screenshot: $shots/dialog-windows-$lang.png"
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  done
}

winpath() { local p=${1//\//\\}; echo "Z:$p"; }

linux_screenshots() {
  [ -f build/release/build.ninja ] ||
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  "$root/scripts/screenshot-dialog-linux.sh" build/release
  for f in build/release/screenshots/linux-*.png; do
    cp "$f" "$shots/dialog-$(basename "$f")"
    echo "screenshot: $shots/dialog-$(basename "$f")"
  done
}

systems=("$@")
[ ${#systems[@]} -eq 0 ] && systems=(windows linux)
for system in "${systems[@]}"; do
  case $system in
    windows) windows_screenshots ;;
    linux) linux_screenshots ;;
    *) echo "screenshot: unknown system $system (known: windows, linux)" >&2; exit 2 ;;
  esac
done
