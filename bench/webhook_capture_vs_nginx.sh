#!/usr/bin/env bash
# Captures per second of the webhook receiver (each POST answered from the default
# inbox's template, recorded, stored in SQLite and announced) next to nginx-light
# answering the same POST with `return 200;`, both driven by the same wrk settings (a Lua
# script posting a 1 KiB JSON body over 64 connections) in interleaved rounds
# (A/B/A/B, min/median/max). At the end the receiver reports how many of the hits it
# answered were stored. Server and wrk are pinned to different cores when the machine
# has two or more (0 and 1 unless BENCH_SERVER_CPU and BENCH_CLIENT_CPU name others).
# BENCH_BASELINE_BIN names a second receiver (an earlier build) that joins the rounds
# (A/B/C/A/B/C) over a data folder of its own, so that a change is measured against
# its baseline in the same run. Besides the ratio of the medians it gives the median of
# the per-round ratios, and the CPU time each receiver spent a hit (all its threads, over
# the round and the wait to store), the firmer figure on a loaded machine. The hit queue
# is unbounded, so a receiver may still be storing what it answered when wrk ends:
# after each of its rounds the bench waits until the
# receiver is idle (its CPU time stands still for 300 ms), so that its storing never
# runs into the next server's round, and tells how long that took; "stored/s" counts
# the round's hits over the round and that wait. Not part of the test run.
#
#   bench/webhook_capture_vs_nginx.sh [seconds per round=5] [connections=64] [rounds=3]
#   BENCH_RECEIVER_BIN=path/to/bench_webhook_receiver_standalone bench/webhook_capture_vs_nginx.sh
#   BENCH_BASELINE_BIN=/tmp/receiver_before BENCH_RECEIVER_BIN=... bench/webhook_capture_vs_nginx.sh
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

# start_receiver BIN DATA LOG: starts a receiver on a free port; sets STARTED_PID and STARTED_URL.
start_receiver() {
  local port
  port="$(free_port)"
  mkdir -p "$2"
  "${SERVER_CPU[@]}" "$1" "$2" "$port" >"$3" 2>&1 &
  STARTED_PID=$!
  PIDS+=("$STARTED_PID")
  STARTED_URL="http://127.0.0.1:$port/wh/default"
  wait_ready "http://127.0.0.1:$port/"
}
start_receiver "$RECEIVER_BIN" "$WORK/data" "$WORK/receiver.log"
WH_PID=$STARTED_PID WH_URL=$STARTED_URL

BL_PID=""
if [ -n "${BENCH_BASELINE_BIN:-}" ]; then
  start_receiver "$BENCH_BASELINE_BIN" "$WORK/baseline-data" "$WORK/baseline.log"
  BL_PID=$STARTED_PID BL_URL=$STARTED_URL
fi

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
# The process's CPU time in clock ticks (user + system, all its threads).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Waits (at most 60 s) until the process's CPU time stands still for 300 ms; prints the
# seconds waited.
wait_idle() {
  local started last now
  started="$(date +%s.%N)"
  last="$(cpu_ticks "$1")"
  for _ in $(seq 1 200); do
    sleep 0.3
    now="$(cpu_ticks "$1")"
    [ "$now" = "$last" ] && break
    last="$now"
  done
  awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a - 0.3}'
}
# One receiver round: its wrk rate into $2, its rate with the storing wait into $3, and
# the CPU time it spent a hit over the round and the wait (all its threads, in µs) into $5.
receiver_round() {
  local out requests drain ticks_before ticks_after
  ticks_before="$(cpu_ticks "$4")"
  out="$(run_wrk "$1")"
  drain="$(wait_idle "$4")"
  ticks_after="$(cpu_ticks "$4")"
  requests_per_second <<<"$out" >>"$2"
  requests="$(awk '/requests in/ {print $1}' <<<"$out")"
  awk -v n="$requests" -v s="$SECONDS_TO_RUN" -v d="$drain" 'BEGIN {printf "%.0f\n", n / (s + d)}' >>"$3"
  awk -v n="$requests" -v t="$((ticks_after - ticks_before))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN {if (n > 0) printf "%.1f\n", t * 1e6 / hz / n}' >>"$5"
  echo "$drain"
}

