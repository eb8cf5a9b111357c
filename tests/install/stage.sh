#!/usr/bin/env bash
# What people install, checked as they would get it:
#   - `cmake --install` into a DESTDIR puts exactly the expected files there;
#     each installed program runs from there and --version prints the
#     project version; every man page renders without a warning; the desktop
#     entry and the AppStream metainfo validate;
#   - the C library installs with its SONAME link, exports fhxm_ alone, and
#     examples/render.c built against the DESTDIR with pkg-config renders
#     what xmrender --raw writes, and examples/play.c plays it through SDL's
#     disk driver; the library's manual renders without a warning;
#   - the Debian packages build (fernhollow, libfernhollow-xm1,
#     libfernhollow-xm-dev), their dependencies come from shlibdeps, lintian
#     finds no error in any; `apt-get install` of the three installs them,
#     the installed xmrender renders a song byte for byte as build/xmrender
#     does, examples/render.c built against the installed packages with
#     `pkg-config --cflags --libs fernhollow-xm` renders byte for byte what
#     xmrender --raw writes, and removing them leaves none of their files
#     behind;
#   - the Windows zip holds exactly its four files, its exe has no symbol
#     table, and its version resource is the project version. (The Windows
#     stage runs that exe under Wine.)
# Reuses build/ (test.sh's plain build) and build-win (the faults stage's).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
started=$SECONDS

scripts/deps.sh scdoc lintian appstream desktop-file-utils man-db dpkg-dev \
    g++-mingw-w64-x86-64-posix unzip imagemagick pkgconf
installed=$SECONDS

# Configured again so that it finds scdoc, installed just now on a fresh machine.
cmake -S . -B build > build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
cmake --build build -j"$(nproc)" --target installable xmrender > build/install-stage.log 2>&1 || { tail -n 40 build/install-stage.log; exit 1; }
version=$(sed -n 's/.*fernhollowVersion = "\(.*\)";/\1/p' build/generated/version.h)
[ -n "$version" ] || { echo "no version in build/generated/version.h" >&2; exit 1; }
programs=(fernhollow xmrender xmplay showframe showcapture)
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' build/CMakeCache.txt)
includedir=$(sed -n 's/^CMAKE_INSTALL_INCLUDEDIR:PATH=//p' build/CMakeCache.txt)
abi=$(sed -n 's/^#define FHXM_ABI_VERSION \([0-9]*\)$/\1/p' include/fernhollow/xm.h)
libraryPackages=("libfernhollow-xm$abi" libfernhollow-xm-dev)
[ -n "$libdir" ] && [ -n "$includedir" ] && [ -n "$abi" ] || { echo "no library paths or ABI version" >&2; exit 1; }
built=$SECONDS

