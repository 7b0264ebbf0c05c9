#!/usr/bin/env bash
# Captures per second of the webhook receiver (each POST answered from the default
# inbox's template, recorded, stored in SQLite and announced) next to nginx-light
# answering the same POST with `return 200;`, both driven by the same wrk settings (a Lua
# script posting a 1 KiB JSON body over 64 connections) in interleaved rounds
# (A/B/A/B, min/median/max). At the end the receiver reports how many of the hits it
# answered were stored. Server and wrk are pinned to different cores when the machine
# has two or more (0 and 1 unless BENCH_SERVER_CPU and BENCH_CLIENT_CPU name others).
# Not part of the test run.
#
#   bench/webhook_capture_vs_nginx.sh [seconds per round=5] [connections=64] [rounds=3]
#   BENCH_RECEIVER_BIN=path/to/bench_webhook_receiver_standalone bench/webhook_capture_vs_nginx.sh
set -euo pipefail

SECONDS_TO_RUN="${1:-5}"
CONNECTIONS="${2:-64}"
ROUNDS="${3:-3}"
# shellcheck source=bench/server_bench_common.sh
source "$(dirname "$0")/server_bench_common.sh"

# BENCH_RECEIVER_BIN names a receiver built elsewhere; otherwise the bench preset builds it.
if [ -n "${BENCH_RECEIVER_BIN:-}" ]; then
  RECEIVER_BIN="$BENCH_RECEIVER_BIN"
else
  echo "== building the standalone receiver (Release)"
  cmake --preset bench -S "$ROOT" >/dev/null
  cmake --build --preset bench --target bench_webhook_receiver_standalone -j2 >/dev/null
  RECEIVER_BIN="$ROOT/build/bench/bench_webhook_receiver_standalone"
fi

# The 1 KiB JSON body every request posts.
python3 - "$WORK/body.json" <<'PY'
import json, sys
body = {"type": "invoice.paid", "id": "evt_bench", "pad": ""}
body["pad"] = "x" * (1024 - len(json.dumps(body, separators=(",", ":"))))
open(sys.argv[1], "w").write(json.dumps(body, separators=(",", ":")))
PY
cat >"$WORK/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local file = io.open("$WORK/body.json", "rb")
wrk.body = file:read("*a")
file:close()
LUA

WH_PORT="$(free_port)"
mkdir -p "$WORK/data"
"${SERVER_CPU[@]}" "$RECEIVER_BIN" "$WORK/data" "$WH_PORT" >"$WORK/receiver.log" 2>&1 &
WH_PID=$!
PIDS+=("$WH_PID")
WH_URL="http://127.0.0.1:$WH_PORT/wh/default"
wait_ready "http://127.0.0.1:$WH_PORT/"

NG_PORT="$(free_port)"
mkdir -p "$WORK/nginx"
chmod a+rx "$WORK"
cat >"$WORK/nginx/nginx.conf" <<CONF
$(nginx_conf_head)
  server {
    listen 127.0.0.1:$NG_PORT;
    location = /wh/default { return 200; }
  }
}
CONF
"${SERVER_CPU[@]}" nginx -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" >"$WORK/nginx/stdout.log" 2>&1 &
PIDS+=($!)
NG_URL="http://127.0.0.1:$NG_PORT/wh/default"
wait_ready "$NG_URL"

run_wrk() { "${CLIENT_CPU[@]}" wrk -t1 -c"$CONNECTIONS" -d"${SECONDS_TO_RUN}s" -s "$WORK/post.lua" "$1"; }

: >"$WORK/wh.txt"
: >"$WORK/ng.txt"
for round in $(seq 1 "$ROUNDS"); do
  run_wrk "$WH_URL" | requests_per_second >>"$WORK/wh.txt"
  run_wrk "$NG_URL" | requests_per_second >>"$WORK/ng.txt"
  echo "round $round: receiver $(tail -1 "$WORK/wh.txt") hits/s, nginx $(tail -1 "$WORK/ng.txt") req/s"
done

kill -TERM "$WH_PID"
wait "$WH_PID" || true
STORED_LINE="$(grep '^answered ' "$WORK/receiver.log" || echo 'answered ? stored ?')"

spread() { sort -n "$1" | awk '{v[NR]=$1} END {printf "%.0f %.0f %.0f", v[1], v[int((NR+1)/2)], v[NR]}'; }
read -r WH_MIN WH_MED WH_MAX <<<"$(spread "$WORK/wh.txt")"
read -r NG_MIN NG_MED NG_MAX <<<"$(spread "$WORK/ng.txt")"
echo
printf '%-40s %10s %10s %10s\n' "per second (wrk -t1 -c$CONNECTIONS, 1 KiB POST)" "min" "median" "max"
printf '%-40s %10s %10s %10s\n' "webhook receiver /wh/default (stored)" "$WH_MIN" "$WH_MED" "$WH_MAX"
printf '%-40s %10s %10s %10s\n' "nginx return 200" "$NG_MIN" "$NG_MED" "$NG_MAX"
awk -v a="$WH_MED" -v b="$NG_MED" 'BEGIN { if (b > 0) printf "ratio receiver / nginx (medians): %.2f\n", a / b }'
echo "receiver: $STORED_LINE"
