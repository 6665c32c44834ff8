#!/usr/bin/env bash
# The bash completion of mendora4-cli, driven through the function that
# `complete -p mendora4-cli` names, with COMP_WORDS and COMP_CWORD as bash
# sets them, on a folder tree with day folders and things that only look
# like them.
#   completion-test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
completion=$1 program=$2
work=$(mktemp -d /tmp/m4-completion.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0

# shellcheck source=/dev/null
source "$completion"
function=$(complete -p mendora4-cli | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
if [ -z "$function" ]; then
  echo "FAIL  the completion file registers a function for mendora4-cli"
  exit 1
fi

# A program folder of its own, whose settings file names the save folder.
mkdir -p "$work/prog/etc"
# The build's program finds its library through its build run path.
cp "$program" "$work/prog/"
prog=$work/prog/mendora4-cli
printf '[MAIN]\r\nSaveFolder = %s/settings-store\r\n' "$work" >"$work/prog/etc/config4.ini"
mkdir -p "$work/store/zel_20170117" "$work/store/zel_20170118" "$work/store/zel_2017011" \
         "$work/store/notes" "$work/settings-store/zel_20200229" "$work/stash"
touch "$work/store/zel_20170119"                           # a file, not a folder
ln -s "$work/store/zel_20170117" "$work/store/zel_20170120" # a link is not a day folder

# complete EXPECTED LINE...: the words of the line, the last one being
# completed; EXPECTED is the sorted candidates joined by spaces, or a
# pattern after "~" that they must match.
complete_line() {
  local expected=$1; shift
  COMP_WORDS=("$prog" "$@")
  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" mendora4-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  local ok=0
  if [[ $expected == "~"* ]]; then
    [[ $got =~ ${expected#"~"} ]] && ok=1
  else
    [[ $got == "$expected" ]] && ok=1
  fi
  if ((ok)); then
    passes=$((passes + 1))
  else
    echo "FAIL  mendora4-cli $*| -> [$got], expected [$expected]"
    failures=$((failures + 1))
  fi
}

# Subcommands and options, as the program's help gives them.
complete_line "~(^| )list( |$)"                           ""
complete_line "~(^| )verify( |$)"                         ""
complete_line "~(^| )rebuild( |$)"                        ""
complete_line "rebuild"                                   re
complete_line "~^--help --version$"                       --
complete_line "~(^| )--close-recorder .*--day .*--delete-unregistered .*--dry-run .*--folder .*--quarantine( |$)" rebuild --
complete_line "--day --delete-unregistered --dry-run"     rebuild --d
complete_line "~^--config --folder --help --json$"        list --
complete_line "--dry-run"                                 rebuild --folder "$work/store" --dr
# Folders for DIR values.
complete_line "$work/stash $work/store"                   rebuild --folder "$work/st"
complete_line "$work/stash $work/store"                   rebuild --quarantine "$work/st"
complete_line "$work/stash $work/store"                   list --folder "$work/st"
# Days: the day folders of --folder, not files, links or other names.
complete_line "20170117 20170118"                         rebuild --folder "$work/store" --day ""
complete_line "20170118"                                  rebuild --folder "$work/store" --day 20170117 --day ""
complete_line "20170118"                                  rebuild --day 20170117 --folder "$work/store" --day ""
complete_line "20170117 20170118"                         rebuild --folder "$work/store" --day 2017011
complete_line "20170118"                                  rebuild --folder "$work/store" --day 20170118
complete_line ""                                          rebuild --folder "$work/store" --day 2018
complete_line "20170117 20170118"                         rebuild --folder = "$work/store" --day ""
# Without --folder: the save folder of the settings file beside the program.
complete_line "20200229"                                  rebuild --day ""
# No such folder: no day.
complete_line ""                                          rebuild --folder "$work/none" --day ""

echo "bash completion: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
