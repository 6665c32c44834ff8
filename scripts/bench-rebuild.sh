#!/usr/bin/env bash
# Benchmark of the whole program: `mendora4-cli rebuild` of a generated store,
# run as a process, against two I/O floors measured in the same run on the
# same store (repair/bench/IoFloor.c: open each recording file, read its
# status and its first 8 KiB, close it): one file after another, and the same
# work with 32 reads in flight (32 threads) -- what the disk can serve.
#
#   scripts/bench-rebuild.sh [OPTIONS]
#
#   --sizes LIST    comma-separated day sizes: 5k (14 cameras x 6 h x 60 min,
#                   5,040 files), 20k (14 x 24 h, 20,160), 100k (70 x 24 h,
#                   100,800); default 5k,20k
#   --days LIST     comma-separated numbers of days per store (default 1); with
#                   more than one, the table says how the time of each grows
#                   against the first (e.g. --days 1,10)
#   --recording-minutes M
#                   minutes of one recording (default 5); 1 makes every file a
#                   recording of its own (motion-started cameras)
#   --reps N        measured runs of each program per size and cache state,
#                   alternating with the floors; medians are shown (default 5)
#   --bin DIR       a folder with mendora4-cli, zel4enu.so and zelgen (a build
#                   folder works too); repeat to compare builds on the same
#                   stores; the store is written by the first zelgen found.
#                   Without it, build/release is configured and built.
#   --floor MODE    8k (default: first 8 KiB, one read call) or header (the
#                   file header, then the header region it declares)
#   --threads N     reads in flight of the parallel floor (default 32)
#   --latency MS    put the store behind a slow store of ours
#                   (repair/bench/SlowStore.c, a pass-through FUSE file system
#                   that makes every request wait MS milliseconds and serves up
#                   to 64 at once: a network store or a busy disk); the
#                   rebuild and both floors go through the same mount. Needs
#                   libfuse3 and /dev/fuse. The mount keeps names and
#                   attributes for 1 s, file contents not across opens; each
#                   run starts 1.1 s after the last, so warm runs pay the wait
#                   for every request, with the store itself in the page cache.
#   --cold MODE     drop (sync; drop_caches before each cold run), evict
#                   (posix_fadvise the store's files out), none; default drop
#                   where /proc/sys/vm/drop_caches is writable, else evict
#   --json-cost     also run each build's rebuild with --json (its JSON Lines to
#                   a file) in every measured round, in turns before and after
#                   the plain run, and tell what --json costs: the medians'
#                   ratio of wall time and of CPU time (user + sys) to the
#                   plain rebuild's, same store, same cache state
#   --work DIR      make the work folder inside DIR (default: /tmp)
#   --keep          keep the work folder (stores, logs, raw figures)
#
# Each store: seed 2017, every minute, 6 frames a minute, the three codecs
# mixed (JPEG pictures 160x120), 1 % damaged, no split files, every camera
# registered; a first untimed rebuild repairs the damaged files, so every
# measured rebuild finds nothing to repair. Warm runs follow one untimed run
# of each program; cold runs drop the page cache before every run. Per-file
# figures divide the process's totals (loader and database reads included) by
# the number of recording files.
set -euo pipefail

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; }

repo=$(cd "$(dirname "$0")/.." && pwd)
sizes=5k,20k day_counts=1 recording_minutes=5 reps=5 floor_mode=8k threads=32 latency="" cold_mode="" work="" keep=0
json_cost=0
bins=()
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0;;
    --sizes) sizes=${2:?}; shift 2;;
    --days) day_counts=${2:?}; shift 2;;
    --recording-minutes) recording_minutes=${2:?}; shift 2;;
    --reps) reps=${2:?}; shift 2;;
    --bin) bins+=("$(realpath "${2:?}")"); shift 2;;
    --floor) floor_mode=${2:?}; shift 2;;
    --threads) threads=${2:?}; shift 2;;
    --latency) latency=${2:?}; shift 2;;
    --cold) cold_mode=${2:?}; shift 2;;
    --work) work=${2:?}; shift 2;;
    --keep) keep=1; shift;;
    --json-cost) json_cost=1; shift;;
    *) echo "bench-rebuild: unknown option $1 (see --help)" >&2; exit 2;;
  esac
