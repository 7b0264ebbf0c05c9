#!/usr/bin/env bash
# The capture proxy under load on this machine, each row next to a peer in interleaved
# rounds (A/B/A/B, min/median/max and the ratio of the medians):
# - plain GETs in absolute form through the proxy and through nginx configured as a
#   forward proxy the way the capture proxy works (a new upstream connection per request,
#   no upstream keep-alive), and nginx reached directly: wrk (an absolute-form Lua script
#   for the proxies), then the same with bench_proxy_load_client, whose direct figure is
#   checked against wrk's; a second nginx forward proxy speaks HTTP/1.1 upstream without
#   a Connection header, as the capture proxy does (the first sends HTTP/1.0 with
#   "Connection: close", so that the origin closes first and the TIME_WAIT lands there);
# - GETs inside a CONNECT tunnel to localhost (a host the proxy passes through blind),
#   next to nginx reached directly (nginx has no CONNECT);
# - HTTPS GETs decrypted by the proxy against nginx over TLS directly, kept alive and a
#   connection per request;
# - a CONNECT with its TLS handshake to a new host (a certificate minted) against a
#   cached one and against a TLS handshake with nginx directly;
# - one 200 MB download through the proxy and through the nginx forward proxy, with the
#   proxy's peak resident memory.
# The proxies, nginx and the clients run on separate cores when the machine has three or
# more (BENCH_SERVER_CPU, BENCH_ORIGIN_CPU, BENCH_CLIENT_CPU; 0, 2 and 1 by default). The
# proxy runs one io thread. PROXY_BENCH_BIN names a folder that already holds
# bench_proxy_standalone and bench_proxy_load_client (otherwise the bench preset builds
# them). PROXY_BENCH_BASELINE names a second bench_proxy_standalone (an earlier build)
# that joins the wrk rounds on the proxy's core with a data folder of its own, so that a
# change is measured against its baseline in the same run, the two in turn first in a
# round; PROXY_BENCH_ROWS=wrk stops
# after the wrk rows. Besides the ratio of the medians the wrk rows give the median of
# the per-round ratios. Not part of the test run.
#
#   bench/proxy_throughput.sh [seconds per round=3] [connections=16] [rounds=3]
#   PROXY_BENCH_BASELINE=/tmp/proxy_before PROXY_BENCH_ROWS=wrk PROXY_BENCH_BIN=... bench/proxy_throughput.sh
set -euo pipefail

SECONDS_TO_RUN="${1:-3}"
CONNECTIONS="${2:-16}"
ROUNDS="${3:-3}"
# shellcheck source=bench/server_bench_common.sh
source "$(dirname "$0")/server_bench_common.sh"
for tool in openssl; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps" >&2; exit 1; }
done
if [ "$(nproc)" -ge 3 ]; then ORIGIN_CPU=(taskset -c "${BENCH_ORIGIN_CPU:-2}"); else ORIGIN_CPU=(); fi

if [ -n "${PROXY_BENCH_BIN:-}" ]; then
  BIN="$PROXY_BENCH_BIN"
else
  echo "== building the standalone proxy and the load client (Release)"
  cmake --preset bench -S "$ROOT" >/dev/null
  cmake --build --preset bench --target bench_proxy_standalone bench_proxy_load_client -j2 >/dev/null
  BIN="$ROOT/build/bench"
fi

# nginx: /ok from memory and /big.bin (200 MB) from disk on a plain port; /ok over TLS
# with a self-signed certificate on a second port.
NG_PORT="$(free_port)"
NG_TLS_PORT="$(free_port)"
mkdir -p "$WORK/nginx/root"
chmod a+rx "$WORK" "$WORK/nginx" "$WORK/nginx/root"
head -c 200000000 /dev/zero >"$WORK/nginx/root/big.bin"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/nginx/key.pem" -out "$WORK/nginx/cert.pem" 2>/dev/null
cat >"$WORK/nginx/nginx.conf" <<CONF
$(nginx_conf_head 4096)
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$NG_PORT;
    root $WORK/nginx/root;
    location = /ok { default_type application/json; return 200 '{"ok":true}'; }
  }
  server {
    listen 127.0.0.1:$NG_TLS_PORT ssl;
    ssl_certificate $WORK/nginx/cert.pem;
    ssl_certificate_key $WORK/nginx/key.pem;
    location = /ok { default_type application/json; return 200 '{"ok":true}'; }
  }
}
CONF
"${ORIGIN_CPU[@]}" nginx -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" >"$WORK/nginx/stdout.log" 2>&1 &
PIDS+=($!)
wait_ready "http://127.0.0.1:$NG_PORT/ok"

