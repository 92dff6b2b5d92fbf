#!/bin/sh
# Builds and runs every test: natively, under AddressSanitizer and
# UndefinedBehaviorSanitizer, as Windows programs under wine, the threaded
# encoders' tests under ThreadSanitizer, the examples under valgrind, a
# short run of each fuzz target, and the Debian package built, checked with
# lintian, installed into a throwaway root and removed.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh all
jobs=$(nproc 2>/dev/null || echo 2)
for preset in default asan windows; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # A new wine prefix is made on first use; make it once, not per test.
  if [ "$preset" = windows ]; then cmake/wine-run.sh wineboot --init >/dev/null 2>&1 || true; fi
  ctest --preset "$preset" -j "$jobs"
done
echo "== tsan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
echo "== memcheck"
scripts/memcheck.sh
echo "== fuzz smoke"
fuzz/run.sh 20
echo "== debian package"
scripts/package-deb.sh
echo "all tests passed"