work=$(mktemp -d)
package=""
ourInstall=0
cleanup() {
    # A failed run must not leave the package it installed on the machine.
    if [ "$ourInstall" = 1 ]; then
        for name in fernhollow "${libraryPackages[@]}"; do
            if dpkg-query -W "$name" > /dev/null 2>&1; then
                "${apt[@]}" purge "$name" > /dev/null 2>&1 || true
            fi
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A program's --version must print the project version (as one word) and exit
# 0, without a display (with one, a show without the option would start).
checkVersion() {
    local program=$1 out
    if ! out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" --version 2>&1); then
        fail "$program --version failed: $(head -n 1 <<< "$out")"
    elif ! grep -qwF -- "$version" <<< "$out"; then
        fail "$program --version printed '$(head -n 1 <<< "$out")', not $version"
    fi
}

echo "-- cmake --install into a DESTDIR"
dest=$work/dest
DESTDIR=$dest cmake --install build --prefix /usr > "$work/install.log" || { cat "$work/install.log"; exit 1; }
(cd "$dest" && find . -type f | sed 's|^\./||' | sort) > "$work/files"
{
    for program in "${programs[@]}"; do
        echo "usr/bin/$program"
        echo "usr/share/man/man1/$program.1.gz"
    done
    for size in 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x$size/apps/fernhollow.png"; done
    echo usr/share/applications/org.fernhollow.Fernhollow.desktop
    echo usr/share/metainfo/org.fernhollow.Fernhollow.metainfo.xml
    printf 'usr/share/doc/fernhollow/%s\n' README.md copyright changelog.gz docs/poster.png
    echo "usr/$includedir/fernhollow/xm.h"
    echo usr/share/man/man3/libfernhollow-xm.3.gz
    printf "usr/$libdir/%s\n" "libfernhollow-xm.so.$abi.0.0" libfernhollow-xm.a pkgconfig/fernhollow-xm.pc
    for name in "${libraryPackages[@]}"; do printf "usr/share/doc/$name/%s\n" copyright changelog.gz; done
} | sort > "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the installed files are not the expected ones (- expected, + installed)"

for program in "${programs[@]}"; do
    checkVersion "$dest/usr/bin/$program"
done

# No switch that only tests use is in the show: the output stream's stand-ins
# for a refused ring or thread, the message box's hook, the page's frozen
# frames. Read from the build's own program, which keeps its symbols.
symbols=$(nm -C build/fernhollow 2>/dev/null || true)
grep -q 'runShow' <<< "$symbols" || fail "build/fernhollow has no symbols to look through"
switches=$(grep -E -i 'failNext|messageBoxHook|frozen' <<< "$symbols" || true)
[ -z "$switches" ] || fail "the show carries test switches: $(tr '\n' ' ' <<< "$switches")"

# The C library: its links, its face, and a program outside the tree built
# against it as pkg-config says, rendering what xmrender --raw writes.
for link in "libfernhollow-xm.so.$abi" libfernhollow-xm.so; do
    [ -L "$dest/usr/$libdir/$link" ] || fail "no link usr/$libdir/$link"
done
shared=$dest/usr/$libdir/libfernhollow-xm.so.$abi.0.0
soname=$(readelf -d "$shared" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libfernhollow-xm.so.$abi" ] || fail "the shared library's SONAME is '$soname'"
exported=$(nm -D --defined-only "$shared" | awk '{ print $NF }' | grep -v '^fhxm_' || true)
[ -z "$exported" ] || fail "the shared library exports more than fhxm_: $(tr '\n' ' ' <<< "$exported")"
# Built and run as someone would: compiler, pkg-config, the library's own folder.
renderExample() {
    local out=$1 song
    shift
    cc -std=c99 -Wall -Wextra -pedantic -Werror examples/render.c $(pkg-config --cflags --libs fernhollow-xm) \
        -o "$out" || { fail "examples/render.c does not build against the library"; return; }
    for song in "$@"; do
        "$out" "$song" > "$work/example.raw" || { fail "examples/render.c failed on $song"; continue; }
        build/xmrender "$song" "$work/xmrender.raw" --raw > /dev/null
        cmp -s "$work/example.raw" "$work/xmrender.raw" ||
            fail "examples/render.c renders $song differently from xmrender --raw"
    done
}
# examples/play.c, a player on SDL's audio callback, plays the song through
# SDL's disk driver as xmrender --raw renders it: after the silence the
# device plays while the song opens, the same bytes, then silence.
playExample() {
    local out=$1 song=$2
    cc -std=c99 -Wall -Wextra -pedantic -Werror examples/play.c $(pkg-config --cflags --libs fernhollow-xm sdl2) \
        -o "$out" || { fail "examples/play.c does not build against the library"; return; }
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/play.raw" SDL_DISKAUDIODELAY=0 timeout 60 "$out" "$song" \
        < /dev/null 2> "$work/play.err" || { fail "examples/play.c failed on $song: $(tail -n 1 "$work/play.err")"; return; }
    build/xmrender "$song" "$work/xmrender.raw" --raw > /dev/null
    python3 - "$work/play.raw" "$work/xmrender.raw" <<'PY' || fail "examples/play.c plays $song differently from xmrender --raw"
import sys
played, rendered = (open(path, "rb").read() for path in sys.argv[1:3])
def sound(pcm):
    return next((at for at in range(0, len(pcm), 4) if pcm[at:at + 4] != bytes(4)), len(pcm))
at, start = sound(played), sound(rendered)
song = rendered[start:]
sys.exit(0 if played[at:at + len(song)] == song and not any(played[at + len(song):]) else 1)
PY
}
PKG_CONFIG_PATH=$dest/usr/$libdir/pkgconfig LD_LIBRARY_PATH=$dest/usr/$libdir \
    renderExample "$work/render-destdir" assets/remix2.xm
PKG_CONFIG_PATH=$dest/usr/$libdir/pkgconfig LD_LIBRARY_PATH=$dest/usr/$libdir \
    playExample "$work/play-destdir" assets/remix2.xm

for program in "${programs[@]}" libfernhollow-xm; do
    page=$(ls "$dest"/usr/share/man/man[13]/"$program".[13].gz 2> /dev/null || true)
    [ -f "$page" ] || continue
    # As lintian reads them: groff's warnings on, at a terminal's width.
    text=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2> "$work/man.err") ||
        fail "man -l ${page##*/} failed"
    if [ -s "$work/man.err" ]; then
        fail "man -l ${page##*/} warns:"
        cat "$work/man.err"
    fi
    grep -q "^NAME" <<< "$text" && grep -q "^ *$program - " <<< "$text" ||
        fail "man -l ${page##*/} has no NAME line for $program"
done

# The library's manual covers every function its header declares.
for name in $(grep -o 'fhxm_[a-z0-9_]*(' include/fernhollow/xm.h | tr -d '(' | sort -u); do
    grep -qF "*$name*" docs/man/libfernhollow-xm.3.scd || fail "libfernhollow-xm(3) does not cover $name"
done

desktop=$dest/usr/share/applications/org.fernhollow.Fernhollow.desktop
metainfo=$dest/usr/share/metainfo/org.fernhollow.Fernhollow.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$dest/usr/bin/$exec" ] || fail "the desktop entry starts '$exec', which is not installed"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$dest/usr/share/icons/hicolor/256x256/apps/$icon.png" ] || fail "the desktop entry's icon '$icon' is not installed"
appstreamcli validate --no-net --no-color "$metainfo" || fail "appstreamcli refuses the metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release entry for $version"
grep -q "<launchable type=\"desktop-id\">${desktop##*/}</launchable>" "$metainfo" ||
    fail "the metainfo does not launch ${desktop##*/}"
