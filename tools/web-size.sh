#!/usr/bin/env bash
# Prints the web build's download, as a browser fetches it compressed (gzip -9): the program (wasm and
# JS) and the whole first download (every file of the site: the page, the program, the artwork and the
# SoundFont, the audio worklet, the fonts, the icons, the manifest and the service worker, which fetches
# them all on the first visit).
#   tools/web-size.sh [SITE]
set -euo pipefail
site="${1:-build-web/site}"
zipped() { local total=0; for f in "$@"; do total=$((total + $(gzip -9 -c "$f" | wc -c))); done; echo $total; }
program=$(zipped "$site"/keyfall.wasm "$site"/keyfall.js "$site"/keyfall.worker.js)
mapfile -t files < <(find "$site" -type f)
all=$(zipped "${files[@]}")
awk -v p="$program" -v a="$all" 'BEGIN { printf "web: program (wasm + JS) %.2f MB compressed, first download %.2f MB\n", p / 1e6, a / 1e6 }'
