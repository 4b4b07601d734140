#!/usr/bin/env bash
# Builds the C libraries the WebAssembly build links, with Debian's emscripten, from Debian's source
# packages at the versions pinned below, into DEPS/prefix (default build-web/deps). Each library is built
# once and kept while its version and its recipe here are unchanged (a stamp per library); independent
# libraries build side by side, each with JOBS compile jobs. Only the features the game uses are built.
#   tools/web-libs.sh [DEPS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$(mkdir -p "${1:-$root/build-web/deps}" && cd "${1:-$root/build-web/deps}" && pwd)"
jobs="${JOBS:-4}"
prefix="$deps/prefix"
mkdir -p "$deps/sources" "$deps/src" "$deps/stamps" "$deps/logs" "$prefix/lib/pkgconfig" "$prefix/include"

# Debian source package and version of each library. pixman's Debian diff is not on the archive's
# mirror here, so its upstream tarball is taken alone (its checksum still checked against the .dsc).
declare -A package=([sqlite]=sqlite3 [libxml2]=libxml2 [pixman]=pixman [cairo]=cairo [fluidsynth]=fluidsynth
  [jpeg]=libjpeg-turbo [zlib]=zlib [png]=libpng1.6 [sdl2]=libsdl2)
declare -A version=([sqlite]=3.40.1-2+deb12u2 [libxml2]=2.9.14+dfsg-1.3~deb12u6 [pixman]=0.42.2-1
  [cairo]=1.16.0-7 [fluidsynth]=2.3.1-2 [jpeg]=1:2.1.5-2 [zlib]=1:1.2.13.dfsg-1 [png]=1.6.39-2+deb12u5
  [sdl2]=2.26.5+dfsg-1)
declare -A orig_only=([pixman]=1)

# emcc needs Debian's acorn when node comes from elsewhere; node 20's fetch breaks the loader's
# file reads under node.
export NODE_PATH=/usr/share/nodejs
export NODE_OPTIONS="--no-experimental-fetch"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
export CFLAGS="-O2 -pthread" CXXFLAGS="-O2 -pthread" LDFLAGS="-pthread"
host=wasm32-unknown-emscripten

# Autotools scripts older than WebAssembly learn its name from Debian's current config.sub, as
# Debian's own builds do; the generated scripts stay newer than the inputs that Debian's patches
# touched (tests and documentation only), so make does not ask for automake.
prepare_autotools() {
  find "$1" -name config.sub -exec cp /usr/share/misc/config.sub {} \;
  find "$1" -name config.guess -exec cp /usr/share/misc/config.guess {} \;
  find "$1" \( -name aclocal.m4 -o -name configure -o -name Makefile.in -o -name config.h.in \) -exec touch {} +
}

# An autotools configure for the web, with our prefix's pkg-config files (emconfigure would put its
# own search path in their place).
configure_for_web() {
  CC=emcc CXX=em++ AR=emar RANLIB=emranlib ./configure -q --host=$host "$@"
}

# The unpacked source of a library, fetched with apt-get source into sources/ on first use.
unpack() {
  local lib=$1 pkg=${package[$1]} ver=${version[$1]}
  local dir="$deps/src/$lib-${ver//:/_}"
  if [ ! -d "$dir" ]; then
    local dsc="$deps/sources/${pkg}_${ver#*:}.dsc"
    if [ -n "${orig_only[$lib]:-}" ]; then
      (cd "$deps/sources" && apt-get source -qq --download-only --tar-only "$pkg=$ver" 2>/dev/null &&
        apt-get source -qq --download-only --dsc-only "$pkg=$ver" 2>/dev/null) || true
      local tarball
      tarball=$(sed -n '/^Checksums-Sha256:/,/^[A-Z]/p' "$dsc" | awk '/orig\.tar/ {print $3}')
      (cd "$deps/sources" && sed -n '/^Checksums-Sha256:/,/^[A-Z]/p' "$dsc" | awk '/orig\.tar/ {print $1"  "$3}' |
        sha256sum --quiet -c -)
      mkdir -p "$dir.part" && tar xf "$deps/sources/$tarball" -C "$dir.part" --strip-components=1
    else
      [ -f "$dsc" ] || (cd "$deps/sources" && apt-get source -qq --download-only "$pkg=$ver" 2>/dev/null)
      rm -rf "$dir.part" && dpkg-source --no-check -x "$dsc" "$dir.part" > /dev/null
    fi
    prepare_autotools "$dir.part"
    mv "$dir.part" "$dir"
  fi
  echo "$dir"
}

build_glib() { # our stand-in, for FluidSynth (see tools/web/glib/glib.h)
  local out="$deps/src/glib"
  rm -rf "$out" && mkdir -p "$out" "$prefix/include/glib"
  emcc $CFLAGS -std=gnu11 -Wall -Wextra -c "$root/tools/web/glib/glib.c" -I "$root/tools/web/glib" -o "$out/glib.o"
  emar rcs "$prefix/lib/libglib-2.0.a" "$out/glib.o"
  cp "$root/tools/web/glib/glib.h" "$prefix/include/"
  cp "$root/tools/web/glib/glib/gstdio.h" "$prefix/include/glib/"
  for name in glib-2.0 gthread-2.0; do
    printf 'prefix=%s\nName: %s\nDescription: GLib stand-in\nVersion: 2.74.0\nCflags: -I${prefix}/include\nLibs: %s\n' \
      "$prefix" "$name" "$([ $name = glib-2.0 ] && echo '-L${prefix}/lib -lglib-2.0')" > "$prefix/lib/pkgconfig/$name.pc"
  done
}

