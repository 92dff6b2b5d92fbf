#!/bin/sh
# Builds the fuzz targets and runs each for SECONDS (default 40) from the
# seed corpus, as many at once as there are cores. A long campaign:
# fuzz/run.sh 3600
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-40}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
out=build/fuzz
build/fuzz/meps_fuzz_corpus "$out/corpus/header" "$out/corpus/import"
mkdir -p "$out/corpus/kernels" "$out/corpus/scan" "$out/corpus/write" "$out/corpus/read_api" \
  "$out/corpus/pixbuf" "$out/corpus/qt" "$out/corpus/gimp" "$out/corpus/vips" "$out/findings"
# The reading library and the toolkits' loaders take the files as they are,
# as the header target does.
for target in read_api pixbuf qt gimp vips; do cp "$out/corpus/header/"seed-* "$out/corpus/$target/"; done
printf '300 300 8 1 0 0 254000 -254000 @BMP' >"$out/corpus/scan/seed"
# 100 bytes wanted, alignment 3, no digit carried: lines of 64 digits.
printf '\144\0\3\0%s\r\n%s\r\n' "$(printf '0123456789abcdefABCDEF%.0s' 1 2 3)" \
  "$(printf 'F0e1D2c3%.0s' 1 2 3 4 5 6 7 8)" >"$out/corpus/kernels/seed"
# Every kind (0 to 6) in PNG, TIFF and JPEG (0 to 2), 3 threads, the
# default level, deflate, 33 x 67 pixels at 72 dpi (2834646 pixels per
# kilometre).
for kind in 0 1 2 3 4 5 6; do
  for format in 0 1 2; do
    # shellcheck disable=SC2059 # the kind and format are octal escapes
    printf "\\$kind\\$format\\3\\1\\2\\0\\40\\0\\102\\0\\53\\100\\326\\0\\53\\100\\326MOSAIC-WERK" \
      >"$out/corpus/write/seed-$kind-$format"
  done
done
# Each target runs for the time given, as many at once as there are cores;
# their reports follow in order.
fuzz() {
  target=$1
  # The dictionary holds the EPS format's keywords.
  dict="-dict=fuzz/meps.dict"
  if [ "$target" = write ]; then dict=""; fi
  # shellcheck disable=SC2086 # an empty $dict is no argument
  "$out/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    $dict -artifact_prefix="$out/findings/$target-" -print_final_stats=1 \
    "$out/corpus/$target" >"$out/log-$target" 2>&1 || true
}
targets="header import kernels scan write read_api pixbuf qt gimp vips"
jobs=$(nproc 2>/dev/null || echo 2)
running=0
for target in $targets; do
  fuzz "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait
failed=0
for target in $targets; do
  echo "== fuzz_$target for ${seconds}s"
  grep -E "^(stat::|==|INFO: (Seed|Done))|ERROR|SUMMARY" "$out/log-$target" || true
  if ls "$out/findings/$target-"* >/dev/null 2>&1; then
    echo "fuzz_$target found a failure: $(ls "$out/findings/$target-"*)" >&2
    failed=1
  fi
done
exit "$failed"
