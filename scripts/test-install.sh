#!/usr/bin/env bash
# The installed programs, as a user and an administrator get them:
# - `cmake --install` of a build into a temporary prefix: from it, with
#   LD_LIBRARY_PATH unset and nothing of the build folder on any path,
#   mendora4-cli and Docshift run on a zelgen store;
# - the Debian packages made by CPack from the same build (mendora4-cli,
#   mendora4 and their -dbgsym): their contents, dependencies (no Qt for
#   mendora4-cli), Debian's hardening of every shipped ELF, lintian, and the
#   nightly check's units through systemd-analyze verify;
# - as root (skipped otherwise, said): mendora4-cli installed alone, a dry run
#   and a rebuild as root and as an ordinary user of the store's group, the
#   nightly check's command line run as its unit runs it, the completion of
#   the installed program, then mendora4 installed and both purged.
#   scripts/test-install.sh [BUILD_DIR]   (default build/release, built already)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
root=$PWD
source "$root/scripts/install-checks.sh"

work=$(mktemp -d /tmp/m4-install.XXXXXX)
trap 'cleanup_system; rm -rf "$work"' EXIT
cleanup_system() { :; }

# ---------------------------------------------------------------- cmake --install

# Runs a program of the tree with the environment of a fresh user: its own
# home and settings folders, the lock folder of the run, no LD_LIBRARY_PATH.
# run NAME SYSTEM_SETTINGS_FOLDER PROGRAM ARGS... -> $work/NAME.{out,err,rc}
run() {
  local name=$1 xdg=$2; shift 2
  local rc=0
  mkdir -p "$work/home"
  env -u LD_LIBRARY_PATH -u XDG_CONFIG_HOME HOME="$work/home" XDG_CONFIG_DIRS="$xdg" \
    XDG_RUNTIME_DIR="$work/run" M4_LOCK_DIR="$work" LC_ALL=C "$@" \
    >"$work/$name.out" 2>"$work/$name.err" </dev/null || rc=$?
  echo "$rc" >"$work/$name.rc"
}

# The checks on one installed program folder; system settings in $3 (or none).
check_tree() {
  local label=$1 prog=$2 xdg=$3
  rm -rf "$work/home" "$work/store"
  mkdir -p "$work/run"
  echo "== $label: $prog"
  check "$label: the program folder holds the programs, libvidprobe.so and the language modules" \
    test -x "$prog/mendora4-cli" -a -x "$prog/Docshift" -a -x "$prog/Mendora4" -a -f "$prog/libvidprobe.so" \
    -a -f "$prog/zel4enu.so" -a -f "$prog/zel4deu.so" -a -f "$prog/zel4jpn.so"
  check "$label: mendora4-cli finds libvidprobe.so beside itself" \
    sh -c "env -u LD_LIBRARY_PATH ldd '$prog/mendora4-cli' | grep -q '=> $prog/libvidprobe.so '"
  for program in mendora4-cli Mendora4 Docshift; do
    check "$label: $program's run path is its own folder only" \
      test "$(readelf -d "$prog/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')" = '$ORIGIN'
  done

  run "$label-help" "$xdg" "$prog/mendora4-cli" --help
  check "$label: mendora4-cli --help" eval 'rc_is $label-help 0 && has $label-help.out "Exit status"'

  "$root/$build/tools/zelgen/zelgen" --out "$work/store" --config "$prog/etc/config4.ini" --seed 11 --days 2 \
    --cameras 3 --hours 1 --minutes 4 --damaged 20 --extended 20 >/dev/null
  run "$label-rebuild" "$xdg" "$prog/mendora4-cli" rebuild
  check "$label: mendora4-cli rebuild of a generated store" \
    eval 'rc_is $label-rebuild 0 && [ "$(sed -n "/^summary$/,\$p" "$work/$label-rebuild.out" | grep -c "  Done$")" = 2 ]'
  check "$label: its log beside the program" test -n "$(ls "$prog/logs/recover/" 2>/dev/null)"
  run "$label-list" "$xdg" "$prog/mendora4-cli" list
  check "$label: mendora4-cli list" eval 'rc_is $label-list 0 && has $label-list.out "^2017/01/17  yes"'

  run "$label-docshift-usage" "$xdg" "$prog/Docshift"
  check "$label: Docshift without an argument: usage on standard error, exit 1" \
    eval 'rc_is $label-docshift-usage 1 && has $label-docshift-usage.err "^Usage: Docshift" &&
          [ ! -s "$work/$label-docshift-usage.out" ]'
  mkdir -p "$work/home/.config/Quillmark" "$work/src/hlp" "$work/app"
  printf 'help' >"$work/src/hlp/index.txt"
  printf '"InstallLocation"="%s/"\n"SourceDir"="%s/"\n' "$work/app" "$work/src" \
    >"$work/home/.config/Quillmark/ZEL4.reg"
  run "$label-docshift-copy" "$xdg" "$prog/Docshift" /Copy
  check "$label: Docshift /Copy" eval 'rc_is $label-docshift-copy 0 && [ "$(cat "$work/app/hlp/index.txt")" = help ]'
  rm -rf "$work/app" "$work/src"
  cat "$work/$label-rebuild.err"
}

echo "== cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_tree install "$work/prefix/bin" "$work/no-system-settings"
check "install: nothing outside the program folder" test "$(ls "$work/prefix")" = bin
check "install: the language setting's absence is said, with where it lives" \
  has install-rebuild.err 'the language setting of the recorder suite was not found; using English (zel4enu.so)'

# ---------------------------------------------------------------- the packages

echo "== the Debian packages"
(cd "$build" && rm -f ./*.deb ./*.ddeb && cpack -G DEB >/dev/null)
cli_deb=$(ls "$build"/mendora4-cli_*.deb)
dialog_deb=$(ls "$build"/mendora4_*.deb)
check_package_contents "$cli_deb" "$dialog_deb"
check_no_qt "$cli_deb"
check_hardening "$build" "$cli_deb" "$dialog_deb"
check_lintian "$build"/*.deb "$build"/*.ddeb

# ---------------------------------------------------------------- installed

if [ "$(id -u)" -ne 0 ]; then
  skip "installing the packages, running them as root and as a user of the store's group, purging: needs root"
  check_units "$cli_deb"
else
  check_installed "$cli_deb" "$dialog_deb"
fi

if [ "$failures" -ne 0 ]; then
  echo "install tests: $passes passed, $failures failed"
  exit 1
fi
echo "install tests: $passes passed, $failures failed"
