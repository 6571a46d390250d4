#!/usr/bin/env bash
# Sets Trelvane's figures beside their yardsticks and prints the ratios:
#   person list, opening to the fuzzy order's first page (cold and warm
#   cache) and a refill  ->  `fzy -e QUERY` and `fzf --filter QUERY` on the
#   same "<id> <title>" lines (1,000,000 persons);
#   inserting 10,000 numbered persons  ->  the sqlite3 shell inserting the
#   same rows, one transaction each, into a table with the same keys;
#   converting 100,000 old-layout annotations with the window  ->  sqlite3's
#   INSERT ... SELECT of the same rows plus a sync (both in bench_upgrade);
#   the viewer opened at 100 % on a 24 MP JPEG and PNG until the whole
#   picture is on screen  ->  one full decode of the same file (`vips avg`);
#   choosing a 24 MP JPEG and PNG in the picture form (decode, show,
#   thumbnail)  ->  `vipsthumbnail` making the 570 x 320 thumbnail.
# The runs are interleaved round by round (Trelvane, fzy, fzf, sqlite3, ...)
# so that a busy machine slows all alike; each figure is the median of the
# rounds. A ratio is Trelvane's time over the yardstick's: below 1 is faster.
#
# Needs a Release build with the benchmarks:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVANE_BENCHMARKS=ON
#   cmake --build build-rel --target bench_personslist bench_store bench_upgrade bench_viewer bench_pictures
# Usage: bench/run_anchors.sh [build-dir] [rounds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build-rel}"
rounds="${2:-5}"
personslist="$build_dir/bench/bench_personslist"
store="$build_dir/bench/bench_store"
upgrade="$build_dir/bench/bench_upgrade"
viewer="$build_dir/bench/bench_viewer"
pictures="$build_dir/bench/bench_pictures"
export QT_QPA_PLATFORM=offscreen

for tool in fzy fzf sqlite3 vips vipsthumbnail; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done
for exe in "$personslist" "$store" "$upgrade" "$viewer" "$pictures"; do
  [ -x "$exe" ] || { echo "$exe is missing: build it first (see the head of this script)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The pictures of the viewer and the picture form, kept as files for the yardsticks.
export TRELVANE_BENCH_PICTURES_DIR="$work"

# The persons file and its lines file are built once by the benchmark.
"$personslist" --benchmark_filter='^BM_OpenStoredOrder/' --benchmark_min_time=0.01 >/dev/null
lines="${TMPDIR:-/tmp}/trelvane-bench-personslist/persons.txt"
[ -s "$lines" ] || { echo "no lines file at $lines" >&2; exit 1; }
# fzy reads at most 1,024 characters of a line; longer lines would be
# matched on their beginning only, and the figures would not compare.
long=$(awk 'length($0) > 1023 { n++ } END { print n + 0 }' "$lines")
echo "lines: $(wc -l <"$lines") in $lines; longer than fzy's 1,024-character limit: $long"

queries=("rose hill" "mills" "katya north case" "")

now_ms() { date +%s%N | awk '{ printf "%.3f", $1 / 1e6 }'; }
time_ms() { # runs "$@" with stdin from $input; prints milliseconds
  local t0 t1
  t0=$(now_ms)
  "$@" <"$input" >/dev/null
  t1=$(now_ms)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }'
}
# Google Benchmark's CSV: name,iterations,real_time,... -> "name real_time" (in the
# bench's unit), and "name:longest_pass_ms value" where that counter is given.
bench_csv() {
  "$@" --benchmark_format=csv 2>/dev/null | awk -F, '
    /^name,/ { for (i = 1; i <= NF; i++) if ($i == "\"longest_pass_ms\"" || $i == "longest_pass_ms") lp = i; next }
    $1 ~ /^"BM_/ { gsub(/"/, "", $1); print $1, $3; if (lp && $lp != "") print $1 ":longest_pass_ms", $lp }'
}

