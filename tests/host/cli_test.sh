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
"$inkband" print "${small[@]}" -o "$dir/page.prn" --preview "$dir/page.png" --preview-dots "$dir/page-dots.png"
[ -s "$dir/page.prn" ] && [ -s "$dir/page.png" ] || fail "test page or preview missing"
# Previews are views at 100 dpi, or at the print's resolution when lower (then
# of the dots' size); --preview-dots draws one pixel per dot.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 " x " $7 * 256 + $8 }'; }
[ "$(png_size "$dir/page.png")" = "$(png_size "$dir/page-dots.png")" ] ||
  fail "a 50 dpi preview of $(png_size "$dir/page.png"), its dots $(png_size "$dir/page-dots.png")"
"$inkband" print --resolution 150 -o "$dir/view.prn" --preview "$dir/view.png" --preview-dpi 60 \
  --preview-dots "$dir/view-dots.png"
[ "$(png_size "$dir/view-dots.png")" = "1240 x 1754" ] || fail "dots of A4 at 150 dpi: $(png_size "$dir/view-dots.png")"
[ "$(png_size "$dir/view.png")" = "496 x 702" ] || fail "A4 seen at 60 dpi: $(png_size "$dir/view.png")"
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

# Outputs of every kind: the bytes arrive, the path keeps its kind.
"$inkband" print "${small[@]}" -o "$dir/page.prn"
ln -s page.prn "$dir/link.prn"
mkfifo "$dir/fifo"
cat "$dir/fifo" >"$dir/from-fifo.prn" &
reader=$!
"$inkband" print "${small[@]}" -o "$dir/fifo"
wait "$reader"
"$inkband" print "${small[@]}" -o "$dir/link.prn"
"$inkband" print "${small[@]}" -o /dev/null
[ -p "$dir/fifo" ] || fail "the FIFO was replaced"
[ -L "$dir/link.prn" ] || fail "the link was replaced"
[ -c /dev/null ] || fail "/dev/null was replaced"
cmp -s "$dir/page.prn" "$dir/from-fifo.prn" || fail "the FIFO did not carry the stream"
cmp -s "$dir/page.prn" "$dir/stdout.prn" || fail "the link's target does not hold the stream"
expect_error "output '/dev/full': cannot write it: No space left on device" "$inkband" print "${small[@]}" -o /dev/full
[ -c /dev/full ] || fail "/dev/full was replaced"

# Outputs refused before any work: nothing written, the stream file untouched.
cp "$dir/page.prn" "$dir/keep.prn"
expect_error "output '$dir/keep.prn': named twice" "$inkband" print "${small[@]}" -o "$dir/keep.prn" --preview "$dir/keep.prn"
expect_error "output '$dir/link.prn': named twice" "$inkband" print "${small[@]}" -o "$dir/page.prn" --preview "$dir/link.prn"
expect_error "output '$dir': is a folder" "$inkband" print --resolution 600 -o "$dir"
expect_error "output '$dir/no/p.png': the folder" "$inkband" print "${small[@]}" -o "$dir/keep.prn" --preview "$dir/no/p.png"
# Pages a raster block cannot carry: refused before the first byte.
expect_error "a4 at 2400 dpi is 19,840 pixels wide, too wide for mode c0-a0-b0-d0-l10.*Use at most 1965 dpi" \
  "$inkband" print --resolution 2400 -o "$dir/keep.prn"
expect_error "a3 at 1200 dpi .* too wide for mode c51-a0-b0-d0-l0" \
  "$inkband" print --resolution 1200 --paper A3 --mode c51-a0-b0-d0-l0 -o - 
[ ! -s "$dir/out" ] || fail "bytes written for a refused page"
cmp -s "$dir/page.prn" "$dir/keep.prn" || fail "a refused job changed the stream file"

# Standard output that cannot take the results: an error, not silence.
expect_error "cannot write to standard output" sh -c "\"$inkband\" modes >/dev/full"

