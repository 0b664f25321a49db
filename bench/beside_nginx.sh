#!/usr/bin/env bash
# The service beside nginx in one run, both on loopback, nginx with a worker per core answering
# GET /api/v1/version with a fixed body of the same size, from its own folder (no system paths):
#   new connections under load: while wrk holds 600 connections on GET version, 100 requests
#     each on a new connection (curl), one every 50 ms: p50/p90 of the answer and its statuses;
#   kept connections: GET version from 128 kept connections (wrk, 10 s), the service's req/s as
#     a ratio to nginx's;
#   a new connection's CPU: GET version on new connections and on a kept one in turn, the CPU
#     each costs the service and nginx (all its processes);
#   then verolin-bench's new-connection CPU over a kept one (a receipt the add-ins' way).
# Not a test; run through `scripts/bench nginx`.
set -euo pipefail
cd "$(dirname "$0")/.."
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d /tmp/verolin-beside-nginx.XXXXXX)
service_port=${SERVICE_PORT:-18900}
nginx_port=${NGINX_PORT:-18901}
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

version_body='{"status":true,"code":200,"message":"Success","data":"1.2.5"}'
mkdir -p "$work/nginx/tmp" "$work/ecrTolvenaDriver/conf"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $(nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/tmp; proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp; uwsgi_temp_path $work/nginx/tmp; scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port backlog=4096;
    location = /api/v1/version { default_type application/json; return 200 '$version_body\n'; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)

# The service as shipped (debug log), with no cloud: GET version needs none.
cat > "$work/ecrTolvenaDriver/conf/production.yaml" <<YAML
api:
    url: https://127.0.0.1:9/partner/api
server:
    ip: 127.0.0.1
    port: "$service_port"
YAML
INVOCATION_ID=bench ALLUSERSPROFILE="$work" VEROLIN_API_KEY=none build/bin/verolin > "$work/verolin.out" 2>&1 &
service_pid=$!
pids+=("$service_pid")

for url in "http://127.0.0.1:$service_port/api/v1/version" "http://127.0.0.1:$nginx_port/api/v1/version"; do
  for _ in $(seq 100); do curl -fs -o /dev/null "$url" && break; sleep 0.1; done
  curl -fs -o /dev/null "$url" || { echo "no answer from $url" >&2; exit 1; }
done

# p50 and p90 in ms of the times (seconds) on stdin.
percentiles() { sort -n | awk '{ t[NR] = $1 * 1000 } END { printf "p50 %.1f ms, p90 %.1f ms", t[int(NR * 0.5 + 0.5)], t[int(NR * 0.9 + 0.5)] }'; }

echo "== a request on a new connection while wrk holds 600 connections on GET version"
for name in service nginx; do
  port=$service_port; [[ $name == nginx ]] && port=$nginx_port
  url="http://127.0.0.1:$port/api/v1/version"
  wrk -t4 -c600 -d20s "$url" > "$work/wrk600-$name.txt" 2>&1 &
  wrk_pid=$!
  sleep 3
  : > "$work/probe-$name.txt"
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 10 -w '%{http_code} %{time_total}\n' "$url" >> "$work/probe-$name.txt" || true
    sleep 0.05
  done
  wait "$wrk_pid" || true
  statuses=$(awk '{ n[$1]++ } END { for (s in n) printf "%s x%d ", s, n[s] }' "$work/probe-$name.txt")
  printf '%-8s %s; statuses %s\n' "$name" "$(awk '{ print $2 }' "$work/probe-$name.txt" | percentiles)" "$statuses"
done

echo "== GET version on 128 kept connections (wrk, 10 s)"
declare -A rate
for name in service nginx; do
  port=$service_port; [[ $name == nginx ]] && port=$nginx_port
  rate[$name]=$(wrk -t4 -c128 -d10s "http://127.0.0.1:$port/api/v1/version" | awk '/Requests\/sec/ { print $2 }')
  printf '%-8s %s req/s\n' "$name" "${rate[$name]}"
done
awk -v s="${rate[service]}" -v n="${rate[nginx]}" 'BEGIN { printf "service / nginx: %.2fx\n", s / n }'

echo "== GET version: CPU per request on a new connection over a kept one (1,000 rounds of 5 each)"
nginx_master=$(cat "$work/nginx/nginx.pid")
printf '%-8s ' service
build/bin/verolin-connection-cost "$service_port" /api/v1/version 1000 "$service_pid"
printf '%-8s ' nginx
build/bin/verolin-connection-cost "$nginx_port" /api/v1/version 1000 "$nginx_master" $(pgrep -P "$nginx_master")

kill "$service_pid"
echo "== a new connection's service CPU over a kept one (verolin-bench, a receipt the add-ins' way)"
build/bin/verolin-bench --rounds 200 --receipts 1 --seconds 1 | grep 'service CPU per receipt'
