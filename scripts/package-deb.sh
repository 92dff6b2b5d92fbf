#!/bin/sh
# Builds the Debian packages in build/deb (a tree configured for /usr,
# without the tests) and checks each with lintian; installs them all into a
# throwaway root with dpkg --root, runs meps from there, removes them again
# and checks that nothing of them is left. As root on Debian it then
# installs them on this system and checks them through the toolkits:
# gdk-pixbuf's loader cache and thumbnailer, a Qt 5 and a Qt 6 program and
# libvips' vips and vipsheader; then purges them and checks that the cache
# and the system are as before.
# Prints the packages' paths last.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
work=$(mktemp -d)
log=$work/log
installed_here=""
cleanup() {
  if [ -n "$installed_here" ]; then
    echo "purging the packages after a failure" >&2
    # shellcheck disable=SC2086
    dpkg --purge $packages >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# What a command says goes to the screen only when it fails.
quietly() {
  "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
}
fail() {
  echo "$*" >&2
  exit 1
}

jobs=$(nproc 2>/dev/null || echo 2)
build=build/deb
# The packages are stripped, so the build makes no debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
  -DMEPS_BUILD_TESTS=OFF -DMEPS_BUILD_BENCHMARKS=OFF -DMEPS_DEBIAN_PACKAGE=ON \
  -DCMAKE_SKIP_INSTALL_RPATH=ON >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && quietly cpack -G DEB)
debs=$(ls "$PWD/$build"/*.deb)
packages=$(for deb in $debs; do dpkg-deb -f "$deb" Package; done)
deb_of() {
  ls "$PWD/$build/$1"_*.deb
}

echo "== lintian"
# shellcheck disable=SC2086 # one word a package
lintian --fail-on error $debs

echo "== install into a throwaway root"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The root has no libc to satisfy the dependencies, nor a shell for the
# maintainer scripts (which do nothing; the triggers have no package there
# to answer them), so the scripts run outside it.
in_root="--root=$root --force-depends --force-not-root --force-script-chrootless"
# shellcheck disable=SC2086
quietly dpkg $in_root -i $debs
libdir=$(find "$root/usr/lib" -name 'libmeps.so.0' -printf '%h\n')
LD_LIBRARY_PATH="$libdir" "$root/usr/bin/meps" --version
LD_LIBRARY_PATH="$libdir" "$root/usr/bin/meps" info examples/rgb.eps >/dev/null

echo "== remove from the throwaway root"
# shellcheck disable=SC2086
quietly dpkg $in_root --purge $packages
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
if [ -n "$left" ]; then
  echo "left behind after removal:" >&2
  echo "$left" >&2
  exit 1
fi

if [ "$(id -u)" -ne 0 ] || [ ! -f /etc/debian_version ]; then
  echo "== not root on Debian: the packages are not installed on this system"
  echo "$debs"
  exit 0
fi

echo "== install on this system"
for package in $packages; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [ -n "$status" ] && [ "$status" != not-installed ]; then
    echo "$package is on this system already ($status); purge it first" >&2
    exit 1
  fi
done
cache=$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)
cache_lists_loader() {
  grep -q 'libpixbufloader-meps\.so' "$cache"
}

# A Qt 5 and a Qt 6 program, each reading through the plugin in its Qt's
# plugin folder; it exits 3 while the plugin is not there.
for qt in 5 6; do
  # shellcheck disable=SC2046 # the compiler's options
  g++ -std=c++17 -fPIC packaging/debian/qt-read-check.cpp -o "$work/qt$qt-read-check" \
    $(pkg-config --cflags --libs Qt${qt}Gui)
done
qt_reads() {
  "$work/qt$1-read-check" examples/rgb.eps 2>&1
}
no_qt_plugin() {
  for qt in 5 6; do
    status=0
    qt_reads $qt >/dev/null || status=$?
    [ $status -eq 3 ] || fail "Qt $qt: the meps plugin is there $1"
  done
}
no_qt_plugin "before the packages are installed"

# The loader libvips picks for the example: mepsload once the module is in
# libvips' module folder.
vips_loader() {
  vipsheader -f vips-loader examples/rgb.eps 2>/dev/null || true
}
[ "$(vips_loader)" != mepsload ] || fail "libvips reads through vips-meps.so before the packages are installed"

# Unpacked before libmeps-read0, the loader cannot load and stays out of
# gdk-pixbuf's cache; its own trigger, on being configured once the library
# is there, has the cache renewed with it.
installed_here=yes
quietly dpkg --unpack "$(deb_of gdk-pixbuf-loader-meps)"
quietly dpkg --triggers-only --pending
! cache_lists_loader || fail "the cache lists the loader before libmeps-read0 is installed"
quietly dpkg -i "$(deb_of libmeps0)" "$(deb_of libmeps-read0)" "$(deb_of meps-common)"
! cache_lists_loader || fail "the cache lists the loader before the loader is configured"
quietly dpkg --configure gdk-pixbuf-loader-meps
cache_lists_loader || fail "configuring gdk-pixbuf-loader-meps left it out of $cache"
echo "the loader's trigger renewed $cache"

# shellcheck disable=SC2086
quietly env DEBIAN_FRONTEND=noninteractive apt-get install -y $debs
/usr/bin/meps --version
cache_lists_loader || fail "$cache does not list the meps loader"
gdk-pixbuf-thumbnailer -s 128 examples/rgb.eps "$work/rgb.png"
[ "$(file --brief --mime-type "$work/rgb.png")" = image/png ] ||
  fail "gdk-pixbuf-thumbnailer made no PNG of examples/rgb.eps"
echo "gdk-pixbuf-thumbnailer: $(file --brief "$work/rgb.png")"
for qt in 5 6; do
  read_by_qt=$(qt_reads $qt) || fail "Qt $qt: $read_by_qt"
  echo "Qt $qt: $read_by_qt"
done
[ "$(vips_loader)" = mepsload ] || fail "libvips does not read examples/rgb.eps through vips-meps.so"
vips copy examples/rgb.eps "$work/rgb.v"
echo "libvips: $(vipsheader "$work/rgb.v")"

echo "== purge from this system"
# shellcheck disable=SC2086
quietly dpkg --purge $packages
installed_here=""
! cache_lists_loader || fail "$cache still lists the meps loader"
no_qt_plugin "after purging"
[ "$(vips_loader)" != mepsload ] || fail "libvips still reads through vips-meps.so after purging"
for deb in $debs; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$' || true
done >"$work/files"
left=""
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    echo "left behind after purging: $file" >&2
    left=yes
  fi
done <"$work/files"
[ -z "$left" ] || exit 1
echo "$debs"
