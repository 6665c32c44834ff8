#!/usr/bin/env bash
# Byte-identity check of two builds of mendora4-cli on fresh generated stores.
#
#   scripts/compare-builds.sh OLD NEW [SCENARIO...]
#
# OLD and NEW are folders holding mendora4-cli, zel4enu.so and zelgen (a
# build folder works too: bin/ and tools/zelgen/ are looked in). Each
# scenario generates the same store at the same path for both builds, runs
# `mendora4-cli rebuild` and `list` in a program folder of its own, and
# compares standard output and error, the exit code, the settings file,
# every file of the store and program folder byte for byte (with a text dump
# of each database) and the log lines without their time, thread and
# source-line columns and the run's elapsed time of its end line; standard
# output without its progress lines (the whole run's "YYYY-MM-DD hh:mm:ss
# day n/m ..." lines, or the per-camera "YYYY/MM/DD  nn %  status" lines of
# builds before them) and the summary's elapsed time, which differ from run
# to run. Scenarios: plain (seed 7), delete (seed 7 with
# --delete-unregistered), damaged (seed 11, 45 % damaged, 40 % split); all
# three when none is named. Exit 0 when every scenario is equal. The runs are
# kept in a new folder under /tmp (named at the end), or in $COMPARE_WORK.
set -uo pipefail

if [ $# -lt 2 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
old=$(realpath "$1"); new=$(realpath "$2"); shift 2
scenarios=("$@"); [ ${#scenarios[@]} -eq 0 ] && scenarios=(plain delete damaged)
work=${COMPARE_WORK:-$(mktemp -d /tmp/m4-compare.XXXXXX)}

find_tool() {  # folder name -> path of that program in a build or a flat folder
  for candidate in "$1/$2" "$1/bin/$2" "$1/tools/zelgen/$2"; do
    [ -x "$candidate" ] || [ -f "$candidate" ] && { echo "$candidate"; return 0; }
  done
  echo "no $2 in $1" >&2; return 1
}

run_one() {  # build folder, result folder, scenario
  local build=$1 final=$2 scenario=$3 out=$work/cur gen args db
  rm -rf "$out"; mkdir -p "$out/prog" "$out/lock"
  cp "$(find_tool "$build" mendora4-cli)" "$(find_tool "$build" zel4enu.so)" "$out/prog/" || return 1
  case $scenario in
    plain|delete) gen=(--seed 7 --days 2 --cameras 4 --hours 2 --minutes 6 --damaged 15 --extended 15);;
    damaged) gen=(--seed 11 --days 2 --cameras 5 --hours 2 --minutes 8 --damaged 45 --extended 40);;
    *) echo "unknown scenario $scenario" >&2; return 1;;
  esac
  "$(find_tool "$build" zelgen)" --out "$out/store" --config "$out/prog/etc/config4.ini" "${gen[@]}" \
    > "$out/zelgen.txt" || return 1
  args=(rebuild); [ "$scenario" = delete ] && args+=(--delete-unregistered)
  (
    export XDG_CONFIG_HOME="$out/config" M4_LOCK_DIR="$out/lock"
    cd "$out/prog" || exit 1
    ./mendora4-cli "${args[@]}" > "$out/stdout.txt" 2> "$out/stderr.txt"; echo "rc=$?" > "$out/rc.txt"
    ./mendora4-cli list > "$out/list.txt" 2>&1
  )
  while IFS= read -r db; do sqlite3 "$db" .dump > "$db.dump"; done < <(find "$out/store" "$out/prog" -name '*.db' | sort)
  rm -rf "$final"; mv "$out" "$final"
}

# A log line without its time, thread and source(line) columns, and the run
# record's end line without the run's elapsed time.
normalise_log() {
  sed -E -e 's/^[A-Za-z]{3}\/[0-9]{2}\/[0-9]{4} [0-9:.]+\+[0-9:]+,([A-Z]+),0x[0-9A-F]+,[^,]*\([0-9]+\),/\1,/' \
    -e 's/^(INF,\{1405\}.*)\[elapsed:[0-9.]+ s\]/\1[elapsed]/' "$1"
}

# Standard output without its progress lines and the elapsed time.
normalise_stdout() {
  grep -Ev '^([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  day [0-9]+/[0-9]+ |[0-9]{4}/[0-9]{2}/[0-9]{2} +[0-9]+ %  |elapsed [0-9]+:[0-9]{2}:[0-9]{2}$)' "$1"
}

compare_runs() {  # old result, new result -> 0 when equal
  local a=$1 b=$2 bad=0 count=0 file log
  if ! cmp -s <(normalise_stdout "$a/stdout.txt") <(normalise_stdout "$b/stdout.txt"); then
    echo "  DIFF stdout.txt"; diff <(normalise_stdout "$a/stdout.txt") <(normalise_stdout "$b/stdout.txt") | head -5; bad=1
  fi
  for file in stderr.txt rc.txt list.txt zelgen.txt prog/etc/config4.ini; do
    cmp -s "$a/$file" "$b/$file" || { echo "  DIFF $file"; bad=1; }
  done
  list_files() { (cd "$1" && find store prog -type f ! -path 'prog/logs/*' ! -name mendora4-cli ! -name zel4enu.so | sort); }
  if ! cmp -s <(list_files "$a") <(list_files "$b"); then
    echo "  DIFF file list"; diff <(list_files "$a") <(list_files "$b") | head; bad=1
  fi
  while IFS= read -r file; do
    count=$((count + 1))
    cmp -s "$a/$file" "$b/$file" || { echo "  DIFF $file"; bad=1; }
  done < <(list_files "$a")
  for log in "$a"/prog/logs/recover/*; do
    if ! cmp -s <(normalise_log "$log") <(normalise_log "$b/prog/logs/recover/$(basename "$log")"); then
      echo "  DIFF log $(basename "$log")"
      diff <(normalise_log "$log") <(normalise_log "$b/prog/logs/recover/$(basename "$log")") | head -5; bad=1
    fi
  done
  echo "  $count files compared, $(cat "$a"/prog/logs/recover/* | wc -l) log lines"
  return $bad
}

mkdir -p "$work"
failed=0
for scenario in "${scenarios[@]}"; do
  echo "== $scenario"
  run_one "$old" "$work/old-$scenario" "$scenario" && run_one "$new" "$work/new-$scenario" "$scenario" || {
    echo "  could not run"; failed=1; continue; }
  if compare_runs "$work/old-$scenario" "$work/new-$scenario"; then echo "  EQUAL"; else echo "  DIFFERENT"; failed=1; fi
done
echo "runs kept in $work"
exit $failed
