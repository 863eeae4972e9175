#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the viewer need, when any is missing;
# `tools/deps.sh run` only those that building and running the viewer need.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n
    libquazip1-qt5-dev qt5-image-formats-plugins libpng-dev libtiff-dev libssl-dev
    liblcms2-dev libjpeg-dev zlib1g-dev
    librsvg2-bin icoutils
    fonts-noto-cjk fonts-arphic-ukai fonts-arphic-uming fonts-liberation2
    xvfb xauth
)
if [ "${1:-all}" != run ]; then
    packages+=(
        xdotool x11-apps x11-utils
        binutils-mingw-w64-i686 g++-mingw-w64-i686 g++-multilib
        desktop-file-utils shared-mime-info dpkg-dev debhelper scdoc lintian appstream
        clang libclang-rt-14-dev clang-format libbenchmark-dev time python3 poppler-utils
    )
fi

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
