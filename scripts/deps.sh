#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and benchmarks with.
# Idempotent: asks apt only for what is missing, and updates the package lists
# only when something is missing.
set -euo pipefail

packages=(
  cmake g++ pkg-config ninja-build
  qt6-base-dev libicu-dev libgif-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev liblmdb-dev
  clang clang-format xvfb
  # The Debian package: dpkg-shlibdeps and the file type probe CPack uses.
  dpkg-dev file
  # The window at run time: a font with Cyrillic glyphs and the font
  # configuration that finds it, for a machine that has none.
  fonts-dejavu-core fontconfig
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
