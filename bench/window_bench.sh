#!/bin/sh
# The search window's keystroke beside the engine's and the table layer's,
# in one run on one machine.
#
#   bench/window_bench.sh BUILD [SUBSCRIBERS] [KEYSTROKES]
#
# BUILD is a Release build folder holding nabor_window_bench and
# torvik_bench. The window runs on a demo directory of SUBSCRIBERS
# (default 1,000,000) kept in BUILD/bench, made on the first run; the
# engine's and the table layer's keystrokes are torvik_bench's
# keystroke workloads on a table of as many rows, beside SQLite and LMDB.
set -eu
build=$1
subscribers=${2:-1000000}
keystrokes=${3:-300}

"$build/bench/nabor_window_bench" --subscribers "$subscribers" --keystrokes "$keystrokes"
echo
"$build/bench/torvik_bench" --rows "$subscribers" --repeat 3 \
  --engines torvik,torvik-table,sqlite,lmdb \
  --workloads keystroke,address-keystroke,name-keystroke,street-keystroke
