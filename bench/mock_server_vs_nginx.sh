#!/usr/bin/env bash
# Requests per second of a standalone mock server (one io thread) next to nginx (one
# worker) answering the same bodies from memory, each nginx reply padded with one header
# to the mock server's reply size, on five routes: a literal JSON body among 5,000 routes
# and among 3, a templated one (GET /users/42 renders {"id":"42",...}), the last of 5,000
# routes (GET /r/4996), and a route whose script responds with a JSON body. Both are measured by wrk -t1 -c<connections> and by
# h2load --h1 with the same connections, in interleaved rounds (A/B/A/B, min/median/max),
# server and client pinned apart as in bench/test_server_vs_nginx.sh. With
# MOCK_SERVER_BEFORE_BIN naming an older build of the standalone mock server, that build
# serves the same routes beside it and takes its turn in every round (A/B/C), and its
# ratio to nginx is shown too, with the median of the per-round ratios of this build to
# the older one (this/old). Not part of the test run.
#
#   bench/mock_server_vs_nginx.sh [seconds per round=5] [connections=64] [rounds=3]
set -euo pipefail

SECONDS_TO_RUN="${1:-5}"
CONNECTIONS="${2:-64}"
ROUNDS="${3:-3}"
# shellcheck source=bench/server_bench_common.sh
source "$(dirname "$0")/server_bench_common.sh"
command -v h2load >/dev/null || { echo "missing h2load: run scripts/install-deps" >&2; exit 1; }

# MOCK_SERVER_BIN names a standalone mock server built elsewhere; else the Release one is built.
if [ -z "${MOCK_SERVER_BIN:-}" ]; then
  echo "== building the standalone mock server (Release)"
  cmake --preset bench -S "$ROOT" >/dev/null
  cmake --build --preset bench --target bench_mock_server_standalone -j2 >/dev/null
fi
SERVER_BIN="${MOCK_SERVER_BIN:-$ROOT/build/bench/bench_mock_server_standalone}"

MS_PORT="$(free_port)"
MS_SMALL_PORT="$(free_port)"
mkdir -p "$WORK/data"
"${SERVER_CPU[@]}" "$SERVER_BIN" "$WORK/data" "$MS_PORT" 1 "$MS_SMALL_PORT" >"$WORK/mock_server.log" 2>&1 &
PIDS+=($!)
MS="http://127.0.0.1:$MS_PORT"
wait_ready "$MS/literal"
wait_ready "http://127.0.0.1:$MS_SMALL_PORT/literal"
BEFORE_BIN="${MOCK_SERVER_BEFORE_BIN:-}"
if [ -n "$BEFORE_BIN" ]; then
  BEFORE_PORT="$(free_port)"
  BEFORE_SMALL_PORT="$(free_port)"
  mkdir -p "$WORK/before_data"
  "${SERVER_CPU[@]}" "$BEFORE_BIN" "$WORK/before_data" "$BEFORE_PORT" 1 "$BEFORE_SMALL_PORT" >"$WORK/before_server.log" 2>&1 &
  PIDS+=($!)
  wait_ready "http://127.0.0.1:$BEFORE_PORT/literal"
  wait_ready "http://127.0.0.1:$BEFORE_SMALL_PORT/literal"
fi
# The older build's URL for one of this build's.
before_url() { local url="${1/:$MS_SMALL_PORT\//:$BEFORE_SMALL_PORT/}"; echo "${url/:$MS_PORT\//:$BEFORE_PORT/}"; }

# name, mock server URL, nginx location, body (CASES_ONLY, a space-separated list of
# names, keeps only those)
CASES=(
  "literal|$MS/literal|/literal|{\"ok\":true,\"items\":[1,2,3]}"
  "literal-of-3|http://127.0.0.1:$MS_SMALL_PORT/literal|/literal|{\"ok\":true,\"items\":[1,2,3]}"
  "templated|$MS/users/42|/users/42|{\"id\":\"42\",\"path\":\"/users/42\"}"
  "last-of-5000|$MS/r/4996|/r/4996|{\"ok\":true,\"items\":[1,2,3]}"
  "script|$MS/script|/script|{\"ok\":true,\"items\":[1,2,3]}"
)
if [ -n "${CASES_ONLY:-}" ]; then
  KEPT=()
  for entry in "${CASES[@]}"; do
    case " $CASES_ONLY " in *" ${entry%%|*} "*) KEPT+=("$entry") ;; esac
  done
  CASES=("${KEPT[@]}")
fi
reply_bytes() { curl -s -o /dev/null -w '%{size_header} %{size_download}' "$1" | awk '{print $1 + $2}'; }

