#!/usr/bin/env bash
# Requests per second of the built-in test server's /__debug/fast-ok next to nginx
# answering the same 11-byte {"ok":true} from memory (`return 200`), its reply padded
# with one header to the test server's reply size where it is the smaller one, both
# measured by the same wrk
# settings on this machine in interleaved rounds (A/B/A/B, min/median/max). Server and
# wrk are pinned to different cores when the machine has two or more (0 and 1 unless
# BENCH_SERVER_CPU and BENCH_CLIENT_CPU name others, as on a machine whose first cores
# run other work). Not part of the test run.
#
#   bench/test_server_vs_nginx.sh [seconds per round=5] [connections=64] [rounds=3]
set -euo pipefail

SECONDS_TO_RUN="${1:-5}"
CONNECTIONS="${2:-64}"
ROUNDS="${3:-3}"
# shellcheck source=bench/server_bench_common.sh
source "$(dirname "$0")/server_bench_common.sh"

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

reply_bytes() { curl -s -o /dev/null -w '%{size_header} %{size_download}' "$1" | awk '{print $1 + $2}'; }
TS_BYTES="$(reply_bytes "$TS_URL")"

# nginx with one worker, answering the same body from memory. Its reply is padded with
# one header so that both servers write the same number of bytes per request.
NG_PORT="$(free_port)"
mkdir -p "$WORK/nginx"
chmod a+rx "$WORK"
write_nginx_conf() {
  cat >"$WORK/nginx/nginx.conf" <<CONF
$(nginx_conf_head)
  server {
    listen 127.0.0.1:$NG_PORT;
    location = /ok {
      default_type application/json;
      $1
      return 200 '{"ok":true}';
    }
  }
}
CONF
}
NG_URL="http://127.0.0.1:$NG_PORT/ok"
start_nginx() {
  "${SERVER_CPU[@]}" nginx -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" >"$WORK/nginx/stdout.log" 2>&1 &
  NG_PID=$!
  PIDS+=("$NG_PID")
  wait_ready "$NG_URL"
}
stop_nginx() { kill "$NG_PID" 2>/dev/null || true; wait "$NG_PID" 2>/dev/null || true; }

# Unpadded first, to learn the size; then, when nginx's reply is the smaller one, padded
# with "x-pad: " + value + CR LF to the test server's size. When nginx's reply is the
# larger one already, it runs unpadded (it then writes more bytes per request than the
# test server does, which only favours the test server's figure less).
write_nginx_conf ""
start_nginx
NG_BYTES="$(reply_bytes "$NG_URL")"
PAD=$((TS_BYTES - NG_BYTES - 9))
if [ "$PAD" -ge 1 ]; then
  stop_nginx
  write_nginx_conf "add_header x-pad $(head -c "$PAD" /dev/zero | tr '\0' 'p') always;"
  start_nginx
  NG_BYTES="$(reply_bytes "$NG_URL")"
fi
for url in "$NG_URL" "$TS_URL"; do
  if [ "$(curl -s -f "$url")" != '{"ok":true}' ]; then echo "$url does not answer {\"ok\":true}" >&2; exit 1; fi
done
echo "reply bytes: test server $TS_BYTES, nginx $NG_BYTES"
if [ "$TS_BYTES" -gt "$NG_BYTES" ]; then
  echo "the test server's reply is the larger one even after the pad: not like with like" >&2
  exit 1
fi

run_wrk() { "${CLIENT_CPU[@]}" wrk -t1 -c"$CONNECTIONS" -d"${SECONDS_TO_RUN}s" "$1"; }

: >"$WORK/ts.txt"
: >"$WORK/ng.txt"
for round in $(seq 1 "$ROUNDS"); do
  run_wrk "$TS_URL" | requests_per_second >>"$WORK/ts.txt"
  run_wrk "$NG_URL" | requests_per_second >>"$WORK/ng.txt"
  echo "round $round: test server $(tail -1 "$WORK/ts.txt") req/s, nginx $(tail -1 "$WORK/ng.txt") req/s"
done

spread() { sort -n "$1" | awk '{v[NR]=$1} END {printf "%.0f %.0f %.0f", v[1], v[int((NR+1)/2)], v[NR]}'; }
read -r TS_MIN TS_MED TS_MAX <<<"$(spread "$WORK/ts.txt")"
read -r NG_MIN NG_MED NG_MAX <<<"$(spread "$WORK/ng.txt")"
echo
printf '%-34s %10s %10s %10s\n' "requests/sec (wrk -t1 -c$CONNECTIONS)" "min" "median" "max"
printf '%-34s %10s %10s %10s\n' "test server /__debug/fast-ok" "$TS_MIN" "$TS_MED" "$TS_MAX"
printf '%-34s %10s %10s %10s\n' "nginx return 200 (same bytes)" "$NG_MIN" "$NG_MED" "$NG_MAX"
awk -v a="$TS_MED" -v b="$NG_MED" 'BEGIN { if (b > 0) printf "ratio test server / nginx (medians): %.2f\n", a / b }'