# The sqlite3 yardstick for inserts: the same rows (see bench_store.cpp).
inserts="$work/inserts.sql"
{
  echo 'CREATE TABLE "Persons"("ID_PERSON" INTEGER NOT NULL, "TITLE" TEXT NOT NULL, "fold_TITLE" TEXT);'
  echo 'CREATE UNIQUE INDEX "ID_Persons_Key" ON "Persons"("ID_PERSON");'
  echo 'CREATE UNIQUE INDEX "Person_Title_Key" ON "Persons"("fold_TITLE");'
  for ((i = 0; i < 10000; i++)); do
    n=$((10000 - i))
    echo "INSERT INTO \"Persons\" VALUES((SELECT coalesce(max(\"ID_PERSON\"),0)+1 FROM \"Persons\"),'Person $n of the bench','person $n of the bench');"
  done
} >"$inserts"
shm="${TRELVANE_BENCH_DIR:-/dev/shm}"
[ -d "$shm" ] || shm="${TMPDIR:-/tmp}"

declare -A samples
add() { samples["$1"]+="$2 "; }
median() { tr ' ' '\n' <<<"$1" | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds..." >&2
  # One run per set of counters (the CSV output wants the same counters in every row).
  for filter in '^BM_(OpenToFirstPage(Cold|Warm)|FuzzyOrderFillWarm)/' '^BM_ReadAheadLongestPass/'; do
    while read -r name ms; do add "$name" "$ms"; done < <(bench_csv "$personslist" --benchmark_filter="$filter")
  done
  while read -r name ms; do add "$name" "$ms"; done < <(bench_csv "$store" --benchmark_filter='^BM_Insert_Store')
  input="$lines"
  for q in 0 1 2 3; do
    add "fzy/$q" "$(time_ms fzy -e "${queries[$q]}")"
    add "fzf/$q" "$(time_ms fzf --filter "${queries[$q]}")"
  done
  input="$inserts"
  db="$shm/trelvane-anchor-$$.sqlite"
  rm -f "$db"
  add "sqlite3/insert" "$(time_ms sqlite3 "$db")"
  rm -f "$db"
  # Conversion and its yardstick, one after the other in the same process.
  while read -r name ms; do add "$name" "$ms"; done < <(bench_csv "$upgrade")
  # Pictures (the files are written by the first run of each benchmark).
  while read -r name ms; do add "$name" "$ms"; done < <(bench_csv "$viewer" --benchmark_filter='^BM_Viewer100_FullPicture/')
  while read -r name ms; do add "$name" "$ms"; done < <(bench_csv "$pictures" --benchmark_filter='^BM_FormChoosesFile/')
  input=/dev/null
  add "vips/avg/0" "$(time_ms vips avg "$work/viewer24.jpg")"
  add "vips/avg/1" "$(time_ms vips avg "$work/viewer24.png")"
  add "vips/thumb/0" "$(time_ms vipsthumbnail "$work/photo.jpg" --size 570x320 -o "$work/vips-thumb.jpg[Q=95]")"
  add "vips/thumb/1" "$(time_ms vipsthumbnail "$work/photo.png" --size 570x320 -o "$work/vips-thumb.jpg[Q=95]")"
done

printf '\n%-34s %-26s %10s %10s %10s %8s %8s\n' "Trelvane figure" "query" "Trelvane" "fzy -e" "fzf" "/fzy" "/fzf"
row() { # name-prefix query-index
  local key t fy ff
  key=$(printf '%s\n' "${!samples[@]}" | grep -E "^$1/$2(/|$)" | head -1 || true)
  [ -n "$key" ] || return 0
  t=$(median "${samples[$key]}")
  fy=$(median "${samples[fzy/$2]}")
  ff=$(median "${samples[fzf/$2]}")
  printf '%-34s %-26s %8s ms %7s ms %7s ms %8s %8s\n' "$1" "\"${queries[$2]}\"" "$t" "$fy" "$ff" \
    "$(awk -v a="$t" -v b="$fy" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$t" -v b="$ff" 'BEGIN { printf "%.2f", a / b }')"
}
for q in 0 1 2 3; do row BM_OpenToFirstPageCold "$q"; done
for q in 0 1 2 3; do row BM_OpenToFirstPageWarm "$q"; done
for q in 0 1 2; do row BM_FuzzyOrderFillWarm "$q"; done
key=$(printf '%s\n' "${!samples[@]}" | grep -E '^BM_ReadAheadLongestPass' | grep -v ':longest_pass_ms$' | head -1 || true)
if [ -n "$key" ]; then
  echo "read-ahead while typing (cold): all persons read in $(median "${samples[$key]}") ms," \
    "longest pass of the event loop $(median "${samples[$key:longest_pass_ms]}") ms"
