#!/usr/bin/env bash
# Runs the program `brevin` itself under Xvfb against the two local stand-ins and walks the
# publishing flow as a user would, with xdotool for the mouse and keyboard: the login view,
# signing in, the main view with the preview found and the remembered project and prototype,
# a publish with its progress and success panel, a second publish that finds nothing to
# upload, switching the account, closing the window. A screenshot of each step lands in
# <build>/review/xvfb_*.png; the stand-in's state is checked for the published prototype.
#
# usage: tools/xvfb-walkthrough.sh [build-dir]      (needs brevin, brevin-standin, brevin-preview)
#
# With BREVIN_WALKTHROUGH_WINE=<folder of brevin.exe> (./dev windows: build-win/dist/Brevin) the
# window is the Windows build's, run under Wine in the prefix build-dir/walkthrough-wineprefix; the
# stand-ins stay the Linux ones of build-dir. Screenshots are then named wine_*.png.
#
# With BREVIN_WALKTHROUGH_LANG=zh-CN|zh-TW|en-US|ja-JP the window runs in that language (written as
# the stored choice of its profile) and the screenshots are named xvfb_<key>_*.png; the walk
# then also shows the project and prototype pickers.
#
# The service stand-in listens on 127.0.0.1:27800, where the program's compiled defaults
# expect it; the preview stand-in on 32767, the first port that preview detection probes.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BIN=$BUILD/bin
OUT=$BUILD/review
say() { printf '[xvfb-walkthrough] %s\n' "$*"; }
die() { printf '[xvfb-walkthrough] error: %s\n' "$*" >&2; exit 1; }

WINE_DIST=${BREVIN_WALKTHROUGH_WINE:-}
WALKTHROUGH_LANG=${BREVIN_WALKTHROUGH_LANG:-}
PREFIX_SHOT=xvfb
[ -n "$WINE_DIST" ] && PREFIX_SHOT=wine
case "$WALKTHROUGH_LANG" in
  '') ;;
  zh-CN) LANG_DISPLAY=简体中文 ;;
  zh-TW) LANG_DISPLAY=繁體中文 ;;
  en-US) LANG_DISPLAY=English ;;
  ja-JP) LANG_DISPLAY=日本語 ;;
  *) die "BREVIN_WALKTHROUGH_LANG: one of zh-CN, zh-TW, en-US, ja-JP" ;;
esac
[ -n "$WALKTHROUGH_LANG" ] && PREFIX_SHOT=${PREFIX_SHOT}_$WALKTHROUGH_LANG
for program in $([ -n "$WINE_DIST" ] || echo brevin) brevin-standin brevin-preview; do
  [ -x "$BIN/$program" ] || die "$BIN/$program is missing: build it first"
done
for tool in xvfb-run xdotool xwd curl python3; do
  command -v "$tool" >/dev/null || die "$tool is missing: ./dev setup installs it"
done

# Everything below runs inside a virtual X server of its own.
if [ -z "${XVFB_WALKTHROUGH_INSIDE:-}" ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24" env XVFB_WALKTHROUGH_INSIDE=1 BREVIN_WALKTHROUGH_WINE="$WINE_DIST" BREVIN_WALKTHROUGH_LANG="$WALKTHROUGH_LANG" "$0" "$BUILD"
fi

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$WINE_DIST" ] && /usr/lib/wine/wineserver -k 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A home of its own: no remembered user, a fresh options file, its own log.
export HOME=$WORK XDG_CONFIG_HOME=$WORK/config TMPDIR=$WORK/tmp LANG=C.UTF-8 QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/BrevinForHW" "$TMPDIR" "$OUT"
APPDATA_DIR=$XDG_CONFIG_HOME
if [ -n "$WINE_DIST" ]; then
  [ -f "$WINE_DIST/brevin.exe" ] || die "no $WINE_DIST/brevin.exe: ./dev windows first"
  export WINEPREFIX=$BUILD/walkthrough-wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset QT_QPA_PLATFORM
  [ -f "$WINEPREFIX/system.reg" ] || { /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1; /usr/lib/wine/wineserver -w; }
  APPDATA_DIR=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)
  rm -rf "$APPDATA_DIR/BrevinForHW" "$APPDATA_DIR/Logs"
  mkdir -p "$APPDATA_DIR/BrevinForHW"
fi

# The language of the window: its stored choice.
if [ -n "$WALKTHROUGH_LANG" ]; then
  mkdir -p "$APPDATA_DIR/BrevinForHW/config"
  printf 'langKey=%s\r\nlangDisplay=%s\r\n' "$WALKTHROUGH_LANG" "$LANG_DISPLAY" >"$APPDATA_DIR/BrevinForHW/config/language.property"
