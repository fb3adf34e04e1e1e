#!/usr/bin/env bash
# The printer application's systemd unit: it runs as an unprivileged user
# (never root: it parses documents from the network) and systemd rates its
# confinement at most 4.9 ("OK").
#   service_test.sh UNITFILE
set -euo pipefail
unit=${1:?usage: service_test.sh UNITFILE}
max_exposure=4.9
fail() { echo "service_test: $*" >&2; exit 1; }

command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (package systemd)"
grep -qE '^(DynamicUser=yes|User=[^r])' "$unit" || fail "$unit runs as root: give DynamicUser=yes or User="
grep -qE '^User=root' "$unit" && fail "$unit runs as root"
for setting in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes StateDirectory=; do
  grep -q "^$setting" "$unit" || fail "$unit lacks $setting"
done

# systemd-analyze wants the unit under its own name.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$unit" "$tmp/inkband-printer-app.service"
report=$(systemd-analyze security --offline=true "$tmp/inkband-printer-app.service" 2>&1) ||
  { echo "$report" >&2; fail "systemd-analyze failed"; }
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
[ -n "$exposure" ] || { echo "$report" >&2; fail "no exposure level in systemd-analyze's report"; }
awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e <= m) }' ||
  { echo "$report" >&2; fail "exposure $exposure is above $max_exposure"; }
echo "service_test: $(basename "$unit") runs unprivileged, exposure $exposure (at most $max_exposure): ok"
