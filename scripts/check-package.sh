#!/usr/bin/env bash
# The install and package check of CI, on a Release build of its own (the
# one the package holds; no sanitizers, so the example needs no sanitizer
# link flags):
#   1. `cmake --install` into a scratch prefix; examples/ configured with
#      find_package(Torvik) against that tree alone, built and run, its
#      output compared with examples/expected-output.txt;
#   2. the Debian package of scripts/package.sh unpacked with dpkg-deb into
#      a scratch folder, and its torvik, nabor and plexo32 run from there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NABOR_PACKAGE_BUILD_DIR:-$root/build-package}"
export NABOR_PACKAGE_BUILD_DIR="$build"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

package="$("$root/scripts/package.sh" | tail -1)"
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\{0,1\}\([^")]*\).*/\1/p' "$build/CPackConfig.cmake")"

echo "== install into $scratch/prefix, build examples/ against it"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$root/examples" -B "$scratch/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/example" >/dev/null
"$scratch/example/phone_book" >"$scratch/example/output.txt"
diff -u "$root/examples/expected-output.txt" "$scratch/example/output.txt"

echo "== $package unpacked into $scratch/deb"
dpkg-deb -x "$package" "$scratch/deb"
bin="$scratch/deb/usr/bin"
[[ "$("$bin/torvik" --version)" == "torvik $version" ]] ||
  { echo "torvik --version is not torvik $version" >&2; exit 1; }
[[ "$("$bin/nabor" --version)" == "nabor $version (engine version $version)" ]] ||
  { echo "nabor --version does not say $version" >&2; exit 1; }
"$bin/torvik" demo "$scratch/demo" --subscribers 2000 >/dev/null
for table in base2 street banners; do
  "$bin/torvik" verify "$scratch/demo/$table" >/dev/null
done
"$bin/torvik" seek "$scratch/demo/base2" --index indnumtel 120000 >/dev/null
QT_QPA_PLATFORM=offscreen "$bin/nabor" --screenshot "$scratch/window.png" --number 12 \
  "$scratch/demo" >/dev/null 2>&1
[[ -s "$scratch/window.png" ]] || { echo "nabor wrote no screenshot" >&2; exit 1; }
# The launcher finds its run-time and product libraries beside itself
# through the link in bin/.
PLXLIB32_TRACE=1 "$bin/plexo32" /s 2>"$scratch/plexo32.log"
grep -q "loaded library .*/plexo32/PLXPRO32.DLL" "$scratch/plexo32.log" ||
  { echo "plexo32 did not load its product library" >&2; exit 1; }
echo "install, example and package: ok (version $version)"
