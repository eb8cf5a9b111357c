#!/usr/bin/env bash
# Installs, with apt-get, whichever of the packages the project needs are missing.
# Usage: scripts/deps.sh [extra-package ...]
# Several may run at once (the stages install their own extras): each waits
# for the package lock rather than failing on it.
set -euo pipefail
packages=(
    cmake make g++ pkg-config python3
    libgtest-dev libgmock-dev libbenchmark-dev
    libsdl2-dev libgl1-mesa-dev libgl1-mesa-dri libpng-dev
    xvfb xauth xdotool x11-utils imagemagick
    libegl-dev libegl-mesa0 ffmpeg
    clang libclang-rt-14-dev
    pulseaudio pulseaudio-utils libfaketime procps
    weston xwayland xserver-xorg-core xserver-xorg-video-dummy openbox
    "$@"
)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# The Windows zip's packer: Debian 12 has upx-ucl only in its backports
# suite, so that suite is added, once, when the package is asked for and
# missing. Backports are pinned low, so nothing else is taken from there.
if [[ " ${missing[*]} " == *" upx-ucl "* ]] && [ -f /etc/debian_version ] &&
    grep -q '^12\.' /etc/debian_version && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "deb http://deb.debian.org/debian bookworm-backports main" |
        $sudo tee /etc/apt/sources.list.d/fernhollow-backports.list > /dev/null
fi
# The lock timeout covers dpkg's lock but not the package lists' lock that
# `update` takes, so a run that meets another one there tries again.
for attempt in 1 2 3 4 5 6; do
    if $sudo apt-get -o DPkg::Lock::Timeout=900 update -q; then break; fi
    [ "$attempt" -lt 6 ] || exit 1
    sleep 10
done
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