done
[[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "bench-rebuild: --reps takes a positive number" >&2; exit 2; }
[[ $threads =~ ^[1-9][0-9]*$ ]] && [ "$threads" -le 256 ] ||
  { echo "bench-rebuild: --threads takes a number from 1 to 256" >&2; exit 2; }
[[ $recording_minutes =~ ^[1-9][0-9]*$ ]] ||
  { echo "bench-rebuild: --recording-minutes takes a positive number" >&2; exit 2; }
[[ $day_counts =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]] ||
  { echo "bench-rebuild: --days takes positive numbers, comma-separated" >&2; exit 2; }
[ -z "$latency" ] || [[ $latency =~ ^[0-9]+(\.[0-9]+)?$ ]] ||
  { echo "bench-rebuild: --latency takes milliseconds (e.g. 1 or 0.5)" >&2; exit 2; }
case $floor_mode in 8k) floor_args=(--bytes 8192);; header) floor_args=(--header-region);;
  *) echo "bench-rebuild: --floor is 8k or header" >&2; exit 2;; esac
IFS=, read -r -a size_list <<< "$sizes"
IFS=, read -r -a days_list <<< "$day_counts"
for size in "${size_list[@]}"; do
  case $size in 5k|20k|100k) ;; *) echo "bench-rebuild: unknown size $size (5k, 20k, 100k)" >&2; exit 2;; esac
done
if [ -n "$latency" ]; then
  [ -c /dev/fuse ] || { echo "bench-rebuild: --latency needs /dev/fuse (FUSE), which this machine lacks" >&2; exit 2; }
  pkg-config --exists fuse3 && command -v fusermount3 > /dev/null ||
    { echo "bench-rebuild: --latency needs libfuse3-dev and fuse3 (scripts/install-deps.sh)" >&2; exit 2; }
fi
if [ -z "$cold_mode" ]; then
  if [ -w /proc/sys/vm/drop_caches ] && (sync && echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null; then
    cold_mode=drop
  else
    cold_mode=evict
  fi
fi
case $cold_mode in drop|evict|none) ;; *) echo "bench-rebuild: --cold is drop, evict or none" >&2; exit 2;; esac

# A new folder of our own (inside --work when given), so that removing it removes nothing else.
if [ -n "$work" ]; then mkdir -p "$work"; work=$(mktemp -d "$(realpath "$work")/bench-rebuild.XXXXXX")
else work=$(mktemp -d /tmp/m4-bench-rebuild.XXXXXX); fi
mount_pid=""
unmount_store() {
  if [ -n "$mount_pid" ]; then
    fusermount3 -u "$work/mnt" 2> /dev/null || true
    wait "$mount_pid" 2> /dev/null || true
    mount_pid=""
  fi
}
cleanup() {
  unmount_store
  if [ "$keep" = 1 ]; then echo "work folder kept: $work"; else echo "removing $work..."; rm -rf "$work"; fi
}
trap cleanup EXIT

find_tool() {  # folder, program name -> its path in a build or a flat folder
  local candidate
  for candidate in "$1/$2" "$1/bin/$2" "$1/tools/zelgen/$2" "$1/lang/$2"; do
    [ -f "$candidate" ] && { echo "$candidate"; return 0; }
  done
  local found; found=$(find "$1" -maxdepth 3 -name "$2" -type f 2>/dev/null | head -n 1)
  [ -n "$found" ] && { echo "$found"; return 0; }
  return 1
}

