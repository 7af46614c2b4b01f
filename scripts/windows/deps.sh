#!/usr/bin/env bash
# Builds the libraries the Windows x86-64 build links against (zlib, minizip,
# libogg, libvorbis, LAME, FFmpeg, Qt's qtbase, GoogleTest) from Debian 12's
# source packages with the MinGW-w64 cross compiler, and prints the prefix's path.
#
# The prefix lives outside the clone:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter/windows-prefix
# Each library is one step with a key: a hash of its recipe (its function and
# settings below, the helpers it uses, the CMake toolchain file) and of the
# keys of the steps it builds on. A step is built again only when its key
# changed, so changing FFmpeg's configuration rebuilds FFmpeg and not Qt, and
# an interrupted build resumes at the step it was building. Source packages
# are fetched with apt-get through a private sources list made from the
# machine's own apt configuration; nothing in the machine's apt configuration
# is changed.
#
# `deps.sh STEP...` builds only the steps named (zlib minizip libogg
# libvorbis lame ffmpeg qtbase googletest); without steps it builds what is
# missing or out of date and prints the prefix. `deps.sh --check` only says,
# by its exit status, whether every step is current (0) or not (1), and
# installs nothing;
# `deps.sh --keys` lists each step's key and whether it is current.
# CONVERTER_DEPS_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
shopt -s inherit_errexit
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
toolchain="$root/cmake/windows-x86_64-toolchain.cmake"
jobs="${CONVERTER_DEPS_JOBS:-$(nproc)}"
triple=x86_64-w64-mingw32
debian_suite=bookworm

cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvelle-converter"
prefix="$cache/windows-prefix"
stamps="$prefix/.recipe"
work="$cache/windows-work"

log() { echo "deps: $*" >&2; }
source "$root/scripts/apt-archives.sh"

# --- Sources ---------------------------------------------------------------

apt_dir="$cache/windows-apt"
sources_dir="$cache/windows-sources"

# One deb-src line per archive the machine already uses: the main archive
# (bookworm and bookworm-updates) and the security archive.
write_sources_list() {
    local out="$1"
    : >"$out"
    local entries
    # "uri keyring is_security" for every Debian archive entry.
    entries="$(debian_archive_entries | awk '
        $3 ~ /^[a-z]+(-updates|-security)?$/ && $1 ~ /\/debian(-security)?\/?$/ {
            print $1, $2, ($3 ~ /-security$/ ? 1 : 0)
        }' | sort -u)"
    if [[ -z "$entries" ]]; then
        log "no Debian archive found in the machine's apt configuration"
        exit 1
    fi
    local uri key security options
    while read -r uri key security; do
        options=""
        [[ "$key" != "-" ]] && options="[signed-by=$key] "
        if [[ "$security" == 1 ]]; then
            echo "deb-src ${options}$uri $debian_suite-security main" >>"$out"
        else
            echo "deb-src ${options}$uri $debian_suite main" >>"$out"
            echo "deb-src ${options}$uri $debian_suite-updates main" >>"$out"
        fi
    done <<<"$entries"
    sort -u -o "$out" "$out"
}

apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache::pkgcache=$apt_dir/pkgcache.bin"
    -o "Dir::Cache::srcpkgcache=$apt_dir/srcpkgcache.bin"
    -o "APT::Get::Only-Source=true"
)
# apt's download sandbox user cannot enter a private folder under root's home.
[[ "$(id -u)" == 0 ]] && apt_options+=(-o "APT::Sandbox::User=root")

# What building needs, done once before the first step that is built.
prepared=0
prepare() {
    ((prepared)) && return
    prepared=1
    "$root/scripts/windows/setup.sh" --deps >&2
    mkdir -p "$apt_dir/lists/partial" "$sources_dir" "$stamps" "$work"
    write_sources_list "$apt_dir/sources.list"
    log "updating the private source index"
    flock "$apt_dir/update.lock" apt-get "${apt_options[@]}" update -qq >&2
    trap 'log "failed; the logs are in $work"' ERR
}

