#!/usr/bin/env bash
# Builds the Release programs and libraries for the prefix /usr and makes the
# Debian package of the whole with CPack; prints the package's path.
#
#   scripts/package.sh          the package in build-package/
#   sudo apt install ./build-package/nabor_*.deb
#
# NABOR_PACKAGE_BUILD_DIR sets the build directory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NABOR_PACKAGE_BUILD_DIR:-$root/build-package}"

"$root/scripts/deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNABOR_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/*.deb)
echo "$package"
