#!/bin/sh
# Builds the filter and the meps tool, shows what the filter reads of a
# bundled example and converts it to PNG.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh native
cmake --preset default >/dev/null
cmake --build --preset default
out=build/default/examples
mkdir -p "$out"
build/default/meps info examples/rgb.eps
build/default/meps convert examples/rgb.eps "$out/rgb.png"
echo "wrote $out/rgb.png"
