#!/usr/bin/env bash
# The real show through the faults people meet: the sound server going away,
# the display going away, and a day of show clock. Each case runs the show on its own virtual X server
# with Mesa's software renderer.
# Usage: faults.sh CASE SHOW XCLIENT [MORE]
#   sound-killed      its PulseAudio server (null sink) is killed mid-show
#   sound-unloaded    the server's only sink is unloaded mid-show
#   sound-none        no sound server at start: it runs silently, after
#                     one line "fernhollow: no sound: " and the reason
#       in all three the picture keeps changing and Escape ends it with
#       code 0 within a second
#   display-lost      its X server dies mid-show: it ends within 2 seconds
#                     with code 1, leaving no process of its group behind
#   day               MORE is pcmwatch: the show clock runs 1000 times fast
#                     (libfaketime) past 65536 s and the device is handed more
#                     than 2^32 bytes; the picture still changes, fresh sound
#                     keeps coming, the memory held stays within 1 MiB of
#                     that after the first minute, and Escape ends it with 0
set -uo pipefail
case=$1
show=$2
xclient=$3
more=${4:-}
# The window's title: the product's name and version, as --version gives it.
title="Fernhollow $("$show" --version | cut -d " " -f 2)"

export LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY
# Each started program in its own process group: what the show leaves behind
# is then whatever remains in its group.
set -m

work=$(mktemp -d)
# No session bus: nothing may start a bus daemon that outlives the test.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
xvfbPid=""
showPid=""
pulsePid=""
watchPid=""
cleanup() {
    [ -n "$showPid" ] && kill -KILL "$showPid" 2>/dev/null
    [ -n "$pulsePid" ] && kill -KILL "$pulsePid" 2>/dev/null
    [ -n "$watchPid" ] && kill -KILL "$watchPid" 2>/dev/null
    [ -n "$xvfbPid" ] && kill -TERM "$xvfbPid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case): $*" >&2
    for log in show pulse; do
        if [ -s "$work/$log.log" ]; then
            echo "--- $log output (last 40 lines):" >&2
            tail -n 40 "$work/$log.log" >&2
        fi
    done
    exit 1
}

. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../common/xserver.sh"

# Starts the show with the given environment settings (NAME=VALUE ...),
# through the command in the array launcher if one is set.
launcher=()
startShow() {
    env "$@" "${launcher[@]}" "$show" >"$work/show.log" 2>&1 &
    showPid=$!
}

hasWindow() {
    [ -n "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)" ]
}

noWindow() {
    [ -z "$(xdotool search --name "^$title\$" 2>/dev/null)" ]
}

windowOrEnd() {
    hasWindow || showEnded
}

screenDiffersFrom() {
    [ "$("$xclient" checksum)" != "$1" ]
}

# The picture moves with the show clock in every frame: LOOKS times in a row
# the screen must change.
expectChangingPicture() {
    local looks=$1 seen
    for look in $(seq 1 "$looks"); do
        seen=$("$xclient" checksum) || fail "cannot read the screen"
        waitFor 30 screenDiffersFrom "$seen" || fail "the picture stopped changing (look $look) $2"
    done
}

# Seconds, with fractions, since an arbitrary start.
now() {
    date +%s.%N
}

# Polls every 20 ms for up to SECONDS for the show to end; prints how long it took.
timeShowEnd() {
    local limit=$1 start
    start=$(now)
    while showRunning; do
        if awk -v s="$start" -v n="$(now)" -v l="$limit" 'BEGIN { exit !(n - s > l) }'; then
            return 1
        fi
        sleep 0.02
    done
    awk -v s="$start" -v n="$(now)" 'BEGIN { printf "%.2f\n", n - s }'
}

# Reaps the show and checks its exit code.
expectCode() {
    wait "$showPid"
    local code=$?
    local pid=$showPid
    showPid=""
    [ "$code" -eq "$1" ] || fail "exit code $code, expected $1"
    # Nothing of the show's process group may outlive it: no helper process,
    # no child, and (a thread being part of its process) no thread.
    if pgrep -g "$pid" > /dev/null; then
        fail "processes of the show's group are left: $(pgrep -a -g "$pid")"
    fi
}

