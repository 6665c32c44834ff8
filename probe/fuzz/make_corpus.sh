#!/usr/bin/env bash
# Seeds of the frame-probing fuzz input (see ProbeFuzz.h): the encoder
# configurations of vidprobe/tests/data behind a 00 byte, and small JPEG
# pictures made by ffmpeg behind an odd byte. The tests only read the files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for cfg in "$here"/../../vidprobe/tests/data/*.cfg; do
  { printf '\x00'; cat "$cfg"; } > "$out/cfg_$(basename "$cfg" .cfg)"
done

# jpeg <name> <size> <pixel format> [options...]
jpeg() {
  local name=$1 size=$2 pix=$3
  shift 3
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc=size=${size}:rate=1" -frames:v 1 \
    -pix_fmt "$pix" -c:v mjpeg -flags +bitexact "$@" -f mjpeg "$tmp/p.jpg"
  { printf '\x01'; cat "$tmp/p.jpg"; } > "$out/jpeg_$name"
}
jpeg 32x24_420 32x24 yuvj420p
jpeg 33x25_422 33x25 yuvj422p
jpeg 16x16_444 16x16 yuvj444p
jpeg 48x32_gray 48x32 gray
jpeg 160x120_420 160x120 yuvj420p -q:v 20
# The same picture decoded at 1/2 with the fast settings and grey chroma.
{ printf '\x25'; tail -c +2 "$out/jpeg_32x24_420"; } > "$out/jpeg_32x24_420_options"