# Downloads a source package (kept in the cache), unpacks it into the work
# folder and prints the unpacked folder. The archive's signed index vouches for
# the downloaded files. The version unpacked is recorded beside the stamps as
# version-RECORD (default: the package's name), for what the step builds from
# it: minizip records its own, so that rebuilding it alone leaves zlib's
# record naming the zlib the other libraries were built with.
#   unpack_source PACKAGE [RECORD]
unpack_source() {
    local package="$1" record="${2:-$1}" wanted dsc=""
    # The newest version first; when the archive lists it but does not serve
    # it (a mirror without the security updates' sources), the release's own.
    for wanted in "$package" "$package/$debian_suite"; do
        # (asked from an empty folder: apt lists no file it finds already there)
        dsc="$(cd "$work" && apt-get "${apt_options[@]}" source --print-uris "$wanted" |
            awk '$2 ~ /\.dsc$/ { print $2 }')" || dsc=""
        [[ -n "$dsc" ]] || continue
        if (cd "$sources_dir" && apt-get "${apt_options[@]}" source --download-only -qq "$wanted" >&2); then
            break
        fi
        log "$wanted: its source files cannot be fetched"
        dsc=""
    done
    if [[ -z "$dsc" ]]; then
        log "no source package $package can be fetched"
        exit 1
    fi
    local version="${dsc#"${package}"_}"
    version="${version%.dsc}"
    echo "$version" >"$stamps/version-$record"
    rm -rf "${work:?}/$package"
    dpkg-source --no-check -x "$sources_dir/$dsc" "$work/$package" >&2
    echo "$work/$package"
}

host_env=(
    CC="$triple-gcc-posix" CXX="$triple-g++-posix"
    AR="$triple-gcc-ar-posix" RANLIB="$triple-gcc-ranlib-posix"
    STRIP="$triple-strip"
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
)

# Autotools libraries, static, built outside their source folder.
build_autotools() {
    local package="$1"
    shift
    local src
    src="$(unpack_source "$package")"
    log "building $package"
    rm -rf "${work:?}/$package-build"
    mkdir -p "$work/$package-build"
    (
        cd "$work/$package-build"
        env "${host_env[@]}" CFLAGS="-O2" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
            "$src/configure" --host="$triple" --prefix="$prefix" \
            --enable-static --disable-shared "$@" >"$work/$package-configure.log"
        make -j"$jobs" >"$work/$package-build.log"
        make install >"$work/$package-install.log"
    )
}

# zlib, static, for FFmpeg's PNG decoder (covers) and compressed Matroska
# and MP4 headers. Its configure script builds in its source folder.
step_zlib() {
    local src
    src="$(unpack_source zlib)"
    log "building zlib"
    (
        cd "$src"
        env "${host_env[@]}" CHOST="$triple" CFLAGS="-O2" \
            ./configure --static --prefix="$prefix" >"$work/zlib-configure.log"
        make -j"$jobs" libz.a >"$work/zlib-build.log"
        make install >"$work/zlib-install.log"
    )
}

