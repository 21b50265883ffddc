#!/usr/bin/env bash
# The main job against the local stand-ins (called by ./dev run with the build folder):
#
#   tools/run-demo.sh BUILDDIR [--once] [--xvfb]
#
# Starts brevin-standin on 127.0.0.1:27800 (where the program's compiled defaults look) and
# brevin-preview serving a generated sample site on 32767 (the design tool's first preview
# port), signs in the demo account with brevin-publish, publishes the preview, prints the
# address where the stand-in serves the published prototype and publishes again (nothing
# needs to go up then). Everything runs in a private home under BUILDDIR/demo, so the user's
# own profile, options and prototype cache are never touched.
#
# Then, without --once: opens the window (brevin) against the same stand-in when a display is
# available (--xvfb: on a virtual display even without one), and keeps the stand-ins running
# until Ctrl-C. With --once: fetches the printed address to check that it serves the
# published prototype, and stops. Whatever it started is stopped when it ends.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SERVICE_PORT=27800
PREVIEW_PORT=32767
DEMO_EMAIL=demo@example.com
DEMO_PASSWORD=demo1234
DEMO_PROJECT=proj-demo
DEMO_PROTOTYPE=proto-demo

say() { printf '\033[1m[run]\033[0m %s\n' "$*"; }
die() { printf '\033[31m[run] error:\033[0m %s\n' "$*" >&2; exit 1; }
usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; }

[ $# -ge 1 ] || { usage >&2; exit 2; }
BUILD=$(cd "$1" && pwd) || die "no build folder $1"
shift
ONCE=0
XVFB=0
for arg in "$@"; do
  case $arg in
    --once) ONCE=1 ;;
    --xvfb) XVFB=1 ;;
    -h|--help) usage; exit 0 ;;
    *) printf 'run: unknown option %s\n' "$arg" >&2; usage >&2; exit 2 ;;
  esac
done

BIN=$BUILD/bin
PUBLISH=$BIN/brevin-publish
for program in brevin-standin brevin-preview brevin-publish; do
  [ -x "$BIN/$program" ] || die "$BIN/$program is missing: build first (./dev build)"
done

# True when something accepts connections on the loopback port.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Who holds a loopback port: "name (pid N)" from ss, when it can tell.
port_holder() {
  command -v ss >/dev/null 2>&1 || return 0
  ss -Htanp "( sport = :$1 )" 2>/dev/null |
    sed -n 's/.*users:(("\([^"]*\)",pid=\([0-9]*\).*/\1 (pid \2)/p' | head -n 1
}
port_taken() { # port, what usually holds it
  local holder
  holder=$(port_holder "$1")
  [ -n "$holder" ] || holder="something else ($2?)"
  die "port $1 is taken by $holder: stop it first"
}
port_in_use $SERVICE_PORT && port_taken $SERVICE_PORT "another ./dev run"
port_in_use $PREVIEW_PORT && port_taken $PREVIEW_PORT "an Axure preview or another ./dev run"

# A private home: profile, options, prototype cache, log, packages and the window's lock.
DEMO=$BUILD/demo
rm -rf "$DEMO"
mkdir -p "$DEMO/config" "$DEMO/tmp"
export XDG_CONFIG_HOME=$DEMO/config XDG_STATE_HOME=$DEMO/state TMPDIR=$DEMO/tmp
# The compiled defaults point at the stand-in started here: no service setting of the
# caller's environment may send the demo elsewhere.
for name in $(compgen -e | grep '^BREVIN_' || true); do unset "$name"; done