# --- the machine -------------------------------------------------------------
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
  "$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo) memory, kernel $(uname -r)"
echo "load average at start: $(cut -d ' ' -f 1-3 /proc/loadavg)"
case $cold_mode in
  drop) echo "cold runs: page cache, folder and inode caches dropped (sync; echo 3 > /proc/sys/vm/drop_caches) before each";;
  evict) echo "cold runs: this machine does not let drop_caches be written; only the store's file pages are evicted" \
    "(posix_fadvise DONTNEED) before each cold run, folder and inode caches and the programs stay cached";;
  none) echo "cold runs: not measured (--cold none)";;
esac
if [ -n "$latency" ]; then
  echo "store behind slow-store: every request waits $latency ms, up to 64 served at once; names and attributes" \
    "kept 1 s, contents not across opens; 1.1 s between runs"
fi

# --- the programs ------------------------------------------------------------
if [ ${#bins[@]} -eq 0 ]; then
  echo "building build/release (mendora4-cli, zelgen, language modules)..."
  if ! { cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build "$repo/build/release" --target mendora4-cli zelgen m4_language_modules -j 2; } > "$work/cmake.txt" 2>&1
  then
    echo "bench-rebuild: the build failed" >&2; tail -n 30 "$work/cmake.txt" >&2; exit 1
  fi
  bins=("$repo/build/release")
fi
zelgen=""
for bin in "${bins[@]}"; do
  find_tool "$bin" mendora4-cli > /dev/null && find_tool "$bin" zel4enu.so > /dev/null ||
    { echo "bench-rebuild: $bin holds no mendora4-cli or zel4enu.so" >&2; exit 2; }
  if [ -z "$zelgen" ]; then zelgen=$(find_tool "$bin" zelgen || true); fi
done
[ -n "$zelgen" ] || { echo "bench-rebuild: no zelgen in any --bin folder" >&2; exit 2; }
mkdir -p "$work/tools"
cc -O2 -pthread -o "$work/tools/io-floor" "$repo/repair/bench/IoFloor.c"
cc -O2 -o "$work/tools/run-measured" "$repo/repair/bench/RunMeasured.c"
if [ -n "$latency" ]; then
  # shellcheck disable=SC2046
  cc -O2 -o "$work/tools/slow-store" "$repo/repair/bench/SlowStore.c" $(pkg-config --cflags --libs fuse3)
fi
for index in "${!bins[@]}"; do echo "build $((index + 1)): ${bins[$index]}"; done
echo "store written by $zelgen; floor: $floor_mode, 1 and $threads threads; $reps measured runs each, medians"

# The folder the programs read: the store itself, or the slow store's mount of it.
store_view() { if [ -n "$latency" ]; then echo "$work/mnt"; else echo "$work/store"; fi; }

mount_store() {
  [ -n "$latency" ] || return 0
  mkdir -p "$work/mnt"
  "$work/tools/slow-store" --latency "$latency" --threads 64 "$work/store" "$work/mnt" > "$work/slow-store.txt" 2>&1 &
  mount_pid=$!
  local tries
  for tries in $(seq 100); do
    if mountpoint -q "$work/mnt"; then return 0; fi
    kill -0 "$mount_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "bench-rebuild: the slow store did not mount:" >&2; cat "$work/slow-store.txt" >&2; exit 1
}

drop_cache() {  # store folder
  case $cold_mode in
    drop) sync; echo 3 > /proc/sys/vm/drop_caches;;
    evict) sync; "$work/tools/io-floor" --evict "$1" > /dev/null;;
  esac
}

