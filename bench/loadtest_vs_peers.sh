#!/usr/bin/env bash
# The load-test engine against wrk and h2load on one nginx (`return 200` with 13 bytes,
# HTTP/1.1 and h2c, kept connections never retired), nginx pinned apart from the
# clients and every client on the same cores. One interleaved run: ROUNDS rounds of
# ROUND_SECONDS s, each side once per round, every side timing from its own send, uncorrected.
#
#   fixed 64 VUs            against  wrk -t1 -c64 --latency   and  h2load --h1 -c64
#   http2 64 VUs, one conn  against  h2load -c1 -m64
#   rps 1000 with 10 VUs    against  h2load --h1 -c10 --rps=100
#   fixed 32 VUs, unpinned  against  wrk -t1 -c32, unpinned too (as a user starts either)
#   fixed 32 VUs, pinned    against  wrk -t1 -c32 on the client's core
#
# It prints requests/s, p50/p90/p99 (ours from the report, h2load's from its request log)
# and CPU µs per request (the peers' from getrusage of the child) as medians with the
# ratios, checks them (requests/s ≥ 0.8×, CPU ≤ 1.5×, p50 ≤ 1.25×, p99 ≤ 1.5×; the rate run
# within ±3 % with no "Reached about"), and that `max_requests` 20000 leaves exactly 20,000
# lines in nginx's log.
#
#   bench/loadtest_vs_peers.sh [build dir=build/bench]   (ROUNDS=5 ROUND_SECONDS=10)
#
# "Unpinned" means on every CPU of BENCH_UNPINNED_CPUS (a taskset list, e.g. 7-14; all
# CPUs when unset). SIDES names the sides to run (all of them when unset, the request
# limit check only then); BEFORE=<an older bench_loadtest_run> adds that build as the
# sides before_32_unpinned and before_32 in the same rounds, compared with ours.
#
# The build dir is where bench_loadtest_run lies. (Not SECONDS: bash counts the seconds
# since the shell started in that variable.)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/server_bench_common.sh"
command -v h2load >/dev/null || { echo "missing h2load: run scripts/install-deps" >&2; exit 1; }
BUILD="${1:-$ROOT/build/bench}"
RUN="$BUILD/bench_loadtest_run"
[ -x "$RUN" ] || { echo "missing $RUN: build the bench preset" >&2; exit 1; }
ROUNDS="${ROUNDS:-5}"
BEFORE="${BEFORE:-}"
UNPINNED=()
[ -n "${BENCH_UNPINNED_CPUS:-}" ] && UNPINNED=(taskset -c "$BENCH_UNPINNED_CPUS")
SECONDS_PER_ROUND="${ROUND_SECONDS:-10}"

H1_PORT="$(free_port)"
H2_PORT="$(free_port)"
LOG_PORT="$(free_port)"
mkdir -p "$WORK/nginx"
{
  nginx_conf_head 4096
  cat <<CONF
  keepalive_requests 4294967295;
  keepalive_timeout 600s;
  server { listen 127.0.0.1:$H1_PORT; location / { return 200 'Hello, World!'; } }
  server { listen 127.0.0.1:$H2_PORT http2; location / { return 200 'Hello, World!'; } }
  server { listen 127.0.0.1:$LOG_PORT; access_log $WORK/nginx/access.log; location / { return 200 'Hello, World!'; } }
}
CONF
} >"$WORK/nginx/nginx.conf"
"${SERVER_CPU[@]}" nginx -c "$WORK/nginx/nginx.conf" &
PIDS+=($!)
wait_ready "http://127.0.0.1:$H1_PORT/"
wait_ready "http://127.0.0.1:$LOG_PORT/"
: >"$WORK/nginx/access.log"

# A peer under getrusage of its child: its output, then "cpu_s=<user+system>".
with_child_cpu() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
out = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
sys.stdout.write(out)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"cpu_s={r.ru_utime + r.ru_stime:.3f}")
PY
}

