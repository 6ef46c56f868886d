#!/usr/bin/env bash
# Renders the application icon's PNG sizes from assets/icons/nibbo.svg
# (needs rsvg-convert, Debian package librsvg2-bin). The PNGs are committed,
# so building never needs this; run it after changing the SVG.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$root/assets/icons/nibbo.svg" -o "$root/assets/icons/nibbo-$size.png"
done
