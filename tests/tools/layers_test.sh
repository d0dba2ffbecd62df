#!/usr/bin/env bash
# The layer rule of layers.txt: every #include "..." in a production folder names a file of its own
# folder or of a layer below it that the table lets it reach, never one above it or one it does not
# use. Also checks the table itself (each layer uses only layers lower in it) and that the copy in
# docs/design.md is the table's. Prints each fault as FILE:LINE: message and fails.
# Usage: layers_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source directory}
table=$src/layers.txt
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# The table: order (top first) and the layers each one uses directly.
declare -A uses=() rank=()
order=()
line_number=0
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  [[ $line =~ ^[a-z] ]] || continue
  IFS='|' read -r name used _ <<<"$line"
  name=${name//[[:space:]]/}
  rank[$name]=${#order[@]}
  order+=("$name")
  uses[$name]=$(echo $used)
done <"$table"
for name in "${order[@]}"; do
  for used in ${uses[$name]}; do
    if [ -z "${rank[$used]+known}" ]; then
      fail "layers.txt: $name uses '$used', which is no layer of the table"
    elif [ "${rank[$used]}" -le "${rank[$name]}" ]; then
      fail "layers.txt: $name uses $used, which does not lie below it in the table"
    fi
  done
done

# Every layer a layer reaches through the table, itself included.
reach() {
  local seen=" $1 " queue=("$1") next used
  while [ ${#queue[@]} -gt 0 ]; do
    next=${queue[0]}
    queue=("${queue[@]:1}")
    for used in ${uses[$next]:-}; do
      [[ $seen == *" $used "* ]] && continue
      seen+="$used "
      queue+=("$used")
    done
  done
  echo "$seen"
}

for layer in "${order[@]}"; do
  [ -d "$src/$layer" ] || continue
  reachable=$(reach "$layer")
  while IFS= read -r file; do
    line_number=0
    while IFS= read -r line || [ -n "$line" ]; do
      line_number=$((line_number + 1))
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
      target=${BASH_REMATCH[1]}
      where="${file#"$src"/}:$line_number"
      if [[ $target != */* ]]; then
        fail "$where: '$target' does not name its folder (write \"$layer/$target\")"
        continue
      fi
      folder=${target%%/*}
      if [ -z "${rank[$folder]+known}" ]; then
        fail "$where: '$target' is in $folder/, which is no layer of the program"
      elif [[ $reachable != *" $folder "* ]]; then
        if [ "${rank[$folder]}" -le "${rank[$layer]}" ]; then
          fail "$where: $layer/ includes '$target', but $folder/ does not lie below $layer/"
        else
          fail "$where: $layer/ includes '$target', but layers.txt does not let $layer/ use $folder/"
        fi
      fi
    done <"$file"
  done < <(find "$src/$layer" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

# docs/design.md shows the table's rows as they stand.
design=$src/docs/design.md
if [ -f "$design" ]; then
  while IFS= read -r line; do
    grep -qxF -- "$line" "$design" || fail "docs/design.md: the row '$line' of layers.txt is not there"
  done < <(grep '^[a-z]' "$table")
else
  fail "docs/design.md is not there: it shows the table of layers"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures fault(s) against the layer table"
  exit 1
fi
