#!/usr/bin/env bash
# The native Windows show under Wine through a lost sound server: Wine plays
# through a PulseAudio server of our own (null sink), which is killed once the
# show's stream is there. The show must keep presenting frames, and Escape
# must still end it with code 0.
#
# It builds the Windows show in build-win, the directory the Windows stage
# then finds up to date (FH_FAULTS_WIN_BUILD names another), and reads the
# screen with build/xclient from the plain build (FH_FAULTS_XCLIENT).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
started=$SECONDS
scripts/deps.sh g++-mingw-w64-x86-64-posix wine wine64 pulseaudio pulseaudio-utils xdotool xvfb xauth

build=${FH_FAULTS_WIN_BUILD:-build-win}
xclient=${FH_FAULTS_XCLIENT:-$top/build/xclient}
[ -x "$xclient" ] || { echo "tests/faults/stage.sh: $xclient is missing; test.sh builds it" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake > "$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)"
exe=$top/$build/fernhollow.exe
built=$SECONDS

work=$(mktemp -d)
pulse=""
cleanup() {
    [ -n "$pulse" ] && kill -KILL "$pulse" 2>/dev/null
    wineserver -k 2>/dev/null || true
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p -m 700 "$work/run" "$work/home"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_SERVER=unix:$work/run/native
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

startPulse() {
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
        --log-target=file:"$work/pulse.log" \
        -L "module-null-sink sink_name=fh rate=44100 format=s16le channels=2" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$work/run/native" \
        > "$work/pulse.out" 2>&1 &
    pulse=$!
    for ((i = 0; i < 120; i++)); do
        pactl info > /dev/null 2>&1 && return 0
        sleep 0.25
    done
    cat "$work/pulse.out" "$work/pulse.log" >&2
    return 1
}
startPulse || { echo "FAIL: the PulseAudio server did not start" >&2; exit 1; }

# Made on a screen like the show's, with Wine's sound going to the server.
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    wineboot -i && wine reg add "HKCU\Software\Wine\Drivers" /v Audio /d pulse /f && wineserver -w
' > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
prefixed=$SECONDS

# The window's title is the product's name and version.
version=$(sed -n 's/^project(Fernhollow VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
export FH_SHOW_TITLE="^Fernhollow ${version//./\\.}\$"

# Runs inside the virtual X server. Exit status 3: no window came (Wine now
# and then fails to start a program on a fresh prefix); 1: the check failed.
cat > "$work/run.sh" <<'RUN'
set -u
exe=$1 xclient=$2 pulse=$3
wine "$exe" 2> "$WORK/wine.log" &
show=$!
window=""
for ((i = 0; i < 240; i++)); do
    window=$(xdotool search --onlyvisible --name "$FH_SHOW_TITLE" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$show" 2>/dev/null || break
    sleep 0.25
done
[ -n "$window" ] || exit 3
for ((i = 0; i < 120; i++)); do
    [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break
    sleep 0.25
done
[ -n "$(pactl list short sink-inputs 2>/dev/null)" ] || { echo "FAIL: the show did not play to the server"; exit 1; }
kill -KILL "$pulse"
sleep 2
kill -0 "$show" 2>/dev/null || { echo "FAIL: the show ended when its sound server went away"; exit 1; }
for look in 1 2 3; do
    seen=$("$xclient" checksum)
    changed=""
    for ((i = 0; i < 150; i++)); do
        [ "$("$xclient" checksum)" != "$seen" ] && { changed=1; break; }
        sleep 0.2
    done
    [ -n "$changed" ] || { echo "FAIL: the picture stopped changing after the server went (look $look)"; exit 1; }
done
xdotool windowfocus "$window" 2>/dev/null
start=$SECONDS
xdotool key Escape
# Wine itself takes about 2 s to end a process, fault or no fault.
for ((i = 0; i < 200; i++)); do kill -0 "$show" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$show" 2>/dev/null; then echo "FAIL: Escape did not end the show within 10 s"; exit 1; fi
wait "$show"
code=$?
[ "$code" = 0 ] || { echo "FAIL: exit code $code after Escape, expected 0"; exit 1; }
echo "the show under Wine kept drawing without its sound server; Escape ended it in about $((SECONDS - start)) s"
RUN

result=3
for attempt in 1 2; do
    [ -n "$pulse" ] && kill -0 "$pulse" 2>/dev/null || startPulse || { echo "FAIL: no PulseAudio server" >&2; exit 1; }
    set +e
    WORK=$work xvfb-run -a -s "-screen 0 640x480x24" bash "$work/run.sh" "$exe" "$xclient" "$pulse"
    result=$?
    set -e
    wineserver -k 2>/dev/null || true
    pulse=""
    [ "$result" = 3 ] || break
    echo "-- attempt $attempt: no show window; starting once more"
done
echo "-- lost sound server under Wine: builds $((built - started)) s, Wine prefix $((prefixed - built)) s," \
     "run $((SECONDS - prefixed)) s"
if [ "$result" != 0 ]; then
    [ "$result" = 3 ] && echo "FAIL: the show under Wine never opened its window" >&2
    grep -v '^ALSA lib' "$work/wine.log" 2>/dev/null | tail -n 20 >&2
    exit 1
fi
echo "-- lost sound server under Wine passed"
