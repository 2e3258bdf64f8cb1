#!/bin/bash
# Regenerates the body gallery: plot data, pictures, summary and the overview page.
#   tools/gallery/make-gallery.sh GALLERY_BINARY DOCS_DIR WORK_DIR
# Usually run through the build: cmake --build --preset native --target gallery
set -euo pipefail
gallery=$1 docs=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
command -v gnuplot >/dev/null || { echo "gnuplot is missing (Debian package gnuplot-nox)" >&2; exit 1; }

mkdir -p "$docs" "$work"
"$gallery" --out "$work"
for body in $(seq 0 16); do
  gnuplot -e "body=$body; data='$work'; out='$docs'" "$here/body.gp"
done
cp "$work/bodies.txt" "$docs/bodies.txt"

{
  cat "$here/index-head.md"
  echo
  cat "$work/bodies-table.md"
  echo
  for body in $(seq 0 16); do
    printf '## Body %d\n\n' "$body"
    printf '![Body %d impulse response](body-%02d-ir.png)\n\n' "$body" "$body"
    printf '![Body %d spectrum](body-%02d-spectrum.png)\n\n' "$body" "$body"
  done
} > "$docs/index.md"
echo "gallery written to $docs"
