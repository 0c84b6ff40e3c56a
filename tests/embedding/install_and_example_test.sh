#!/bin/bash
# install_and_example_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CMAKE [SANITIZERS]
#
# Installs the build into a fresh prefix, checks the layout (versioned engine library, plug-ins
# beside it, headers, pkg-config file, CMake package), builds examples/minimal_host against that
# prefix only (once with pkg-config, once with find_package), runs each from a folder that holds
# nothing else, and checks with ffprobe that each recording holds H.264 and AAC. SANITIZERS (the
# build's -fsanitize list, may be empty) is applied to the example too.
set -euo pipefail
build=$1
source=$2
cc=$3
cmake=$4
sanitize_flags=""
if [ -n "${5:-}" ]; then
  sanitize_flags="-fsanitize=$5 -fno-omit-frame-pointer"
fi

work=$(mktemp -d /tmp/velmora_embedding.XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ -n "$sanitize_flags" ]; then
  # GLib, GStreamer and fontconfig (not built with the sanitizer) keep allocations for the life of
  # the process; the engine's own leaks are its unit tests' business. Memory errors still count.
  printf 'leak:libglib-2.0.so\nleak:libgstreamer-1.0.so\nleak:libfontconfig.so\n' >"$work/lsan.supp"
  export LSAN_OPTIONS="suppressions=$work/lsan.supp"
fi
prefix=$work/prefix
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

export PKG_CONFIG_PATH=""
pc=$(find "$prefix" -name velmora.pc)
[ -n "$pc" ] || { echo "no velmora.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir velmora)
libdir=$(cd "$libdir" && pwd)

# Layout.
for header in velmora.h velmora_engine.h velmora_output.h velmora_pipeline.h velmora_plugin.h \
              velmora_utf8.h velmora_lyric_block.h; do
  [ -f "$prefix/include/velmora/$header" ] || fail "header $header not installed"
done
[ -L "$libdir/libVelmora.so" ] || fail "no libVelmora.so development link"
[ -L "$libdir/libVelmora.so.1" ] || fail "no libVelmora.so.1 soname link"
[ -f "$libdir/libVelmora.so.1.0.0" ] || fail "no libVelmora.so.1.0.0"
soname=$(readelf -d "$libdir/libVelmora.so.1.0.0" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libVelmora.so.1 ] || fail "soname is '$soname'"
for plugin in Kadrio Sorrin; do
  [ -f "$libdir/$plugin.so" ] || fail "plug-in $plugin.so not beside the engine"
done
[ -f "$libdir/cmake/Velmora/VelmoraConfig.cmake" ] || fail "no CMake package"
[ "$(pkg-config --modversion velmora)" = 1.0.0 ] || fail "pkg-config version"

# 1. With pkg-config only.
mkdir -p "$work/pc"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror $sanitize_flags "$source/examples/minimal_host/minimal_host.c" \
  $(pkg-config --cflags --libs velmora) -Wl,-rpath,"$libdir" -o "$work/pc/minimal_host"

# 2. With find_package(Velmora).
"$cmake" -S "$source/examples/minimal_host" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$sanitize_flags" >"$work/configure.log"
"$cmake" --build "$work/cmake" >"$work/build.log"

for host in "$work/pc/minimal_host" "$work/cmake/minimal_host"; do
  engine=$(ldd "$host" | sed -n 's/.*libVelmora.so.1 => \([^ ]*\).*/\1/p')
  [ "$(dirname "$engine")" = "$libdir" ] || fail "$host uses the engine at '$engine'"
  out=$(dirname "$host")/recording.flv
  # From the host's own (empty) folder: the plug-ins can only come from beside the engine.
  if ! (cd "$(dirname "$host")" && env -u VELMORA_LOG VELMORA_VIRTUAL_DEVICES=1 "$host" "$out" 2 \
        >"$work/run.log" 2>&1); then
    cat "$work/run.log" >&2
    fail "$host did not record"
    continue
  fi
  streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out" | sort | tr '\n' ' ')
  [ "$streams" = "aac h264 " ] || fail "$out holds '$streams'"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
  awk -v d="$duration" 'BEGIN { exit !(d >= 1.0) }' || fail "$out lasts $duration s"
  echo "$host: $streams, $duration s"
done

[ "$failures" -eq 0 ] || exit 1
echo "embedding kit: installed, built two ways, recorded and probed"