# Presses Escape and expects the show to end with code 0 within SECONDS.
pressEscapeAndTime() {
    local limit=$1 took
    xdotool key Escape
    took=$(timeShowEnd "$limit") || fail "Escape did not end the show within $limit s $2"
    expectCode 0
    echo "Escape ended the show in $took s $2"
}

# A PulseAudio server of our own, on a socket in $work, playing into a null
# sink; autospawning is off so that no client starts another one.
startPulse() {
    mkdir -p "$work/pulse/home" "$work/pulse/runtime"
    chmod 700 "$work/pulse/runtime"
    echo "autospawn = no" > "$work/pulse/client.conf"
    export HOME="$work/pulse/home" XDG_RUNTIME_DIR="$work/pulse/runtime"
    export PULSE_CLIENTCONFIG="$work/pulse/client.conf"
    export PULSE_SERVER="unix:$work/pulse/socket"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
        --log-target=stderr -L "module-null-sink sink_name=show" \
        -L "module-native-protocol-unix socket=$work/pulse/socket auth-anonymous=1" \
        >"$work/pulse.log" 2>&1 &
    pulsePid=$!
    waitFor 30 pactl info > /dev/null 2>&1 || fail "the PulseAudio server did not start"
}

showHasStream() {
    [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]
}

# The memory the show holds, in kB: the lowest anonymous resident size seen
# in 3 seconds. The allocator is told to hand freed memory back at once (see
# the day case), so only short-lived blocks of a frame lift single readings.
heldMemory() {
    local lowest="" value
    for _ in $(seq 1 30); do
        value=$(awk '/^RssAnon:/ { print $2 }' "/proc/$showPid/status" 2>/dev/null)
        [ -n "$value" ] || fail "the show ended while its memory was read"
        if [ -z "$lowest" ] || [ "$value" -lt "$lowest" ]; then lowest=$value; fi
        sleep 0.1
    done
    echo "$lowest"
}

statusField() {
    awk -v f="$1" '{ for (i = 1; i < NF; ++i) if ($i == f) print $(i + 1) }' "$work/pcm.status" 2>/dev/null
}

case $case in
sound-killed | sound-unloaded)
    startX 640x480
    startPulse
    startShowWithWindow SDL_AUDIODRIVER=pulseaudio
    waitFor 30 showHasStream || fail "the show did not play to the PulseAudio server"
    expectChangingPicture 1 "before the fault"
    if [ "$case" = sound-killed ]; then
        kill -KILL "$pulsePid"
        wait "$pulsePid" 2>/dev/null
        pulsePid=""
    else
        pactl unload-module module-null-sink || fail "could not unload the sink"
    fi
    sleep 2
    showRunning || fail "the show ended when the sound server went away"
    expectChangingPicture 3 "after the sound server went away"
    # The user's bound: a key press answered within a second.
    pressEscapeAndTime 1 "after the sound server went away"
    ;;
sound-none)
    startX 640x480
    mkdir -p "$work/pulse"
    echo "autospawn = no" > "$work/pulse/client.conf"
    # A server address where none listens.
    startShowWithWindow SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$work/pulse/socket" \
        PULSE_CLIENTCONFIG="$work/pulse/client.conf"
    expectChangingPicture 3 "without a sound server"
    pressEscapeAndTime 1 "without a sound server"
    # The user is told why there is no sound, once, and nothing else of the
    # show's own (the sound library's lines are its own).
    said=$(grep '^fernhollow: ' "$work/show.log")
    [ "$(printf '%s\n' "$said" | grep -c .)" -eq 1 ] || fail "not one line of the show's own: $said"
    [[ $said == "fernhollow: no sound: "* ]] || fail "the show did not say why it is silent: $said"
    echo "the show said: $said"
    ;;
display-lost)
    startX 640x480
    # Sound through the disk driver into nothing: the streaming thread is
    # busy mixing when the display goes.
    startShowWithWindow SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
    expectChangingPicture 1 "before the display went away"
    kill -KILL "$xvfbPid"
    wait "$xvfbPid" 2>/dev/null
    xvfbPid=""
    took=$(timeShowEnd 2) || fail "the show did not end within 2 seconds of losing its display"
    expectCode 1
    echo "the show ended $took s after its display went away"
    ;;
