#!/usr/bin/env bash
# Writes the site's service worker (web/keyfall-sw.js → SITE/sw.js) for what the site holds: every file
# but the worker itself is cached for offline play, and the build's id is a digest of them all, so that a
# changed file makes a new worker, which browsers then install in place of the old one.
#   tools/web-sw.sh [SITE]
set -euo pipefail
site="${1:-build-web/site}"
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$site"
files=$(find . -type f ! -name sw.js | sed 's|^\./||' | LC_ALL=C sort)
build=$(printf '%s\n' "$files" | xargs sha256sum | sha256sum | cut -c1-16)
list=$(printf '%s\n' "$files" | sed 's/.*/"&"/' | paste -sd, -)
sed -e "s|@KEYFALL_BUILD@|$build|" -e "s|@KEYFALL_FILES@|$list|" "$here/web/keyfall-sw.js" > sw.js
