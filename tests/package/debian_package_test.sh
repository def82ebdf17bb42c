#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it and checks it as a user's machine would see it:
# lintian's verdict on the whole package, the installed files, the changelog and manual page, the
# desktop entry and AppStream metadata through their validators, and the unpacked program on a
# virtual display of its own: its "Device Info: " line and its window icon.
set -euo pipefail

build_dir=${1:?usage: debian_package_test.sh BUILD_DIR SOURCE_DIR PROGRAM CPACK}
source_dir=${2:?}
program=${3:?}
cpack=${4:?}

app_id=com.korvel.secure
title="Korvel - Secure Learning Platform"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
pids=()
cleanup() {
  # Newest first: the program before the display it draws on.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

if [[ ! -x "$program" ]]; then
  echo "FAIL: $program is not built; build the korvel target first" >&2
  exit 1
fi

# --- The package -------------------------------------------------------------------------------
# The package goes into the temporary folder, so the test leaves nothing in the build folder.
echo "Packing with cpack"
if ! (cd "$build_dir" && "$cpack" -G DEB -B "$work/pack") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack failed" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb="$work/pack/korvel_1.0.0_${arch}.deb"
if [[ ! -f "$deb" ]]; then
  ls "$work/pack" >&2
  echo "FAIL: cpack did not write $(basename "$deb")" >&2
  exit 1
fi
echo "Package: $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
for expected in "Package=korvel" "Version=1.0.0" "Section=education" "Architecture=$arch"; do
  name=${expected%%=*}
  value=$(field "$name")
  [[ "$value" == "${expected#*=}" ]] || fail "control field $name is '$value', expected '${expected#*=}'"
done
[[ -n "$(field Maintainer)" ]] || fail "no Maintainer field"
depends=$(field Depends)
echo "Depends: $depends"
# Worked out by dpkg-shlibdeps from the program's links, so the web view's library must be there.
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libc6; do
  [[ "$depends" == *"$library "* || "$depends" == *"$library," || "$depends" == *"$library" ]] ||
    fail "Depends lacks $library"
done
# The page's status marks need a colour emoji font.
recommends=$(field Recommends)
echo "Recommends: $recommends"
[[ ",$recommends," == *",fonts-noto-color-emoji,"* || ",$recommends," == *", fonts-noto-color-emoji,"* ]] ||
  fail "Recommends lacks fonts-noto-color-emoji"

# --- lintian -----------------------------------------------------------------------------------
# Debian's own checker over the whole package: any error or warning fails. Its informational and
# pedantic tags are shown too, and among them no hardening tag may appear (hardening-no-bindnow
# and hardening-no-fortify-functions are only informational). Run as root it only warns unless
# told that root is meant.
lintian_options=('--fail-on=error,warning' --display-info --pedantic)
((EUID != 0)) || lintian_options+=(--allow-root)
echo "lintian:"
lintian_status=0
lintian "${lintian_options[@]}" "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
cat "$work/lintian.log"
if ((lintian_status != 0)) || grep -q '^[EW]: ' "$work/lintian.log"; then
  fail "lintian found errors or warnings (exit status $lintian_status)"
fi
if grep -q '^[A-Z]: [^ ]*: hardening-' "$work/lintian.log"; then
  fail "lintian found the program built without part of Debian's hardening"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
actual_files=$(cd "$root" && find . ! -type d | sort)
expected_files=$(
  sort <<EOF
./usr/bin/korvel
./usr/share/applications/$app_id.desktop
./usr/share/doc/korvel/changelog.gz
./usr/share/doc/korvel/copyright
./usr/share/icons/hicolor/128x128/apps/$app_id.png
./usr/share/icons/hicolor/256x256/apps/$app_id.png
./usr/share/icons/hicolor/32x32/apps/$app_id.png
./usr/share/icons/hicolor/scalable/apps/$app_id.svg
./usr/share/man/man1/korvel.1.gz
./usr/share/metainfo/$app_id.metainfo.xml
EOF
)
echo "Files in the package:"
while read -r file; do
  echo "  $file"
done <<<"$actual_files"
# Exactly these: a test program, a benchmark or a build tool in the package would show up here.
if [[ "$actual_files" != "$expected_files" ]]; then
  fail "the package's files differ from the expected list:"
  diff <(echo "$expected_files") <(echo "$actual_files") >&2 || true
fi

# --- Hardening ---------------------------------------------------------------------------------
# The packaged program as built: position-independent, stack protector, fortified functions,
# read-only relocations bound at start (RELRO with BIND_NOW). Control-flow protection is compiled
# in, but the binary can carry its mark only when every object linked in does, and Debian 12's C
# start files (Scrt1.o, crti.o) do not: no program linked there has it, the system's own neither.
echo "hardening-check:"
if ! hardening-check --nocfprotection "$root/usr/bin/korvel"; then
  fail "hardening-check found the packaged program built without part of the hardening"
fi

# --- Icons -------------------------------------------------------------------------------------
for size in 32 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [[ -f "$icon" ]] || continue
  measured=$(identify -format '%m %wx%h' "$icon")
  [[ "$measured" == "PNG ${size}x${size}" ]] || fail "$icon is '$measured', expected PNG ${size}x${size}"
done
svg="$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
if [[ -f "$svg" ]]; then
  cmp -s "$svg" "$source_dir/icons/korvel.svg" || fail "the scalable icon is not icons/korvel.svg"
fi

# --- Copyright ---------------------------------------------------------------------------------
copyright="$root/usr/share/doc/korvel/copyright"
if [[ -f "$copyright" ]]; then
  head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"
  # React, the icon sheet and fonts packed into the program carry their notices and licences.
  for text in 'Files: ui/dist/fontawesome/css/all.min.css' 'Files: ui/dist/fontawesome/webfonts/*' \
    'Files: ui/node_modules/react/* ui/node_modules/react-dom/* ui/node_modules/scheduler/*' \
    'Copyright: 2024 Fonticons, Inc. (https://fontawesome.com)' 'License: Expat' 'License: OFL-1.1' \
    ' SIL OPEN FONT LICENSE'; do
    grep -qxF "$text" "$copyright" || fail "the copyright file lacks the line '$text'"
  done
fi

# --- Changelog ---------------------------------------------------------------------------------
changelog="$root/usr/share/doc/korvel/changelog.gz"
if [[ -f "$changelog" ]]; then
  gzip -dc "$changelog" >"$work/changelog"
  changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [[ "$changelog_version" == "$(field Version)" ]] ||
    fail "the changelog's latest entry is version '$changelog_version', the package's '$(field Version)'"
fi

# --- Manual page -------------------------------------------------------------------------------
manual="$root/usr/share/man/man1/korvel.1.gz"
if [[ -f "$manual" ]]; then
  # groff's warnings as lintian asks for them (a macro that does not exist, a line it cannot set)
  # fail; man itself exits with success on them.
  if ! LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" >/dev/null 2>"$work/manual.err" ||
    [[ -s "$work/manual.err" ]]; then
    cat "$work/manual.err" >&2
    fail "man could not render korvel.1 cleanly"
  fi
  # As plain text on lines long enough, and without hyphenation, so that no name is split.
  gzip -dc "$manual" | groff -man -Tutf8 -P-cbou -rLL=250n -rHY=0 >"$work/manual.txt"
  # The manual names every file the program keeps in its data folder and every environment
  # variable it reads, as the sources define them: a new one must be documented.
  documented=()
  for header in time_record/time_store.h device/device_identity.h data_folder/instance_lock.h; do
    mapfile -t -O "${#documented[@]}" documented < <(
      sed -n 's/^inline constexpr char k[A-Za-z]*FileName\[\] = "\([^"]*\)";/\1/p' "$source_dir/src/$header")
  done
  mapfile -t -O "${#documented[@]}" documented < <(
    grep -rhoE '(getenv|environment_variable)\("[A-Z_]+"\)' "$source_dir/src" |
      sed 's/.*("\(.*\)")/\1/' | sort -u)
  ((${#documented[@]} >= 5)) || fail "found only ${#documented[@]} file and variable names in the sources"
  for name in "${documented[@]}"; do
    grep -qF "$name" "$work/manual.txt" || fail "the manual page does not mention $name"
  done
  echo "The manual page documents: ${documented[*]}"
  # The sections a user looks for: how it is started, what it keeps, how it ends.
  for section in SYNOPSIS OPTIONS "KEYS AND MOUSE BUTTONS" FILES ENVIRONMENT "EXIT STATUS" \
    "SEE ALSO"; do
    grep -qx "$section" "$work/manual.txt" || fail "the manual page has no section $section"
  done
  for name in --help --version Alt+Left Alt+Right Alt+Home hsts-storage.sqlite .cache/korvel; do
    grep -qF -- "$name" "$work/manual.txt" || fail "the manual page does not mention $name"
  done
fi

# --- Desktop entry -----------------------------------------------------------------------------
desktop="$root/usr/share/applications/$app_id.desktop"
echo "desktop-file-validate:"
if ! desktop-file-validate "$desktop"; then
  fail "desktop-file-validate rejected $app_id.desktop"
fi
for line in "Type=Application" "Name=Korvel" "Comment=Study the platform's courses, live classes and recordings, and keep your study time" "Exec=korvel" "Icon=$app_id" \
  "Categories=Education;"; do
  grep -qxF "$line" "$desktop" || fail "$app_id.desktop lacks the line '$line'"
done
window_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[[ -n "$window_class" ]] || fail "$app_id.desktop has no StartupWMClass"

# --- AppStream metadata ------------------------------------------------------------------------
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
echo "appstreamcli validate --no-net --pedantic:"
if ! appstreamcli validate --no-net --pedantic "$metainfo"; then
  fail "appstreamcli rejected $app_id.metainfo.xml"
fi
for text in '<component type="desktop-application">' "<id>$app_id</id>" \
  "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" '<release version="1.0.0" date="'; do
  grep -qF "$text" "$metainfo" || fail "$app_id.metainfo.xml lacks $text"
done

# --- The unpacked program without a display: a packager's smoke test ---------------------------
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/korvel" --version) ||
  fail "korvel --version ended with status $?"
[[ "$version" == "korvel 1.0.0" ]] || fail "korvel --version printed '$version'"

# --- The unpacked program on a display of its own ----------------------------------------------
# shellcheck source=../../scripts/virtual-display.sh
source "$source_dir/scripts/virtual-display.sh"
if ! start_virtual_display "$work/xvfb.log"; then
  cat "$work/xvfb.log" >&2
  echo "FAIL: Xvfb did not start" >&2
  exit 1
fi

home="$work/home"
mkdir -p "$home"
env -u XDG_DATA_HOME HOME="$home" "$root/usr/bin/korvel" >"$work/stdout" 2>"$work/stderr" &
pids+=($!)
program_pid=$!

started=false
for _ in $(seq 600); do
  if grep -q '^Device Info: ' "$work/stdout"; then
    started=true
    break
  fi
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if ! $started; then
  echo "--- stdout" >&2 && cat "$work/stdout" >&2
  echo "--- stderr" >&2 && cat "$work/stderr" >&2
  echo "FAIL: the unpacked program printed no \"Device Info: \" line" >&2
  exit 1
fi
grep '^Device Info: ' "$work/stdout"
device_id=$(cat "$home/.local/share/korvel/device_id.txt" 2>/dev/null || true)
if [[ -z "$device_id" ]] || ! grep -qF "device_id: \"$device_id\"" "$work/stdout"; then
  fail "the device id in ~/.local/share/korvel/device_id.txt is not the one printed"
fi

# The exact title: GTK's hidden leader window is named after the program too.
window=$(timeout 30 xdotool search --sync --name "^${title}\$" | head -n 1 || true)
if [[ -z "$window" ]]; then
  fail "no window titled '$title'"
else
  class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
  echo "WM_CLASS class: $class"
  [[ "$class" == "$window_class" ]] ||
    fail "the window's class is '$class', the desktop entry's StartupWMClass '$window_class'"

  # _NET_WM_ICON: width, height, then one ARGB value per pixel, rows from the top.
  # (xprop would draw the icon as text; the explicit format asks for the numbers.)
  icon_values=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON |
    sed 's/^_NET_WM_ICON = //; s/,/ /g')
  read -r -a icon <<<"$icon_values"
  echo "_NET_WM_ICON: ${icon[0]:-none} x ${icon[1]:-none}, ${#icon[@]} values"
  if [[ "${icon[0]:-}" != 32 || "${icon[1]:-}" != 32 || ${#icon[@]} -ne $((2 + 32 * 32)) ]]; then
    fail "the window's icon is not one 32 x 32 picture"
  else
    # The pixels must be those of icons/32x32.png as built into the program. ("%.0f": mawk's
    # "%d" stops at 2^31 - 1.)
    expected_values=$(od -An -v -tu1 -w4 "$source_dir/icons/32x32.rgba" |
      awk '{ printf "%.0f ", (($4 * 256 + $1) * 256 + $2) * 256 + $3 }')
    [[ "${icon[*]:2}" == "${expected_values% }" ]] ||
      fail "the window's icon pixels differ from icons/32x32.rgba"
  fi
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All package checks passed"