day)
    [ -x "$more" ] || fail "pcmwatch ($more) is missing"
    faketimeLib=$(find /usr/lib -name libfaketimeMT.so.1 2>/dev/null | head -n 1)
    [ -n "$faketimeLib" ] || fail "libfaketime is missing (scripts/deps.sh installs it)"
    rate=1000
    # sceneTime passes 65536 s after 65.5 s at this rate. Counted from the
    # first frame seen, which comes after the clock started, and in whole
    # seconds: 67 leaves a second to spare.
    runSeconds=67
    wrapBytes=4294967296
    startX 640x480
    mkfifo "$work/pcm"
    "$more" "$work/pcm.status" < "$work/pcm" &
    watchPid=$!
    # libfaketime speeds up the counter behind the show clock, the sleeps of
    # the streaming thread, and the disk driver's pacing of the device (a
    # sleep per 1024 frames). The device is then held back by the cost of
    # each sleep, so the timer slack goes down to 1 ns to let it reach 2^32
    # bytes in time. The allocator gives freed memory back at once, so that
    # the resident size shows what is held; Mesa draws on one thread.
    launcher=(python3 -c 'import ctypes, os, sys
ctypes.CDLL(None).prctl(29, 1, 0, 0, 0)   # PR_SET_TIMERSLACK
os.execv(sys.argv[1], sys.argv[1:])')
    startShowWithWindow SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/pcm" LP_NUM_THREADS=1 \
        GLIBC_TUNABLES=glibc.malloc.trim_threshold=0:glibc.malloc.mmap_threshold=65536:glibc.malloc.arena_max=1 \
        LD_PRELOAD="$faketimeLib" FAKETIME="+0 x$rate"
    expectChangingPicture 1 "at the start"
    clockSeen=$SECONDS
    # The first simulated minute of sound handed to the device.
    firstMinute=$((60 * 176400))
    handedMinute() { [ "$(statusField bytes || echo 0)" -ge "$firstMinute" ] 2>/dev/null; }
    waitFor 60 handedMinute || fail "the device was not handed a minute of sound"
    firstHeld=$(heldMemory)
    silentAtStart=$(statusField silent)
    echo "after the first minute: $firstHeld kB held, $(statusField bytes) bytes handed"

    # Fresh sound must keep coming, also once the device's count has passed
    # 2^32: every few seconds some blocks differ from the ring before.
    lastFresh=0
    while :; do
        sleep 6
        showRunning || fail "the show ended by itself"
        bytes=$(statusField bytes)
        fresh=$(($(statusField blocks) - $(statusField stale) - $(statusField silent)))
        [ "$fresh" -gt "$lastFresh" ] || fail "no fresh sound in 6 s at $bytes bytes"
        lastFresh=$fresh
        if [ "$bytes" -gt $((wrapBytes + 64 * 1048576)) ] && [ $((SECONDS - clockSeen)) -ge "$runSeconds" ]; then
            break
        fi
        [ $((SECONDS - clockSeen)) -lt 200 ] || fail "only $bytes bytes handed after 200 s"
    done
    # sceneTime is now past 65536 s, where its steps are 1/128 s.
    expectChangingPicture 3 "after a day of show clock"
    lastHeld=$(heldMemory)
    silent=$(statusField silent)
    [ "$silent" -eq "$silentAtStart" ] || fail "$((silent - silentAtStart)) silent blocks came after the start"
    [ "$lastHeld" -le $((firstHeld + 1024)) ] ||
        fail "the show holds $lastHeld kB, $((lastHeld - firstHeld)) kB more than after the first minute"
    real=$((SECONDS - clockSeen))
    echo "after $real s ($((real * rate)) s of show clock): $lastHeld kB held" \
         "($((lastHeld - firstHeld)) kB more than after the first minute)," \
         "$(statusField bytes) bytes handed, $(statusField stale) of $(statusField blocks) blocks" \
         "not refilled in time (longest run $(statusField longest-stale-run))"
    # Every thread is busy here and the clock runs 1000 times fast: a
    # looser bound, which still tells an answer from a hang.
    pressEscapeAndTime 5 "after a day of show clock"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
