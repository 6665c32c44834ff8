#!/usr/bin/env bash
# End-to-end check of the Windows build against the Linux build: the same
# sample store, the same commands, the same results.
#
# One store is written by the Linux zelgen from a fixed seed (damaged and
# split files, a camera without an address, an old index database per day).
# mendora4-cli (build/release) and mendora4-cli.exe (build/win64, under wine)
# each run the same list of commands on a copy of it, at the same path, from
# a program folder at the same path; Docshift and Docshift.exe do the same on
# a help tree. Then exit codes, standard output and error, the store's files,
# every index database row, the settings file and the log messages are
# compared. The only differences allowed are those of the platforms:
#   - paths: "Z:\x\y" under wine is "/x/y" on Linux;
#   - module names: "zel4enu.dll" is "zel4enu.so";
#   - text: the ANSI code page (1252 under wine with LANG=C) is UTF-8 on Linux;
#   - line ends: a Windows program's standard output and error are in text
#     mode, so its lines end in CR LF;
#   - the source file in a log line: ".\repair\x.cpp" on Windows;
#   - the read-only attribute of a file Docshift copied: Windows' CopyFile
#     carries it over, the Linux copy is a plain copy of the bytes.
# Run by scripts/test-windows.sh after the tests, inside its wine prefix;
# on its own it makes a fresh prefix. Exit status 0 when everything matches.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
lin=${M4_LINUX_BUILD:-$root/build/release}
win=${M4_WINDOWS_BUILD:-$root/build/win64}
wine=/usr/lib/wine/wine64

work=$(mktemp -d /tmp/m4-e2e.XXXXXX)
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=$work/wineprefix
  export WINEPREFIX=$own_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fi