# Runs one program once and appends its figures to the raw file.
# key (size/days), cache state, program label, then the command.
measure() {
  local key=$1 state=$2 label=$3 out=$work/last
  shift 3
  if [ "$state" = cold ]; then drop_cache "$work/store"; fi
  # Nothing the slow store's mount keeps (for 1 s) is left of the run before.
  if [ -n "$latency" ]; then sleep 1.1; fi
  if ! "$work/tools/run-measured" "$out.io" "$@" > "$out.stdout" 2> "$out.stderr"; then
    echo "bench-rebuild: $label failed on $key ($state):" >&2; tail -n 20 "$out.stdout" "$out.stderr" >&2; exit 1
  fi
  echo "$key $state $label $(cat "$out.io")" >> "$work/raw.txt"
}

measure_floors() {  # key, cache state
  measure "$1" "$2" floor1 "$work/tools/io-floor" "${floor_args[@]}" "$(store_view)"
  measure "$1" "$2" floorN "$work/tools/io-floor" --threads "$threads" "${floor_args[@]}" "$(store_view)"
}

# Runs the rebuild of build INDEX in its own program folder: rebuild INDEX [PREFIX...]
# runs PREFIX... followed by the rebuild command (e.g. measure's arguments),
# with the options of rebuild_options.
rebuild_options=()
rebuild() {
  local index=$1
  shift
  (cd "$work/prog$index" && "$@" env "XDG_CONFIG_HOME=$work/prog$index/config" \
    "M4_LOCK_DIR=$work/prog$index/lock" ./mendora4-cli rebuild --folder "$(store_view)" "${rebuild_options[@]}")
}

# One measured round of build INDEX: the plain rebuild, and with --json-cost
# the rebuild with --json, in turns first and second (rep odd: --json first).
measure_builds() {  # key, cache state, rep
  local index
  for index in "${!bins[@]}"; do
    if [ "$json_cost" = 1 ] && [ $(($3 % 2)) = 1 ]; then
      rebuild_options=(--json); rebuild "$index" measure "$1" "$2" "json$((index + 1))"; rebuild_options=()
    fi
    rebuild "$index" measure "$1" "$2" "build$((index + 1))"
    if [ "$json_cost" = 1 ] && [ $(($3 % 2)) = 0 ]; then
      rebuild_options=(--json); rebuild "$index" measure "$1" "$2" "json$((index + 1))"; rebuild_options=()
    fi
  done
}

prepare_store() {  # size, days: writes the store and a program folder per build
  local cameras hours index
  case $1 in 5k) cameras=14 hours=6;; 20k) cameras=14 hours=24;; 100k) cameras=70 hours=24;; esac
  rm -rf "$work/store" "$work"/prog[0-9]*
  for index in "${!bins[@]}"; do
    mkdir -p "$work/prog$index/etc" "$work/prog$index/lock" "$work/prog$index/config/Quillmark"
    cp "$(find_tool "${bins[$index]}" mendora4-cli)" "$(find_tool "${bins[$index]}" zel4enu.so)" "$work/prog$index/"
    echo '"Language"=dword:00000002' > "$work/prog$index/config/Quillmark/ZEL4.reg"
  done
  "$zelgen" --out "$work/store" --config "$work/prog0/etc/config4.ini" --seed 2017 --days "$2" \
    --cameras "$cameras" --unregistered 0 --first-hour 0 --hours "$hours" --minutes 60 \
    --recording-minutes "$recording_minutes" --frames 6 --jpeg-size 160x120 --damaged 1 --extended 0 \
    > "$work/zelgen-$1-$2.txt"
  for index in "${!bins[@]}"; do
    if [ "$index" != 0 ]; then cp "$work/prog0/etc/config4.ini" "$work/prog$index/etc/"; fi
  done
}

