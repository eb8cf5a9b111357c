#!/usr/bin/env bash
# Renders the same songs, whole, to 44100 Hz 16-bit stereo WAV with xmrender
# and with two general-purpose XM players, openmpt123 and xmp, all three set
# to linear interpolation, and prints how long each took.
#
#   bench/compare-peers.sh [BUILD_DIR] [RUNS] [SONG.xm ...]
#
# BUILD_DIR defaults to build (xmrender is built there if missing), RUNS to 9.
# Without songs it takes the show's own song and the real songs beside the
# repository. Every run is a whole process from start to exit, output file
# written. The three tools take turns within each round, so a change in the
# machine's speed touches all of them alike; the table gives each tool's best
# wall time and how many times faster xmrender is (peer time / xmrender
# time), from the best times and as the median of the ratios round by round.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${2:-9}
shift $(( $# < 2 ? $# : 2 ))
songs=("$@")
if [ ${#songs[@]} -eq 0 ]; then
    songs=(assets/remix2.xm)
    for song in ../shared/testdata/xm/*.xm; do
        [ -e "$song" ] && songs+=("$song")
    done
fi

missing=()
command -v openmpt123 > /dev/null || missing+=(openmpt123)
command -v xmp > /dev/null || missing+=(xmp)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${missing[*]} from Debian."
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" > /dev/null
fi

xmrender=$build/xmrender
if [ ! -x "$xmrender" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build "$build" -j2 --target xmrender > /dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each tool as a function of the song and the output file: linear
# interpolation, 44100 Hz, 16-bit stereo WAV, no dither, nothing on the
# terminal. Each also leaves its user + system seconds in $work/cpu.
cpuTime() { /usr/bin/time -f "%U %S" -o "$work/cpu" "$@"; }
runXmrender() { cpuTime "$xmrender" "$1" "$2" 2> /dev/null; }
runOpenmpt() {
    cpuTime openmpt123 --batch --quiet --samplerate 44100 --channels 2 --no-float --filter 2 --dither 0 \
        --force -o "$2" "$1" > /dev/null 2>&1
}
runXmp() { cpuTime xmp --norc --nocmd --quiet -f 44100 -i linear -b 16 -o "$2" "$1" > /dev/null 2>&1; }
tools=(runXmrender runOpenmpt runXmp)

# Wall seconds of one run, to the microsecond, and its CPU seconds.
timeRun() {
    local start=$EPOCHREALTIME
    "$@" || { echo "failed: $*" >&2; exit 1; }
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" -v cpu="$(cat "$work/cpu")" \
        'BEGIN { split(cpu, c, " "); printf "%.6f %.2f\n", b - a, c[1] + c[2] }'
}

# Seconds of audio in a 16-bit stereo 44100 Hz WAV: the data chunk's size.
wavSeconds() {
    python3 - "$1" << 'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 12
while at + 8 <= len(data):
    tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    if tag == b'data':
        print('%.1f' % (min(size, len(data) - at - 8) / 176400.0))
        break
    at += 8 + size + (size & 1)
else:
    print('?')
EOF
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$runs rounds per song after one warm-up; times are whole-process wall seconds, best of the rounds."
: > "$work/cpu-table"
echo "x faster = peer time / xmrender time: from the best times, and (in brackets) the median of the round-by-round ratios."
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '\n%-34s %4s %7s %7s %7s | %9s %9s %9s | %15s %15s\n' \
    song chan "seconds" "(mpt)" "(xmp)" xmrender openmpt123 xmp "x vs openmpt123" "x vs xmp"

for song in "${songs[@]}"; do
    name=$(basename "$song")
    channels=$("$xmrender" "$song" --info | awk '/^channels:/ { print $2 }')
    for tool in "${tools[@]}"; do "$tool" "$song" "$work/$tool.wav"; done   # warm-up
    : > "$work/times"
    : > "$work/cpu-times"
    for ((round = 0; round < runs; ++round)); do
        # Rotate the order so that no tool always follows the same one.
        line=""
        for ((i = 0; i < 3; ++i)); do
            tool=${tools[$(((round + i) % 3))]}
            result=$(timeRun "$tool" "$song" "$work/$tool.wav")
            read -r "wall_$tool" "cpu_$tool" <<< "$result"
        done
        echo "$wall_runXmrender $wall_runOpenmpt $wall_runXmp" >> "$work/times"
        echo "$cpu_runXmrender $cpu_runOpenmpt $cpu_runXmp" >> "$work/cpu-times"
    done
    read -r bestX bestM bestP < <(awk 'NR == 1 { x = $1; m = $2; p = $3 }
        { if ($1 < x) x = $1; if ($2 < m) m = $2; if ($3 < p) p = $3 }
        END { print x, m, p }' "$work/times")
    ratioM=$(awk '{ print $2 / $1 }' "$work/times" | median)
    ratioP=$(awk '{ print $3 / $1 }' "$work/times" | median)
    read -r cpuX cpuM cpuP < <(awk 'NR == 1 { x = $1; m = $2; p = $3 }
        { if ($1 < x) x = $1; if ($2 < m) m = $2; if ($3 < p) p = $3 }
        END { print x, m, p }' "$work/cpu-times")
    echo "$name $cpuX $cpuM $cpuP" >> "$work/cpu-table"
    printf '%-34s %4s %7s %7s %7s | %9.3f %9.3f %9.3f | %6.2f (%6.2f) %6.2f (%6.2f)\n' \
        "$name" "$channels" "$(wavSeconds "$work/runXmrender.wav")" "$(wavSeconds "$work/runOpenmpt.wav")" \
        "$(wavSeconds "$work/runXmp.wav")" "$bestX" "$bestM" "$bestP" \
        "$(awk -v a="$bestM" -v b="$bestX" 'BEGIN { print a / b }')" "$ratioM" \
        "$(awk -v a="$bestP" -v b="$bestX" 'BEGIN { print a / b }')" "$ratioP"
done

echo
echo "CPU seconds (user + system, best of the rounds; 10 ms resolution), which a loaded machine disturbs less:"
printf '%-34s %9s %9s %9s | %15s %15s\n' song xmrender openmpt123 xmp "x vs openmpt123" "x vs xmp"
awk '{ printf "%-34s %9.2f %9.2f %9.2f | %15.2f %15.2f\n", $1, $2, $3, $4, $3 / $2, $4 / $2 }' "$work/cpu-table"