NG_PORT="$(free_port)"
mkdir -p "$WORK/nginx"
chmod a+rx "$WORK"
# One location per case; $1 holds "path|pad header line" pairs, one per line.
write_nginx_conf() {
  {
    cat <<CONF
$(nginx_conf_head)
  server {
    listen 127.0.0.1:$NG_PORT;
CONF
    declare -A WRITTEN=()
    for entry in "${CASES[@]}"; do
      IFS='|' read -r _ _ location body <<<"$entry"
      [ -n "${WRITTEN[$location]:-}" ] && continue
      WRITTEN[$location]=1
      pad="${PADS[$location]:-}"
      printf '    location = %s {\n      default_type application/json;\n      %s\n      return 200 %s;\n    }\n' \
        "$location" "$pad" "'$body'"
    done
    echo "  }"
    echo "}"
  } >"$WORK/nginx/nginx.conf"
}
NG="http://127.0.0.1:$NG_PORT"
start_nginx() {
  "${SERVER_CPU[@]}" nginx -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" >"$WORK/nginx/stdout.log" 2>&1 &
  NG_PID=$!
  PIDS+=("$NG_PID")
  wait_ready "$NG/literal"
}
stop_nginx() { kill "$NG_PID" 2>/dev/null || true; wait "$NG_PID" 2>/dev/null || true; }

declare -A PADS=()
write_nginx_conf
start_nginx
for entry in "${CASES[@]}"; do
  IFS='|' read -r name path location body <<<"$entry"
  for url in "$path" "$NG$location"; do
    if [ "$(curl -s -f "$url")" != "$body" ]; then echo "$url does not answer $body" >&2; exit 1; fi
  done
  pad=$(( $(reply_bytes "$path") - $(reply_bytes "$NG$location") - 9 ))
  if [ "$pad" -ge 1 ]; then PADS[$location]="add_header x-pad $(head -c "$pad" /dev/zero | tr '\0' 'p') always;"; fi
done
stop_nginx
write_nginx_conf
start_nginx
for entry in "${CASES[@]}"; do
  IFS='|' read -r name path location _ <<<"$entry"
  ms_bytes="$(reply_bytes "$path")"
  ng_bytes="$(reply_bytes "$NG$location")"
  echo "reply bytes $name: mock server $ms_bytes, nginx $ng_bytes"
  if [ "$ms_bytes" -gt "$ng_bytes" ]; then echo "the mock server's reply is the larger one: not like with like" >&2; exit 1; fi
done

# Only 2xx answers count: a route script whose lane is full is answered 503 at once, and
# counting those would measure refusals instead of scripts.
run_wrk() {
  "${CLIENT_CPU[@]}" wrk -t1 -c"$CONNECTIONS" -d"${SECONDS_TO_RUN}s" "$1" |
    awk '/ requests in / {total = $1; secs = $4; sub("s,", "", secs)} /Non-2xx or 3xx/ {bad = $5}
         END { if (secs > 0) printf "%.2f\n", (total - bad) / secs; else print 0 }'
}
# h2load now and then keeps a connection waiting past its duration and never ends: a
# round it has not finished well after the duration counts 0, instead of holding the
# benchmark (and the machine's benchmark lock) for good.
run_h2load() {
  { timeout "$((SECONDS_TO_RUN + 30))" "${CLIENT_CPU[@]}" h2load --h1 -t1 -c"$CONNECTIONS" -D"$SECONDS_TO_RUN" "$1" || true; } |
    awk '/^finished in/ {secs = $3; sub("s,", "", secs)} /^status codes:/ {ok = $3}
         END { if (secs > 0) printf "%.2f\n", ok / secs; else print 0 }'
}
spread() { sort -n "$1" | awk '{v[NR]=$1} END {printf "%.0f %.0f %.0f", v[1], v[int((NR+1)/2)], v[NR]}'; }
# The median of the per-round ratios of two files of figures, one round a line: the
# build against the older one measured beside it in the same round.
median_ratio() {
  paste "$1" "$2" | awk '$2 > 0 {print $1 / $2}' | sort -g | awk '{v[NR]=$1} END {if (NR) printf "%.3f", v[int((NR+1)/2)]; else print "-"}'
}

printf '\n%-26s %-7s %10s %10s %10s %10s %10s %10s %7s' "2xx answers/s, -c$CONNECTIONS" "client" \
  "mock min" "median" "max" "nginx min" "median" "max" "ratio"
if [ -n "$BEFORE_BIN" ]; then printf ' %10s %7s %9s' "older med" "ratio" "this/old"; fi
echo
for entry in "${CASES[@]}"; do
  IFS='|' read -r name path location _ <<<"$entry"
  for client in wrk h2load; do
    : >"$WORK/ms.txt"
    : >"$WORK/ng.txt"
    : >"$WORK/before.txt"
    for _ in $(seq 1 "$ROUNDS"); do
      "run_$client" "$path" >>"$WORK/ms.txt"
      "run_$client" "$NG$location" >>"$WORK/ng.txt"
      if [ -n "$BEFORE_BIN" ]; then "run_$client" "$(before_url "$path")" >>"$WORK/before.txt"; fi
    done
    read -r A_MIN A_MED A_MAX <<<"$(spread "$WORK/ms.txt")"
    read -r B_MIN B_MED B_MAX <<<"$(spread "$WORK/ng.txt")"
    ratio="$(awk -v a="$A_MED" -v b="$B_MED" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    printf '%-26s %-7s %10s %10s %10s %10s %10s %10s %7s' "$name" "$client" "$A_MIN" "$A_MED" "$A_MAX" \
      "$B_MIN" "$B_MED" "$B_MAX" "$ratio"
    if [ -n "$BEFORE_BIN" ]; then
      read -r _ C_MED _ <<<"$(spread "$WORK/before.txt")"
      printf ' %10s %7s %9s' "$C_MED" "$(awk -v a="$C_MED" -v b="$B_MED" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')" \
        "$(median_ratio "$WORK/ms.txt" "$WORK/before.txt")"
    fi
    echo
  done
done
