#!/usr/bin/env bash
# Requests per second of the built-in test server's /__debug/fast-ok next to nginx
# serving the same 11-byte {"ok":true} from a static file, both measured by the same
# wrk run on this machine. Server and wrk are pinned to different cores when the
# machine has two or more. Not part of the test run.
#
#   bench/test_server_vs_nginx.sh [seconds=10] [connections=64]
set -euo pipefail

SECONDS_TO_RUN="${1:-10}"
CONNECTIONS="${2:-64}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || PATH="$PATH:/usr/sbin"
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps" >&2; exit 1; }
done

if [ "$(nproc)" -ge 2 ]; then SERVER_CPU=(taskset -c 0); CLIENT_CPU=(taskset -c 1); else SERVER_CPU=(); CLIENT_CPU=(); fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_ready() {
  for _ in $(seq 1 100); do curl -s -o /dev/null "$1" && return 0; sleep 0.1; done
  echo "server at $1 did not start" >&2; exit 1
}
requests_per_second() { awk '/^Requests\/sec:/ {print $2}'; }

echo "== building the standalone test server (Release)"
cmake --preset bench -S "$ROOT" >/dev/null
cmake --build --preset bench --target bench_test_server_standalone -j2 >/dev/null
SERVER_BIN="$ROOT/build/bench/bench_test_server_standalone"

# The test server, one io thread (nginx below runs one worker).
TS_PORT="$(free_port)"
"${SERVER_CPU[@]}" "$SERVER_BIN" "$TS_PORT" 1 >"$WORK/test_server.log" 2>&1 &
PIDS+=($!)
TS_URL="http://127.0.0.1:$TS_PORT/__debug/fast-ok"
wait_ready "$TS_URL"

# nginx with one worker, serving the same body from a file.
NG_PORT="$(free_port)"
mkdir -p "$WORK/www" "$WORK/nginx"
printf '{"ok":true}' >"$WORK/www/ok.json"
# nginx's worker may run as another user: let it read the file.
chmod a+rx "$WORK" "$WORK/www" && chmod a+r "$WORK/www/ok.json"
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NG_PORT;
    root $WORK/www;
    location = /ok { default_type application/json; try_files /ok.json =404; }
  }
}
CONF
"${SERVER_CPU[@]}" nginx -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" >"$WORK/nginx/stdout.log" 2>&1 &
PIDS+=($!)
NG_URL="http://127.0.0.1:$NG_PORT/ok"
wait_ready "$NG_URL"
for url in "$NG_URL" "$TS_URL"; do
  if [ "$(curl -s -f "$url")" != '{"ok":true}' ]; then echo "$url does not answer {\"ok\":true}" >&2; exit 1; fi
done

run_wrk() { "${CLIENT_CPU[@]}" wrk -t1 -c"$CONNECTIONS" -d"${SECONDS_TO_RUN}s" --latency "$1"; }

echo "== wrk -t1 -c$CONNECTIONS -d${SECONDS_TO_RUN}s $TS_URL"
run_wrk "$TS_URL" | tee "$WORK/wrk_test_server.txt"
echo "== wrk -t1 -c$CONNECTIONS -d${SECONDS_TO_RUN}s $NG_URL"
run_wrk "$NG_URL" | tee "$WORK/wrk_nginx.txt"

TS_RPS="$(requests_per_second <"$WORK/wrk_test_server.txt")"
NG_RPS="$(requests_per_second <"$WORK/wrk_nginx.txt")"
echo
printf '%-34s %14s\n' "server" "requests/sec"
printf '%-34s %14s\n' "test server /__debug/fast-ok" "$TS_RPS"
printf '%-34s %14s\n' "nginx static {\"ok\":true}" "$NG_RPS"
awk -v a="$TS_RPS" -v b="$NG_RPS" 'BEGIN { if (b > 0) printf "ratio test server / nginx: %.2f\n", a / b }'
