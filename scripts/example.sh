#!/usr/bin/env bash
# The repair on a small built-in example: builds mendora4-cli and zelgen,
# writes a sample store with damaged and split recording files and an old
# index, puts mendora4-cli with its English language module into a program
# folder of the example, rebuilds the store's index with it and shows what
# happened. Everything goes below build/example; nothing else is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

"$(dirname "$0")/install-deps.sh"

build=build/release
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target mendora4-cli zelgen m4_language_modules

work="$(pwd)/build/example"
rm -rf "$work"
mkdir -p "$work/prog"
cp "$build/bin/mendora4-cli" "$build/bin/zel4enu.so" "$work/prog/"
# The suite's registry file of this example (absent: a fresh install).
export XDG_CONFIG_HOME="$work/config"

echo
echo "== a sample store: 2 days, 4 cameras (one without an address), damaged and split files"
"$build/tools/zelgen/zelgen" --out "$work/store" --config "$work/prog/etc/config4.ini" \
  --seed 7 --days 2 --cameras 4 --hours 2 --minutes 6 --damaged 15 --extended 15 \
  --manifest "$work/manifest.tsv"

echo
echo "== $work/prog/mendora4-cli rebuild"
status=0
"$work/prog/mendora4-cli" rebuild || status=$?

echo
echo "== $work/prog/mendora4-cli list"
"$work/prog/mendora4-cli" list

db="$work/store/zel_20170117/20170117.db"
echo
echo "== a few rows of $db"
sqlite3 -header -column "$db" \
  "SELECT rec_id, cam_id, hour, minute, start_time, end_time, size, img, reserve01 FROM cnt_tb LIMIT 6;"
echo
sqlite3 -header -column "$db" \
  "SELECT rec_id, cam_id, start_time, end_time, resolution, quality, sound, keyword1, rec_size, img_total
   FROM idx_tb LIMIT 6;"
echo
echo "log files: $work/prog/logs/recover/"
exit $status
