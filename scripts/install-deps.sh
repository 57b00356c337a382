#!/usr/bin/env bash
# Installs every package the project needs to build, run, test and demo (Debian 12).
# Idempotent: a second run finds everything present and changes nothing.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build ccache clang-format pkg-config git
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev libqt6sql6-sqlite libqt6sql6-mysql
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg
  libsdl2-dev libcurl4-openssl-dev libarchive-dev libsimpleini-dev libxlsxwriter-dev libelf-dev
  mariadb-server mariadb-client
  xvfb xauth imagemagick 7zip p7zip-full espeak-ng sox python3 openssl
  fonts-dejavu-core
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