# Usage errors: status 2 and one line.
for args in "print --bogus" "print --resolution 5" "print --image-dpi 0" "nosuch" "print --paper tabloid"; do
  status=0
  # shellcheck disable=SC2086
  "$inkband" $args >/dev/null 2>"$dir/err" || status=$?
  [ "$status" -eq 2 ] || fail "$args: status $status, expected 2"
  [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "$args: not one line: $(cat "$dir/err")"
  [ "$(wc -c <"$dir/err")" -lt 200 ] || fail "$args: an overlong message: $(cat "$dir/err")"
done
"$inkband" print "${small[@]}" --paper A4 -o "$dir/upper.prn" || fail "--paper A4 refused"
cmp -s "$dir/page.prn" "$dir/upper.prn" || fail "--paper A4 is not a4"

# Turning images: a wide picture with --auto-rotate (or --landscape) prints
# as the same picture turned a quarter counter-clockwise beforehand; binary
# and plain PBM read alike.
printf 'P1\n4 2\n1 0 0 0\n0 0 0 0\n' >"$dir/wide.pbm"
printf 'P4\n2 4\n\0\0\0\x80' >"$dir/tall.pbm"
"$inkband" print "${small[@]}" "$dir/tall.pbm" -o "$dir/tall.prn"
"$inkband" print "${small[@]}" "$dir/wide.pbm" -o "$dir/auto.prn" --auto-rotate
"$inkband" print "${small[@]}" "$dir/wide.pbm" -o "$dir/landscape.prn" --landscape
"$inkband" print "${small[@]}" "$dir/wide.pbm" -o "$dir/wide.prn"
cmp -s "$dir/tall.prn" "$dir/auto.prn" || fail "--auto-rotate did not turn the wide image"
cmp -s "$dir/tall.prn" "$dir/landscape.prn" || fail "--landscape did not turn the image"
cmp -s "$dir/tall.prn" "$dir/wide.prn" && fail "the wide image was turned without being asked"
printf 'P1 20 1 11111111111111111111' >"$dir/long.pbm"
"$inkband" print "${small[@]}" "$dir/long.pbm" --image-dpi 1 -o "$dir/big.prn" 2>"$dir/err"
grep -q "warning: $dir/long.pbm is cropped by the page" "$dir/err" || fail "no warning for a cropped image: $(cat "$dir/err")"
"$inkband" print "${small[@]}" "$dir/wide.pbm" -o "$dir/fit.prn" 2>"$dir/err"
[ ! -s "$dir/err" ] || fail "a fitted image warned: $(cat "$dir/err")"
"$inkband" print "${small[@]}" - -o "$dir/stdin.prn" <"$dir/tall.pbm"
cmp -s "$dir/tall.prn" "$dir/stdin.prn" || fail "an image on standard input prints differently"
expect_error "cannot read image '$dir': it is a folder" "$inkband" print "${small[@]}" "$dir" -o "$dir/x.prn"

# Interrupted runs: SIGTERM and SIGINT end the page in progress. On standard
# output the stream stays whole; to a file, no file and no temporary is left.
pages=()
for _ in $(seq 40); do pages+=("$dir/page.png"); done
for signal in TERM INT; do
  rm -f "$dir/cut.prn"
  "$inkband" print --resolution 150 "${pages[@]}" -o - >"$dir/cut.prn" &
  pid=$!
  until [ -s "$dir/cut.prn" ]; do sleep 0.05; done
  kill -s "$signal" "$pid"
  status=0; wait "$pid" || status=$?
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal to -o -: status $status"
  "$inkband" inspect "$dir/cut.prn" >/dev/null || fail "SIG$signal to -o -: the stream is not whole"

  mkdir -p "$dir/int"
  "$inkband" print --resolution 150 "${pages[@]}" -o "$dir/int/job.prn" &
  pid=$!
  until [ -n "$(ls -A "$dir/int")" ]; do sleep 0.05; done
  kill -s "$signal" "$pid"
  status=0; wait "$pid" || status=$?
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal to a file: status $status"
  [ -z "$(ls -A "$dir/int")" ] || fail "SIG$signal left files: $(ls -A "$dir/int")"
done
# Colour tables: the build's file gives the stream; a copy with a byte
# changed, cut short or with its keys edited (INKBAND_DATA_DIR) gives the
# same stream with one warning. (A sound file of another separation: the
# host tests.)
tables=$(dirname "$inkband")/../../share/inkband/colour-tables.ibt
[ -s "$tables" ] || fail "the build wrote no colour tables at $tables"
colour=(print --resolution 20 --mode c0-a0-b0-d0-l15)
"$inkband" "${colour[@]}" -o "$dir/tables.prn" 2>"$dir/err"
[ ! -s "$dir/err" ] || fail "warnings with the build's tables: $(cat "$dir/err")"
mkdir -p "$dir/data"
for damage in flip truncate key; do
  cp "$tables" "$dir/data/colour-tables.ibt"
  case $damage in
    flip) printf '\xff' | dd of="$dir/data/colour-tables.ibt" bs=1 seek=64 conv=notrunc status=none ;;
    truncate) truncate -s 5000 "$dir/data/colour-tables.ibt" ;;
    key) sed -i "s/probes/probez/" "$dir/data/colour-tables.ibt" ;;
  esac
  INKBAND_DATA_DIR=$dir/data "$inkband" "${colour[@]}" -o "$dir/rebuilt.prn" 2>"$dir/err"
  cmp -s "$dir/tables.prn" "$dir/rebuilt.prn" || fail "$damage table file: another stream"
  [ "$(grep -c '^inkband: warning: .*colour table' "$dir/err")" -eq 1 ] && [ "$(wc -l <"$dir/err")" -eq 1 ] ||
    fail "$damage table file: not one warning: $(cat "$dir/err")"
