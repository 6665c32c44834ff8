#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and fuzzes each for a short fixed time, starting from the corpus
# kept in fuzz/corpus. New inputs go to a scratch copy; the kept corpus changes
# only by hand. M4_FUZZ_SECONDS sets the time per target (default 60),
# M4_FUZZ_BUILD_DIR the build folder (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${M4_FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
dir=${M4_FUZZ_BUILD_DIR:-build/fuzz}

echo "== fuzzing (${seconds} s per target)"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DM4_FUZZ=ON -DM4_SANITIZE=ON -DM4_BUILD_TESTS=OFF -DM4_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
# The fuzz targets this build offers.
targets=(recfile_fuzzer settings_fuzzer registry_fuzzer langmodule_fuzzer oldindex_fuzzer)
if grep -q 'add_executable(probe_fuzz' probe/CMakeLists.txt 2>/dev/null; then targets+=(probe_fuzz); fi
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A crash, hang, sanitizer report or broken rule of a target fails the run;
# its input stays in $dir/artifacts.
run_target() {
  local target=$1 binary=$2 corpus=$3; shift 3
  mkdir -p "$work/$target" "$dir/artifacts"
  cp "$corpus"/* "$work/$target/"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/artifacts/$target-" -print_final_stats=1 "$@" "$work/$target"
}

run_target recfile_fuzzer fuzz/recfile_fuzzer fuzz/corpus/recfile -max_len=80000 -dict=fuzz/recfile.dict
run_target settings_fuzzer fuzz/settings_fuzzer fuzz/corpus/settings -max_len=16384 -dict=fuzz/settings.dict
run_target registry_fuzzer fuzz/registry_fuzzer fuzz/corpus/registry -max_len=4096 -dict=fuzz/registry.dict
run_target langmodule_fuzzer fuzz/langmodule_fuzzer fuzz/corpus/langmodule -max_len=40000
run_target oldindex_fuzzer fuzz/oldindex_fuzzer fuzz/corpus/oldindex -max_len=20000 -dict=fuzz/oldindex.dict
if [[ " ${targets[*]} " == *" probe_fuzz "* ]]; then
  run_target probe_fuzz probe/probe_fuzz probe/fuzz/corpus
fi
