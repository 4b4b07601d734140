#!/usr/bin/env bash
# Installs the Debian packages Keyfall builds and runs with, skipping those already present.
#   tools/setup.sh          what `make play`, `make test` and `make bench` need
#   tools/setup.sh checks   that, and the static checkers of `make lint` and `make format-check`
#   tools/setup.sh sanitize that, and clang's runtime libraries (sanitizers, libFuzzer) for
#                           `make sanitize` and `make fuzz`
#   tools/setup.sh web      that, and emscripten with what tools/web-libs.sh needs to build the web
#                           build's libraries from Debian's source packages (a deb-src list for them)
#   tools/setup.sh web-test that, and Chromium and npm for the browser tests of tests/web
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libfluidsynth-dev fluid-soundfont-gm timgm6mb-soundfont
  libcairo2-dev libpango1.0-dev librsvg2-dev libxml2-dev libturbojpeg0-dev
  libcurl4-openssl-dev libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpq-dev postgresql libboost-dev
  fonts-comfortaa fonts-lato
  librsvg2-bin desktop-file-utils appstream dpkg-dev clang
)
if [ "${1:-}" = checks ]; then
  packages+=(cppcheck clang-tidy clang-format)
fi
if [ "${1:-}" = sanitize ]; then
  packages+=(libclang-rt-14-dev)
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ "${1:-}" = web-test ]; then
  packages+=(chromium)
  command -v npm > /dev/null || packages+=(npm)
fi
if [ "${1:-}" = web ]; then
  packages+=(emscripten autotools-dev tcl make fonttools)
  # The web libraries' sources come from the same archive and release this machine installs from: its
  # own Debian entries, repeated for source packages.
  list=/etc/apt/sources.list.d/keyfall-web-src.sources
  if [ ! -s "$list" ]; then
    entries=$(for f in /etc/apt/sources.list.d/*.sources; do [ "$f" = "$list" ] || cat "$f"; echo; done 2>/dev/null |
      awk -v RS= -v ORS='\n\n' '/Types:[^\n]*deb/ && /debian-archive-keyring/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }')
    if [ -z "$entries" ] && [ -f /etc/apt/sources.list ]; then
      list=/etc/apt/sources.list.d/keyfall-web-src.list
      entries=$(grep -E '^deb [^ ]*/debian' /etc/apt/sources.list | sed 's/^deb /deb-src /')
    fi
    printf '%s\n' "$entries" | $sudo tee "$list" > /dev/null
    $sudo apt-get update -qq
  fi
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
