#!/bin/bash
# Codec speed and size: implode/explode against zlib and libdeflate on the
# same 4096-byte sectors of a game disc's kind of data, codec alone and read
# out of an archive. Builds the native benchmark (clang-14, -O2, no
# sanitizers), makes the corpus in a temporary folder, runs on one core
# (taskset) with interleaved repetitions and prints medians with spread.
#
#   tools/bench-codec.sh [repetitions] [google-benchmark flags]
#
# The corpus, about 2 MiB of each kind, made afresh each run from what the
# machine has (nothing of it is kept):
#   text       C headers of /usr/include, in sorted path order
#   code       the mingw-w64 i686 runtime DLLs (32-bit Windows code)
#   bmp8       ImageMagick pictures with a 256-colour palette
#   bmp24      ImageMagick pictures in 24-bit colour
#   pcm        16-bit stereo PCM at 22050 Hz, synthesised (tones and noise)
#   packed     already compressed data: gzip'd docs and a JPEG
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/native-codec-bench"
reps=${1:-9}
[ $# -gt 0 ] && shift

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DGH_SANITIZE=OFF -DGH_BENCHMARKS=ON \
      -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target codec_bench >/dev/null

dir=$(mktemp -d /tmp/gh-codec-XXXXXX)
trap 'rm -rf "$dir"' EXIT
part=$((2 << 20))

# Concatenates the files named on standard input (sorted) up to part bytes.
take() { sort | while read -r f; do cat "$f"; done 2>/dev/null | head -c "$part" >"$1" || true; }

find /usr/include -name '*.h' -type f | take "$dir/1-text"
find /usr/lib/gcc/i686-w64-mingw32 /usr/i686-w64-mingw32/lib -name '*.dll' -type f | take "$dir/2-code"

convert -size 640x480 -seed 11 plasma:fractal -colors 256 -type Palette -compress None BMP3:"$dir/p8a.bmp"
convert logo: -resize 1024x768! -colors 256 -type Palette -compress None BMP3:"$dir/p8b.bmp"
convert -size 800x600 -seed 5 gradient:navy-gold -swirl 120 -colors 64 -type Palette -compress None BMP3:"$dir/p8c.bmp"
convert -size 640x480 -seed 2 plasma:tan-navy -colors 128 -type Palette -compress None BMP3:"$dir/p8d.bmp"
printf '%s\n' "$dir"/p8?.bmp | take "$dir/3-bmp8"
convert -size 640x480 -seed 23 plasma:fractal -blur 0x1 -type TrueColor -compress None BMP3:"$dir/p24a.bmp"
convert rose: -resize 640x480! -type TrueColor -compress None BMP3:"$dir/p24b.bmp"
convert logo: -resize 640x480! -type TrueColor -compress None BMP3:"$dir/p24c.bmp"
printf '%s\n' "$dir"/p24?.bmp | take "$dir/4-bmp24"

python3 - "$dir/5-pcm" "$part" <<'EOF'
import math, random, struct, sys
random.seed(7)
rate, frames = 22050, int(sys.argv[2]) // 4
notes = [220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0]
out = bytearray(b'RIFF' + struct.pack('<I', 36 + frames * 4) + b'WAVEfmt ' +
                struct.pack('<IHHIIHH', 16, 1, 2, rate, rate * 4, 4, 16) +
                b'data' + struct.pack('<I', frames * 4))
note_len = rate // 4
for i in range(frames - 11):
    n = i // note_len
    f = notes[(n * 5 + n // 3) % len(notes)]
    t = (i % note_len) / rate
    env = math.exp(-4.0 * t)
    v = env * (0.5 * math.sin(2 * math.pi * f * i / rate) + 0.2 * math.sin(4 * math.pi * f * i / rate))
    v += 0.1 * math.sin(2 * math.pi * 55.0 * i / rate) + random.gauss(0, 0.01)
    l = max(-32768, min(32767, int(v * 20000)))
    r = max(-32768, min(32767, int(v * 17000 + random.gauss(0, 150))))
    out += struct.pack('<hh', l, r)
open(sys.argv[1], 'wb').write(out)
EOF

convert -size 1024x768 -seed 3 plasma:fractal -quality 85 "$dir/packed.jpg"
{ find /usr/share/doc -name '*.gz' -type f; echo "$dir/packed.jpg"; } | take "$dir/6-packed"
rm -f "$dir"/*.bmp "$dir"/*.jpg

taskset -c "${GH_BENCH_CPU:-2}" "$build/bench/codec_bench" --corpus="$dir" \
    --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 "$@"
