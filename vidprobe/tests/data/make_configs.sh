#!/usr/bin/env bash
# Makes the MPEG-4 decoder configurations used by the tests: one picture of
# ffmpeg's test pattern is encoded with ffmpeg's mpeg4 encoder, and the bytes
# in front of the first picture (start code 00 00 01 B6) are kept.
#
# File names: mpeg4_<width>x<height>[_<variant>].cfg. Run from anywhere; the
# files land beside this script. The tests only read the files.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# make <width>x<height> <variant or -> [extra encoder options...]
make() {
  local size=$1 variant=$2
  shift 2
  local name="mpeg4_${size}"
  [ "$variant" != "-" ] && name="${name}_${variant}"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc=size=${size}:rate=1" -frames:v 1 \
    -c:v mpeg4 -flags +bitexact "$@" -f m4v "$tmp/out.m4v"
  python3 - "$tmp/out.m4v" "${name}.cfg" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
end = data.find(b'\x00\x00\x01\xb6')
if end <= 0:
    sys.exit('no picture start code in ' + sys.argv[1])
open(sys.argv[2], 'wb').write(data[:end])
PY
}

# Sizes of the resolution table.
make 160x120 -
make 320x240 -
make 352x288 -
make 640x480 -
make 720x480 -
make 1280x720 -
make 1920x1080 -
make 2560x1440 -
make 3840x2160 -
# Odd and off-table sizes.
make 177x97 -
make 720x483 -
make 721x481 -
make 2x2 -
# Layer variants: extended pixel aspect, a time base that needs 15 bits,
# B-pictures (low_delay off), interlaced coding, quarter-pel (layer verid 2),
# and an explicit profile and level.
make 720x480 par -aspect 16:9
make 640x480 ntsc -r 30000/1001
make 352x288 bframes -bf 2
make 720x576 interlaced -flags +bitexact+ildct
make 1280x720 qpel -flags +bitexact+qpel
make 1920x1080 asp -profile:v 15 -level 5
