#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when all are there.
set -euo pipefail
packages=(
  cmake g++ make ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools qttranslations5-l10n
  libcurl4-openssl-dev libssl-dev libjsoncpp-dev rapidjson-dev libxlsxwriter-dev libboost-dev python3-openpyxl
  fonts-open-sans fonts-noto-cjk xvfb xauth x11-apps imagemagick
  clang libclang-rt-dev lld
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