# Figures of one side as "rps p50 p90 p99 cpu_us_per_req" (ms for the latencies).
ours() {  # url kind vus [rps] [unpinned] [binary]
  local line pin=("${CLIENT_CPU[@]}")
  [ "${5:-}" = unpinned ] && pin=("${UNPINNED[@]}")
  line="$("${pin[@]}" "${6:-$RUN}" "$1" "$2" "$3" "$SECONDS_PER_ROUND" "${4:-0}")"
  echo "$line" >>"$WORK/ours.log"
  echo "$line" | python3 -c '
import sys
f = dict(kv.split("=", 1) for kv in sys.stdin.read().split(" warnings=")[0].split())
print(f["rps"], f["p50"], f["p90"], f["p99"], f["cpu_us_per_req"])'
}
wrk_side() {  # [connections=64] [unpinned]
  local pin=("${CLIENT_CPU[@]}")
  [ "${2:-}" = unpinned ] && pin=("${UNPINNED[@]}")
  with_child_cpu "${pin[@]}" wrk -t1 -c"${1:-64}" -d"${SECONDS_PER_ROUND}s" --latency "http://127.0.0.1:$H1_PORT/" |
    python3 -c '
import re, sys
text = sys.stdin.read()
def ms(v):
    n, u = re.match(r"([\d.]+)(us|ms|s)", v).groups()
    return float(n) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[u]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
reqs = float(re.search(r"(\d+) requests in", text).group(1))
p = {k: ms(v) for k, v in re.findall(r"^\s+(50|90|99)%\s+(\S+)", text, re.M)}
cpu = float(re.search(r"cpu_s=([\d.]+)", text).group(1))
print(rps, p["50"], p["90"], p["99"], cpu * 1e6 / reqs)'
}
h2load_side() {  # h2load arguments…
  local log="$WORK/h2load-requests.log"
  rm -f "$log"
  with_child_cpu "${CLIENT_CPU[@]}" h2load -D "$SECONDS_PER_ROUND" --log-file="$log" "$@" | python3 -c '
import re, sys
text = sys.stdin.read()
rps = float(re.search(r"finished in [\d.]+m?s, ([\d.]+) req/s", text).group(1))
done = float(re.search(r"requests: \d+ total, \d+ started, (\d+) done", text).group(1))
cpu = float(re.search(r"cpu_s=([\d.]+)", text).group(1))
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
lat = sorted(int(r[2]) / 1000.0 for r in rows)
q = lambda p: lat[min(len(lat) - 1, int(p * len(lat)))] if lat else 0.0
# How bunched its sends are: the share of requests started within 0.2 ms of the one before.
starts = sorted(int(r[0]) for r in rows)
bunched = sum(1 for a, b in zip(starts, starts[1:]) if b - a < 200) / max(1, len(starts) - 1)
print(rps, q(0.50), q(0.90), q(0.99), cpu * 1e6 / done, bunched)' "$log"
}

declare -A FIG
sides=(ours_h1 wrk h2load_h1 ours_h2 h2load_h2 ours_rps h2load_rps ours_32_unpinned wrk_32_unpinned ours_32 wrk_32)
[ -n "$BEFORE" ] && sides+=(before_32_unpinned before_32)
[ -n "${SIDES:-}" ] && read -r -a sides <<<"$SIDES"
for round in $(seq 1 "$ROUNDS"); do
  for side in "${sides[@]}"; do
    case "$side" in
      ours_h1) r="$(ours "http://127.0.0.1:$H1_PORT/" fixed 64)" ;;
      wrk) r="$(wrk_side)" ;;
      h2load_h1) r="$(h2load_side --h1 -c64 "http://127.0.0.1:$H1_PORT/")" ;;
      ours_h2) r="$(ours "http://127.0.0.1:$H2_PORT/" http2 64)" ;;
      h2load_h2) r="$(h2load_side -c1 -m64 "http://127.0.0.1:$H2_PORT/")" ;;
      ours_rps) r="$(ours "http://127.0.0.1:$H1_PORT/" rps 10 1000)" ;;
      h2load_rps) r="$(h2load_side --h1 -c10 --rps=100 "http://127.0.0.1:$H1_PORT/")" ;;
      ours_32_unpinned) r="$(ours "http://127.0.0.1:$H1_PORT/" fixed 32 0 unpinned)" ;;
      wrk_32_unpinned) r="$(wrk_side 32 unpinned)" ;;
      ours_32) r="$(ours "http://127.0.0.1:$H1_PORT/" fixed 32)" ;;
      wrk_32) r="$(wrk_side 32)" ;;
      before_32_unpinned) r="$(ours "http://127.0.0.1:$H1_PORT/" fixed 32 0 unpinned "$BEFORE")" ;;
      before_32) r="$(ours "http://127.0.0.1:$H1_PORT/" fixed 32 0 pinned "$BEFORE")" ;;
    esac
    FIG[$side]+="$r;"
    echo "round $round $side: $r"
  done
