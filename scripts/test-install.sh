#!/usr/bin/env bash
# The installed programs, as a user gets them: `cmake --install` of a build
# into a temporary prefix, and the Debian package made by CPack, unpacked with
# dpkg-deb -x. From each, with LD_LIBRARY_PATH unset and nothing of the build
# folder on any path, mendora4-cli and Docshift run on a zelgen store. The
# package is also checked with lintian (no error allowed).
#   scripts/test-install.sh [BUILD_DIR]   (default build/release, built already)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
root=$PWD

work=$(mktemp -d /tmp/m4-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
pass() { echo "PASS  $1"; }
fail() { echo "FAIL  $1"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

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
rc_is() { [ "$(cat "$work/$1.rc")" = "$2" ]; }
has() { grep -q -- "$2" "$work/$1"; }

# The checks on one installed program folder; system settings in $2 (or none).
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

echo "== the Debian package"
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/mendora4_*.deb)
dpkg-deb -x "$deb" "$work/deb"
check_tree package "$work/deb/opt/mendora4/bin" "$work/deb/etc/xdg"
check "package: its settings for every user give the language (nothing said)" \
  test ! -s "$work/package-rebuild.err"
for program in mendora4-cli Docshift Mendora4; do
  check "package: /usr/bin/$program leads to the program folder" \
    test "$(readlink "$work/deb/usr/bin/$program")" = "/opt/mendora4/bin/$program"
done
for page in mendora4-cli Docshift Mendora4; do
  check "package: manual page of $page" \
    sh -c "MANWIDTH=80 man -l '$work/deb/usr/share/man/man1/$page.1.gz' 2>&1 | grep -qi '^NAME'"
done
check "package: /etc/xdg/Quillmark/ZEL4.reg is a conffile" \
  sh -c "dpkg-deb --ctrl-tarfile '$deb' | tar -xO ./conffiles | grep -qx /etc/xdg/Quillmark/ZEL4.reg"
dpkg-deb -f "$deb" Depends
# lintian refuses nothing to root but says so on standard error.
lintian --fail-on error "$deb" 2>/dev/null | tee "$work/lintian.txt" || true
check "package: lintian reports no error" sh -c "! grep -q '^E:' '$work/lintian.txt'"

if [ "$failures" -ne 0 ]; then
  echo "install tests: $failures FAILED"
  exit 1
fi
echo "install tests: all passed"
