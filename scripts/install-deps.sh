#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: when everything is already there it only asks dpkg and exits.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  clang libclang-rt-14-dev  # libFuzzer and the sanitizers' runtimes of `make fuzz`
  libgtest-dev libgmock-dev libbenchmark-dev
  libasio-dev nlohmann-json3-dev libcurl4-openssl-dev uuid-dev libsystemd-dev
  libbrotli-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev xvfb xauth openbox xdotool imagemagick x11-utils dbus-daemon
  openssl  # the site with a certificate no one vouches for, in the end-to-end tests
  weston  # the Wayland compositor of the end-to-end tests' Wayland runs
  python3-gi gir1.2-gtk-3.0
  glib-networking gsettings-desktop-schemas
  chromium fonts-dejavu-core
  dpkg-dev devscripts file desktop-file-utils appstream librsvg2-bin icnsutils lintian man-db
  nodejs npm
)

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

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if ((EUID != 0)); then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
