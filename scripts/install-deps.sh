#!/bin/sh
# Installs the Debian packages the build and the tests need; does nothing
# when all are present. Usage: scripts/install-deps.sh [native|all|bench|package]
#   native: what the Linux build needs; all (default): also the Windows
#   cross build, wine, the fuzzing compiler and the packaging tools;
#   bench: native, the painting bench/end_to_end.py converts, strace
#   for bench/read_counts.py, and for bench/loaders.py gdk-pixbuf's
#   introspection data and KDE's EPS plugin for Qt 5; package:
#   native and what scripts/package-deb.sh builds and checks the Debian
#   package with.
set -eu
native="cmake ninja-build pkg-config g++ valgrind libgtest-dev googletest libbenchmark-dev locales libpng-dev zlib1g-dev libisal-dev libzstd-dev pngcheck libtiff-dev libtiff-tools libjpeg62-turbo-dev liblcms2-dev libwmf-dev libcli11-dev nlohmann-json3-dev ghostscript libgs-common epstool librsvg2-bin xplanet-images pybind11-dev python3-dev python3-numpy python3-pil python3-pytest python3-dask python3-distributed shared-mime-info libglib2.0-bin python3-gi gir1.2-glib-2.0 man-db binutils libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin qtbase5-dev qt6-base-dev kimageformat-plugins libgimp2.0-dev gimp libvips-dev libvips-tools"
windows="g++-mingw-w64-x86-64-posix wine64"
fuzz="clang libclang-rt-14-dev"
bench="plasma-workspace-wallpapers strace gir1.2-gdkpixbuf-2.0"
packaging="dpkg-dev file lintian"
case "${1:-all}" in
  native) wanted="$native" ;;
  all) wanted="$native $windows $fuzz $packaging" ;;
  bench) wanted="$native $bench" ;;
  package) wanted="$native $packaging" ;;
  *) echo "usage: $0 [native|all|bench|package]" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -n "$missing" ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing:$missing"
$sudo apt-get update -qq
# shellcheck disable=SC2086 # the list is meant to split into words
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
