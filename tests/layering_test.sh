#!/usr/bin/env bash
# Layers only look down: a folder under src/ includes its own headers and those of folders below
# it, never one above. A name that a lower folder needs from a higher one belongs lower.
# Toolkit headers stay in the back ends: only src/platform/<toolkit>/ includes a header of GTK,
# GDK, GLib/GIO/GObject, WebKit, JavaScriptCore or libsoup, and src/platform/glib/ includes
# GLib, GIO and GObject headers only.
#
# Every include the compiler accepts is read: quotes or angle brackets (src/ is a public include
# folder, so <app/application.h> compiles), blanks before and after the '#', relative paths. An
# include whose name is not spelled out (a macro) cannot be checked and fails the check.
# Usage: layering_test.sh <source folder>
set -euo pipefail

src="${1:?usage: layering_test.sh <source folder>}"
src="${src%/}"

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

# Sets `normal` to `path` with its "." and ".." steps taken; a path that climbs above its start
# keeps its leading "..".
normalise() {
  local step
  local -a kept=()
  local IFS=/
  for step in $1; do
    case "$step" in
      "" | .) ;;
      ..)
        if ((${#kept[@]} > 0)) && [[ "${kept[-1]}" != .. ]]; then
          unset 'kept[-1]'
        else
          kept+=(..)
        fi
        ;;
      *) kept+=("$step") ;;
    esac
  done
  normal="${kept[*]}"
}

# Sets `resolved` to the project file that `included` names from a file in `folder`, relative to
# the source folder, or to "" for a header from outside the project. A quoted name is looked for
# beside the including file first, as the compiler does; then every name in the source folder,
# where generated headers (config/settings.h) stand as their templates (settings.h.in).
resolve() {
  local form="$1" included="$2" folder="$3"
  if [[ "$form" == '"' && -e "$src/$folder/$included" ]]; then
    normalise "$folder/$included"
    resolved="$normal"
    return
  fi
  normalise "$included"
  if [[ -e "$src/$normal" || -e "$src/$normal.in" || "$normal" == ../* ||
    ("$normal" == */* && -d "$src/${normal%%/*}") ]]; then
    resolved="$normal"
  else
    resolved=""
  fi
}

# The toolkit family of a header from outside the project: "glib" (GLib, GIO, GObject), "gui"
# (GTK, GDK, WebKit, JavaScriptCore, libsoup) or "". The versioned folders of /usr/include
# (<glib-2.0/glib.h>, <webkitgtk-4.1/webkit2/webkit2.h>) count as the headers they hold.
toolkit_of() {
  local name="$1" top
  if [[ "$name" != */* ]]; then
    case "$name" in
      glib.h | glib-object.h | glib-unix.h | gmodule.h | gio.h) toolkit=glib ;;
      *) toolkit="" ;;
    esac
    return
  fi
  top="${name%%/*}"
  top="${top%-[0-9]*}"
  case "$top" in
    glib | gobject | gio | gio-unix | gmodule) toolkit=glib ;;
    gtk | gdk | gdk-pixbuf | gtk-unix-print | webkit | webkit2 | webkitgtk | webkitdom | \
      JavaScriptCore | jsc | libsoup) toolkit=gui ;;
    *) toolkit="" ;;
  esac
}

failures=0
declare -A reported_unplaced=()
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]*)[">]'
# One pass over every source file: "file:line:text" for each include directive.
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  text="${rest#*:}"
  relative="${file#"$src"/}"
  folder="${relative%/*}"
  [[ "$folder" == "$relative" ]] && folder=.
  where="$relative:$line"
  if ! [[ "$text" =~ $include_line ]]; then
    echo "$where: an include that names no header in quotes or angle brackets: $text"
    failures=$((failures + 1))
    continue
  fi
  form="${BASH_REMATCH[1]}"
  included="${BASH_REMATCH[2]}"
  if [[ "$form" == '"' ]]; then
    shown="\"$included\""
  else
    shown="<$included>"
  fi

  resolve "$form" "$included" "$folder"
  if [[ -z "$resolved" ]]; then
    toolkit_of "$included"
    if [[ -n "$toolkit" ]]; then
      back_end=""  # the <toolkit> of src/platform/<toolkit>/
      if [[ "$folder" == platform/?* ]]; then
        back_end="${folder#platform/}"
        back_end="${back_end%%/*}"
      fi
      if [[ -z "$back_end" ]]; then
        echo "$where includes $shown, a toolkit header outside src/platform/<toolkit>/"
        failures=$((failures + 1))
      elif [[ "$back_end" == glib && "$toolkit" != glib ]]; then
        echo "$where includes $shown: src/platform/glib/ includes GLib, GIO and GObject only"
        failures=$((failures + 1))
      fi
    fi
    continue
  fi

  if [[ "$resolved" == ../* || "$resolved" == .. ]]; then
    echo "$where includes $shown from outside the source folder"
    failures=$((failures + 1))
    continue
  fi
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
  target="${resolved%/*}"
  [[ "$target" == "$resolved" ]] && target=.
  # The folder's own files, generated headers included.
  [[ "$target" == "$folder" ]] && continue
  rank_of "$target"
  to=$rank
  if [[ "$to" == unplaced ]]; then
    echo "$where includes $shown from an unplaced folder"
    failures=$((failures + 1))
  elif ((to > from)); then
    echo "$where includes $shown from a higher layer ($target above $folder)"
    failures=$((failures + 1))
  fi
done < <(grep -rHnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.hpp' \
  --include='*.c' --include='*.cc' --include='*.cpp' --include='*.m' --include='*.mm' \
  --include='*.in' "$src")

if ((failures > 0)); then
  echo "$failures include(s) against the layering"
  exit 1
fi
echo "every include looks down, and toolkit headers stay in their back ends"
