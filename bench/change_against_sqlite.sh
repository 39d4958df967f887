#!/bin/sh
# An update and a delete of 252,817 of 500,000 records, by the torvik tool
# and by SQLite (one transaction each), on the same rows in one run.
#
#   bench/change_against_sqlite.sh TORVIK [ROWS] [CHANGED] [BASELINE]
#
# TORVIK is the tool to measure (a Release build). The rows are
# Id, Name, Score; Score runs through 1..ROWS in a scattered order, so
# "Score <= CHANGED" takes CHANGED records spread over the whole table.
# Each change starts from a fresh copy of the loaded table. Prints the
# seconds of each change and the ratio to SQLite. BASELINE, when given, is
# another build of the tool (one whose update and delete open the table
# exclusively, for instance), run on the same rows in the same run; its
# seconds and the ratio of TORVIK to it are printed too.
set -eu
torvik=$1
rows=${2:-500000}
changed=${3:-252817}
baseline=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/torvik-change-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc; }

awk -v rows="$rows" 'BEGIN {
  print "Id,Name,Score"
  for (i = 1; i <= rows; i++) printf "%d,name %07d,%d\n", i, (i * 7919) % 1000003, (i * 7919) % rows + 1
}' > "$work/rows.csv"
cat > "$work/schema.json" <<'SCHEMA'
{"fields": [{"name": "Id", "type": "integer"}, {"name": "Name", "type": "string", "size": 30},
            {"name": "Score", "type": "integer"}],
 "indexes": [{"primary": true, "fields": ["Id"]}, {"name": "ByName", "fields": ["Name"]}]}
SCHEMA
"$torvik" create "$work/base" --schema "$work/schema.json" > /dev/null
"$torvik" import "$work/base" "$work/rows.csv" > /dev/null
sqlite3 "$work/base.db" <<SQL
CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score INTEGER);
CREATE INDEX byname ON t (name);
.mode csv
.import --skip 1 $work/rows.csv t
SQL

fresh() {
  rm -f "$work"/t.DAT "$work"/t.IDX "$work"/t.db
  cp "$work/base.DAT" "$work/t.DAT"
  cp "$work/base.IDX" "$work/t.IDX"
  cp "$work/base.db" "$work/t.db"
  sync
}

measure() {  # name, torvik arguments..., then -- and the SQL
  name=$1
  shift
  fresh
  args=""
  while [ "$1" != "--" ]; do args="$args|$1"; shift; done
  shift
  start=$(now)
  (IFS='|'; set -- ${args#|}; "$torvik" "$@" > /dev/null)
  middle=$(now)
  printf 'BEGIN;\n%s;\nCOMMIT;\n' "$1" | sqlite3 "$work/t.db"
  end=$(now)
  t=$(seconds "$start" "$middle")
  s=$(seconds "$middle" "$end")
  printf '%-8s torvik %7.2f s   sqlite %7.2f s   ratio %5.2f\n' "$name" "$t" "$s" \
    "$(echo "$t / $s" | bc -l)"
  if [ -n "$baseline" ]; then
    fresh
    start=$(now)
    (IFS='|'; set -- ${args#|}; "$baseline" "$@" > /dev/null)
    end=$(now)
    b=$(seconds "$start" "$end")
    printf '%-8s baseline %5.2f s   torvik / baseline %5.2f\n' "$name" "$b" \
      "$(echo "$t / $b" | bc -l)"
  fi
}

echo "$changed of $rows records; $(nproc) cores"
measure update update "$work/t" --filter "Score <= $changed" --set "Name=changed" -- \
  "UPDATE t SET name = 'changed' WHERE score <= $changed"
measure delete delete "$work/t" --filter "Score <= $changed" -- \
  "DELETE FROM t WHERE score <= $changed"
