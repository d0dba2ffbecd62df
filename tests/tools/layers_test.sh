#!/usr/bin/env bash
# The layer rule of the README's layout picture: every #include "..." in a production folder names
# a file of its own folder or of a folder it may use, never one above it. Prints each include that
# points the wrong way as FILE:LINE: message and fails.
# Usage: layers_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source directory}

# Each folder and the folders below it that it may include (the same picture as the README's).
# vt/, terminal/ and web/ are the only ones that know a terminal or a browser, so nothing above
# them includes them but main/.
declare -A may_use=(
  [main]="cli report form web terminal vt store screen keys model"
  [cli]="report form store screen keys model"
  [report]="screen model"
  [form]="store screen keys model"
  [web]="vt screen keys model"
  [terminal]="vt screen keys model"
  [vt]="screen keys model"
  [store]="model"
  [screen]="model"
  [keys]=""
  [model]=""
)

failures=0
for layer in "${!may_use[@]}"; do
  [ -d "$src/$layer" ] || continue
  while IFS= read -r file; do
    line_number=0
    while IFS= read -r line || [ -n "$line" ]; do
      line_number=$((line_number + 1))
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
      target=${BASH_REMATCH[1]}
      where="${file#"$src"/}:$line_number"
      if [[ $target != */* ]]; then
        echo "$where: '$target' does not name its folder (write \"$layer/$target\")"
        failures=$((failures + 1))
        continue
      fi
      folder=${target%%/*}
      [ "$folder" = "$layer" ] && continue
      if [ -z "${may_use[$folder]+known}" ]; then
        echo "$where: '$target' is in $folder/, which is no layer of the program"
        failures=$((failures + 1))
      elif [[ " ${may_use[$layer]} " != *" $folder "* ]]; then
        echo "$where: $layer/ includes '$target', but $folder/ does not lie below $layer/"
        failures=$((failures + 1))
      fi
    done <"$file"
  done < <(find "$src/$layer" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if [ "$failures" -ne 0 ]; then
  echo "$failures include(s) against the layer order"
  exit 1
fi
