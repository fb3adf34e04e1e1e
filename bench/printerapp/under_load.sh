#!/usr/bin/env bash
# under_load.sh APP BIGIMAGE FOLDER [PRINTERS] [CLIENTS] [landscape]: the printer
# application under load. Starts APP (inkband-printer-app) on 127.0.0.1 with
# PRINTERS printers of class 0 printing to files (default 3), then CLIENTS
# clients (default 6) each send a 30.8 MP JPEG (4667 x 6611, written by
# BIGIMAGE into FOLDER when missing; 6611 x 4667 with `landscape`, which the
# app turns onto the portrait paper) at once, spread over the printers, while
# another asks for a printer's attributes every 0.3 s. Prints how every job
# ended, the attribute requests answered and the slowest, and the server's
# peak resident memory (VmHWM). Everything lives in FOLDER; the server is
# stopped by its process id.
set -euo pipefail
app=$(realpath "$1") bigimage=$(realpath "$2") folder=$3 printers=${4:-3} clients=${5:-6} shape=${6:-portrait}
mkdir -p "$folder"
folder=$(realpath "$folder")
run=$folder/run out=$folder/out
rm -rf "$run" "$out" "$folder/spool" "$folder/state" "$folder/log"
mkdir -p "$run" "$out" "$folder/spool"
photo=$folder/30mp-$shape.jpg
if [[ $shape == landscape ]]; then size=(6611 4667); else size=(4667 6611); fi
[[ -s $photo ]] || "$bigimage" jpeg "${size[@]}" "$photo"

export SNAP_COMMON=$run TMPDIR=$run XDG_RUNTIME_DIR=$run HOME=$folder
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$run/no-system-bus
port=$((20000 + RANDOM % 20000))
"$app" server -o server-port=$port -o listen-hostname=127.0.0.1 -o spool-directory="$folder/spool" \
  -o state-file="$folder/state" -o log-file="$folder/log" -o log-level=warn -o no-tls=true &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 600); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
for p in $(seq "$printers"); do "$app" add -d "p$p" -m inkband_c0 -v "file://$out" >/dev/null; done

# An ipptool request: NAME OPERATION BODY [CONDITIONS]; $uri, $user and
# the other $names are ipptool's, not the shell's.
# shellcheck disable=SC2016
request() {
  printf '{\n NAME "%s"\n%s OPERATION %s\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n%s}\n' "$1" "${4:-}" "$2" "$3"
}
# shellcheck disable=SC2016
{
  request Print-Job Print-Job ' ATTR mimeMediaType document-format image/jpeg
 ATTR name job-name $jobname
 FILE $document
 STATUS successful-ok
'
  request Wait Get-Job-Attributes ' ATTR integer job-id $job-id
 STATUS successful-ok
 EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 3000
 DELAY 0.2
 DISPLAY job-state
' ' SKIP-IF-NOT-DEFINED job-id
'
} >"$folder/print.test"
request Get-Printer-Attributes Get-Printer-Attributes ' STATUS successful-ok
' >"$folder/attributes.test"

uri() { echo "ipp://127.0.0.1:$port/ipp/print/p$1"; }
jobs=()
for c in $(seq "$clients"); do
  ipptool -T 600 -d document="$photo" -d jobname="client$c" "$(uri $(((c - 1) % printers + 1)))" "$folder/print.test" >"$folder/client$c.txt" 2>&1 &
  jobs+=($!)
done
asked=0 answered=0 slowest=0
while kill -0 "${jobs[@]}" 2>/dev/null; do
  start=$(date +%s%N)
  if ipptool -T 30 "$(uri 1)" "$folder/attributes.test" >/dev/null 2>&1; then answered=$((answered + 1)); fi
  asked=$((asked + 1))
  took=$((($(date +%s%N) - start) / 1000000))
  ((took > slowest)) && slowest=$took
  sleep 0.3
done
failed=0
for c in $(seq "$clients"); do
  wait "${jobs[$((c - 1))]}" || failed=$((failed + 1))
  echo "client $c: $(tail -n 1 "$folder/client$c.txt")"
done
echo "jobs failed: $failed of $clients; Get-Printer-Attributes answered $answered of $asked, slowest ${slowest} ms"
echo "server peak: $(awk '/VmHWM/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$server/status")"
echo "printed files: $(find "$out" -type f | wc -l)"