run_store() {  # size, days
  local size=$1 days=$2 key=$1/$2 state rep index files
  prepare_store "$size" "$days"
  echo "== $size x $days day(s): $(sed -n 1p "$work/zelgen-$size-$days.txt"); first rebuild (repairs the damaged files, untimed)..."
  (cd "$work/prog0" && env "XDG_CONFIG_HOME=$work/prog0/config" "M4_LOCK_DIR=$work/prog0/lock" \
    ./mendora4-cli rebuild --folder "$work/store") > "$work/first-$size-$days.txt" 2>&1 ||
    { echo "bench-rebuild: the first rebuild failed" >&2; tail -n 20 "$work/first-$size-$days.txt" >&2; exit 1; }
  files=$(find "$work/store" -name '*.zel' -type f | wc -l)  # the hopeless ones are gone now
  echo "$key $files" >> "$work/files.txt"
  echo "   $files recording files left to measure on"
  mount_store
  for state in warm cold; do
    if [ "$state" = cold ] && [ "$cold_mode" = none ]; then continue; fi
    if [ "$state" = warm ]; then  # one untimed run of each fills the page cache
      "$work/tools/io-floor" "${floor_args[@]}" "$work/store" > /dev/null
      # Behind the slow store a rebuild caches nothing of it: no untimed run needed.
      for index in "${!bins[@]}"; do
        [ -z "$latency" ] || break
        rebuild "$index" > "$work/last.warmup" 2>&1 ||
          { echo "bench-rebuild: build $((index + 1)) failed" >&2; tail -n 20 "$work/last.warmup" >&2; exit 1; }
      done
    fi
    for rep in $(seq "$reps"); do
      echo "   $state run $rep/$reps (load $(cut -d ' ' -f 1 /proc/loadavg))"
      if [ $((rep % 2)) = 1 ]; then measure_floors "$key" "$state"; fi
      measure_builds "$key" "$state" "$rep"
      if [ $((rep % 2)) = 0 ]; then measure_floors "$key" "$state"; fi
    done
  done
  unmount_store
  rm -rf "$work/store"
}

for size in "${size_list[@]}"; do
  for days in "${days_list[@]}"; do run_store "$size" "$days"; done
done

