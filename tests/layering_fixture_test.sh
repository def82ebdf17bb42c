#!/usr/bin/env bash
# The layering check on small source trees: each row plants one file in a tree that passes and
# tells whether the check must then fail, and with which words. Every include form the compiler
# accepts appears once as a violation.
# Usage: layering_fixture_test.sh <layering_test.sh>
set -euo pipefail

check="${1:?usage: layering_fixture_test.sh <layering_test.sh>}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A tree that passes: a low header, a high one, and the two back ends with their toolkits.
make_tree() {
  local root="$1"
  mkdir -p "$root"/{base,app,shell,platform/glib,platform/gtk,config}
  printf '#pragma once\n#include <string>\n' >"$root/base/value.h"
  printf '#pragma once\n#include "base/value.h"\n' >"$root/app/application.h"
  printf '#pragma once\n#include <base/value.h>\n' >"$root/shell/shell.h"
  printf '#define X "@X@"\n' >"$root/config/settings.h.in"
  printf '#include "config/settings.h"\n#include <gio/gio.h>\n#include <glib.h>\n' \
    >"$root/platform/glib/lookup.cpp"
  printf '#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include <glib-unix.h>\n' \
    >"$root/platform/gtk/window.cpp"
  printf '#include "app/application.h"\nint main() {}\n' >"$root/main.cpp"
}

# file in the tree | its text | expected: "pass", or words of the failure line
rows=(
  # Looking up, in every form the compiler accepts.
  'base/planted.cpp|#include "app/application.h"|base/planted.cpp:1 includes "app/application.h" from a higher layer'
  'base/planted.cpp|#include <app/application.h>|base/planted.cpp:1 includes <app/application.h> from a higher layer'
  'base/planted.cpp|# include "app/application.h"|includes "app/application.h" from a higher layer'
  'base/planted.cpp|#  include <app/application.h>|includes <app/application.h> from a higher layer'
  'base/planted.cpp|  #include "app/application.h"|includes "app/application.h" from a higher layer'
  'base/planted.cpp|\t#\tinclude\t<app/application.h>|includes <app/application.h> from a higher layer'
  'base/planted.cpp|#include"app/application.h"|includes "app/application.h" from a higher layer'
  'base/planted.cpp|#include "../app/application.h"|includes "../app/application.h" from a higher layer'
  'base/planted.cpp|#include <base/../app/application.h>|from a higher layer (app above base)'
  'base/planted.cpp|#include "../../outside.h"|from outside the source folder'
  'base/planted.cpp|#include KORVEL_HEADER|an include that names no header'
  'misc/planted.cpp|#include "base/value.h"|unplaced folder: misc'
  # Toolkit headers outside their back ends, or the wrong toolkit in one.
  'shell/planted.cpp|#include <gtk/gtk.h>|shell/planted.cpp:1 includes <gtk/gtk.h>, a toolkit header outside'
  'shell/planted.cpp|# include <glib.h>|includes <glib.h>, a toolkit header outside'
  'app/planted.cpp|  #include <gio/gio.h>|includes <gio/gio.h>, a toolkit header outside'
  'base/planted.h|#include <glib-object.h>|includes <glib-object.h>, a toolkit header outside'
  'app/planted.cpp|#include "libsoup/soup.h"|includes "libsoup/soup.h", a toolkit header outside'
  'app/planted.cpp|#include <webkit2/webkit2.h>|includes <webkit2/webkit2.h>, a toolkit header outside'
  'app/planted.cpp|#include <webkitgtk-4.1/webkit2/webkit2.h>|a toolkit header outside'
  'main.cpp|#include <gdk/gdkx.h>|main.cpp:3 includes <gdk/gdkx.h>, a toolkit header outside'
  'platform/planted.cpp|#include <gtk/gtk.h>|a toolkit header outside'
  'platform/glib/planted.cpp|#include <gtk/gtk.h>|src/platform/glib/ includes GLib, GIO and GObject only'
  'platform/glib/planted.cpp|#include <jsc/jsc.h>|src/platform/glib/ includes GLib, GIO and GObject only'
  'platform/glib/planted.cpp|#include <JavaScriptCore/JavaScript.h>|includes GLib, GIO and GObject only'
  # What the rules allow.
  'app/planted.cpp|#include <base/value.h>|pass'
  'app/planted.cpp|# include "../base/value.h"|pass'
  'base/planted.cpp|#include "value.h"|pass'
  'base/planted.cpp|#include <string>|pass'
  'config/planted.cpp|#include <config/settings.h>|pass'
  'platform/glib/planted.cpp|#include <gio/gio.h>|pass'
  'platform/glib/planted.cpp|#include <glib-2.0/glib.h>|pass'
  'platform/gtk/planted.cpp|  #  include <libsoup/soup.h>|pass'
  'platform/gtk/planted.cpp|#include <JavaScriptCore/JavaScript.h>|pass'
)

failed=0
index=0
for row in "${rows[@]}"; do
  IFS='|' read -r path text expected <<<"$row"
  index=$((index + 1))
  tree="$work/$index/src"
  make_tree "$tree"
  mkdir -p "$(dirname "$tree/$path")"
  printf '%b\n' "$text" >>"$tree/$path"
  status=0
  output="$(bash "$check" "$tree" 2>&1)" || status=$?
  if [[ "$expected" == pass ]]; then
    if ((status != 0)); then
      echo "FAIL: $path with '$text' should pass, but the check said:"
      echo "$output"
      failed=$((failed + 1))
    fi
  elif ((status == 0)); then
    echo "FAIL: $path with '$text' passed; expected: $expected"
    failed=$((failed + 1))
  elif [[ "$output" != *"$expected"* ]]; then
    echo "FAIL: $path with '$text' failed without '$expected':"
    echo "$output"
    failed=$((failed + 1))
  fi
done

# The tree itself passes: a planted row fails for its own line alone.
make_tree "$work/clean/src"
if ! output="$(bash "$check" "$work/clean/src" 2>&1)"; then
  echo "FAIL: the fixture tree itself does not pass:"
  echo "$output"
  failed=$((failed + 1))
fi

if ((failed > 0)); then
  echo "$failed of ${#rows[@]} planted includes judged wrongly"
  exit 1
fi
echo "${#rows[@]} planted includes judged as expected"
