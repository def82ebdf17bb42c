#!/usr/bin/env bash
# Layers only look down: a folder under src/ includes its own headers and those of folders below
# it, never one above. A name that a lower folder needs from a higher one belongs lower.
# Usage: layering_test.sh <source folder>
set -euo pipefail

src="${1:?usage: layering_test.sh <source folder>}"

# Lowest first. A folder missing here fails the check, so a new folder is placed on purpose.
layers=(base config graphics data_folder device time_record state platform_client page shell
  commands platform/glib platform/gtk app .)

rank_of() {
  local folder="$1" i
  for i in "${!layers[@]}"; do
    if [[ "$folder" == "${layers[$i]}" || "$folder" == "${layers[$i]}"/* ]]; then
      echo "$i"
      return
    fi
  done
  echo "unplaced"
}

failures=0
while IFS= read -r -d '' file; do
  relative="${file#"$src"/}"
  folder="$(dirname "$relative")"
  from="$(rank_of "$folder")"
  if [[ "$from" == unplaced ]]; then
    echo "unplaced folder: $folder ($relative)"
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r included; do
    target="$(dirname "$included")"
    # Includes of generated headers (config/settings.h) and of the folder's own files.
    [[ "$target" == "$folder" ]] && continue
    to="$(rank_of "$target")"
    if [[ "$to" == unplaced ]]; then
      echo "$relative includes $included from an unplaced folder"
      failures=$((failures + 1))
    elif ((to > from)); then
      echo "$relative includes $included from a higher layer ($target above $folder)"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) -print0)

if ((failures > 0)); then
  echo "$failures include(s) against the layering"
  exit 1
fi
echo "every include looks down"
