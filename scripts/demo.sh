#!/bin/sh
# Builds the filter and runs it over the bundled example.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh native
cmake --preset default >/dev/null
cmake --build --preset default
build/default/meps_demo examples/gradient.eps