# nginx as a forward proxy on loopback, one worker beside the capture proxy's core: the
# absolute-form target names the origin, each request opens its own upstream connection
# (no keep-alive pool), the answer is passed on as it streams. $1: its folder's name,
# $2: its port, $3: more lines for its location (the upstream's HTTP version).
start_nginx_proxy() {
  mkdir -p "$WORK/$1"
  chmod a+rx "$WORK/$1"
  cat >"$WORK/$1/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $WORK/$1/nginx.pid;
error_log $WORK/$1/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  server_tokens off;
  keepalive_requests 1000000;
  client_body_temp_path $WORK/$1/body;
  proxy_temp_path $WORK/$1/proxy;
  fastcgi_temp_path $WORK/$1/fastcgi;
  uwsgi_temp_path $WORK/$1/uwsgi;
  scgi_temp_path $WORK/$1/scgi;
  server {
    listen 127.0.0.1:$2;
    location / {
      proxy_pass http://\$http_host\$uri\$is_args\$args;
      proxy_buffering off;
      $3
    }
  }
}
CONF
  "${SERVER_CPU[@]}" nginx -c "$WORK/$1/nginx.conf" -e "$WORK/$1/error.log" >"$WORK/$1/stdout.log" 2>&1 &
  PIDS+=($!)
}
NP_PORT="$(free_port)"
start_nginx_proxy nginx_proxy "$NP_PORT" ""
NP11_PORT="$(free_port)"
start_nginx_proxy nginx_proxy11 "$NP11_PORT" 'proxy_http_version 1.1; proxy_set_header Connection "";'

# The capture proxy, one io thread; localhost is excluded, so that CONNECTs to it are blind
# tunnels (the tunnel row) while 127.0.0.1 is captured and decrypted.
CV_PORT="$(free_port)"
"${SERVER_CPU[@]}" "$BIN/bench_proxy_standalone" "$WORK/corvanite" "$CV_PORT" 1 localhost >"$WORK/corvanite.log" 2>&1 &
CV_PID=$!
PIDS+=("$CV_PID")
for _ in $(seq 1 100); do grep -q "listening on" "$WORK/corvanite.log" 2>/dev/null && break; sleep 0.1; done
grep -q "listening on" "$WORK/corvanite.log" || { cat "$WORK/corvanite.log" >&2; exit 1; }
CA="$WORK/corvanite/proxy/corvanite-root-ca.pem"
PROXIES=("$CV_PORT" "$NP_PORT" "$NP11_PORT")
BL_PORT=""
if [ -n "${PROXY_BENCH_BASELINE:-}" ]; then
  BL_PORT="$(free_port)"
  "${SERVER_CPU[@]}" "$PROXY_BENCH_BASELINE" "$WORK/baseline" "$BL_PORT" 1 localhost >"$WORK/baseline.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 100); do grep -q "listening on" "$WORK/baseline.log" 2>/dev/null && break; sleep 0.1; done
  grep -q "listening on" "$WORK/baseline.log" || { cat "$WORK/baseline.log" >&2; exit 1; }
  PROXIES+=("$BL_PORT")
fi
for port in "${PROXIES[@]}"; do
  answer="$(curl -s --noproxy '' -x "http://127.0.0.1:$port" "http://127.0.0.1:$NG_PORT/ok")"
  [ "$answer" = '{"ok":true}' ] || { echo "the proxy on $port does not pass /ok on: $answer" >&2; exit 1; }
done

# wrk: nginx directly, and both proxies with absolute-form request targets.
cat >"$WORK/absolute.lua" <<LUA
wrk.path = "http://127.0.0.1:$NG_PORT/ok"
wrk.headers["Host"] = "127.0.0.1:$NG_PORT"
LUA
run_wrk() { "${CLIENT_CPU[@]}" wrk -t1 -c"$CONNECTIONS" -d"${SECONDS_TO_RUN}s" "$@" | requests_per_second; }
: >"$WORK/wrk_cv.txt"
: >"$WORK/wrk_np.txt"
: >"$WORK/wrk_np11.txt"
: >"$WORK/wrk_ng.txt"
: >"$WORK/wrk_bl.txt"
# The row after nginx reached directly finds the proxies' core idle for a while and runs
# a few per cent slower than the rest, so with a baseline the build and its baseline run
# side by side, in turn first (A/B, B/A, ...), and each takes that seat in half the rounds.
run_build_and_baseline() {
  local first=cv second=bl
  if [ $(($1 % 2)) -eq 0 ]; then first=bl second=cv; fi
  for side in "$first" "$second"; do
    [ "$side" = bl ] && [ -z "$BL_PORT" ] && continue
    local port="$CV_PORT"
    [ "$side" = bl ] && port="$BL_PORT"
    run_wrk -s "$WORK/absolute.lua" "http://127.0.0.1:$port/" >>"$WORK/wrk_$side.txt"
  done
}
for round in $(seq 1 "$ROUNDS"); do
  run_build_and_baseline "$round"
  run_wrk -s "$WORK/absolute.lua" "http://127.0.0.1:$NP_PORT/" >>"$WORK/wrk_np.txt"
  run_wrk -s "$WORK/absolute.lua" "http://127.0.0.1:$NP11_PORT/" >>"$WORK/wrk_np11.txt"
  baseline_text=""
  [ -n "$BL_PORT" ] && baseline_text=", baseline $(tail -1 "$WORK/wrk_bl.txt")"
  run_wrk "http://127.0.0.1:$NG_PORT/ok" >>"$WORK/wrk_ng.txt"
  echo "wrk round $round: Corvanite $(tail -1 "$WORK/wrk_cv.txt"), nginx forward proxy $(tail -1 "$WORK/wrk_np.txt"), HTTP/1.1 upstream $(tail -1 "$WORK/wrk_np11.txt")$baseline_text, nginx $(tail -1 "$WORK/wrk_ng.txt") req/s"
