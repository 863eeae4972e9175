#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the viewer need, when any is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev qttools5-dev qttools5-dev-tools
    liblog4cpp5-dev
    xvfb xauth xdotool x11-apps
    binutils-mingw-w64-i686 g++-mingw-w64-i686 g++-multilib
    librsvg2-bin icoutils
    desktop-file-utils shared-mime-info dpkg-dev x11-utils
    clang libclang-rt-14-dev libbenchmark-dev
    libquazip1-qt5-dev qt5-image-formats-plugins
    fonts-noto-cjk fonts-arphic-ukai fonts-arphic-uming fonts-liberation2 time
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
