#!/bin/sh
# Builds the Debian package in build/deb (a tree configured for /usr, without
# the tests), checks it with lintian, installs it into a throwaway root with
# dpkg --root, runs meps --version from there, removes it again and checks
# that nothing of it is left. Prints the package's path last.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
jobs=$(nproc 2>/dev/null || echo 2)
build=build/deb
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DMEPS_BUILD_TESTS=OFF -DMEPS_DEBIAN_PACKAGE=ON -DCMAKE_SKIP_INSTALL_RPATH=ON >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/meps_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/meps_*.deb)

echo "== lintian"
lintian --fail-on error "$deb"

echo "== install into a throwaway root"
root=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$root" "$log"' EXIT
# What dpkg says goes to the screen only when it fails.
quietly() {
  "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
}
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The root has no libc to satisfy the dependencies, nor a shell for the
# maintainer scripts (which do nothing; the ldconfig trigger has no libc-bin
# there to answer it), so the scripts run outside it.
quietly dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb"
libdir=$(find "$root/usr/lib" -name 'libmeps.so.0' -printf '%h\n')
LD_LIBRARY_PATH="$libdir" "$root/usr/bin/meps" --version
LD_LIBRARY_PATH="$libdir" "$root/usr/bin/meps" info examples/rgb.eps >/dev/null

echo "== remove"
quietly dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --purge meps
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
if [ -n "$left" ]; then
  echo "left behind after removal:" >&2
  echo "$left" >&2
  exit 1
fi
echo "$deb"