PIDS=()
# True while the process runs (a child that has ended but is not yet reaped does not count).
running() { [ -r "/proc/$1/stat" ] && ! grep -q ') Z ' "/proc/$1/stat" 2>/dev/null; }
# Stops what this run started, the last started first: the window before the service it
# talks to. Each one gets 10 s to end by itself.
stop_all() {
  local i pid n
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid=${PIDS[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for n in $(seq 1 100); do running "$pid" || break; sleep 0.1; done
    running "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
  done
  PIDS=()
}
trap stop_all EXIT
trap 'echo; say "stopping"; exit 130' INT TERM

# Waits until FILE has a line matching PATTERN, while process PID lives.
wait_for_line() { # file pattern pid what log
  local i
  for i in $(seq 1 150); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || die "$4 did not start: $(tail -n 5 "$5" 2>/dev/null)"
    sleep 0.1
  done
  die "$4 did not come up within 15 s: $(tail -n 5 "$5" 2>/dev/null)"
}

say "generating a sample preview site"
python3 "$ROOT/tools/sitegen/sitegen.py" --out "$DEMO/site" --pages 12 --seed 7 >/dev/null

say "starting brevin-standin on 127.0.0.1:$SERVICE_PORT"
"$BIN/brevin-standin" --port $SERVICE_PORT --data "$DEMO/service" >"$DEMO/standin.out" 2>"$DEMO/standin.log" &
PIDS+=($!)
wait_for_line "$DEMO/standin.out" '^http://' $! "brevin-standin" "$DEMO/standin.log"

say "starting the preview stand-in on 127.0.0.1:$PREVIEW_PORT"
"$BIN/brevin-preview" --root "$DEMO/site" --port $PREVIEW_PORT --file-name "Sample shop.rp" \
  >"$DEMO/preview.out" 2>"$DEMO/preview.log" &
PIDS+=($!)
wait_for_line "$DEMO/preview.out" "^PORT $PREVIEW_PORT" $! "brevin-preview" "$DEMO/preview.log"

say "signing in $DEMO_EMAIL"
printf '%s\n' "$DEMO_PASSWORD" | "$PUBLISH" login --email "$DEMO_EMAIL" || die "sign-in failed"

say "running previews"
"$PUBLISH" detect || die "preview detection failed"

say "publishing the preview into $DEMO_PROJECT/$DEMO_PROTOTYPE"
"$PUBLISH" publish --port $PREVIEW_PORT --project $DEMO_PROJECT --prototype $DEMO_PROTOTYPE \
  | tee "$DEMO/publish-1.txt" || die "the publish failed"
ADDRESS=$(sed -n 's/^address: //p' "$DEMO/publish-1.txt")
[ -n "$ADDRESS" ] || die "the publish printed no address"

say "publishing again: the service has this state already"
"$PUBLISH" publish --port $PREVIEW_PORT --project $DEMO_PROJECT --prototype $DEMO_PROTOTYPE \
  | tee "$DEMO/publish-2.txt" || die "the second publish failed"
grep -q '^mode: none' "$DEMO/publish-2.txt" || die "the second publish uploaded again"

echo
say "the published prototype: $ADDRESS"
echo

if [ $ONCE = 1 ]; then
  # The prototype's start page and its page index as the stand-in serves them must be the
  # preview's own.
  for file in start.html data/document.js; do
    curl -sfL "$ADDRESS/$file" -o "$DEMO/served" || die "$ADDRESS/$file is not served"
    curl -sf "http://127.0.0.1:$PREVIEW_PORT/$file" -o "$DEMO/previewed" || die "the preview lost $file"
    cmp -s "$DEMO/served" "$DEMO/previewed" || die "$ADDRESS/$file differs from the preview's"
  done
  # The address itself opens the start page.
  curl -sfL "$ADDRESS" -o "$DEMO/served" || die "$ADDRESS is not served"
  curl -sf "http://127.0.0.1:$PREVIEW_PORT/start.html" -o "$DEMO/previewed" || die "the preview lost start.html"
  cmp -s "$DEMO/served" "$DEMO/previewed" || die "$ADDRESS does not open the prototype's start page"
  say "checked: $ADDRESS serves the published prototype"
  exit 0
fi

if [ -x "$BIN/brevin" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  say "opening the window (signed in as $DEMO_EMAIL, against the same stand-in)"
  "$BIN/brevin" >"$DEMO/window.log" 2>&1 &
  PIDS+=($!)
elif [ -x "$BIN/brevin" ] && [ $XVFB = 1 ]; then
  command -v Xvfb >/dev/null || die "Xvfb is missing (./dev setup installs it)"
  say "opening the window on a virtual display"
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$DEMO/xvfb.display" 2>"$DEMO/xvfb.log" &
  PIDS+=($!)
  wait_for_line "$DEMO/xvfb.display" '^[0-9]' $! "Xvfb" "$DEMO/xvfb.log"
  DISPLAY=":$(head -n 1 "$DEMO/xvfb.display")" "$BIN/brevin" >"$DEMO/window.log" 2>&1 &
  PIDS+=($!)
elif [ -x "$BIN/brevin" ]; then
  say "no display: the window is skipped (./dev run --xvfb opens it on a virtual display)"
else
  say "the window (brevin) is not built: skipped"
fi

say "open $ADDRESS in a browser; the stand-ins keep running until Ctrl-C"
say "files of this run: $DEMO"
# Until interrupted (or until the service stand-in ends by itself).
wait "${PIDS[0]}" || true
die "brevin-standin ended by itself: $(tail -n 5 "$DEMO/standin.log")"
