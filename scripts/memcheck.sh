#!/bin/sh
# Every bundled example through the meps tool under valgrind's memcheck:
# whole, cropped, resampled, as a thumbnail of each source and its extras. Needs the
# default build.
set -eu
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
check() {
  valgrind -q --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    build/default/meps "$@" >/dev/null
}
for file in examples/*.eps; do
  check convert --quiet "$file" "$out/whole.png"
  check convert --quiet --crop 3,2,40,30 "$file" "$out/crop.tif"
  case $file in
    # The filter resamples 1 bit and whole bytes a pixel only.
    */grey4.eps) ;;
    *) check convert --quiet --resample 20x10 "$file" "$out/small.pam" ;;
  esac
  check extras "$file" "$out/extras"
  check thumbnail --size 16 "$file" "$out/thumbnail.png"
done
check convert --quiet --thumbnail examples/duotone-clip-preview.eps "$out/thumb.png"
echo "memcheck: clean"