done
# The median of the per-round ratios of two rows' files.
median_ratio() {
  paste "$1" "$2" | awk '$2 > 0 {print $1 / $2}' | sort -g | awk '{v[NR]=$1} END {if (NR) printf "%.3f", v[int((NR+1)/2)]; else print "-"}'
}
spread() { sort -n "$1" | awk '{v[NR]=$1} END {printf "%.0f %.0f %.0f", v[1], v[int((NR+1)/2)], v[NR]}'; }
echo "== plain GETs, wrk -t1 -c$CONNECTIONS (requests/sec: min / median / max)"
for side in "Corvanite (absolute form):wrk_cv" "nginx forward proxy (absolute form):wrk_np" \
  "nginx forward proxy, HTTP/1.1 upstream:wrk_np11" "nginx directly:wrk_ng"; do
  printf '  %-44s %s\n' "${side%%:*}" "$(spread "$WORK/${side##*:}.txt")"
done
read -r _ CV_MED _ <<<"$(spread "$WORK/wrk_cv.txt")"
read -r _ NP_MED _ <<<"$(spread "$WORK/wrk_np.txt")"
read -r _ NG_MED _ <<<"$(spread "$WORK/wrk_ng.txt")"
awk -v a="$CV_MED" -v b="$NP_MED" -v c="$NG_MED" \
  'BEGIN { if (b > 0 && c > 0) printf "  ratio Corvanite / nginx forward proxy %.2f, Corvanite / nginx directly %.2f (medians)\n", a / b, a / c }'
echo "  per-round ratios (median): Corvanite / nginx forward proxy $(median_ratio "$WORK/wrk_cv.txt" "$WORK/wrk_np.txt"), / its HTTP/1.1 upstream $(median_ratio "$WORK/wrk_cv.txt" "$WORK/wrk_np11.txt")"
if [ -n "$BL_PORT" ]; then
  printf '  %-44s %s\n' "baseline (absolute form)" "$(spread "$WORK/wrk_bl.txt")"
  echo "  per-round ratios (median): Corvanite / baseline $(median_ratio "$WORK/wrk_cv.txt" "$WORK/wrk_bl.txt"), baseline / nginx forward proxy $(median_ratio "$WORK/wrk_bl.txt" "$WORK/wrk_np.txt")"
fi
[ "${PROXY_BENCH_ROWS:-all}" = wrk ] && exit 0
echo "  (the load client's direct row below: 1e6 / its us per request should come near wrk's direct median $NG_MED)"

client() {
  "${CLIENT_CPU[@]}" "$BIN/bench_proxy_load_client" "$@" proxy="$CV_PORT" peer_proxy="$NP_PORT" origin="$NG_PORT" \
    tls_origin="$NG_TLS_PORT" ca="$CA" origin_ca="$WORK/nginx/cert.pem" rounds="$ROUNDS" seconds="$SECONDS_TO_RUN" connections="$CONNECTIONS"
}
client row=plain || echo "  (a side of this row failed; see above)"
client row=tunnel || echo "  (a side of this row failed; see above)"
client row=decrypted || echo "  (a side of this row failed; see above)"
client row=connect || echo "  (a side of this row failed; see above)"
client row=download big=/big.bin || echo "  (a side of this row failed; see above)"

peak_rss() { awk '/^VmHWM:/ {print $2 " kB"}' "/proc/$1/status"; }
echo "== peak resident memory after the rows: Corvanite $(peak_rss "$CV_PID")"
