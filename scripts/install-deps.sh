#!/usr/bin/env bash
# Installs the Debian packages of the groups named as arguments (all of them when none is
# named), each group what one kind of work needs:
#   build     building the program and its package, and running it (`make package`, `make run`)
#   test      the unit, end-to-end, page and package tests (`make test`)
#   sanitize  the sanitizer and fuzzing builds (`make sanitize`, `make fuzz`)
# The benchmark (`make bench`) runs on the end-to-end tests' support and needs the test group.
# Idempotent: when everything is already there it only asks dpkg and exits.
# Usage: install-deps.sh [--list] [group...]; --list prints the packages instead.
set -euo pipefail

declare -A groups
groups[build]="build-essential cmake pkg-config
  libasio-dev nlohmann-json3-dev libcurl4-openssl-dev uuid-dev libsystemd-dev
  libbrotli-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs npm
  dpkg-dev file
  glib-networking gsettings-desktop-schemas fonts-dejavu-core fonts-noto-color-emoji
  xvfb xauth openbox xdotool imagemagick x11-utils"
# `make run` without a display runs the program on Xvfb with a small window manager and takes a
# screenshot (xvfb ... x11-utils above); glib-networking gives the web view and the platform
# client TLS; the two fonts draw the page's text and its status marks.
groups[test]="libgtest-dev libgmock-dev libx11-dev clang-format
  dbus-daemon weston python3-gi gir1.2-gtk-3.0 chromium openssl
  devscripts desktop-file-utils appstream librsvg2-bin icnsutils lintian man-db"
# openssl serves the end-to-end tests' site with a certificate no one vouches for.
groups[sanitize]="clang libclang-rt-14-dev"
all_groups=(build test sanitize)

list_only=false
if [[ "${1:-}" == --list ]]; then
  list_only=true
  shift
fi
wanted=("$@")
if ((${#wanted[@]} == 0)); then
  wanted=("${all_groups[@]}")
fi

packages=()
for group in "${wanted[@]}"; do
  if [[ -z "${groups[$group]+set}" ]]; then
    echo "install-deps.sh: no group \"$group\" (groups: ${all_groups[*]})" >&2
    exit 2
  fi
  # shellcheck disable=SC2206 # the lists are words on purpose
  packages+=(${groups[$group]})
done

if $list_only; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

# Node.js and npm may come from outside Debian's packages; a working pair counts.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for package in "${missing[@]}"; do
    [[ "$package" == nodejs || "$package" == npm ]] || filtered+=("$package")
  done
  missing=("${filtered[@]}")
fi

# The page's build tools need a newer Node.js than Debian 12's own (18.20): say so before a build
# fails deep inside them.
check_node() {
  [[ " ${wanted[*]} " == *" build "* ]] || return 0
  local version
  version=$(node --version 2>/dev/null || echo none)
  if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number);
                process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null; then
    echo "install-deps.sh: the page build needs Node.js 20.19 or later (found $version);" \
      "install a newer Node.js and npm, which are then used as they are" >&2
    return 1
  fi
}

if ((${#missing[@]} == 0)); then
  check_node
  exit
fi

sudo_cmd=()
if ((EUID != 0)); then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
check_node