installedAt=$SECONDS

echo "-- the Debian packages"
rm -f build/fernhollow_*.deb build/libfernhollow-xm*.deb
cmake --build build --target deb > "$work/deb.log" 2>&1 || { cat "$work/deb.log"; exit 1; }
package=$(ls build/fernhollow_"$version"_*.deb)
libraryDebs=()
for name in "${libraryPackages[@]}"; do
    libraryDebs+=("$(ls build/"$name"_"$version"_*.deb)")
done
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
grep -q 'libsdl2' <<< "$depends" && grep -q 'libc6' <<< "$depends" ||
    fail "the package's dependencies lack what the programs link against"
libraryDepends=$(dpkg-deb -f "${libraryDebs[0]}" Depends)
echo "${libraryPackages[0]} Depends: $libraryDepends"
grep -q 'libc6' <<< "$libraryDepends" && grep -q 'libstdc++6' <<< "$libraryDepends" ||
    fail "${libraryPackages[0]}'s dependencies lack what the library links against"
grep -qF "${libraryPackages[0]} (= $version)" <<< "$(dpkg-deb -f "${libraryDebs[1]}" Depends)" ||
    fail "${libraryPackages[1]} does not depend on ${libraryPackages[0]} of its version"
grep -q "libfernhollow-xm.so.$abi.0.0" <<< "$(dpkg-deb -c "${libraryDebs[0]}")" ||
    fail "${libraryPackages[0]} lacks the shared library"
controlFiles=$(dpkg-deb -I "${libraryDebs[0]}")
grep -q "shlibs" <<< "$controlFiles" && grep -q "triggers" <<< "$controlFiles" ||
    fail "${libraryPackages[0]} lacks its shlibs file or its ldconfig trigger"
! grep -qE "postinst|postrm" <<< "$controlFiles" ||
    fail "${libraryPackages[0]} has maintainer scripts, which keep it known to dpkg after removal"
# Errors fail the check; warnings and the rest are shown (the README says why
# those left are kept).
for deb in "$package" "${libraryDebs[@]}"; do
    lintianOk=1
    lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || lintianOk=0
    grep -v 'running with root privileges' "$work/lintian.log" || true
    [ "$lintianOk" = 1 ] || fail "lintian reports errors in ${deb##*/}"
done
packed=$SECONDS

apt=(apt-get -o DPkg::Lock::Timeout=900 -y -q)
[ "$(id -u)" = 0 ] || apt=(sudo "${apt[@]}")
for name in fernhollow "${libraryPackages[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
        echo "$name is installed on this machine already: not touching it" >&2
        exit 1
    fi