# --- the table ---------------------------------------------------------------
# raw.txt: size/days state label wall_ms=.. user_ms=.. sys_ms=.. maxrss_kb=.. rchar=.. syscr=.. read_bytes=.. threads=..
awk -v builds=${#bins[@]} -v sizes="$sizes" -v dayl="$day_counts" -v nthreads="$threads" '
  function median(key,   count, i, j, t, v) {
    count = n[key]; if (count == 0) return -1
    for (i = 1; i <= count; i++) v[i] = val[key, i]
    for (i = 2; i <= count; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    return count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
  }
  function add(key, value) { val[key, ++n[key]] = value }
  FILENAME ~ /files.txt$/ { files[$1] = $2; next }
  {
    for (i = 4; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    key = $1 SUBSEP $2 SUBSEP $3
    add(key SUBSEP "wall", f["wall_ms"]); add(key SUBSEP "cpu", f["user_ms"] + f["sys_ms"])
    add(key SUBSEP "rss", f["maxrss_kb"] / 1024); add(key SUBSEP "rchar", f["rchar"])
    add(key SUBSEP "syscr", f["syscr"]); add(key SUBSEP "disk", f["read_bytes"]); add(key SUBSEP "threads", f["threads"])
  }
  END {
    printf "\n%-5s %4s %8s %-5s %-5s %6s %6s %9s %8s %8s %9s %8s %8s %6s %8s %6s %8s %4s %7s\n", "size", "days", "files",
      "build", "cache", "r/fl1", "r/fl" nthreads, "rebuild", "floor1", "floor" nthreads, "rb CPU", "fl1 CPU", "rb B/f",
      "rb rd/f", "fl B/f", "fl rd/f", "rb dsk/f", "thr", "rb MB"
    split(sizes, sl, ","); split(dayl, dl, ",")
    for (s = 1; s in sl; s++) for (d = 1; d in dl; d++) for (b = 1; b <= builds; b++) for (c = 1; c <= 2; c++) {
      size = sl[s] "/" dl[d]; state = c == 1 ? "warm" : "cold"
      rb = size SUBSEP state SUBSEP "build" b; f1 = size SUBSEP state SUBSEP "floor1"; fN = size SUBSEP state SUBSEP "floorN"
      if (n[rb SUBSEP "wall"] == 0) continue
      nf = files[size]; rw = median(rb SUBSEP "wall"); w1 = median(f1 SUBSEP "wall"); wN = median(fN SUBSEP "wall")
      printf "%-5s %4d %8d %-5s %-5s %6.2f %6.2f %9.1f %8.1f %8.1f %9.1f %8.1f %8.0f %6.2f %8.0f %6.2f %8.0f %4d %7.1f\n",
        sl[s], dl[d], nf, "b" b, state, rw / w1, rw / wN, rw, w1, wN, median(rb SUBSEP "cpu"), median(f1 SUBSEP "cpu"),
        median(rb SUBSEP "rchar") / nf, median(rb SUBSEP "syscr") / nf, median(f1 SUBSEP "rchar") / nf,
        median(f1 SUBSEP "syscr") / nf, median(rb SUBSEP "disk") / nf, median(rb SUBSEP "threads"), median(rb SUBSEP "rss")
      # How the time grows with the store: against 20k of as many days, and against the first number of days.
      if (sl[s] == "100k" && ("20k/" dl[d] SUBSEP state SUBSEP "build" b SUBSEP "wall") in n)
        scale[b " " state " 100k/" dl[d] " day(s)"] = sprintf("%.2fx the time of 20k (floor1: %.2fx)",
          rw / median("20k/" dl[d] SUBSEP state SUBSEP "build" b SUBSEP "wall"),
          w1 / median("20k/" dl[d] SUBSEP state SUBSEP "floor1" SUBSEP "wall"))
      if (d > 1) {
        first = sl[s] "/" dl[1]
        scale[b " " state " " sl[s] " x " dl[d] " days"] = sprintf("%.2fx %d x the time of %d day(s) (floor1: %.2fx)",
          rw / (dl[d] / dl[1] * median(first SUBSEP state SUBSEP "build" b SUBSEP "wall")), dl[d] / dl[1], dl[1],
          w1 / (dl[d] / dl[1] * median(first SUBSEP state SUBSEP "floor1" SUBSEP "wall")))
      }
    }
    for (key in scale) printf "b%s takes %s\n", key, scale[key]
    for (s = 1; s in sl; s++) for (d = 1; d in dl; d++) for (b = 1; b <= builds; b++) for (c = 1; c <= 2; c++) {
      size = sl[s] "/" dl[d]; state = c == 1 ? "warm" : "cold"
      rb = size SUBSEP state SUBSEP "build" b; js = size SUBSEP state SUBSEP "json" b
      if (n[js SUBSEP "wall"] == 0) continue
      printf "b%d %s %s: --json %.1f ms wall, %.1f ms CPU against %.1f ms, %.1f ms: %+.1f %% wall, %+.1f %% CPU\n", b,
        state, size, median(js SUBSEP "wall"), median(js SUBSEP "cpu"), median(rb SUBSEP "wall"), median(rb SUBSEP "cpu"),
        100 * (median(js SUBSEP "wall") / median(rb SUBSEP "wall") - 1), 100 * (median(js SUBSEP "cpu") / median(rb SUBSEP "cpu") - 1)
    }
    print "\nr/fl1, r/fl" nthreads " = rebuild wall / floor wall, one file after another and " nthreads " reads in flight"
    print "(medians, same store, same cache state); times in ms; CPU = user + sys; B/f, rd/f = bytes asked"
    print "for by read calls (rchar) and read calls (syscr) per recording file; dsk/f = bytes fetched from the"
    print "device (read_bytes) per file; thr = most threads of the rebuild seen at once; rb MB = peak RSS."
  }' "$work/files.txt" "$work/raw.txt"
echo "load average at end: $(cut -d ' ' -f 1-3 /proc/loadavg)"
