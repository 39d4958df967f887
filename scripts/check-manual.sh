#!/usr/bin/env bash
# Checks that the manual page and the tool's help agree: every "torvik
# COMMAND [SUBCOMMAND]" of the manual's COMMANDS section is a subcommand in
# the help of `torvik` (and of `torvik COMMAND`), every subcommand the help
# lists has an entry in the manual, every option of a command's help is in
# the manual, and the value forms at the end of `torvik --help` are those of
# the manual's VALUES section.
#
#   scripts/check-manual.sh TORVIK MANUAL
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 TORVIK MANUAL" >&2; exit 2; }
torvik="$1"
manual="$2"

# The subcommand names of a help text: the lines under "Subcommands:", up
# to a blank line.
subcommands() {
  "$torvik" "$@" --help | sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'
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

# The manual's text with its escaped hyphens as plain ones.
plain_manual() { sed 's/\\-/-/g' "$manual"; }

# The long options of a help text, --help aside.
options() {
  "$torvik" "$@" --help | sed -n '/^Options:/,/^[A-Z]/p' |
    sed -n 's/^  \(-h,\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' | grep -vx -- --help || true
}

# Read once: grep -q leaves a pipe at its first match, and under pipefail
# the writer's broken pipe would count as a missing option.
plain_text=$(plain_manual)
while read -r command subcommand; do
  for option in $(options $command $subcommand); do
    grep -q -- "$option\b" <<<"$plain_text" ||
      { echo "option $option of torvik $command${subcommand:+ $subcommand} is not in the manual" >&2
        failed=1; }
  done
done < <(printf '%s\n' "${entries[@]}")

# "NAME<TAB>TEXT" for each value form: the help's lines "  NAME   TEXT"
# after "Values", and in the manual's VALUES each ".TP" entry's ".B NAME"
# with the line after it.
help_values() {
  "$torvik" --help | sed -n '/^Values/,$p' | sed -n 's/^  \([a-z][a-z]*\)  *\(.*\)$/\1\t\2/p'
}
manual_values() {
  plain_manual | sed -n '/^\.SH VALUES/,/^\.SH [^V]/p' |
    awk '/^\.TP/ { entry = 1; next }
         entry && /^\.B / { name = $2; entry = 0; next }
         name != "" && !/^\./ { print name "\t" $0; name = "" }'
}
if ! diff <(help_values) <(manual_values) >&2; then
  echo "the value forms of torvik --help (<) and of the manual's VALUES (>) differ" >&2
  failed=1
fi
[[ -n "$(help_values)" ]] || { echo "torvik --help names no value forms" >&2; failed=1; }
[[ $failed -eq 0 ]] && echo "manual and help agree: ${#entries[@]} commands, their options and the value forms"
exit $failed