build_sqlite() { # the amalgamation, made by SQLite's own build on the host, then compiled alone
  local src
  src=$(unpack sqlite)
  (cd "$src" && { [ -f sqlite3.c ] || { ./configure -q > /dev/null && make -s sqlite3.c > /dev/null; }; })
  emcc $CFLAGS -c "$src/sqlite3.c" -o "$src/sqlite3.o" -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_DQS=0 -DSQLITE_OMIT_DEPRECATED -DSQLITE_OMIT_SHARED_CACHE \
    -DSQLITE_USE_ALLOCA -DSQLITE_OMIT_PROGRESS_CALLBACK
  rm -f "$prefix/lib/libsqlite3.a" && emar rcs "$prefix/lib/libsqlite3.a" "$src/sqlite3.o"
  cp "$src/sqlite3.h" "$prefix/include/"
  local v=${version[sqlite]}
  printf 'prefix=%s\nName: sqlite3\nDescription: SQLite\nVersion: %s\nCflags: -I${prefix}/include\nLibs: -L${prefix}/lib -lsqlite3\n' \
    "$prefix" "${v%%-*}" > "$prefix/lib/pkgconfig/sqlite3.pc"
}

build_libxml2() { # the parser and tree only
  local src
  src=$(unpack libxml2)
  (cd "$src" && configure_for_web --prefix="$prefix" --disable-shared --enable-static \
    --without-python --without-zlib --without-lzma --without-http --without-ftp --without-modules \
    --without-catalog --without-docbook --without-html --without-schematron --without-schemas \
    --without-xinclude --without-xptr --without-xpath --without-c14n --without-legacy --without-debug \
    --without-iconv --without-icu --without-readline --without-history --without-regexps \
    --without-valid --without-pattern --without-writer --without-reader --without-sax1 --without-push \
    --without-output --without-iso8859x --without-lzma > /dev/null &&
    make -s -j"$jobs" libxml2.la > /dev/null &&
    make -s install-libLTLIBRARIES install-pkgconfigDATA > /dev/null && make -s -C include install > /dev/null)
}

build_zlib() { # for PNG
  local src
  src=$(unpack zlib)
  (cd "$src" && CC=emcc AR=emar RANLIB=emranlib ./configure --static --prefix="$prefix" > /dev/null &&
    make -s -j"$jobs" libz.a > /dev/null && make -s install > /dev/null)
}

build_png() { # the library for Cairo's PNG reading and writing (screenshots), without its programs
  local src
  src=$(unpack png)
  (cd "$src" && CPPFLAGS="-I$prefix/include" LDFLAGS="$LDFLAGS -L$prefix/lib" configure_for_web --prefix="$prefix" \
    --disable-shared --enable-static --disable-hardware-optimizations > /dev/null &&
    make -s -j"$jobs" libpng16.la > /dev/null &&
    make -s install-libLTLIBRARIES install-pkgincludeHEADERS install-nodist_pkgincludeHEADERS \
      install-pkgconfigDATA install-header-links install-library-links > /dev/null &&
    ln -sf libpng16.pc "$prefix/lib/pkgconfig/libpng.pc")
}

build_pixman() { # no SIMD (wasm has none the code knows), no tests or demos
  local src
  src=$(unpack pixman)
  (cd "$src" && configure_for_web --prefix="$prefix" --disable-shared --enable-static \
    --disable-openmp --disable-loongson-mmi --disable-mmx --disable-sse2 --disable-ssse3 --disable-vmx \
    --disable-arm-simd --disable-arm-neon --disable-arm-a64-neon --disable-arm-iwmmxt --disable-mips-dspr2 \
    --disable-gcc-inline-asm --disable-gtk --disable-libpng > /dev/null &&
    make -s -j"$jobs" -C pixman install > /dev/null && make -s install-pkgconfigDATA > /dev/null)
}

build_cairo() { # the image surface and PNG only: no font back ends, no vector surfaces
  local src
  src=$(unpack cairo)
  (cd "$src" && ax_cv_c_float_words_bigendian=no configure_for_web --prefix="$prefix" \
    --disable-shared --enable-static --disable-xlib --disable-xlib-xrender --disable-xcb --disable-xlib-xcb --disable-xcb-shm \
    --disable-quartz --disable-win32 --disable-os2 --disable-beos --disable-drm --disable-gl --disable-glesv2 \
    --disable-glesv3 --disable-cogl --disable-directfb --disable-vg --disable-egl --disable-glx --disable-wgl \
    --disable-script --disable-ft --disable-fc --disable-ps --disable-pdf --disable-svg --disable-tee \
    --disable-xml --disable-gobject --disable-trace --disable-interpreter --disable-symbol-lookup \
    --enable-png --disable-full-testing --disable-valgrind --without-x > /dev/null &&
    make -s -j"$jobs" -C src install > /dev/null)
}