done
ourInstall=1
debPaths=()
for deb in "$package" "${libraryDebs[@]}"; do debPaths+=("$top/$deb"); done
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "${debPaths[@]}" > "$work/apt-install.log" 2>&1 ||
    { cat "$work/apt-install.log"; fail "apt-get install of the three packages failed"; }
for name in fernhollow "${libraryPackages[@]}"; do dpkg-query -L "$name"; done > "$work/package-paths"
renderExample "$work/render-installed" assets/remix2.xm "$top/../shared/testdata/xm/mzx-bit_loader.xm"
playExample "$work/play-installed" "$top/../shared/testdata/xm/mzx-bit_loader.xm"
[ "$(man -w 3 libfernhollow-xm 2> /dev/null)" = /usr/share/man/man3/libfernhollow-xm.3.gz ] ||
    fail "man does not find the installed libfernhollow-xm(3)"
if [ -x /usr/bin/xmrender ]; then
    checkVersion /usr/bin/xmrender
    /usr/bin/xmrender assets/remix2.xm "$work/installed.wav" > /dev/null ||
        fail "the installed xmrender did not render the song"
    build/xmrender assets/remix2.xm "$work/built.wav" > /dev/null
    cmp -s "$work/installed.wav" "$work/built.wav" ||
        fail "the installed xmrender renders differently from build/xmrender"
    [ "$(man -w xmrender 2> /dev/null)" = /usr/share/man/man1/xmrender.1.gz ] ||
        fail "man does not find the installed xmrender page"
else
    fail "the package did not install /usr/bin/xmrender"
fi
DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove fernhollow "${libraryPackages[@]}" > "$work/apt-remove.log" 2>&1 ||
    { cat "$work/apt-remove.log"; fail "apt-get remove of the three packages failed"; }
for name in fernhollow "${libraryPackages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null || true)
    [ -z "$status" ] || [ "$status" = "un " ] || fail "after removal dpkg still knows $name: '$status'"
done
# Folders it shared with other packages (/usr/bin, ...) stay; its own go.
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        if ! dpkg-query -S "$path" > /dev/null 2>&1 && [ -z "$(ls -A "$path")" ]; then
            fail "the package's folder $path is left behind"
        fi
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "the package's file $path is left behind"
    fi
done < "$work/package-paths"
aptDone=$SECONDS

echo "-- the Windows zip"
zip=$(scripts/windows-zip.sh)
printf '%s\n' README.txt LICENSE.txt fernhollow.exe poster.png | sort > "$work/zip-expected"
unzip -Z1 "$zip" | sort > "$work/zip-files"
diff -u "$work/zip-expected" "$work/zip-files" || fail "the zip does not hold exactly its four files (- expected, + in the zip)"
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
exe=$work/zip/fernhollow.exe
python3 "$top/tests/install/pecheck.py" "$exe" || fail "fernhollow.exe in the zip is not stripped"
ls -l "$zip" "$exe" | awk '{ print $5, $NF }'
# The Windows show takes no options: its version is the resource Explorer
# shows, which must be the one --version prints on Linux. Read from the
# packed exe as Explorer reads it (the resource compiler cannot read a
# packed exe's resources).
resource=$(python3 "$top/tests/windows/peversion.py" "$exe")
fileVersion=$(sed -n 's/^ *FILEVERSION *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *0$/\1.\2.\3/p' <<< "$resource")
productVersion=$(sed -n 's/^ *VALUE "ProductVersion", "\(.*\)"$/\1/p' <<< "$resource")
[ "$fileVersion" = "$version" ] && [ "$productVersion" = "$version" ] ||
    fail "the exe's version resource says $fileVersion and '$productVersion', the project $version"
linuxVersion=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 build/fernhollow --version 2>/dev/null | head -n 1 || true)
grep -qwF -- "$productVersion" <<< "$linuxVersion" ||
    fail "the exe's version resource ($productVersion) and fernhollow --version ('$linuxVersion') differ"
grep -q $'Escape.*\r$' "$work/zip/README.txt" || fail "README.txt names no keys, or lacks Windows line ends"
grep -qF "$version" "$work/zip/README.txt" || fail "README.txt does not name version $version"

echo "-- install stage: packages $((installed - started)) s, build $((built - installed)) s," \
     "cmake --install $((installedAt - built)) s, package and lintian $((packed - installedAt)) s," \
     "apt $((aptDone - packed)) s, zip $((SECONDS - aptDone)) s, total $((SECONDS - started)) s"
[ "$failed" = 0 ] || exit 1
echo "-- install stage passed"
