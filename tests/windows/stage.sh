#!/usr/bin/env bash
# The show as a native Windows program. Builds fernhollow.exe with mingw-w64
# and the release zip (scripts/windows-zip.sh), checks the zip's exe
#   - is at most 65,536 bytes, the song included (the size is printed on
#     every run; FH_EXE_BOUND sets another bound, to see the check fail),
#   - imports from Windows' own DLLs and msvcrt only, packed and unpacked:
#     no libstdc++, libwinpthread or libgcc DLL,
#   - carries the project's version as its version resource,
# and runs it, packed as it is shipped, under Wine (a fresh prefix) on a
# virtual X server, with a PulseAudio null sink as its sound card, and
# checks that it
#   - starts, switches to 640x480 and covers the screen with its window,
#   - presents frames that are not black and that change,
#   - ends with code 0 on Escape,
#   - plays the embedded song sample for sample (exactly) as xmrender
#     renders it, for at least 10 seconds of recorded sound,
#   - ends with code 0 on Alt+F4 (a close request) 20 times in a row,
#   - shows the empty message box when its song resource is missing, and
#     ends with code 1 once it is dismissed,
#   - ends with code 1 on a screen too small for 640x480.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
here=$top/tests/windows
started=$SECONDS

scripts/deps.sh g++-mingw-w64-x86-64-posix upx-ucl wine wine64 pulseaudio pulseaudio-utils \
    xdotool xvfb xauth imagemagick unzip
installed=$SECONDS

echo "-- building fernhollow.exe and the release zip"
# What runs below is the exe people download: the packed one from the zip.
zip=$(scripts/windows-zip.sh)
if [ ! -x build/xmrender ]; then
    cmake -S . -B build > build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
    cmake --build build -j"$(nproc)" --target xmrender
fi
built=$SECONDS

