#!/usr/bin/env bash
# The service beside nginx in one run, both on loopback, nginx with a worker per core answering
# GET /api/v1/version and /api/v1/prnTypes with the service's own bodies, from its own folder (no
# system paths):
#   new connections under load: while wrk keeps 600, then 2,000, connections busy on GET version,
#     and then 600 on GET prnTypes (a route the service answers on a worker thread; nginx answers
#     the same body), 100 requests each on a new connection (curl), one every 50 ms: p50/p90 of
#     the answer and its statuses, and what wrk's own requests got (their latency too);
#   kept connections: GET version from 128 kept connections (wrk, 10 s), the service's req/s as
#     a ratio to nginx's;
#   a new connection's CPU: GET version on new connections and on a kept one in turn, the CPU
#     each costs the service and nginx (all its processes);
#   then verolin-bench's new-connection CPU over a kept one (a receipt the add-ins' way).
# Not a test; run through `scripts/bench nginx`.
set -euo pipefail
cd "$(dirname "$0")/.."
# Soft and hard limit of open files as the service's unit sets them (LimitNOFILE=65536), as far as
# this machine's hard limit allows.
open_files=$(ulimit -Hn)
[[ $open_files == unlimited || $open_files -gt 65536 ]] && open_files=65536
ulimit -n "$open_files"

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

mkdir -p "$work/nginx/tmp" "$work/ecrTolvenaDriver/conf"
# The service as shipped (debug log), with no cloud: GET version and prnTypes need none.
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
url="http://127.0.0.1:$service_port/api/v1/version"
for _ in $(seq 100); do curl -fs -o /dev/null "$url" && break; sleep 0.1; done
curl -fs -o /dev/null "$url" || { echo "no answer from $url" >&2; exit 1; }

# nginx answers the service's own bodies.
version_body=$(curl -fs "http://127.0.0.1:$service_port/api/v1/version")
printer_types_body=$(curl -fs "http://127.0.0.1:$service_port/api/v1/prnTypes")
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
    location = /api/v1/prnTypes { default_type application/json; return 200 '$printer_types_body\n'; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)

for url in "http://127.0.0.1:$nginx_port/api/v1/version" "http://127.0.0.1:$nginx_port/api/v1/prnTypes"; do
  for _ in $(seq 100); do curl -fs -o /dev/null "$url" && break; sleep 0.1; done
  curl -fs -o /dev/null "$url" || { echo "no answer from $url" >&2; exit 1; }
done

# p50 and p90 in ms of the times (seconds) on stdin.
percentiles() { sort -n | awk '{ t[NR] = $1 * 1000 } END { printf "p50 %.1f ms, p90 %.1f ms", t[int(NR * 0.5 + 0.5)], t[int(NR * 0.9 + 0.5)] }'; }

# wrk keeps $2 connections busy on GET $3 of $1 (service or nginx) while curl makes 100
# requests on new connections, one every 50 ms; one line of their times and statuses, and of what
# wrk's own requests got.
probe_under_flood() {
  local name=$1 connections=$2 target=$3 port=$service_port
  [[ $name == nginx ]] && port=$nginx_port
  local url="http://127.0.0.1:$port$target" out="$work/flood-$name-$connections${target//\//-}"
  wrk -t4 -c"$connections" -d120s --latency "$url" > "$out.wrk" 2>&1 &
  local wrk_pid=$!
  pids+=("$wrk_pid")
  sleep 3
  : > "$out.probe"
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 10 -w '%{http_code} %{time_total}\n' "http://127.0.0.1:$port/api/v1/version" \
      >> "$out.probe" || true
    sleep 0.05
  done
  kill -INT "$wrk_pid"
  wait "$wrk_pid" || true
  local statuses wrk_figures
  statuses=$(awk '{ n[$1]++ } END { for (s in n) printf "%s x%d ", s, n[s] }' "$out.probe")
  wrk_figures=$(awk '/Requests\/sec/ { rate = $2 } / (50|90|99)% / { p[$1] = $2 } /Non-2xx/ { bad = $5 }
    /Socket errors/ { errors = $0; sub(/^ *Socket errors: /, "", errors) }
    END { printf "%s req/s (p50 %s, p90 %s, p99 %s), %d not 2xx", rate, p["50%"], p["90%"], p["99%"], bad
          if (errors != "") printf ", socket errors %s", errors }' "$out.wrk")
  printf '%-8s %s; statuses %s; wrk: %s\n' "$name" "$(awk '{ print $2 }' "$out.probe" | percentiles)" "$statuses" \
    "$wrk_figures"
}

for flood in "600 /api/v1/version" "2000 /api/v1/version" "600 /api/v1/prnTypes"; do
  read -r connections target <<< "$flood"
  echo "== GET version on a new connection while wrk keeps $connections connections busy on GET $target"
  for name in service nginx; do probe_under_flood "$name" "$connections" "$target"; done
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
