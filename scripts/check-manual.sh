#!/usr/bin/env bash
# Checks that the manual page and the tool's help name the same commands:
# every "torvik COMMAND [SUBCOMMAND]" of the manual's COMMANDS section is a
# subcommand in the help of `torvik` (and of `torvik COMMAND`), and every
# subcommand the help lists has an entry in the manual.
#
#   scripts/check-manual.sh TORVIK MANUAL
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 TORVIK MANUAL" >&2; exit 2; }
torvik="$1"
manual="$2"

# The subcommand names of a help text: the lines under "Subcommands:".
subcommands() {
  "$torvik" "$@" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'
}

# The commands of the manual, one "command [subcommand]" a line: the
# lower-case words after ".B torvik" up to the first argument.
manual_commands() {
  sed -n '/^\.SH COMMANDS/,/^\.SH /p' "$manual" |
    sed -n 's/^\.B torvik \([a-z]*\)\( [a-z][a-z]*\)\{0,1\}\( .*\)\{0,1\}$/\1\2/p'
}

failed=0
mapfile -t entries < <(manual_commands)
[[ ${#entries[@]} -gt 0 ]] || { echo "$manual: no commands found" >&2; exit 1; }
mapfile -t top < <(subcommands)
[[ ${#top[@]} -gt 0 ]] || { echo "$torvik --help lists no commands" >&2; exit 1; }

for entry in "${entries[@]}"; do
  read -r command subcommand <<<"$entry"
  if ! printf '%s\n' "${top[@]}" | grep -qx "$command"; then
    echo "manual command '$command' is not in torvik --help" >&2
    failed=1
  elif [[ -n "$subcommand" ]] && ! subcommands "$command" | grep -qx "$subcommand"; then
    echo "manual command '$command $subcommand' is not in torvik $command --help" >&2
    failed=1
  fi
done

for command in "${top[@]}"; do
  mapfile -t nested < <(subcommands "$command")
  if [[ ${#nested[@]} -eq 0 ]]; then
    printf '%s\n' "${entries[@]}" | grep -qx "$command" ||
      { echo "torvik $command has no entry in the manual" >&2; failed=1; }
  fi
  for subcommand in "${nested[@]}"; do
    printf '%s\n' "${entries[@]}" | grep -qx "$command $subcommand" ||
      { echo "torvik $command $subcommand has no entry in the manual" >&2; failed=1; }
  done
done
[[ $failed -eq 0 ]] && echo "manual and help name the same ${#entries[@]} commands"
exit $failed
