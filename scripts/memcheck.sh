#!/bin/sh
# Every bundled example through the meps tool under valgrind's memcheck:
# whole, cropped, resampled, as a thumbnail of each source and its extras,
# as many at once as there are cores. Needs the default build.
set -eu
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One line a check, the tool's arguments, each writing into a folder of
# its own.
n=0
check() {
  n=$((n + 1))
  mkdir "$out/$n"
  echo "$*" | sed "s|OUT|$out/$n|"
}
for file in examples/*.eps; do
  check convert --quiet "$file" OUT/whole.png
  check convert --quiet --crop 3,2,40,30 "$file" OUT/crop.tif
  case $file in
    # The filter resamples 1 bit and whole bytes a pixel only.
    */grey4.eps) ;;
    *) check convert --quiet --resample 20x10 "$file" OUT/small.pam ;;
  esac
  check extras "$file" OUT/extras
  check thumbnail --size 16 "$file" OUT/thumbnail.png
done >"$out/checks"
check convert --quiet --thumbnail examples/duotone-clip-preview.eps OUT/thumb.png >>"$out/checks"
# A failed check stops xargs (status 255) and names itself.
xargs -P "$(nproc 2>/dev/null || echo 2)" -L 1 sh -c '
  valgrind -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    build/default/meps "$@" >/dev/null || { echo "memcheck failed: meps $*" >&2; exit 255; }' meps \
  <"$out/checks"
echo "memcheck: clean"
