#!/bin/sh
# Builds the fuzz targets and runs each for SECONDS (default 40) from the
# seed corpus. A long campaign: fuzz/run.sh 3600
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-40}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
out=build/fuzz
build/fuzz/meps_fuzz_corpus "$out/corpus/header" "$out/corpus/import"
mkdir -p "$out/corpus/scan" "$out/findings"
printf '300 300 8 1 0 0 254000 -254000 @BMP' >"$out/corpus/scan/seed"
for target in header import scan; do
  echo "== fuzz_$target for ${seconds}s"
  "$out/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -dict=fuzz/meps.dict -artifact_prefix="$out/findings/$target-" -print_final_stats=1 \
    "$out/corpus/$target" 2>&1 | grep -E "^(stat::|==|INFO: (Seed|Done))|ERROR|SUMMARY" || true
  if ls "$out/findings/$target-"* >/dev/null 2>&1; then
    echo "fuzz_$target found a failure: $(ls "$out/findings/$target-"*)" >&2
    exit 1
  fi
done