cleanup() {
  if [ -n "$own_prefix" ]; then /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; fi
  if [ "${M4_E2E_KEEP:-0}" = 1 ]; then echo "e2e: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
if [ -n "$own_prefix" ]; then
  "$wine" cmd /c exit >/dev/null 2>&1 || true
  # No display: wine's null graphics driver lets Mendora4 own its real dialog.
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
fi

# The Linux programs (built when missing or out of date; the Windows ones
# are built by the caller).
if [ ! -f "$lin/build.ninja" ]; then
  cmake -S . -B "$lin" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$lin" -j 2 --target mendora4-cli zelgen Docshift m4_language_modules >/dev/null
# The Windows programs: those of an unpacked package when M4_WINDOWS_PROGRAMS
# names its folder, else those of the build folder.
win_programs=${M4_WINDOWS_PROGRAMS:-$win/bin}
win_docshift=$win/docshift/Docshift.exe
[ -n "${M4_WINDOWS_PROGRAMS:-}" ] && win_docshift=$win_programs/Docshift.exe
for f in "$win_programs/mendora4-cli.exe" "$win_programs/zel4deu.dll" "$win_programs/zel4enu.dll" \
         "$win_programs/vidprobe.dll" "$win_docshift"; do
  [ -f "$f" ] || { echo "e2e: $f is missing (build $win first)" >&2; exit 1; }
done

failures=0
pass() { echo "PASS  $1"; }
fail() {
  echo "FAIL  $1"
  failures=$((failures + 1))
}
# compare NAME FILE_LINUX FILE_WINDOWS: equal files, else the first lines of the difference.
compare() {
  if cmp -s "$2" "$3"; then
    pass "$1"
  else
    fail "$1"
    diff -u --label linux "$2" --label windows "$3" | head -40 | sed 's/^/      /'
  fi
}

winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# Both builds run at the same paths, one after the other.
run=$work/run          # the store and the program folder of the run
store=$run/store
prog=$run/prog
out=$work/out          # outputs of each build: $out/linux, $out/windows
mkdir -p "$out/linux" "$out/windows" "$work/home" "$work/xdg-run" "$work/lock" "$work/empty"
tab=$'\t'

# Every program runs with the same zone (not UTC, no summer time: the index
# holds local times) and the C locale.
export TZ=Asia/Tokyo LANG=C LC_ALL=C

# Normalises a Windows program's text to the Linux form: ANSI (1252) to
# UTF-8, CR LF to LF, the work folder's Windows paths to their Linux form with
# "/" as separator, ".dll" module names to ".so".
to_linux_form() {
  iconv -f CP1252 -t UTF-8 | sed -e 's/\r$//' | WORK_WIN="$(winpath "$work")" WORK="$work" perl -pe '
    BEGIN { $w = $ENV{WORK_WIN}; $l = $ENV{WORK}; }
    s{\Q$w\E((?:\\[^\s"\\\[\]:,]*)*)}{ my $t = $1; $t =~ tr{\\}{/}; "$l$t" }ge;
    s{\b(zel4[a-z]{3})\.dll\b}{$1.so}g;'
}

# ---------------------------------------------------------------- the store

echo "== store: Linux zelgen, seed 20170117"
"$lin/tools/zelgen/zelgen" --out "$store" --config "$prog/etc/config4.ini" --seed 20170117 --days 3 \
  --cameras 5 --unregistered 1 --hours 2 --minutes 6 --damaged 20 --extended 20 --jpeg-size 64x48 \
  --manifest "$work/manifest.tsv" >"$work/zelgen.txt" || { echo "e2e: zelgen failed" >&2; exit 1; }
cp -a "$run" "$work/pristine"

# One program run: case name, then the arguments. Keeps exit code, standard
# output and error of the side ($side, $exe).
invoke() {
  local name=$1; shift
  local rc=0
  if [ "$side" = linux ]; then
    env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/xdg" XDG_RUNTIME_DIR="$work/xdg-run" \
      M4_LOCK_DIR="$work/lock" \
      "$exe" "$@" >"$out/$side/$name.out" 2>"$out/$side/$name.err" </dev/null || rc=$?
  else
    "$wine" "$exe" "$@" >"$out/$side/$name.out.raw" 2>"$out/$side/$name.err.raw" </dev/null || rc=$?
    to_linux_form <"$out/$side/$name.out.raw" >"$out/$side/$name.out"
    to_linux_form <"$out/$side/$name.err.raw" >"$out/$side/$name.err"
  fi
  echo "$rc" >"$out/$side/$name.rc"
}
# The argument form of a path of the run folder on this side.
arg_path() { if [ "$side" = linux ]; then echo "$1"; else winpath "$1"; fi; }

# The suite's registry value Language (4: German) or no key at all.
set_language() {
  if [ "$side" = linux ]; then
    rm -rf "$work/config"
    if [ -n "$1" ]; then
      mkdir -p "$work/config/Quillmark"
      printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\r\n"Language"=dword:%08x\r\n' \
        "$1" >"$work/config/Quillmark/ZEL4.reg"
    fi
  else
    "$wine" reg delete 'HKCU\SOFTWARE\Quillmark\ZEL4' /f >/dev/null 2>&1 || true
    if [ -n "$1" ]; then
      "$wine" reg add 'HKCU\SOFTWARE\Quillmark\ZEL4' /v Language /t REG_DWORD /d "$1" /f >/dev/null
    fi
  fi
}

# The same commands on each side.
mendora_cases() {
  rm -rf "$run" && cp -a "$work/pristine" "$run"
  if [ "$side" = linux ]; then
    cp "$lin/bin/mendora4-cli" "$lin"/bin/zel4*.so "$prog/"
    exe=$prog/mendora4-cli
  else
    # The save folder in the settings file in the Windows form.
    sed -i "s|^SaveFolder=.*\r\$|SaveFolder=$(winpath "$store" | sed 's/\\/\\\\/g')\r|" "$prog/etc/config4.ini"
    cp "$win_programs/mendora4-cli.exe" "$win_programs"/zel4*.dll "$win_programs/vidprobe.dll" "$prog/"
    exe=$prog/mendora4-cli.exe
  fi
  set_language 4
  invoke 01-rebuild rebuild
  invoke 02-list list
  invoke 03-rebuild-day-delete rebuild --day 20170118 --delete-unregistered
  # An unfinished repair of the second day: the listing marks it, a rebuild
  # without a folder takes its folder up.
  sed -i 's/^RepairDate=RepairOK\r$/RepairDate=20170118\r/' "$prog/etc/config4.ini"
  invoke 04-list-unfinished list
  invoke 05-rebuild-unfinished rebuild --day 20170119
  invoke 10-usage-none
  invoke 11-usage-unknown repair
  invoke 12-usage-bad-day rebuild --day 20170230
  invoke 13-usage-short-day rebuild --day 2017011
  invoke 14-usage-no-such-day rebuild --day 20170120
  invoke 15-usage-missing-folder rebuild --folder "$(arg_path "$run/missing")"
  invoke 16-usage-empty-folder rebuild --folder "$(arg_path "$work/empty")"
  invoke 17-list-empty-folder list --folder "$(arg_path "$work/empty")"
  invoke 18-usage-option rebuild --frob
  invoke 19-version --version
  invoke 19-help rebuild --help
  # A camera folder that is a file: that day fails.
  rm -rf "$store/zel_20170117/00002" && printf x >"$store/zel_20170117/00002"
  invoke 20-rebuild-failing-day rebuild --day 20170117 --day 20170119
  # A fresh install: no registry key, English from the program folder.
  set_language ""
  invoke 21-fresh-install-list list
  rm -rf "$work/$side" && mv "$run" "$work/$side"
}

side=linux; mendora_cases
side=windows; mendora_cases

# Where the language setting lives and how to set it is each system's own
# (a file, the registry): that line is checked apart and left out of the comparison.
grep -q "ZEL4.reg; to set it: mkdir -p " "$out/linux/21-fresh-install-list.err" &&
  grep -q 'to set it: reg add "HKCU' "$out/windows/21-fresh-install-list.err" &&
  pass "21-fresh-install-list: where the language setting lives, for each system" ||
  fail "21-fresh-install-list: where the language setting lives, for each system"
sed -i '/^  The setting is /d' "$out/linux/21-fresh-install-list.err" "$out/windows/21-fresh-install-list.err"

# The whole run's progress lines (the time of day, the rate) and the run's
# elapsed time differ from run to run: left out of the comparison.
for file in "$out"/linux/*.out "$out"/windows/*.out; do
  grep -Ev '^([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  day [0-9]+/[0-9]+ |elapsed [0-9]+:[0-9]{2}:[0-9]{2}$)' "$file" \
    >"$file.compared" || true
  mv "$file.compared" "$file"
done

echo "== mendora4-cli (Linux) and mendora4-cli.exe (wine): exit codes and output"
for rcfile in "$out"/linux/*.rc; do
  name=$(basename "$rcfile" .rc)
  compare "$name: exit code ($(cat "$rcfile"))" "$out/linux/$name.rc" "$out/windows/$name.rc"
  compare "$name: standard output" "$out/linux/$name.out" "$out/windows/$name.out"
  compare "$name: standard error" "$out/linux/$name.err" "$out/windows/$name.err"
done
# The exit codes themselves, as the command line promises them.
expect_rc() {
  if [ "$(cat "$out/linux/$1.rc")" = "$2" ]; then pass "$1: exit code is $2"; else fail "$1: exit code is $2"; fi
}
expect_rc 01-rebuild 0; expect_rc 03-rebuild-day-delete 0; expect_rc 05-rebuild-unfinished 0
for c in 10-usage-none 11-usage-unknown 12-usage-bad-day 13-usage-short-day 14-usage-no-such-day \
         15-usage-missing-folder 16-usage-empty-folder 18-usage-option; do expect_rc "$c" 2; done
expect_rc 17-list-empty-folder 0; expect_rc 19-version 0; expect_rc 20-rebuild-failing-day 1

# Every file of the store and the program folder's own files: names, sizes
# and bytes; the index databases also row by row (sqlite3 .dump). The programs themselves
# differ by name and contents; the log files by stamps and thread ids.
list_tree() {
  (cd "$1" && find . -mindepth 1 \( -path ./prog/logs -prune \) -o -printf '%y %P\n' |
    sed -e 's/\.exe$//' -e 's/\(zel4[a-z]*\)\.\(dll\|so\)$/\1.module/' | grep -v ' prog/vidprobe.dll$' | sort)
}
list_tree "$work/linux" >"$out/linux.tree"
list_tree "$work/windows" >"$out/windows.tree"
compare "file tree: names and kinds" "$out/linux.tree" "$out/windows.tree"

differing=0
dbs=0
while IFS= read -r rel; do
  a=$work/linux/$rel b=$work/windows/$rel
  [ -f "$b" ] || continue
  case "$rel" in
    prog/mendora4-cli | prog/zel4*.so | prog/etc/config4.ini) continue ;;
    *.db)
      dbs=$((dbs + 1))
      sqlite3 "$a" .dump >"$out/db-linux.sql" 2>&1
      sqlite3 "$b" .dump >"$out/db-windows.sql" 2>&1
      if ! cmp -s "$out/db-linux.sql" "$out/db-windows.sql"; then
        echo "      rows differ: $rel"
        diff -u --label linux "$out/db-linux.sql" --label windows "$out/db-windows.sql" | head -20 | sed 's/^/      /'
        differing=$((differing + 1))
      elif ! cmp -s "$a" "$b"; then
        # Equal rows in unequal files: freed space not zeroed on one side
        # (SQLite built without secure delete) or another compile option.
        echo "      equal rows, unequal bytes: $rel"
        differing=$((differing + 1))
      fi
      ;;
    *)
      if ! cmp -s "$a" "$b"; then
        echo "      size or bytes differ: $rel ($(stat -c %s "$a") / $(stat -c %s "$b") bytes)"
        differing=$((differing + 1))
      fi
      ;;
  esac
done < <(cd "$work/linux" && find . -type f -printf '%P\n' | grep -v '^prog/logs/' | sort)
files=$(cd "$work/linux/store" && find . -type f | wc -l)
if [ "$differing" -eq 0 ] && [ "$dbs" -gt 0 ]; then
  pass "store: $files files equal in size and bytes; the rows of the $dbs index databases equal"
else
  fail "store: $differing of $files files or databases differ"
fi

# The settings file as the runs left it: the same keys and values in the
# same order, the save folders in the form of each system.
settings_form() { sed -e 's/\r$//' "$1" | to_linux_form; }
settings_form "$work/linux/prog/etc/config4.ini" >"$out/linux.ini"
settings_form "$work/windows/prog/etc/config4.ini" >"$out/windows.ini"
compare "settings file: keys and values" "$out/linux.ini" "$out/windows.ini"
if grep -q $'\r$' "$work/linux/prog/etc/config4.ini" && ! grep -qv $'\r$' "$work/windows/prog/etc/config4.ini"; then
  pass "settings file: CR LF line ends on both"
else
  fail "settings file: CR LF line ends on both"
fi

# Log messages ("TYPE source(line),message" of every line, in order; the
# Windows build writes the source file's path with "\"; a run's elapsed
# time is the one value that differs from run to run).
log_messages() {
  cat "$1"/prog/logs/recover/* | sed -e 's/\r$//' | to_linux_form | cut -d, -f2,4- | sed 's/,/ /' |
    perl -pe 's{^(\S+ )([^(]*)}{ my ($t, $f) = ($1, $2); $f =~ tr{\\}{/}; "$t$f" }e' |
    sed -e 's/\[elapsed:[0-9.]* s\]/[elapsed:-]/'
}
log_messages "$work/linux" >"$out/linux.log"
log_messages "$work/windows" >"$out/windows.log"
if [ -s "$out/linux.log" ]; then
  compare "log messages ($(wc -l <"$out/linux.log") lines)" "$out/linux.log" "$out/windows.log"
else
  fail "log messages: the Linux run wrote none"
fi

# ---------------------------------------------------------------- Mendora4 in automatic mode

# Mendora4.exe as the recorder suite starts it after a day's recording:
# launch token, /automode, /d<day>. It shows its dialog, rebuilds that day
# into the index mirror folder, writes its log, ends by itself five seconds
# after the run and starts the recorder (the stand-in, as zel4.exe) at exit.
# The day's database must hold what mendora4-cli.exe rebuild --day makes.
echo "== Mendora4.exe: an automatic run of one day"
auto_day=20170118
standin=$win/app/m4_recorder_standin.exe
token=$(sed -n 's/^M4_LAUNCH_TOKEN:STRING=//p' "$win/CMakeCache.txt")
windows_prog() {
  rm -rf "$run" && cp -a "$work/pristine" "$run"
  sed -i "s|^SaveFolder=.*\r\$|SaveFolder=$(winpath "$store" | sed 's/\\/\\\\/g')\r|" "$prog/etc/config4.ini"
  cp "$win_programs"/*.exe "$win_programs"/*.dll "$prog/"
}
if [ ! -f "$win_programs/Mendora4.exe" ] || [ ! -f "$standin" ] || [ -z "$token" ]; then
  fail "Mendora4.exe automatic run: Mendora4.exe, the recorder stand-in or the launch token is missing"
else
  side=windows
  set_language 2
  # The day as the command line rebuilds it.
  windows_prog
  exe=$prog/mendora4-cli.exe
  invoke 30-cli-rebuild-day rebuild --day $auto_day
  sqlite3 "$store/zel_$auto_day/$auto_day.db" .dump >"$out/auto-cli.sql" 2>&1
  # The same day by Mendora4.exe in automatic mode.
  windows_prog
  cp "$standin" "$prog/zel4.exe"
  # Automatic mode keeps its databases in the index mirror folder of the
  # store: the day's old database is there, as the store has it for the
  # command line, so that both carry over the same old values.
  mkdir -p "$prog/index/Z$store/zel_$auto_day"
  cp "$store/zel_$auto_day/$auto_day.db" "$prog/index/Z$store/zel_$auto_day/"
  started=$(date +%s)
  auto_rc=0
  (cd "$prog" && timeout 180 "$wine" "$prog/Mendora4.exe" "$token" /automode /d$auto_day \
    >"$out/auto.out" 2>"$out/auto.err" </dev/null) || auto_rc=$?
  elapsed=$(($(date +%s) - started))
  if [ "$auto_rc" = 0 ]; then pass "Mendora4.exe ended by itself (${elapsed} s)"; else fail "Mendora4.exe ended by itself (exit $auto_rc after ${elapsed} s)"; fi
  # The dialog's lines, in order.
  cat "$prog"/logs/recover/* | tr -d '\r' | grep 'RecoverDlg' >"$out/auto-dialog.log" || true
  codes=$(sed -n 's/^[^,]*,[^,]*,[^,]*,[^,]*,\({[0-9]*}\).*/\1/p' "$out/auto-dialog.log" | tr '\n' ' ' | sed 's/ $//')
  want="{1009} {1020} {1021} {1000} {1000} {1006} {1007} {1019} {1010}"
  if [ "$codes" = "$want" ]; then pass "Mendora4.exe dialog log: $codes"; else fail "Mendora4.exe dialog log: $codes (expected: $want)"; fi
  # Five seconds from the end of the run to the exit: never sooner; later
  # only by what a busy machine delays a timer (up to half a minute).
  stamp_ms() { grep -F "$1" "$out/auto-dialog.log" | head -1 | sed -n 's/^[A-Za-z]*\/[0-9]*\/[0-9]* \([0-9]*\):\([0-9]*\):\([0-9]*\)\.\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }'; }
  armed=$(stamp_ms "{1007}"); fired=$(stamp_ms "{1019}")
  if [ -n "$armed" ] && [ -n "$fired" ] && [ $((fired - armed)) -ge 4900 ] && [ $((fired - armed)) -le 30000 ]; then
    pass "Mendora4.exe ended $((fired - armed)) ms after the run"
  else
    fail "Mendora4.exe ended five seconds after the run ({1007} at ${armed:-?} ms, {1019} at ${fired:-?} ms)"
  fi
  # The rebuilt day in the index mirror folder of the store.
  mirror_db=$(find "$prog/index" -path "*/zel_$auto_day/$auto_day.db" 2>/dev/null | head -1)
  if [ -n "$mirror_db" ]; then
    sqlite3 "$mirror_db" .dump >"$out/auto-dialog.sql" 2>&1
    compare "Mendora4.exe /automode /d$auto_day: the database mendora4-cli.exe rebuild --day makes" \
      "$out/auto-cli.sql" "$out/auto-dialog.sql"
  else
    fail "Mendora4.exe /automode /d$auto_day: no database in the index mirror folder"
  fi
  others=$(find "$prog/index" -name '*.db' 2>/dev/null | grep -vc "/zel_$auto_day/" || true)
  if [ "$others" = 0 ]; then pass "Mendora4.exe rebuilt no other day"; else fail "Mendora4.exe rebuilt $others other day(s)"; fi
  # The recorder started at exit (waited for up to two minutes: starting a
  # program under wine on a busy machine is slow).
  for _ in $(seq 1 1200); do grep -q "^ready zel4 " "$prog/zel4.record" 2>/dev/null && break; sleep 0.1; done
  if grep -q "^ready zel4 " "$prog/zel4.record" 2>/dev/null; then pass "Mendora4.exe started zel4.exe at exit"; else fail "Mendora4.exe started zel4.exe at exit"; fi
  "$wine" taskkill /f /im zel4.exe >/dev/null 2>&1 || true
  rm -rf "$run"
fi

# ---------------------------------------------------------------- Docshift

# A help tree: the source help folder with a read-only file and a binary
# file, an installed help folder with an older file and one of its own.
help_tree() {
  rm -rf "$run" && mkdir -p "$run/src/hlp/sub/deep" "$run/app/hlp" "$run/out"
  printf 'new A\r\n' >"$run/src/hlp/a.txt"
  printf 'B' >"$run/src/hlp/sub/b.txt"
  head -c 70000 "$lin/tools/zelgen/zelgen" >"$run/src/hlp/sub/deep/c.bin"
  printf 'R' >"$run/src/hlp/sub/ro.txt" && chmod a-w "$run/src/hlp/sub/ro.txt"
  printf 'old A' >"$run/app/hlp/a.txt"
  printf 'keep' >"$run/app/hlp/other.txt"
  printf 'K' >"$run/out/keep.txt"
}
# Name, kind, size and a checksum of each entry. Whether a file is read-only
# is not compared: the Windows copy (CopyFile) carries the read-only
# attribute over to the copy, the Linux one is a plain copy of the bytes,
# writable by its owner. It is listed apart ("ro:" lines) for the record.
snapshot() {
  (cd "$run" && find . -mindepth 1 -printf '%y %s %M %P\n' | sort -k4 | while read -r kind size mode path; do
    if [ "$kind" = f ]; then echo "$path $kind $size $(md5sum <"$path" | cut -c1-32)"; else echo "$path $kind"; fi
  done)
}
read_only_files() { (cd "$run" && find . -type f ! -perm -u=w -printf '%P\n' | sort | tr '\n' ' '); }
set_help_registry() {
  if [ "$side" = linux ]; then
    rm -rf "$work/config"
    if [ "$1" = yes ]; then
      mkdir -p "$work/config/Quillmark"
      printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\r\n"InstallLocation"="%s/"\r\n"SourceDir"="%s/"\r\n' \
        "$run/app" "$run/src" >"$work/config/Quillmark/ZEL4.reg"
    fi
  else
    "$wine" reg delete 'HKCU\SOFTWARE\Quillmark\ZEL4' /f >/dev/null 2>&1 || true
    if [ "$1" = yes ]; then
      "$wine" reg add 'HKCU\SOFTWARE\Quillmark\ZEL4' /v InstallLocation /t REG_SZ /d "$(winpath "$run/app")\\" /f >/dev/null
      "$wine" reg add 'HKCU\SOFTWARE\Quillmark\ZEL4' /v SourceDir /t REG_SZ /d "$(winpath "$run/src")\\" /f >/dev/null
    fi
  fi
}
docshift_cases() {
  if [ "$side" = linux ]; then exe=$lin/docshift/Docshift; else exe=$win_docshift; fi
  help_tree
  set_help_registry yes
  invoke ds-01-no-argument
  snapshot >"$out/$side/ds-01-no-argument.tree"
  invoke ds-02-copy /Copy
  snapshot >"$out/$side/ds-02-copy.tree"
  echo "read-only after /Copy ($side): $(read_only_files)"
  invoke ds-03-delete /Delete
  snapshot >"$out/$side/ds-03-delete.tree"
  invoke ds-04-move /Move
  snapshot >"$out/$side/ds-04-move.tree"
  invoke ds-05-uninstall /Uninstall
  snapshot >"$out/$side/ds-05-uninstall.tree"
  help_tree
  invoke ds-06-commit /Commit
  snapshot >"$out/$side/ds-06-commit.tree"
  set_help_registry no
  invoke ds-07-no-registry-key /Move
  snapshot >"$out/$side/ds-07-no-registry-key.tree"
  rm -rf "$run"
}
side=linux; docshift_cases
side=windows; docshift_cases

echo "== Docshift (Linux) and Docshift.exe (wine): exit codes, output, trees"
for rcfile in "$out"/linux/ds-*.rc; do
  name=$(basename "$rcfile" .rc)
  compare "$name: exit code ($(cat "$rcfile"))" "$out/linux/$name.rc" "$out/windows/$name.rc"
  compare "$name: output" "$out/linux/$name.out" "$out/windows/$name.out"
  compare "$name: tree" "$out/linux/$name.tree" "$out/windows/$name.tree"
done

echo
if [ "$failures" -ne 0 ]; then
  echo "e2e: $failures comparison(s) FAILED (outputs kept below $work when M4_E2E_KEEP=1)"
  exit 1
fi
echo "e2e: the Windows build under wine gives the same results as the Linux build"
