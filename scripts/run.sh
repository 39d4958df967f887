#!/usr/bin/env bash
# Installs what is missing, builds the Release programs and runs the main job
# on the demo directory: the directory's three tables are written once into
# the build tree, checked, and searched the way the search window searches
# them (a telephone number typed as "12" is looked up as 120000); then the
# search window opens on them. Without a display the window runs on Qt's
# offscreen platform, types the number, saves a picture of itself in the
# build folder and prints the picture's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NABOR_RUN_BUILD_DIR:-$root/build-release}"
demo="$build/demo"

"$root/scripts/deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNABOR_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

torvik="$build/tools/torvik/torvik"
"$torvik" --version
if [ ! -f "$demo/base2.DAT" ]; then
  mkdir -p "$demo"
  "$torvik" demo "$demo"
fi
for table in base2 street banners; do
  "$torvik" verify "$demo/$table"
done
"$torvik" info "$demo/base2"
echo "Nearest subscriber to the number typed as 12:"
"$torvik" seek "$demo/base2" --index indnumtel 120000

nabor="$build/app/nabor"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the search window on $demo"
  exec "$nabor" "$demo"
fi
echo "No display: the search window runs offscreen, types 12 and saves its picture:"
QT_QPA_PLATFORM=offscreen "$nabor" --screenshot "$build/nabor-window.png" --number 12 "$demo"
