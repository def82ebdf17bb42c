#!/usr/bin/env bash
# Layers only look down: a folder under src/ includes its own headers and those of folders below
# it, never one above. A name that a lower folder needs from a higher one belongs lower.
# Usage: layering_test.sh <source folder>
set -euo pipefail

src="${1:?usage: layering_test.sh <source folder>}"

# Lowest first. A folder missing here fails the check, so a new folder is placed on purpose.
layers=(base config graphics data_folder device time_record state platform_client page shell
  commands bridge platform/glib platform/gtk app .)

# Sets `rank` to the folder's place in the list (a subfolder takes its parent's), or "unplaced".
rank_of() {
  local folder="$1" i
  for i in "${!layers[@]}"; do
    if [[ "$folder" == "${layers[$i]}" || "$folder" == "${layers[$i]}"/* ]]; then
      rank=$i
      return
    fi
  done
  rank=unplaced
}

failures=0
declare -A reported_unplaced=()
# One pass over every source file: "file:include" for each include with a folder.
while IFS= read -r hit; do
  file="${hit%%:*}"
  included="${hit#*:#include \"}"
  included="${included%%\"*}"
  relative="${file#"$src"/}"
  folder="${relative%/*}"
  [[ "$folder" == "$relative" ]] && folder=.
  target="${included%/*}"
  rank_of "$folder"
  from=$rank
  if [[ "$from" == unplaced ]]; then
    if [[ -z "${reported_unplaced[$folder]:-}" ]]; then
      echo "unplaced folder: $folder ($relative)"
      reported_unplaced[$folder]=1
      failures=$((failures + 1))
    fi
    continue
  fi
  # Includes of generated headers (config/settings.h) and of the folder's own files.
  [[ "$target" == "$folder" ]] && continue
  rank_of "$target"
  to=$rank
  if [[ "$to" == unplaced ]]; then
    echo "$relative includes $included from an unplaced folder"
    failures=$((failures + 1))
  elif ((to > from)); then
    echo "$relative includes $included from a higher layer ($target above $folder)"
    failures=$((failures + 1))
  fi
done < <(grep -rHE '^#include "[^"]*/[^"]*"' --include='*.h' --include='*.cpp' --include='*.in' "$src")

if ((failures > 0)); then
  echo "$failures include(s) against the layering"
  exit 1
fi
echo "every include looks down"
