#!/usr/bin/env bash
# The inspect and decode commands on a small valid stream and on a malformed
# one: results, exit codes, the one-line error and no output left behind.
#   cli_test.sh INKBAND_BINARY
set -euo pipefail
inkband=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "cli_test: $*" >&2; exit 1; }

header='\x1b(I\x01\x00\x01\x1b(J\x01\x00\x10'
blank15=$(printf '\\x00\\x80%.0s' $(seq 15))
# Page 1: K plane, row 0 = F0 F0 (a repeat piece of two); page 2: after a skip
# of one block, row 16 = 0F. Pages end with form feeds.
printf "${header}\x1b(L\x01\x00K\x1b(F\x22\x00\x00\xff\xf0\x80${blank15}\x0c" >"$work/two.prn"
printf "${header}\x1b(L\x01\x00K\x1b(e\x02\x00\x00\x01\x1b(F\x22\x00\x00\x00\x0f\x80${blank15}\x0c" >>"$work/two.prn"
# A block (at offset 18) whose length, at offset 21, runs past the end.
printf "${header}\x1b(L\x01\x00K\x1b(F\x10\x00\x00\x80" >"$work/bad.prn"

# inspect: the table and the JSON.
"$inkband" inspect "$work/two.prn" >"$work/table.txt"
grep -q '2 pages (pages split by form feeds)' "$work/table.txt" || fail "inspect table: $(cat "$work/table.txt")"
"$inkband" inspect --json "$work/two.prn" >"$work/figures.json"
grep -q '"blocksSkipped": 1' "$work/figures.json" || fail "inspect --json: no skipped block"
grep -q '"inkedBytes": 2' "$work/figures.json" || fail "inspect --json: no inked bytes of page 1"

# decode: one picture per page, one per plane and page.
"$inkband" decode "$work/two.prn" -o "$work/out.png" --planes "$work/planes" --mode c0-a0-b0-d1-l15 >/dev/null
for f in out-1.png out-2.png planes/page-1-K.png planes/page-2-K.png; do
  [ "$(head -c 4 "$work/$f" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "$f is no PNG"
done
[ ! -e "$work/out.png" ] || fail "out.png written for a stream of two pages"

# Standard input and output: "-" for the stream and for a single picture.
head -c 58 "$work/two.prn" >"$work/one.prn"
"$inkband" decode - -o - --mode c0-a0-b0-d1-l15 <"$work/one.prn" >"$work/one.png" 2>/dev/null
[ "$(head -c 4 "$work/one.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "decode - -o - gave no PNG"
"$inkband" inspect - <"$work/two.prn" | grep -q '2 pages' || fail "inspect - did not read standard input"
# Paths refused before any picture is drawn.
mkdir -p "$work/planes2/page-2-K.png"
for args in "two.prn -o $work/new.png --planes $work/planes2" "one.prn -o $work" "two.prn -o -"; do
  status=0
  # shellcheck disable=SC2086
  "$inkband" decode "$work/"$args >/dev/null 2>"$work/err.txt" || status=$?
  [ "$status" -eq 1 ] || fail "decode $args: status $status"
done
[ -z "$(find "$work" -name 'new*' -o -name '.*png*' -o -path '*planes2/*' -type f)" ] || fail "files left by refused runs"

# A malformed stream: exit 1, one error line naming the offset, no picture.
for cmd in "inspect $work/bad.prn" "decode $work/bad.prn -o $work/bad.png"; do
  status=0
  $inkband $cmd >/dev/null 2>"$work/err.txt" || status=$?
  [ "$status" -eq 1 ] || fail "$cmd: exit status $status, expected 1"
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "$cmd: stderr is not one line: $(cat "$work/err.txt")"
  grep -q '^inkband: error: .*offset 21 (0x15): parameter length 16 runs past the end' "$work/err.txt" ||
    fail "$cmd: unexpected error: $(cat "$work/err.txt")"
done
[ -z "$(find "$work" -name 'bad.png*')" ] || fail "decode left a file for a malformed stream"
# A stream that breaks after a complete page: the page is shown and drawn,
# the break is reported with its offset and command, the exit status is 1.
cat "$work/one.prn" "$work/bad.prn" >"$work/cut.prn"
for cmd in "inspect $work/cut.prn" "decode $work/cut.prn -o $work/cut.png --mode c0-a0-b0-d1-l15"; do
  status=0
  $inkband $cmd >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" -eq 1 ] || fail "$cmd: exit status $status, expected 1"
  grep -q "^inkband: error: .*offset 79 (0x4f): parameter length 16 runs past the end.*in the raster block command ESC ( F at offset 76.*1 complete page" \
    "$work/err.txt" || fail "$cmd: unexpected error: $(cat "$work/err.txt")"
done
[ -s "$work/cut.png" ] || fail "decode did not draw the complete page of a broken stream"
"$inkband" inspect "$work/cut.prn" >"$work/out.txt" 2>/dev/null || true
grep -q '^page 1:' "$work/out.txt" || fail "inspect did not show the complete page"

# An empty file is an error in both.
: >"$work/empty.prn"
for cmd in "inspect $work/empty.prn" "decode $work/empty.prn -o $work/empty.png"; do
  if $inkband $cmd >/dev/null 2>"$work/err.txt"; then fail "$cmd succeeded"; fi
  grep -q "the file is empty" "$work/err.txt" || fail "$cmd: $(cat "$work/err.txt")"
done

# Depths: guessed with a warning naming them; a mode in the file's name is
# used without one; --paper draws the whole page.
"$inkband" decode "$work/one.prn" -o "$work/guess.png" 2>"$work/err.txt" >/dev/null
grep -q "warning: no mode given: .*(K 1-bit)" "$work/err.txt" || fail "no warning for guessed depths: $(cat "$work/err.txt")"
cp "$work/one.prn" "$work/job.c0-a0-b0-d1-l10.prn"
"$inkband" decode "$work/job.c0-a0-b0-d1-l10.prn" -o "$work/named.png" 2>"$work/err.txt" >"$work/out.txt"
[ ! -s "$work/err.txt" ] || fail "a mode in the file's name still warned: $(cat "$work/err.txt")"
grep -q "named.png: 8 x 1" "$work/out.txt" || fail "the file's mode (2-bit K) was not used: $(cat "$work/out.txt")"
"$inkband" decode "$work/one.prn" -o "$work/a4.png" --mode c0-a0-b0-d1-l15 --paper A4 --resolution 100 >"$work/out.txt"
grep -q "a4.png: 824 x 1169" "$work/out.txt" || fail "--paper a4: $(cat "$work/out.txt")"
# --view: the page seen at 30 dpi from dots at 100 dpi, 824 x 1169 dots giving
# 247.2 x 350.7 pixels, the last ones partly past the page; the planes too.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 " x " $7 * 256 + $8 }'; }
"$inkband" decode "$work/one.prn" -o "$work/view.png" --planes "$work/viewplanes" --mode c0-a0-b0-d1-l15 \
  --paper A4 --resolution 100 --view 30 >"$work/out.txt"
grep -q "view.png: 248 x 351" "$work/out.txt" || fail "--view 30: $(cat "$work/out.txt")"
[ "$(png_size "$work/viewplanes/page-1-K.png")" = "248 x 351" ] ||
  fail "--view 30: plane picture of $(png_size "$work/viewplanes/page-1-K.png")"
echo "cli_test: ok"
