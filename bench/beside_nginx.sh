#!/usr/bin/env bash
# The service beside nginx in one run, both on loopback, nginx with a worker per core answering
# GET /api/v1/version, /api/v1/prnTypes and POST /api/v1/ticket/addItem with the service's own
# bodies and /doc/swagger-ui-bundle.js with its file, from its own folder (no system paths):
#   new connections under load: while wrk keeps 600, then 2,000, connections busy on GET version,
#     and then 600 on GET prnTypes (a route the service answers on a worker thread; nginx answers
#     the same body), 100 requests each on a new connection (curl), one every 50 ms: p50/p90 of
#     the answer and its statuses, and what wrk's own requests got (their latency too);
#   kept connections: GET version from 128 kept connections (wrk, 10 s), the service's req/s as
#     a ratio to nginx's;
#   a new connection's CPU: GET version on new connections and on a kept one in turn, the CPU
#     each costs the service and nginx (all its processes);
#   slow clients (verolin-slow-flood): while 200 connections trickle a body, 200 pipeline
#     requests and never read (prnTypes, and the API document's script), 100 read a byte at a
#     time, and, with both started at `ulimit -n 256`, a mixed flood of those with idle and
#     half-head connections: GET version and GET prnTypes on new connections, p50/p90 and statuses;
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

# Waits until GET $1 answers 200.
await_answer() {
  for _ in $(seq 100); do curl -fs -o /dev/null "$1" && return; sleep 0.1; done
  curl -fs -o /dev/null "$1" || { echo "no answer from $1" >&2; exit 1; }
}

# Starts the service as shipped (debug log), with no cloud (GET version and prnTypes need
# none), from folder $1 on port $2, with `ulimit -n $3` when given; its pid in $started.
start_service() {
  local dir=$1 port=$2 open_files=${3:-}
  mkdir -p "$dir/ecrTolvenaDriver/conf"
  cat > "$dir/ecrTolvenaDriver/conf/production.yaml" <<YAML
api:
    url: https://127.0.0.1:9/partner/api
server:
    ip: 127.0.0.1
    port: "$port"
YAML
  (
    [[ -z $open_files ]] || ulimit -n "$open_files"
    INVOCATION_ID=bench ALLUSERSPROFILE="$dir" VEROLIN_API_KEY=none exec build/bin/verolin
  ) > "$dir/verolin.out" 2>&1 &
  started=$!
  pids+=("$started")
  await_answer "http://127.0.0.1:$port/api/v1/version"
}

# Starts nginx from folder $1 on port $2, answering the service's own bodies and its API
# document's script, with `ulimit -n $3` when given.
start_nginx() {
  local dir=$1 port=$2 open_files=${3:-}
  mkdir -p "$dir/tmp"
  cat > "$dir/nginx.conf" <<CONF
worker_processes $(nproc);
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $dir/tmp; proxy_temp_path $dir/tmp;
  fastcgi_temp_path $dir/tmp; uwsgi_temp_path $dir/tmp; scgi_temp_path $dir/tmp;
  server {
    listen 127.0.0.1:$port backlog=4096;
    root $work/nginx-root;
    location = /api/v1/version { default_type application/json; return 200 '$version_body\n'; }
    location = /api/v1/prnTypes { default_type application/json; return 200 '$printer_types_body\n'; }
    location = /api/v1/ticket/addItem { default_type application/json; return 200 '$added_body\n'; }
    location = /doc/swagger-ui-bundle.js { default_type application/javascript; }
  }
}
CONF
  (
    [[ -z $open_files ]] || ulimit -n "$open_files"
    exec nginx -p "$dir" -c "$dir/nginx.conf" -g 'daemon off;'
  ) 2>> "$dir/error.log" &
  pids+=($!)
  for target in /api/v1/version /api/v1/prnTypes /doc/swagger-ui-bundle.js; do
    await_answer "http://127.0.0.1:$port$target"
  done
}

start_service "$work/service" "$service_port"
service_pid=$started
version_body=$(curl -fs "http://127.0.0.1:$service_port/api/v1/version")
printer_types_body=$(curl -fs "http://127.0.0.1:$service_port/api/v1/prnTypes")
added_body='{"status":true,"code":200,"message":"Success"}'
# nginx's workers run as another user when it is started as root: they must reach the file.
chmod 711 "$work"
mkdir -p "$work/nginx-root/doc"
curl -fs -o "$work/nginx-root/doc/swagger-ui-bundle.js" "http://127.0.0.1:$service_port/doc/swagger-ui-bundle.js"
start_nginx "$work/nginx" "$nginx_port"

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

echo "== the point of sale on new connections while slow clients hold the server (verolin-slow-flood:"
echo "   60 GET version and 60 GET prnTypes, one pair every 150 ms, 2 s bound each)"
for flood in trickle non-readers bundle-non-readers slow-readers; do
  for name in service nginx; do
    port=$service_port; [[ $name == nginx ]] && port=$nginx_port
    printf '%-8s %-19s %s\n' "$name" "$flood" "$(build/bin/verolin-slow-flood "$port" "$flood")"
  done
done
kill "$service_pid"
echo "== the same, both started with ulimit -n 256 (nginx: each of its $(nproc) workers), the mixed flood"
start_service "$work/service-256" $((service_port + 2)) 256
start_nginx "$work/nginx-256" $((nginx_port + 2)) 256
printf '%-8s %-19s %s\n' service mixed "$(build/bin/verolin-slow-flood $((service_port + 2)) mixed)"
printf '%-8s %-19s %s\n' nginx mixed "$(build/bin/verolin-slow-flood $((nginx_port + 2)) mixed)"
kill "$started"

echo "== a new connection's service CPU over a kept one (verolin-bench, a receipt the add-ins' way)"
build/bin/verolin-bench --rounds 200 --receipts 1 --seconds 1 | grep 'service CPU per receipt'
