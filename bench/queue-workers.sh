#!/usr/bin/env bash
# A Tencent run shared by 1 and then by 3 workers against the local stand-ins of the services,
# each worker a machine of its own (a folder, its own pace): the wall time of each and their
# ratio (goal: 3 workers take at most 0.4 of the time of one). Inside a throw-away cluster:
#   pg_virtualenv bash bench/queue-workers.sh build/test
set -euo pipefail
build=$(realpath "${1:-build/test}")
cli="$build/bin/torvane-cli"
work=$(mktemp -d)
trap 'kill $fake 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/tests/torvane-fake-services" 60 > "$work/base" &
fake=$!
for _ in $(seq 50); do [ -s "$work/base" ] && break; sleep 0.1; done
base=$(head -1 "$work/base")
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
queue="postgresql://${PGUSER}@${PGHOST}:${PGPORT}/${PGDATABASE}"
cities=$'东莞市\n中山市\n嘉峪关市\n儋州市'
keywords=$'酒店\n餐饮\n五金'

machine() { # folder
  mkdir -p "$1/app"
  printf '[Hosts]\ntencent=%s\ntianditu=%s\n' "$base" "$base" > "$1/app/app.ini"
}

run_with() { # workers
  psql -q -c "DROP TABLE IF EXISTS torvane_queue_records, torvane_queue_tasks, torvane_queue_runs, torvane_queue_workers, torvane_queue_schema CASCADE" >/dev/null
  machine "$work/plan"
  (cd "$work/plan" && HOME="$work/plan" "$cli" plan --queue "$queue" --source tencent \
     --city "$cities" --keyword "$keywords" >/dev/null 2>&1)
  local start end pids=()
  start=$(date +%s.%N)
  for w in $(seq "$1"); do
    machine "$work/m$1-$w"
    (cd "$work/m$1-$w" && HOME="$work/m$1-$w" "$cli" worker --queue "$queue" \
       --key BENCHKEY-0123456789 --name "m$w" >/dev/null 2>"$work/m$1-$w.err") &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

one=$(run_with 1)
three=$(run_with 3)
tasks=$(psql -Atc "SELECT count(*) FROM torvane_queue_tasks WHERE state = 2")
records=$(psql -Atc "SELECT count(*) FROM torvane_queue_records")
ratio=$(echo "scale=2; $three / $one" | bc)
verdict=$([ "$(echo "$ratio <= 0.4" | bc)" = 1 ] && echo met || echo MISSED)
printf 'A Tencent run of %s tasks (%s records): one worker %.1f s, three workers %.1f s, ratio %s (goal <= 0.4: %s)\n' \
  "$tasks" "$records" "$one" "$three" "$ratio" "$verdict"
