#!/usr/bin/env bash
# Installs what Trelvane needs on Debian 12: to build and run the program,
# and with --tests also what its tests and benchmarks need.
# Must run as root (or through sudo). Safe to run again: apt-get skips what is present.
# Usage: scripts/install-deps.sh [--tests]
set -euo pipefail

# Building, running and packaging the program.
packages=(
  cmake g++ ninja-build pkg-config ccache dpkg-dev file
  qt6-base-dev qt6-image-formats-plugins qt6-svg-dev libqt6svg6 qt6-qpa-plugins libqt6printsupport6
  libvlc-dev vlc-plugin-base vlc-plugin-video-output
  libmagick++-dev libsqlite3-dev libpq-dev libarchive-dev fonts-liberation libexif-dev
)

# The tests and benchmarks, in addition: a private database server, a virtual
# display, media and picture makers (exiv2 writes the metadata of test
# pictures), validators for the installed files, a PDF reader for the dossier
# report's tests (pdftotext, pdfimages, pdfinfo), the tools the benchmarks
# compare with, and clang with its fuzzing and sanitizer run-time libraries
# for the fuzz harnesses (scripts/fuzz.sh).
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev qt6-base-private-dev libpng-dev
    imagemagick exiv2 sqlite3 postgresql
    xvfb xauth xdotool x11-apps ffmpeg sox
    desktop-file-utils appstream lintian
    fzy fzf libvips-tools poppler-utils tesseract-ocr img2pdf graphviz
    clang libclang-rt-14-dev
  )
fi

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