fi

say "preview site and stand-ins"
python3 "$ROOT/tools/sitegen/sitegen.py" --out "$WORK/site" --pages 6 --seed 5 >/dev/null
"$BIN/brevin-preview" --root "$WORK/site" --port 32767 --file-name Shop.rp >"$WORK/preview.log" 2>&1 &
PIDS+=($!)
"$BIN/brevin-standin" --port 27800 --polls 1 --quiet >"$WORK/standin.log" 2>&1 &
PIDS+=($!)
STANDIN=http://127.0.0.1:27800
for _ in $(seq 50); do
  curl -sf "$STANDIN/standin/health" >/dev/null && curl -sf http://127.0.0.1:32767/start.html >/dev/null && break
  sleep 0.2
done
curl -sf "$STANDIN/standin/health" >/dev/null || die "brevin-standin did not come up on port 27800: $(cat "$WORK/standin.log")"
curl -sf http://127.0.0.1:32767/start.html >/dev/null || die "brevin-preview did not come up on port 32767: $(cat "$WORK/preview.log")"

# The choices the program remembers from an earlier run: team, project and prototype.
cat >"$APPDATA_DIR/BrevinForHW/options.vta" <<'JSON'
{"Team":{"TeamID":"team-demo"},"Project":{"ProjectID":"proj-demo","PrototypeID":"proto-demo"},"BrevinData":{"LastSelectProjectID":[],"PrivateAddress":""},"Context":{"HasUsed":"False","WindowX":0,"WindowY":0}}
JSON

say "start brevin"
if [ -n "$WINE_DIST" ]; then
  (cd "$WINE_DIST" && exec /usr/lib/wine/wine64 ./brevin.exe) >"$WORK/brevin.log" 2>&1 &
else
  "$BIN/brevin" >"$WORK/brevin.log" 2>&1 &
fi
BREVIN=$!
PIDS+=($BREVIN)
WIN=$(timeout 60 xdotool search --sync --onlyvisible --name '^Brevin$' | head -1) || die "no Brevin window"
eval "$(xdotool getwindowgeometry --shell "$WIN")" # X, Y, WIDTH, HEIGHT

# Positions in the window (304 x 404; the white card from 12,12; views from 12,48).
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 0.3; }
shot() {
  xwd -root -silent | python3 "$ROOT/tools/xwd2png.py" --crop "$X,$Y,$WIDTH,$HEIGHT" "$OUT/${PREFIX_SHOT}_$1.png"
  say "screenshot $OUT/${PREFIX_SHOT}_$1.png"
}
revision() {
  curl -sf "$STANDIN/standin/state" |
    python3 -c 'import json,sys; print(next(p["revision"] for p in json.load(sys.stdin)["payload"]["prototypes"] if p["_id"]=="proto-demo"))'
}

sleep 2
shot 1_login

say "sign in"
click 152 130 && xdotool type --delay 30 demo@example.com
click 152 176 && xdotool type --delay 30 demo1234
click 152 247
sleep 5 # sign-in, teams, projects, prototypes, preview detection, listener
shot 2_main

if [ -n "$WALKTHROUGH_LANG" ]; then
  say "pickers"
  click 152 120 # the project box
  sleep 1.5
  shot 2a_project_picker
  click 32 37   # its back image (the picker covers the card from its top)
  sleep 0.8
  click 152 188 # the prototype box
  sleep 1.5
  shot 2b_prototype_picker
  click 32 37
  sleep 0.8
  shot 2c_main_again
fi

say "publish"
click 152 246
sleep 1.2
shot 3_publishing
for _ in $(seq 60); do [ "$(revision)" -ge 1 ] && break; sleep 0.5; done
[ "$(revision)" -ge 1 ] || die "the prototype was not published"
sleep 1.5
shot 4_upload_success
click 262 151 # the success panel's close image

say "publish again"
sleep 0.5
click 152 246
sleep 0.8
shot 5_nothing_to_upload
sleep 2
[ "$(revision)" -eq 1 ] || die "the second publish uploaded again"

say "switch account"
click 270 60  # settings (its menu is a popup window of its own: xwd does not show it)
sleep 1
click 214 127 # switch account
sleep 2
shot 6_login_again

say "close"
click 277 30
for _ in $(seq 50); do kill -0 "$BREVIN" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$BREVIN" 2>/dev/null; then die "brevin did not end after its window closed"; fi
wait "$BREVIN" || die "brevin ended with status $?"
say "log of the run:"
{ cat "$APPDATA_DIR"/Logs/*.log 2>/dev/null || true; } | sed 's/^/    /'
say "done: the flow ran through; screenshots in $OUT"