fi
ins=$(median "${samples[$(printf '%s\n' "${!samples[@]}" | grep -E '^BM_Insert_Store' | head -1)]}")
sq=$(median "${samples[sqlite3/insert]}")
printf '\n%-34s %10s %12s %8s\n' "inserts (10,000 persons)" "Trelvane" "sqlite3" "ratio"
printf '%-34s %7s ms %9s ms %8s\n' "BM_Insert_Store" "$ins" "$sq" "$(awk -v a="$ins" -v b="$sq" 'BEGIN { printf "%.2f", a / b }')"
first() { printf '%s\n' "${!samples[@]}" | grep -E "$1" | grep -v ':' | head -1; }
ratio_row() { # label trelvane-key anchor-key goal
  local t a
  [ -n "$2" ] && [ -n "${samples[$2]:-}" ] && [ -n "${samples[$3]:-}" ] || { printf '%-44s (no figure)\n' "$1"; return 0; }
  t=$(median "${samples[$2]}")
  a=$(median "${samples[$3]}")
  printf '%-44s %7s ms %9s ms %8s %8s\n' "$1" "$t" "$a" "$(awk -v a="$t" -v b="$a" 'BEGIN { printf "%.2f", a / b }')" "$4"
}
printf '\n%-44s %10s %12s %8s %8s\n' "conversion and pictures (cache warm)" "Trelvane" "yardstick" "ratio" "goal"
ratio_row "conversion, 100,000 annotations / sqlite3" "$(first '^BM_ConvertWithWindow')" "$(first '^BM_Sqlite3InsertSelect')" "<=1.3"
ratio_row "viewer 100 %, 24 MP JPEG / vips avg" "$(first '^BM_Viewer100_FullPicture/0')" "vips/avg/0" "<=1.2"
ratio_row "viewer 100 %, 24 MP PNG / vips avg" "$(first '^BM_Viewer100_FullPicture/1')" "vips/avg/1" "<=1.2"
ratio_row "form chooses 24 MP JPEG / vipsthumbnail" "$(first '^BM_FormChoosesFile/0')" "vips/thumb/0" "<=1.0"
ratio_row "form chooses 24 MP PNG / vipsthumbnail" "$(first '^BM_FormChoosesFile/1')" "vips/thumb/1" "<=1.0"
echo "(Trelvane's picture figures are in-process, from the user's action; vips's include starting the process)"
# Peak memory of one cold opening (the whole benchmark process) and of the yardsticks.
if [ -x /usr/bin/time ]; then
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
  input="$lines"
  mem_t=$(peak "$personslist" --benchmark_filter='^BM_OpenToFirstPageCold/1/' 2>/dev/null)
  mem_fy=$(peak sh -c "fzy -e mills <'$lines'")
  mem_ff=$(peak sh -c "fzf --filter mills <'$lines'")
  printf '\n%-34s %10s %10s %10s\n' "peak memory, query \"mills\"" "Trelvane" "fzy -e" "fzf"
  printf '%-34s %7s MB %7s MB %7s MB\n' "(one cold opening)" "$((mem_t / 1024))" "$((mem_fy / 1024))" "$((mem_ff / 1024))"
fi
echo "(cold: a new data context, the file in the system's cache; warm: a later opening in the same context;"
echo " the list's figures include building and showing the window; fzy and fzf read the lines file each time)"