build_fluidsynth() { # the library alone, with its threads, without drivers, files or network
  local src
  src=$(unpack fluidsynth)
  local options=()
  for feature in alsa aufile dbus ipv6 jack ladspa libinstpatch libsndfile midishare network oss pulseaudio \
    pipewire readline openmp lash systemd sdl2 portaudio coreaudio coremidi framework dsound wasapi waveout \
    winmidi opensles oboe; do
    options+=("-Denable-$feature=OFF")
  done
  rm -rf "$src/build"
  emcmake cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$CFLAGS" \
    -DCMAKE_C_FLAGS_RELEASE="-O2" \
    -DBUILD_SHARED_LIBS=OFF -Denable-threads=ON "${options[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" > /dev/null
  cmake --build "$src/build" -j "$jobs" --target libfluidsynth > /dev/null
  mkdir -p "$prefix/include/fluidsynth"
  cp "$src/build/src/libfluidsynth.a" "$prefix/lib/"
  cp "$src/include/fluidsynth/"*.h "$src/build/include/fluidsynth/"*.h "$prefix/include/fluidsynth/"
  cp "$src/build/include/fluidsynth.h" "$prefix/include/"
  local v=${version[fluidsynth]}
  printf 'prefix=%s\nName: fluidsynth\nDescription: FluidSynth\nVersion: %s\nRequires.private: glib-2.0 gthread-2.0\nCflags: -I${prefix}/include\nLibs: -L${prefix}/lib -lfluidsynth\n' \
    "$prefix" "${v%%-*}" > "$prefix/lib/pkgconfig/fluidsynth.pc"
}

build_jpeg() { # TurboJPEG's encoder for the shared picture, without SIMD
  local src
  src=$(unpack jpeg)
  rm -rf "$src/build"
  emcmake cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$CFLAGS" \
    -DCMAKE_C_FLAGS_RELEASE="-O2" -DENABLE_SHARED=OFF \
    -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DWITH_ARITH_DEC=OFF \
    -DWITH_ARITH_ENC=OFF -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 > /dev/null
  cmake --build "$src/build" -j "$jobs" --target turbojpeg-static > /dev/null
  cp "$src/build/libturbojpeg.a" "$prefix/lib/"
  cp "$src/turbojpeg.h" "$prefix/include/"
  local v=${version[jpeg]#*:}
  printf 'prefix=%s\nName: libturbojpeg\nDescription: TurboJPEG\nVersion: %s\nCflags: -I${prefix}/include\nLibs: -L${prefix}/lib -lturbojpeg\n' \
    "$prefix" "${v%%-*}" > "$prefix/lib/pkgconfig/libturbojpeg.pc"
}

build_sdl2() { # key and controller-button names and events only: the page draws, plays and reads input itself
  local src
  src=$(unpack sdl2)
  rm -rf "$src/build"
  emcmake cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$CFLAGS" \
    -DCMAKE_C_FLAGS_RELEASE="-O2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
    -DSDL_THREADS=ON -DSDL_PTHREADS=ON -DSDL_VIDEO=OFF -DSDL_JOYSTICK=ON -DSDL_AUDIO=OFF -DSDL_RENDER=OFF \
    -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_HIDAPI=OFF -DSDL_POWER=OFF \
    -DSDL_FILESYSTEM=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_LOADSO=OFF -DSDL_ATOMIC=ON -DSDL_TIMERS=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" > /dev/null
  cmake --build "$src/build" -j "$jobs" > /dev/null
  cmake --install "$src/build" > /dev/null
}

# Builds LIB unless its stamp says this version and recipe are already in the prefix.
build() {
  local lib=$1
  local recipe
  recipe="${version[$lib]:-} $(declare -f "build_$lib" | sha256sum | cut -c1-16)"
  [ "$lib" = glib ] && recipe="$recipe $(cat "$root"/tools/web/glib/glib.[ch] | sha256sum | cut -c1-16)"
  if [ "$(cat "$deps/stamps/$lib" 2>/dev/null)" = "$recipe" ]; then
    return 0
  fi
  echo "web-libs: building $lib ${version[$lib]:-}"
  local start=$SECONDS
  # In the background, so that errexit holds inside the recipe (it is off in an if's condition).
  "build_$lib" > "$deps/logs/$lib.log" 2>&1 &
  if ! wait $!; then
    echo "web-libs: $lib failed; its log: $deps/logs/$lib.log" >&2
    tail -20 "$deps/logs/$lib.log" >&2
    return 1
  fi
  echo "$recipe" > "$deps/stamps/$lib"
  echo "web-libs: $lib built in $((SECONDS - start)) s"
}

# Header-only: Debian's own copy, linked into the prefix.
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"

pids=()
for chain in sdl2 "zlib png pixman cairo" "glib fluidsynth" "sqlite libxml2 jpeg"; do
  (for lib in $chain; do build "$lib"; done) &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