work=$(mktemp -d)
export HOME=${HOME:-$work}
mkdir "$work/zip"
unzip -q "$zip" fernhollow.exe -d "$work/zip"
exe=$work/zip/fernhollow.exe
pulse=""
cleanup() {
    [ -n "$pulse" ] && kill "$pulse" 2>/dev/null && wait "$pulse" 2>/dev/null
    wineserver -k 2>/dev/null || true
    # FH_KEEP_WINDOWS_RUN=1 keeps the recordings and screenshots for a look.
    if [ "${FH_KEEP_WINDOWS_RUN:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# A sound server of our own with one sink that plays into nothing, at the
# show's own format so nothing is resampled or converted on the way; its
# monitor is what the show played. Anonymous access, so no cookie is needed.
mkdir -p -m 700 "$work/run" "$work/home"
export XDG_RUNTIME_DIR=$work/run
export PULSE_SERVER=unix:$work/run/native
# Where allowed, the sound path (the server, and Wine with the show) runs at a
# better nice value than the builds and tests that may share the machine.
boost=""
if [ "$(id -u)" = 0 ]; then boost="nice -n -10"; fi
HOME=$work/home $boost pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=file:"$work/pulse.log" \
    -L "module-null-sink sink_name=fh rate=44100 format=s16le channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/run/native" \
    > "$work/pulse.out" 2>&1 &
pulse=$!
for ((i = 0; i < 40; i++)); do
    pactl info > /dev/null 2>&1 && break
    sleep 0.25
done
pactl info > /dev/null || { cat "$work/pulse.out" "$work/pulse.log"; exit 1; }

# FH_WINEDEBUG switches on Wine's own traces for a look at a failing run.
export WINEPREFIX=$work/prefix WINEDEBUG=${FH_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
echo "-- making a Wine prefix"
# On a display like the show's, so that Wine sets up its display devices for
# it here and not while the show starts; then straight to the sound server,
# with no probing of sound cards that are not there.
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    wineboot -i && wine reg add "HKCU\Software\Wine\Drivers" /v Audio /d pulse /f && wineserver -w
' > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
prefixed=$SECONDS

fail() { echo "FAIL: $*"; failed=1; }
failed=0

echo "-- the zip's exe"
bound=${FH_EXE_BOUND:-65536}
size=$(stat -c %s "$exe")
unpackedSize=$(stat -c %s build-win/fernhollow-unpacked.exe)
echo "fernhollow.exe: $size bytes packed, the bound $bound ($unpackedSize bytes unpacked)"
[ "$size" -le "$bound" ] || fail "fernhollow.exe is $size bytes, more than $bound"
# What Windows loads for the packed exe, then everything the exe itself
# takes once it has unpacked itself.
echo "imports of the packed exe:"
python3 "$here/peimports.py" "$exe" || fail "the packed exe imports from a DLL that is not Windows' own"
upx -q -d -o "$work/unpacked.exe" "$exe" > /dev/null || fail "the zip's exe does not unpack"
echo "imports of the exe unpacked:"
python3 "$here/peimports.py" "$work/unpacked.exe" ||
    fail "the exe imports from a DLL that is not Windows' own"
# The import check must be able to fail: a program linked the usual way,
# against the compiler's runtime DLLs, is refused.
printf '%s\n' '#include <string>' '#include <thread>' \
    'int main(int argc, char**) { std::thread t([]{}); t.join(); return int(std::to_string(argc).size()); }' |
    x86_64-w64-mingw32-g++-posix -x c++ - -o "$work/usual.exe"
if python3 "$here/peimports.py" "$work/usual.exe" > "$work/usual.log"; then
    cat "$work/usual.log"
    fail "an exe linked against libstdc++'s DLL passed the import check"
fi
version=$(sed -n 's/^project(Fernhollow VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The show's window title, the product's name and version, for run-show.sh
# and run-endings.sh to find its window by.
export FH_SHOW_TITLE="^Fernhollow ${version//./\\.}\$"
resource=$(python3 "$here/peversion.py" "$exe") || fail "the exe has no version resource"
grep -qx "FILEVERSION ${version//./, }, 0" <<< "$resource" && grep -qxF "VALUE \"ProductVersion\", \"$version\"" <<< "$resource" ||
    fail "the exe's version resource is not the project's version $version: $resource"

echo "-- the show on a 640x480 screen, ended with Escape"
# Wine itself now and then fails to start a program on a freshly made prefix
# (seen once in many runs, with no window and no message). A second start
# tells that apart from a show that cannot come up.
showUnderWine() {
    local out=$1; shift
    for attempt in 1 2; do
        rm -rf "$out"; mkdir "$out"
        if FH_BOOST=$boost xvfb-run -a -s "-screen 0 640x480x24" bash "$here/run-show.sh" "$exe" "$out" "$@"; then
            return 0
        fi
        wineserver -k 2>/dev/null || true
        echo "-- attempt $attempt: no show window; starting once more"
    done
    return 1
}
showUnderWine "$work/run-640" 12 || fail "the show did not come up"
wineserver -k 2>/dev/null || true
code=$(cat "$work/run-640/exit-code" 2>/dev/null || echo none)
[ "$code" = 0 ] || fail "exit code after Escape: $code (expected 0)"
if [ -f "$work/run-640/geometry" ]; then
    cat "$work/run-640/geometry"
    grep -q 'Position: 0,0' "$work/run-640/geometry" && grep -q 'Geometry: 640x480' "$work/run-640/geometry" ||
        fail "the window does not cover the 640x480 screen"
fi
if [ -f "$work/run-640/shot-1.png" ] && [ -f "$work/run-640/shot-2.png" ]; then
    for shot in 1 2; do
        lit=$(convert "$work/run-640/shot-$shot.png" -format '%[fx:maxima>0]' info:)
        [ "$lit" = 1 ] || fail "screenshot $shot is black"
    done
    changed=$(compare -metric AE "$work/run-640/shot-1.png" "$work/run-640/shot-2.png" null: 2>&1 || true)
    echo "pixels changed between the screenshots: $changed"
    [ "${changed%% *}" != 0 ] || fail "the picture did not change"
else
    fail "no screenshots"
fi
if [ -s "$work/run-640/recording.raw" ]; then
    build/xmrender assets/remix2.xm "$work/reference.wav" --seconds 40 > /dev/null
    python3 "$here/compare_pcm.py" "$work/run-640/recording.raw" "$work/reference.wav" 10 0 ||
        fail "the sound is not the song as rendered"
    # The comparison must be able to fail: one sample 1 off in the middle of
    # the longest stretch of recorded sound is found.
    python3 - "$work/run-640/recording.raw" "$work/altered.raw" <<'ALTER'
import array, sys
samples = array.array("h")
samples.frombytes(open(sys.argv[1], "rb").read())
frames = len(samples) // 2
longest, start, run = (0, 0), 0, 0
for f in range(frames):
    if samples[2 * f] or samples[2 * f + 1]:
        run += 1
        if run > longest[0]:
            longest = (run, f - run + 1)
    else:
        run = 0
middle = 2 * (longest[1] + longest[0] // 2)
samples[middle] += 1 if samples[middle] < 32767 else -1
open(sys.argv[2], "wb").write(samples.tobytes())
ALTER
    if python3 "$here/compare_pcm.py" "$work/altered.raw" "$work/reference.wav" 10 0 > "$work/altered.log"; then
        cat "$work/altered.log"
        fail "a recording with one sample 1 off passed the comparison"
    fi
else
    fail "nothing was recorded"
fi

echo "-- the show ended with Alt+F4 (a close request), 20 times"
# The show ends from its window procedure; it stops its streaming thread
# and closes the sound device first. Ended with them running, Wine's own
# loader died of SIGSEGV (status 139) in 7 of 90 endings.
endingsStarted=$SECONDS
mkdir "$work/endings"
FH_BOOST=$boost xvfb-run -a -s "-screen 0 640x480x24" bash "$here/run-endings.sh" "$exe" "$work/endings" 20 0.2
wineserver -k 2>/dev/null || true
codes=$(tr '\n' ' ' < "$work/endings/exit-codes")
echo "exit codes: $codes($((SECONDS - endingsStarted)) s)"
[ "$codes" = "$(printf '0 %.0s' {1..20})" ] || fail "not every Alt+F4 ended the show with code 0"
for log in "$work"/endings/wine-*.log; do
    [ -f "$log" ] || continue
    echo "Wine's log of ending ${log##*wine-}:"
    grep -v '^ALSA lib' "$log" | tail -20
done

echo "-- the show without its song resource"
# The same executable with the resource's type renamed from SON to SOX: the
# song is not found, the empty message box comes up, and once it is
# dismissed the show ends with code 1.
python3 - "$exe" "$work/nosong.exe" <<'RENAME'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
name = "SON".encode("utf-16-le")
at = data.find(b"\x03\x00" + name)
if at < 0 or data.find(b"\x03\x00" + name, at + 1) >= 0:
    raise SystemExit("the resource type name is not in the executable exactly once")
data[at + 2:at + 8] = "SOX".encode("utf-16-le")
open(sys.argv[2], "wb").write(data)
RENAME
mkdir "$work/run-nosong"
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    wine "$1" & show=$!
    box=""
    for ((i = 0; i < 240; i++)); do
        box=$(xdotool search --onlyvisible --name "^0\$" 2>/dev/null | head -1)
        [ -n "$box" ] && break
        kill -0 "$show" 2>/dev/null || break
        sleep 0.25
    done
    if [ -n "$box" ]; then
        echo box > "$2/box"
        xdotool windowfocus "$box" 2>/dev/null
        sleep 0.5
        xdotool key Return
    fi
    for ((i = 0; i < 80; i++)); do kill -0 "$show" 2>/dev/null || break; sleep 0.25; done
    kill -0 "$show" 2>/dev/null && kill "$show"
    wait "$show"; echo "$?" > "$2/exit-code"
' _ "$work/nosong.exe" "$work/run-nosong"
wineserver -k 2>/dev/null || true
[ -f "$work/run-nosong/box" ] || fail "no message box for the missing song"
code=$(cat "$work/run-nosong/exit-code" 2>/dev/null || echo none)
[ "$code" = 1 ] || fail "exit code without the song: $code (expected 1)"

echo "-- the show on a 320x240 screen"
set +e
xvfb-run -a -s "-screen 0 320x240x24" timeout 120 wine "$exe"
code=$?
set -e
wineserver -k 2>/dev/null || true
[ "$code" = 1 ] || fail "exit code on a screen too small: $code (expected 1)"

echo "-- Windows stage: installs $((installed - started)) s, builds $((built - installed)) s," \
     "Wine prefix $((prefixed - built)) s, runs $((SECONDS - prefixed)) s, total $((SECONDS - started)) s"
[ "$failed" = 0 ] || exit 1
echo "-- Windows stage passed"
