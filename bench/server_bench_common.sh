# What the server-against-nginx benches share (sourced by them):
# a scratch folder and the processes started into PIDS, both gone at exit; the tools
# they need; the cores server and wrk are pinned to (0 and 1 unless BENCH_SERVER_CPU and
# BENCH_CLIENT_CPU name others, none on a one-core machine); a free loopback port; a wait
# for a server to answer; wrk's requests per second; the head of an nginx configuration.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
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

if [ "$(nproc)" -ge 2 ]; then
  SERVER_CPU=(taskset -c "${BENCH_SERVER_CPU:-0}")
  CLIENT_CPU=(taskset -c "${BENCH_CLIENT_CPU:-1}")
else
  SERVER_CPU=()
  CLIENT_CPU=()
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_ready() {
  for _ in $(seq 1 100); do curl -s -o /dev/null "$1" && return 0; sleep 0.1; done
  echo "server at $1 did not start" >&2; exit 1
}
requests_per_second() { awk '/^Requests\/sec:/ {print $2}'; }

# The head of a one-worker nginx configuration whose files all live in $WORK/nginx, up to
# the inside of its http block; the caller writes its servers after it and closes the
# block. $1: worker_connections (1024 unless given).
nginx_conf_head() {
  cat <<CONF
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections ${1:-1024}; }
http {
  access_log off;
  server_tokens off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
CONF
}