done

# No table where none is needed: with no table file and an empty cache a
# colour print builds its table with one warning, while the chart (ink
# amounts of its own) and a K-only mode (computed, no file) neither read nor
# build nor cache one.
mkdir -p "$dir/none"
without_tables() { XDG_CACHE_HOME=$dir/none INKBAND_DATA_DIR=$dir/none "$inkband" "$@" 2>"$dir/err"; }
without_tables "${colour[@]}" -o "$dir/built.prn"
grep -q '^inkband: warning: no colour-tables.ibt in' "$dir/err" || fail "no table file: no warning: $(cat "$dir/err")"
cmp -s "$dir/tables.prn" "$dir/built.prn" || fail "no table file: another stream"
rm -rf "$dir/none" && mkdir "$dir/none"
for command in "chart --mode c0-a0-b0-d0-l15 --resolution 20" "print --resolution 20 --mode c0-a0-b0-d1-l15"; do
  read -ra args <<<"$command"
  without_tables "${args[@]}" -o "$dir/untabled.prn" || fail "$command: failed: $(cat "$dir/err")"
  [ ! -s "$dir/err" ] || fail "$command: $(cat "$dir/err")"
  [ -z "$(ls -A "$dir/none")" ] || fail "$command: cached $(ls -AR "$dir/none")"
done

# Another ink model: two processes filling the cache at once leave one good
# file, which a third run reads without building.
"$inkband" inkmodel -o "$dir/inks.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); d["inks"]["C"][0] -= 5; json.dump(d, open(sys.argv[1], "w"))' "$dir/inks.json"
# Readings that cannot make a model are refused, and no model is written.
expect_error "--mode requires --fit" "$inkband" inkmodel --mode c0-a0-b0-d0-l5
expect_error "cannot read '$dir/none.ti3'" "$inkband" inkmodel --fit "$dir/none.ti3" -o "$dir/fit.json"
printf 'BEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n0 0 0 0 95 0 -3\nEND_DATA\n' >"$dir/paper.ti3"
expect_error "no patch prints plane C alone" "$inkband" inkmodel --fit "$dir/paper.ti3" --mode c0-a0-b0-d0-l5 -o "$dir/fit.json"
[ ! -e "$dir/fit.json" ] || fail "inkmodel --fit wrote a model it could not fit"
export XDG_CACHE_HOME=$dir/xdg
model=("${colour[@]}" --ink-model "$dir/inks.json")
"$inkband" "${model[@]}" -o "$dir/model1.prn" & first=$!
"$inkband" "${model[@]}" -o "$dir/model2.prn" & second=$!
wait "$first" && wait "$second" || fail "--ink-model prints failed"
[ "$(ls -A "$dir/xdg/inkband/tables")" = "$(ls "$dir/xdg/inkband/tables" | grep '\.ibt$')" ] &&
  [ "$(ls -A "$dir/xdg/inkband/tables" | wc -l)" -eq 1 ] || fail "cache: not one file: $(ls -A "$dir/xdg/inkband/tables")"
"$inkband" "${model[@]}" -o "$dir/model3.prn" 2>"$dir/err"
[ ! -s "$dir/err" ] || fail "the cached table gave warnings: $(cat "$dir/err")"
cmp -s "$dir/model1.prn" "$dir/model2.prn" && cmp -s "$dir/model1.prn" "$dir/model3.prn" || fail "cached table: another stream"
cmp -s "$dir/model1.prn" "$dir/tables.prn" && fail "--ink-model made no difference"
unset XDG_CACHE_HOME
echo "cli: ok"