# minizip, static: zlib's contrib/minizip from the same source package, for
# unpacking the Deno release the program updates by itself. Only the reading
# and writing of archives (no encryption: the program refuses encrypted
# entries), compiled file by file, with a pkg-config file that names zlib
# too (both are static).
step_minizip() {
    local src build file
    src="$(unpack_source zlib minizip)"
    build="$work/minizip-build"
    log "building minizip"
    rm -rf "$build"
    mkdir -p "$build" "$prefix/include/minizip"
    for file in ioapi unzip zip; do
        "$triple-gcc-posix" -O2 -DNOCRYPT -DNOUNCRYPT -I"$prefix/include" \
            -c "$src/contrib/minizip/$file.c" -o "$build/$file.o" 2>>"$work/minizip-build.log"
    done
    rm -f "$prefix/lib/libminizip.a"
    "$triple-gcc-ar-posix" rcs "$prefix/lib/libminizip.a" "$build"/*.o
    cp "$src/contrib/minizip/ioapi.h" "$src/contrib/minizip/unzip.h" "$src/contrib/minizip/zip.h" \
        "$prefix/include/minizip/"
    cat >"$prefix/lib/pkgconfig/minizip.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: minizip
Description: zip archives, from zlib's contrib/minizip
Version: $(cut -d- -f1 "$stamps/version-minizip")
Libs: -L\${libdir} -lminizip -lz
Cflags: -I\${includedir}/minizip
EOF
}

step_libogg() {
    build_autotools libogg
}

step_libvorbis() {
    build_autotools libvorbis --disable-docs --disable-examples --disable-oggtest
}

step_lame() {
    build_autotools lame --disable-frontend --disable-gtktest --disable-analyzer-hooks --disable-decoder
    # LAME installs no pkg-config file; FFmpeg finds it by its header, other
    # users by this one.
    cat >"$prefix/lib/pkgconfig/mp3lame.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: mp3lame
Description: MP3 encoder
Version: $(cut -d- -f1 "$stamps/version-lame")
Libs: -L\${libdir} -lmp3lame
Cflags: -I\${includedir}
EOF
}

# FFmpeg: shared libraries (LGPL), LAME and Vorbis linked into them. Only what
# the audio engine uses is built: demuxers of the media a user or yt-dlp hands
# it, audio decoders and parsers, the encoders and muxers of the eight output
# formats, and the file protocol. Video streams are discarded before probing
# and never decoded, so no video decoder is built; the picture decoders and
# the JPEG encoder serve the cover art (src/audio/cover_image.cpp).
ffmpeg_demuxers="mov,matroska,avi,flv,asf,mpegts,mpegps,mp3,aac,ac3,eac3,dts,truehd,mlp,ogg,flac,wav,w64"
ffmpeg_demuxers+=",aiff,caf,au,amr,ape,wv,tta,mpc,mpc8,xwma,loas,dv,mxf,nut,rm,voc"
ffmpeg_decoders="aac,aac_fixed,aac_latm,mp1,mp1float,mp2,mp2float,mp3,mp3float,mp3adu,mp3on4,vorbis,opus"
ffmpeg_decoders+=",flac,alac,ac3,ac3_fixed,eac3,dca,truehd,mlp,wmav1,wmav2,wmapro,wmalossless,wmavoice"
ffmpeg_decoders+=",amrnb,amrwb,ape,wavpack,tta,mpc7,mpc8,gsm,gsm_ms,nellymoser,cook,atrac3,atrac3p,qdm2"
ffmpeg_decoders+=",ra_144,ra_288,sipr,ralf,dvaudio,als,shorten,tak,pcm_*,adpcm_*"
ffmpeg_decoders+=",mjpeg,png,webp,bmp"
ffmpeg_parsers="aac,aac_latm,ac3,mpegaudio,opus,vorbis,flac,dca,mlp,amr,gsm,tak,dvaudio,sipr,cook"
ffmpeg_encoders="libmp3lame,libvorbis,aac,flac,wmav2,pcm_s16le,pcm_s16be,mjpeg"
ffmpeg_muxers="mp3,wav,adts,ogg,oga,flac,ipod,mp4,asf,aiff"

step_ffmpeg() {
    local src
    src="$(unpack_source ffmpeg)"
    log "building ffmpeg"
    rm -rf "$work/ffmpeg-build"
    mkdir -p "$work/ffmpeg-build"
    (
        cd "$work/ffmpeg-build"
        env PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
            "$src/configure" --prefix="$prefix" \
            --target-os=mingw32 --arch=x86_64 --cross-prefix="$triple-" \
            --cc="$triple-gcc-posix" --cxx="$triple-g++-posix" \
            --pkg-config=pkg-config --pkg-config-flags=--static \
            --enable-shared --disable-static --disable-debug \
            --disable-programs --disable-doc --disable-avdevice --disable-avfilter \
            --disable-network --disable-autodetect --enable-w32threads \
            --disable-encoders --disable-decoders --disable-muxers --disable-demuxers \
            --disable-parsers --disable-protocols --disable-hwaccels --disable-devices \
            --enable-demuxer="$ffmpeg_demuxers" --enable-decoder="$ffmpeg_decoders" \
            --enable-parser="$ffmpeg_parsers" --enable-encoder="$ffmpeg_encoders" \
            --enable-muxer="$ffmpeg_muxers" --enable-protocol=file,pipe \
            --enable-libmp3lame --enable-libvorbis --enable-zlib \
            --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib" \
            >"$work/ffmpeg-configure.log"
        make -j"$jobs" >"$work/ffmpeg-build.log"
        make install >"$work/ffmpeg-install.log"
    )
}

# qtbase: Core, Gui, Widgets, Network (TLS through Windows' own Schannel) and
# Test, with the build machine's Qt 6 of the same version as host tools.
step_qtbase() {
    local src
    src="$(unpack_source qt6-base)"
    log "building qtbase (the longest step)"
    rm -rf "$work/qtbase-build"
    mkdir -p "$work/qtbase-build"
    (
        cd "$work/qtbase-build"
        "$src/configure" -prefix "$prefix" -release -opensource -confirm-license \
            -xplatform win32-g++ -qt-host-path /usr \
            -nomake examples -nomake tests \
            -no-opengl -no-dbus -no-icu -schannel -no-openssl \
            -no-direct2d -no-feature-directwrite -no-feature-directwrite3 \
            -no-feature-tabletevent -no-feature-sql -no-feature-printsupport \
            -no-feature-concurrent -no-feature-xml \
            -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
            -- -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            >"$work/qtbase-configure.log"
        cmake --build . --parallel "$jobs" >"$work/qtbase-build.log"
        cmake --install . >"$work/qtbase-install.log"
    )
}

# GoogleTest, static.
step_googletest() {
    local src
    src="$(unpack_source googletest)"
    log "building googletest"
    rm -rf "$work/googletest-build"
    cmake -S "$src" -B "$work/googletest-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCONVERTER_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF >"$work/googletest-configure.log"
    cmake --build "$work/googletest-build" --parallel "$jobs" >"$work/googletest-build.log"
    cmake --install "$work/googletest-build" >"$work/googletest-install.log"
}

all_steps=(zlib minizip libogg libvorbis lame ffmpeg qtbase googletest)
declare -A builds_on=([minizip]="zlib" [libvorbis]="libogg" [ffmpeg]="zlib libogg libvorbis lame")
declare -A step_settings=([ffmpeg]="ffmpeg_demuxers ffmpeg_decoders ffmpeg_parsers ffmpeg_encoders ffmpeg_muxers")
declare -A keys=()

# A step's key: its recipe, the shared build helper, the toolchain file, and
# the keys of the steps it builds on (computed in order, so those come
# first). How sources are fetched is no part of it: the version built is
# recorded beside the stamps (version-PACKAGE).
step_key() {
    local step="$1" setting base
    {
        declare -f "step_$step" build_autotools
        echo "$triple $debian_suite ${host_env[*]}"
        for setting in ${step_settings[$step]:-}; do
            echo "$setting=${!setting}"
        done
        cat "$toolchain"
        for base in ${builds_on[$step]:-}; do
            echo "$base ${keys[$base]}"
        done
    } | sha256sum | cut -c1-16
}
for step in "${all_steps[@]}"; do
    keys[$step]="$(step_key "$step")"
done
is_current() { [[ "$(cat "$stamps/step-$1" 2>/dev/null)" == "${keys[$1]}" ]]; }

if [[ "${1:-}" == "--keys" ]]; then
    for step in "${all_steps[@]}"; do
        echo "$step ${keys[$step]} $(is_current "$step" && echo current || echo "to build")"
    done
    exit 0
fi
if [[ "${1:-}" == "--check" ]]; then
    for step in "${all_steps[@]}"; do
        is_current "$step" || exit 1
    done
    exit 0
fi

chosen=("$@")
((${#chosen[@]} == 0)) && chosen=("${all_steps[@]}")
for step in "${chosen[@]}"; do
    if [[ ! " ${all_steps[*]} " =~ " $step " ]]; then
        log "unknown step: $step"
        exit 2
    fi
done
for step in "${all_steps[@]}"; do
    [[ " ${chosen[*]} " =~ " $step " ]] || continue
    is_current "$step" && continue
    prepare
    started=$SECONDS
    rm -f "$stamps/step-$step"
    "step_$step"
    log "$step built in $((SECONDS - started)) s"
    echo "${keys[$step]}" >"$stamps/step-$step"
done
for step in "${all_steps[@]}"; do
    if ! is_current "$step"; then
        log "not built yet: $step"
        exit 0
    fi
done

rm -rf "$work"
log "prefix ready: $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
