#!/usr/bin/env bash
# Installs everything Trelvane needs to build, run and test on Debian 12.
# Must run as root (or through sudo). Safe to run again: apt-get skips what is present.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-private-dev qt6-image-formats-plugins qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libvlc-dev vlc-plugin-base vlc-plugin-video-output
  libmagick++-dev libpng-dev imagemagick libsqlite3-dev sqlite3 libpq-dev postgresql fonts-liberation
  xvfb xauth xdotool x11-apps ffmpeg sox
  fzy fzf libvips-tools
  desktop-file-utils appstream dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
