#!/usr/bin/env bash
# Runs the Windows program under Wine on the Chromium-backed engine stand-in,
# against the end-to-end suite's loopback HTTPS server, until the program's
# window is closed or this script is interrupted; then stops everything it
# started. Prints the page's DevTools address: evaluate script in the page
# (Runtime.evaluate) or take a screenshot (Page.captureScreenshot) through it.
#
#   tests/win32/run-on-chromium.sh [--probe] [--actions checks,hostile]
#
# --probe starts the probe build (local test pages granted the bridge; reach
# them with --actions go_probe). --actions are the login page's first-visit
# actions (tests/e2e/ondrava_e2e/pages.py). ONDRAVA_WINE_PORT sets the server's
# port (47443 by default). The relay's record, the server's
# and the program's standard error stay in the folder printed at the start.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/windows
port=${ONDRAVA_WINE_PORT:-47443}
program=$build/src/lib/ondrava-manager.exe
actions=""
while (($#)); do
  case $1 in
    --probe) program=$build/tests/win32/probe-app/ondrava-manager.exe ;;
    --actions) actions=$2; shift ;;
    *) echo "usage: $0 [--probe] [--actions a,b]" >&2; exit 2 ;;
  esac
  shift
done

cd "$root"
cmake --preset windows -DONDRAVA_SERVER_HOST=127.0.0.1:$port >/dev/null
cmake --build --preset windows -j "$(nproc)" --target ondrava-manager ondrava_wine_test_programs \
  ondrava_resources >/dev/null

work=$(mktemp -d /tmp/ondrava-on-chromium-XXXXXX)
echo "records in $work"
pids=()
prefix=$work/prefix
cleanup() {
  trap - EXIT INT TERM
  [[ -d $prefix ]] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  # The relay closes its browsers on TERM; the server and Xvfb just end.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$prefix"
  echo "stopped; records kept in $work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A private display: Wine needs one for the window, nobody needs to see it.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '[:space:]' <"$work/display")

# The loopback server with a CA of its own, which the relay's Chromium trusts.
(cd tests/e2e && exec /usr/bin/python3 -m ondrava_e2e.server --port $port \
  --local-origin http://ondrava.localhost --pki-dir "$work/pki" \
  --actions "$actions") >"$work/server.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/server.out ]] && break; sleep 0.1; done
grep -q serving "$work/server.out" || { cat "$work/server.out" >&2; exit 1; }

/usr/bin/python3 tests/win32/chromium/relay.py --port 0 --log "$work/relay.jsonl" \
  --trust-ca "$work/pki/ca.pem" --disable-feature LocalNetworkAccessChecks \
  >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/relay.out ]] && break; sleep 0.1; done
relay=$(sed -n 's/^relay listening on //p' "$work/relay.out")
[[ -n $relay ]] || { cat "$work/relay.err" >&2; exit 1; }

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
template=$build/wine-template
if [[ ! -f $template/system.reg ]]; then
  echo "making the Wine template prefix (once)"
  rm -rf "$template.partial"
  WINEPREFIX=$template.partial wineboot -i >/dev/null 2>&1
  WINEPREFIX=$template.partial wineserver -w
  mv "$template.partial" "$template"
fi
mkdir "$prefix"
cp -al "$template/." "$prefix"
for registry in system.reg user.reg userdef.reg; do
  cp --remove-destination "$template/$registry" "$prefix/$registry"
done

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
WINEPREFIX=$prefix \
  WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$build/tests/win32/chromium-runtime") \
  ONDRAVA_ENGINE_RELAY=$relay \
  ONDRAVA_ENGINE_DEVTOOLS_FILE=$(windows_path "$work/devtools.txt") \
  ONDRAVA_ENGINE_LOG=$(windows_path "$work/engine.log") \
  wine "$program" 2>"$work/program-stderr.txt" &
app=$!
pids+=($app)
for _ in $(seq 600); do
  [[ -s $work/devtools.txt ]] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [[ -s $work/devtools.txt ]]; then
  echo "page's DevTools address: $(cat "$work/devtools.txt")"
  echo "running on display $DISPLAY; close the program's window or press Ctrl+C to stop"
else
  echo "the program ended before its web view was made:" >&2
  tail -5 "$work/program-stderr.txt" >&2
fi
status=0
wait "$app" || status=$?
echo "the program ended with status $status"
