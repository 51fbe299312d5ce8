#!/usr/bin/env bash
# Installs what the build needs and is missing (Debian 12). A second run only checks.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev binutils srecord xvfb xauth locales
          clang-format-16 python3 git ccache
          desktop-file-utils shared-mime-info libxml2-utils poppler-utils fonts-liberation
          clang-14 libclang-rt-14-dev
          mosquitto mosquitto-clients libmosquitto-dev openssl)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
