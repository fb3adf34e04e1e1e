#!/usr/bin/env bash
# inkband modes and inkband print from the outside: files, standard output,
# threads, previews and the one-line errors.
#   cli_test.sh path/to/inkband
set -euo pipefail
inkband=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the command expecting failure with one "inkband: error: <what>..." line.
expect_error() {
  local what=$1; shift
  if "$@" >"$dir/out" 2>"$dir/err"; then fail "succeeded: $*"; fi
  [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "not one line on stderr: $(cat "$dir/err")"
  grep -q "^inkband: error: $what" "$dir/err" || fail "unexpected message: $(cat "$dir/err")"
}

# modes: 162 usable modes, as a table and as JSON.
modes=$("$inkband" modes)
[ "$(tail -n +2 <<<"$modes" | wc -l)" -eq 162 ] || fail "modes does not list 162 modes"
grep -Eq '^c51-a0-b0-d0-l0 +627 +6 CMYkH +10 10 8 9 8 +4 4 4 4 4 +C M Y k H lC lM lY lk lH$' <<<"$modes" || fail "modes: row 627"
[ "$("$inkband" modes --json | grep -c '"name": "c[0-9]')" -eq 162 ] || fail "modes --json"

# The test page to a file and to standard output: the same stream, no
# temporary file left behind.
small=(--resolution 50)
"$inkband" print "${small[@]}" -o "$dir/page.prn" --preview "$dir/page.png"
[ -s "$dir/page.prn" ] && [ -s "$dir/page.png" ] || fail "test page or preview missing"
"$inkband" print "${small[@]}" -o - >"$dir/stdout.prn"
cmp -s "$dir/page.prn" "$dir/stdout.prn" || fail "-o - differs from the file"
ls "$dir" | grep -q partial && fail "temporary file left behind"

# Images, several pages, threads: the same stream whatever the thread count;
# one preview per page.
for mode in c0-a0-b0-d0-l15 c51-a0-b0-d0-l0; do
  "$inkband" print "${small[@]}" --mode "$mode" "$dir/page.png" "$dir/page.png" "$dir/page.png" -o "$dir/one.prn"
  "$inkband" print "${small[@]}" --mode "$mode" "$dir/page.png" "$dir/page.png" "$dir/page.png" -o "$dir/three.prn" \
    --jobs 3 --preview "$dir/pages.png"
  cmp -s "$dir/one.prn" "$dir/three.prn" || fail "$mode: --jobs 3 differs from --jobs 1"
  for n in 1 2 3; do [ -s "$dir/pages-$n.png" ] || fail "$mode: preview of page $n missing"; done
done

# Errors: one line, non-zero exit, no output file, an earlier file untouched.
expect_error "unknown mode 'c9-a9'" "$inkband" print "${small[@]}" --mode c9-a9 -o "$dir/bad.prn"
expect_error "cannot read image '$dir/missing.png'" "$inkband" print "${small[@]}" "$dir/missing.png" -o "$dir/bad.prn"
printf 'not an image' >"$dir/text.png"
expect_error "cannot read image '$dir/text.png'" "$inkband" print "${small[@]}" "$dir/text.png" -o "$dir/page.prn"
[ -e "$dir/bad.prn" ] && fail "output left after a failed job"
cmp -s "$dir/page.prn" "$dir/stdout.prn" || fail "a failed job changed an existing file"
ls "$dir" | grep -q partial && fail "temporary file left behind after an error"
expect_error "output '$dir/no/such/dir/x.prn'" "$inkband" print "${small[@]}" -o "$dir/no/such/dir/x.prn"
echo "cli: ok"
