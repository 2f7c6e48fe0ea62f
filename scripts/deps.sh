#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

ZARN_PACKAGES=(
    build-essential cmake ninja-build mold pkg-config
    qtbase5-dev libqt5svg5-dev libqcustomplot-dev
    libeigen3-dev libopencv-ml-dev libopencv-core-dev
    libsvm-dev liblbfgs-dev libnanoflann-dev
    libzip-dev libpugixml-dev libxlsxwriter-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth locales
    desktop-file-utils appstream
    clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${ZARN_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Packages are missing and this is not root; install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests run once more under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ "$(id -u)" -eq 0 ] && command -v localedef >/dev/null; then
        localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
            echo "warning: could not generate de_DE.UTF-8; the decimal-comma tests check Qt only"
    fi
fi
