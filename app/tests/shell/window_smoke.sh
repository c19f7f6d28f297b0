#!/usr/bin/env bash
# Starts the real program under its own Xvfb on a sample folder, with WebKit's
# remote-inspector variables set, waits for the page's first command, checks
# that no inspector listens, the window's title and size, that it shows
# something and that its right-click offers no navigation, then closes it.
#
#   window_smoke.sh <quillmoor executable> [qm-sample executable]
set -uo pipefail

program=${1:?usage: window_smoke.sh <quillmoor> [qm-sample]}
sample_tool=${2:-}

for tool in Xvfb xdotool xwininfo xprop import convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ "$tool" = Xvfb ]; then
      echo "skipped: Xvfb is not installed (scripts/setup installs it)"
      exit 77
    fi
    echo "FAIL: $tool is missing (scripts/setup installs x11-utils, xdotool and imagemagick)"
    exit 1
  fi
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  if [ -f "$work/program.log" ]; then
    echo "--- program log"
    tail -n 40 "$work/program.log"
  fi
  exit 1
}

# Our own display on a free number: Xvfb picks it and writes it to the fd.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

# A sample profile: an installation and a save when the sample writer exists,
# else an empty tree, which discovery answers all the same.
profile="$work/profile"
mkdir -p "$profile/Documents/My Games/Stationeers/saves"
if [ -n "$sample_tool" ] && [ -x "$sample_tool" ]; then
  profile=$("$sample_tool" "$work/sample" 2>"$work/sample.log") || fail "qm-sample failed: $(cat "$work/sample.log")"
  [ -d "$profile" ] || fail "qm-sample wrote no profile folder"
fi

# A loopback port nothing listens on, tried with bash's own /dev/tcp.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    listening "$port" || { echo "$port"; return 0; }
  done
  return 1
}
# WebKit would serve its remote inspector on these to every local process.
inspector_port=$(free_port) || fail "no free loopback port"
inspector_http_port=$(free_port) || fail "no free loopback port"

HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
  XDG_RUNTIME_DIR="$work/home/run" USERPROFILE="$profile" QUILLMOOR_LOG=debug QUILLMOOR_LOG_STYLE=never \
  WEBKIT_INSPECTOR_SERVER="127.0.0.1:$inspector_port" WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$inspector_http_port" \
  "$program" >"$work/program.log" 2>&1 &
app_pid=$!
mkdir -p "$work/home/run" && chmod 700 "$work/home/run"

# The page's first command proves the page loaded, its script ran and the bridge works.
for _ in $(seq 300); do
  grep -q "invoke cmd_discover_saves" "$work/program.log" && break
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended early"
  sleep 0.1
done
grep -q "invoke cmd_discover_saves" "$work/program.log" || fail "the page never called cmd_discover_saves"

# The web view exists by now: no inspector listens, whatever the environment asked.
for port in "$inspector_port" "$inspector_http_port"; do
  listening "$port" && fail "the window serves a remote inspector on 127.0.0.1:$port"
done
grep -q "removed WEBKIT_INSPECTOR_HTTP_SERVER from the environment" "$work/program.log" ||
  fail "the log does not say the inspector's variables were removed"

window=$(xdotool search --sync --onlyvisible --name '^Quillmoor$' 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "no visible window titled Quillmoor"
title=$(xdotool getwindowname "$window")
[ "$title" = "Quillmoor" ] || fail "window title is '$title'"
geometry=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[ "$width" = 1280 ] && [ "$height" = 800 ] || fail "window is ${width}x${height}, not 1280x800"
hints=$(xprop -id "$window" WM_NORMAL_HINTS _NET_WM_ICON)
grep -q "program specified minimum size: 900 by 600" <<<"$hints" || fail "minimum size is not 900x600: $hints"
grep -q "Icon (32 x 32)" <<<"$hints" || fail "the window has no 32x32 icon"
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")

# The page paints its answer: more than a flat background inside the window.
colours=0
for _ in $(seq 50); do
  import -window root "$work/screen.png" 2>/dev/null
  colours=$(convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage -format '%k' info: 2>/dev/null)
  [ "${colours:-0}" -gt 8 ] && break
  sleep 0.2
done
[ "${colours:-0}" -gt 8 ] || fail "the window looks blank (${colours:-0} colours)"
if [ -n "${QM_SMOKE_SCREENSHOT:-}" ]; then cp "$work/screen.png" "$QM_SMOKE_SCREENSHOT"; fi

# The right-click offers no navigation. The window's debug record says what it
# kept of the web view's menu and what it dropped ("context menu: kept copy;
# dropped custom"), and a popup menu window is mapped exactly when something
# was kept.
popup_shown() {
  local id
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" &&
      xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && return 0
  done
  return 1
}
# Right-clicks the window at x y and prints the record of the menu offered there.
menu_at() {
  local before record=""
  before=$(grep -c "context menu: " "$work/program.log")
  xdotool mousemove --window "$window" "$1" "$2" click 3
  for _ in $(seq 50); do
    record=$(grep "context menu: " "$work/program.log" | sed -n "$((before + 1))p")
    [ -n "$record" ] && break
    sleep 0.1
  done
  echo "${record#*context menu: }"
}
# Fails unless the menu `record` describes keeps every one of the actions after
# it and no navigation, and is on the screen; then closes it.
check_menu() {
  local place=$1 record=$2 kept action
  shift 2
  [ -n "$record" ] || fail "a right-click $place made no context-menu record"
  kept=${record%%;*}
  grep -qE '(^|[ ,])(go-back|go-forward|stop|reload|open-[a-z-]+|download-[a-z-]+|inspect-element)(,|$)' \
    <<<"${kept#kept }" && fail "the menu $place offers navigation: $record"
  for action in "$@"; do
    grep -qE "(^|[ ,])$action(,|\$)" <<<"${kept#kept }" || fail "the menu $place lacks $action: $record"
  done
  for _ in $(seq 50); do
    popup_shown && break
    sleep 0.1
  done
  popup_shown || fail "no menu shown $place: $record"
  xdotool key Escape
  for _ in $(seq 50); do
    popup_shown || break
    sleep 0.1
  done
  popup_shown && fail "the menu $place did not close"
}

# Beside the page's text: WebKit's menu there is Back, Forward, Stop and
# Reload, all dropped, so no menu is shown.
record=$(menu_at 780 600)
[ -n "$record" ] || fail "a right-click beside the page's text made no context-menu record"
[ "${record%%;*}" = "kept none" ] || fail "a right-click beside the page's text kept: $record"
grep -q "reload" <<<"$record" || fail "the menu beside the page's text never offered reload: $record"
for _ in $(seq 10); do
  popup_shown && fail "a menu is shown beside the page's text: $record"
  sleep 0.1
done
# Over selected text: the placeholder line in the middle of the Overview tab,
# selected by a triple click.
xdotool mousemove --window "$window" 780 416 click --repeat 3 --delay 100 1
check_menu "over selected text" "$(menu_at 780 416)" copy
# In a text field: the Build list tab's item field, across the top of the tab,
# once the tab shows it.
xdotool mousemove --window "$window" 945 14 click 1
for _ in $(seq 20); do
  record=$(menu_at 700 52)
  [ "${record%%;*}" != "kept none" ] && break
  sleep 0.2
done
check_menu "in a text field" "$record" cut copy paste select-all

grep -q "fatal internal error" "$work/program.log" && fail "fatal error in the log"

kill "$app_pid"
for _ in $(seq 50); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end when closed"
app_pid=""
echo "window smoke test passed: ${width}x${height} '$title', ${colours} colours"