done

# The request limit: exactly 20,000 lines (when every side runs).
LINES=20000
if [ -z "${SIDES:-}" ]; then
  "${CLIENT_CPU[@]}" "$RUN" "http://127.0.0.1:$LOG_PORT/" fixed 64 600 0 20000 >"$WORK/limit.log"
  sleep 1
  LINES="$(wc -l <"$WORK/nginx/access.log")"
fi

python3 - "$LINES" "$WORK/ours.log" <<PY
import statistics, sys
fig = {$(for s in "${sides[@]}"; do printf '"%s": "%s", ' "$s" "${FIG[$s]}"; done)}
def rows_of(side):
    return [list(map(float, r.split())) for r in fig.get(side, "").split(";") if r.strip()]
def med(side):
    rows = [list(map(float, r.split())) for r in fig[side].split(";") if r.strip()]
    return [statistics.median(col) for col in zip(*rows)]
names = ["req/s", "p50 ms", "p90 ms", "p99 ms", "CPU us/req"]
ok = True
def ratios(ours, peer):
    # Per-round ratios of requests/s (the sides of one round ran one after the other).
    a, b = rows_of(ours), rows_of(peer)
    return [x[0] / y[0] for x, y in zip(a, b) if y[0]]
def compare(ours, peer, checked=True):
    global ok
    if not rows_of(ours) or not rows_of(peer):
        return
    o, p = med(ours), med(peer)
    print(f"{ours} vs {peer}")
    for i, n in enumerate(names):
        ratio = o[i] / p[i] if p[i] else float("nan")
        print(f"  {n:11} ours {o[i]:12.3f}  peer {p[i]:12.3f}  ratio {ratio:6.3f}")
    r = ratios(ours, peer)
    print(f"  req/s per-round ratios {' '.join(f'{x:.3f}' for x in r)}  median {statistics.median(r):.3f}")
    if not checked:
        return
    checks = [o[0] >= 0.8 * p[0], o[4] <= 1.5 * p[4], o[1] <= 1.25 * p[1], o[3] <= 1.5 * p[3]]
    if not all(checks):
        ok = False
        print("  FAIL", checks)
# With a fixed number of connections, a round trip lasts connections / requests per
# second on every side; the p50 shows which share of it each side's clock covers.
for side in [s for s in ("ours_h1", "wrk", "h2load_h1") if rows_of(s)]:
    rps, p50 = med(side)[0], med(side)[1]
    print(f"{side:10} round trip {64 / rps * 1000:.3f} ms, p50 covers {p50 / (64 / rps * 1000):.2f} of it")
if rows_of("h2load_rps"):
  print(f"h2load --rps: {med('h2load_rps')[5] * 100:.0f} % of its requests start within 0.2 ms of the one before"
      " (ours are 1 ms apart)")
compare("ours_h1", "wrk")
compare("ours_h1", "h2load_h1")
compare("ours_h2", "h2load_h2")
compare("ours_rps", "h2load_rps")
compare("ours_32_unpinned", "wrk_32_unpinned")
compare("ours_32", "wrk_32")
compare("before_32_unpinned", "wrk_32_unpinned", checked=False)
compare("before_32", "wrk_32", checked=False)
compare("ours_32_unpinned", "before_32_unpinned", checked=False)
compare("ours_32", "before_32", checked=False)
if rows_of("ours_rps"):
    rate = med("ours_rps")[0]
    reached = any("Reached about" in line for line in open(sys.argv[2]))
    print(f"rate run: {rate:.1f} req/s of 1000 ({(rate / 1000 - 1) * 100:+.2f} %), 'Reached about' seen: {reached}")
    if abs(rate / 1000 - 1) > 0.03 or reached:
        ok = False
lines = int(sys.argv[1])
print(f"max_requests 20000: {lines} nginx log lines")
if lines != 20000:
    ok = False
print("PASS" if ok else "FAIL")
sys.exit(0 if ok else 1)
PY
