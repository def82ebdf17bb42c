# Sourced by scripts that need a display of their own (run.sh, the package test).
#
# start_virtual_display [LOG]: starts Xvfb on the first free display number, appends its process
# id to the caller's `pids` array (which the caller's cleanup ends) and exports DISPLAY. Xvfb's
# output goes to LOG (default /dev/null). Returns 1 when no display came up within 20 s.
start_virtual_display() {
  local log=${1:-/dev/null} display_fd display_number
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1920x1200x24 -nolisten tcp >"$log" 2>&1 &
  pids+=($!)
  read -r -t 20 -u "$display_fd" display_number || return 1
  export DISPLAY=":$display_number"
}