: >"$WORK/wh.txt"
: >"$WORK/ng.txt"
: >"$WORK/bl.txt"
: >"$WORK/wh_stored.txt"
: >"$WORK/bl_stored.txt"
: >"$WORK/wh_cpu.txt"
: >"$WORK/bl_cpu.txt"
for round in $(seq 1 "$ROUNDS"); do
  WH_DRAIN="$(receiver_round "$WH_URL" "$WORK/wh.txt" "$WORK/wh_stored.txt" "$WH_PID" "$WORK/wh_cpu.txt")"
  run_wrk "$NG_URL" | requests_per_second >>"$WORK/ng.txt"
  BL_TEXT=""
  if [ -n "$BL_PID" ]; then
    BL_DRAIN="$(receiver_round "$BL_URL" "$WORK/bl.txt" "$WORK/bl_stored.txt" "$BL_PID" "$WORK/bl_cpu.txt")"
    BL_TEXT=", baseline $(tail -1 "$WORK/bl.txt") hits/s (stored/s $(tail -1 "$WORK/bl_stored.txt"), ${BL_DRAIN}s more to store, $(tail -1 "$WORK/bl_cpu.txt") µs CPU a hit)"
  fi
  echo "round $round: receiver $(tail -1 "$WORK/wh.txt") hits/s (stored/s $(tail -1 "$WORK/wh_stored.txt"), ${WH_DRAIN}s more to store, $(tail -1 "$WORK/wh_cpu.txt") µs CPU a hit), nginx $(tail -1 "$WORK/ng.txt") req/s$BL_TEXT"
done

# Each receiver prints what it stored as it ends (waited for here, not in a subshell).
for pid in "$WH_PID" $BL_PID; do
  kill -TERM "$pid"
  wait "$pid" || true
done
stored_line() { grep '^answered ' "$1" || echo 'answered ? stored ?'; }
STORED_LINE="$(stored_line "$WORK/receiver.log")"
[ -n "$BL_PID" ] && BL_STORED_LINE="$(stored_line "$WORK/baseline.log")"

spread() { sort -n "$1" | awk '{v[NR]=$1} END {printf "%.0f %.0f %.0f", v[1], v[int((NR+1)/2)], v[NR]}'; }
read -r WH_MIN WH_MED WH_MAX <<<"$(spread "$WORK/wh.txt")"
read -r NG_MIN NG_MED NG_MAX <<<"$(spread "$WORK/ng.txt")"
echo
printf '%-40s %10s %10s %10s\n' "per second (wrk -t1 -c$CONNECTIONS, 1 KiB POST)" "min" "median" "max"
printf '%-40s %10s %10s %10s\n' "webhook receiver /wh/default (stored)" "$WH_MIN" "$WH_MED" "$WH_MAX"
read -r WS_MIN WS_MED WS_MAX <<<"$(spread "$WORK/wh_stored.txt")"
printf '%-40s %10s %10s %10s\n' "  the same, with the wait to store" "$WS_MIN" "$WS_MED" "$WS_MAX"
printf '%-40s %10s %10s %10s\n' "nginx return 200" "$NG_MIN" "$NG_MED" "$NG_MAX"
if [ -n "$BL_PID" ]; then
  read -r BL_MIN BL_MED BL_MAX <<<"$(spread "$WORK/bl.txt")"
  printf '%-40s %10s %10s %10s\n' "baseline receiver (stored)" "$BL_MIN" "$BL_MED" "$BL_MAX"
fi
awk -v a="$WH_MED" -v b="$NG_MED" 'BEGIN { if (b > 0) printf "ratio receiver / nginx (medians): %.2f\n", a / b }'
# The median of the ratios of each round's receiver to the same round's other server.
round_ratios() { paste "$1" "$2" | awk '$2 > 0 {print $1 / $2}' | sort -n | awk '{v[NR]=$1} END {if (NR) printf "%.2f", v[int((NR+1)/2)]}'; }
echo "ratio receiver / nginx (median of per-round ratios): $(round_ratios "$WORK/wh.txt" "$WORK/ng.txt")"
echo "  the same with the wait to store: $(round_ratios "$WORK/wh_stored.txt" "$WORK/ng.txt")"
read -r WC_MIN WC_MED WC_MAX <<<"$(spread "$WORK/wh_cpu.txt")"
echo "CPU a hit, with its storing, receiver (µs, min/median/max): $WC_MIN $WC_MED $WC_MAX"
echo "receiver: $STORED_LINE"
if [ -n "$BL_PID" ]; then
  echo "ratio baseline / nginx (median of per-round ratios): $(round_ratios "$WORK/bl.txt" "$WORK/ng.txt")"
  echo "  the same with the wait to store: $(round_ratios "$WORK/bl_stored.txt" "$WORK/ng.txt")"
  echo "ratio receiver / baseline with the wait to store: $(round_ratios "$WORK/wh_stored.txt" "$WORK/bl_stored.txt")"
  echo "ratio receiver / baseline (median of per-round ratios): $(round_ratios "$WORK/wh.txt" "$WORK/bl.txt")"
  read -r BC_MIN BC_MED BC_MAX <<<"$(spread "$WORK/bl_cpu.txt")"
  echo "CPU a hit, with its storing, baseline (µs, min/median/max): $BC_MIN $BC_MED $BC_MAX"
  echo "ratio of CPU a hit, receiver / baseline (median of per-round ratios): $(round_ratios "$WORK/wh_cpu.txt" "$WORK/bl_cpu.txt")"
  echo "baseline: $BL_STORED_LINE"
fi
