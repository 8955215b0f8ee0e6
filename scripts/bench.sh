#!/usr/bin/env bash
# Builds the benchmarks in Release (in build-bench) and prints one table:
# every operation at 1,000, 10,000 and 100,000 addresses (the search and
# the start also at 1,000,000), the median of
# several runs in ms, the ratio to the floor (read, decode and split into one
# string per cell) where the target is such a ratio, and the peak memory of
# the process. Each benchmark runs in a process of its own, so that its peak
# memory is its own; the list control benchmarks get a (virtual) display.
# The history (bench_undo) adds a store with the history following, an undo
# of löschen of 1,000 rows and what 100 stores leave in it (up to 1,000,000),
# and, with the list sorted by Name and narrowed by a search, a store, a
# deletion of one address and their undo at 1,000,000 addresses, and the
# undo and redo of an import (200 rows at 1,000,000, 10,000 at 100,000).
# The start of the whole program to its main window is timed by
# scripts/bench_start.sh (empty file, 10,000, 100,000 and 1,000,000 addresses).
# The sync with a contacts server (bench_sync cpu, against a Radicale it
# starts) adds the program's own CPU time of a sync at 100,000 addresses with
# nothing changed (the first of a run and a later one) and with 10 changes
# (a later one), with the server's CPU time in the same syncs apart (the
# mean of 2 runs; 8 to 10 minutes, half of it the server's first listing
# of the cards).
# Usage: bash scripts/bench.sh [filter-regex]
# RZ_BENCH_REPETITIONS sets the number of runs (default 5). RZ_BENCH_TIME=real
# shows wall-clock time instead of the process's CPU time (user + system),
# which the table shows by default because it depends less on what else the
# machine is doing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
reps=${RZ_BENCH_REPETITIONS:-5}
clock=${RZ_BENCH_TIME:-cpu}
filter=${1:-.}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target bench_file bench_undo bench_sync rurezada -j2 >/dev/null
bin="$build/bench/bench_file"
undo_bin="$build/bench/bench_undo"

out=$(mktemp -d /tmp/rzbench-results-XXXXXX)
trap 'rm -rf "$out"' EXIT

display_run=()
if [ -z "${DISPLAY:-}" ]; then
  display_run=(xvfb-run -a -s "-screen 0 1600x1200x24 -noreset")
fi

for name in $("$bin" --benchmark_list_tests | grep -E -- "$filter"); do
  file="$out/$(printf '%s' "$name" | tr '/:' '__').json"
  args=(--benchmark_filter="^${name}\$" --benchmark_repetitions="$reps" --benchmark_min_time=0.2
        --benchmark_report_aggregates_only=true --benchmark_format=json)
  case "$name" in
    *_List*) cmd=("${display_run[@]}" "$bin" "${args[@]}") ;;
    *)          cmd=(env -u DISPLAY "$bin" "${args[@]}") ;;
  esac
  printf '%s ... ' "$name" >&2
  if "${cmd[@]}" >"$file" 2>"$file.err"; then echo ok >&2; else echo failed >&2; fi
done

# The history (bench_undo): a store with it, an undo of löschen of 1,000
# rows, what 100 stores leave in it; the peak of each process.
for name in $("$undo_bin" --benchmark_list_tests | grep -E -- "$filter" | grep -E 'StoreOver_History|UndoDelete1000|History100Stores|Listed_'); do
  file="$out/$(printf '%s' "$name" | tr '/:' '__').json"
  printf '%s ... ' "$name" >&2
  if "$undo_bin" --benchmark_filter="^${name}\$" --benchmark_repetitions="$reps" \
      --benchmark_report_aggregates_only=true --benchmark_format=json >"$file" 2>"$file.err"
  then echo ok >&2; else echo failed >&2; fi
done

if echo Start | grep -qE -- "$filter"; then
  printf 'Start ... ' >&2
  if bash "$top/scripts/bench_start.sh" "$build/rurezada" "$bin" "$reps" >"$out/start.txt" 2>"$out/start.err"
  then echo ok >&2; else echo failed >&2; fi
fi

if echo Sync | grep -qE -- "$filter"; then
  printf 'Sync ... ' >&2
  if "$build/bench/bench_sync" cpu 100000 2 >"$out/sync.txt" 2>"$out/sync.err"
  then echo ok >&2; else echo failed >&2; fi
fi

cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n1)
mem=$(free -g 2>/dev/null | awk '/^Mem:/ {print $2 " GB"}')
echo
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, ${mem:-? GB} memory; $(date +%Y-%m-%d)"
echo "Median $clock time of $reps runs; (n×) is the ratio to the floor of the same size;"
echo "MB is the peak resident memory of the benchmark's process. Load average: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
python3 - "$out" "$clock" <<'PY'
import glob, json, os, sys
clock = "cpu_time" if sys.argv[2] == "cpu" else "real_time"

rows = {}      # operation -> size -> (ms, peak MB) or None for an error
history = {}   # operation -> size -> what the history holds, MB
server = {}    # operation -> size -> the server's CPU time in the same work, ms
empty_start = None
for path in glob.glob(os.path.join(sys.argv[1], "*.json")):
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue
    for b in data.get("benchmarks", []):
        parts = b["run_name"].split("/")
        op, size = parts[0].removeprefix("BM_"), int(parts[1])
        if b.get("error_occurred"):
            rows.setdefault(op, {})[size] = None
            continue
        if b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        rows.setdefault(op, {})[size] = (b[clock] * scale, b.get("peak_MB", 0.0))
        if "history_MB" in b:
            history.setdefault(op, {})[size] = b["history_MB"]
# the start of the program: wall-clock time to the window, peak of the program
start = os.path.join(sys.argv[1], "start.txt")
if os.path.exists(start):
    for line in open(start):
        parts = line.split()
        if len(parts) == 5 and parts[0] == "Start":
            if int(parts[1]) == 0:
                empty_start = (float(parts[2]), float(parts[3]), float(parts[4]))
            else:
                rows.setdefault("Start", {})[int(parts[1])] = (float(parts[2]), float(parts[3]))
                rows.setdefault("Start_cpu", {})[int(parts[1])] = (float(parts[4]), float(parts[3]))

# the sync: the program's CPU time and peak, the server's CPU time apart
sync = os.path.join(sys.argv[1], "sync.txt")
if os.path.exists(sync):
    for line in open(sync):
        parts = line.split()
        if len(parts) == 7 and parts[0] == "Sync":
            op, size = "Sync" + parts[1], int(parts[2])
            rows.setdefault(op, {})[size] = (float(parts[3]), float(parts[6]))
            server.setdefault(op, {})[size] = float(parts[4])

order = ["Floor", "Split", "Load", "LoadAlone", "LoadPlain", "LoadUnclosed", "Load_List", "Save", "SortSave", "Sort", "Find", "Find_List",
         "Fill", "Fill_List", "Replace1000", "Replace1000_List", "Delete1000", "Delete1000_List",
         "StoreNew", "StoreOverwrite", "GetLine", "Store_GetLine_List", "Import200_List",
         "VCardImport10000_List", "PdfLabels_List", "PdfList_List", "PdfLetters_List",
         "SearchFirst", "SearchWord", "SearchTyping", "SearchWord_List", "SortColumn_List",
         "StoreSearched_List", "Duplicates", "StoreOver_History", "UndoDelete1000",
         "History100Stores", "Listed_StoreNew", "Listed_StoreOver", "Listed_UndoStoreOver",
         "Listed_Delete1", "Listed_UndoDelete1", "Listed_UndoImport", "Listed_RedoImport",
         "SyncIdleFirst", "SyncIdleLater", "SyncTenLater",
         "Start", "Start_cpu"]
names = {
    "Floor": "floor: read, decode, split",
    "Split": "split only (today's BM_Split)",
    "Load": "load: the reader into the model",
    "Load_List": "load: list constructed to all rows present",
    "LoadAlone": "load: the start's reading alone (peak of the reading)",
    "LoadPlain": "load: the same, no field quoted",
    "LoadUnclosed": "load: the same, one quote never closed (\"Müller & Söhne)",
    "Save": "save",
    "SortSave": "sort and save",
    "Find_List": "finde (list, check boxes)",
    "Fill_List": "füllen (list)",
    "Replace1000_List": "ändern, 1,000 selected (list)",
    "Delete1000_List": "löschen, 1,000 selected (list)",
    "Store_GetLine_List": "store new + getLine (list)",
    "Import200_List": "import of 200 rows (list)",
    "VCardImport10000_List": "vCard import of 10,000 cards into the list (list)",
    "PdfLabels_List": "labels as PDF, 3 × 8 on A4 (print)",
    "PdfList_List": "address list as PDF, 5 columns (print)",
    "PdfLetters_List": "letters as PDF, one page each (print)",
    "Start": "start to main window (wall clock; program's peak)",
    "Start_cpu": "start to main window (program's CPU time)",
    "Find": "search one column",
    "Fill": "fill a column",
    "Replace1000": "replace, 1,000 selected",
    "Delete1000": "delete 1,000 selected",
    "StoreNew": "store, new number",
    "StoreOverwrite": "store, number taken",
    "GetLine": "getLine",
    "Sort": "sort",
    "SearchFirst": "search: first keystroke before the idle folding (one word, the rows folded for it alone)",
    "SearchWord": "search: a keystroke after the idle folding (one new word in every row)",
    "StoreOver_History": "store over an address, history following",
    "UndoDelete1000": "undo of löschen of 1,000 rows",
    "History100Stores": "100 stores: time; history's memory and process peak",
    "Listed_StoreNew": "store new, list sorted by Name and searched",
    "Listed_StoreOver": "store over an address, list sorted by Name and searched",
    "Listed_UndoStoreOver": "undo of a store over one, list sorted by Name and searched",
    "Listed_Delete1": "löschen of one address, list sorted by Name and searched",
    "Listed_UndoDelete1": "undo of löschen of one, list sorted by Name and searched",
    "Listed_UndoImport": "undo of an import (200 rows at 1,000,000; 10,000 at 100,000), list sorted and searched",
    "Listed_RedoImport": "redo of an import (200 rows at 1,000,000; 10,000 at 100,000), list sorted and searched",
    "SearchTyping": "search: a typing session, per keystroke",
    "SyncIdleFirst": "sync with nothing changed, the first of a run (program's CPU; the server's apart)",
    "SyncIdleLater": "sync with nothing changed, a later one of the run (program's CPU; the server's apart)",
    "SyncTenLater": "sync with 10 changes, a later one of the run (program's CPU; the server's apart)",
    "SearchWord_List": "search field: a keystroke, list narrowed and redrawn (list)",
    "SortColumn_List": "header click: sort by Name (list)",
    "Duplicates": "duplicate groups",
    "StoreSearched_List": "store new while the search narrows the list (list)",
}
ratio_of = {"Load", "Load_List", "Save", "SortSave", "Sort"}
sizes = [1000, 10000, 100000, 1000000]
floor = rows.get("Floor", {})

def fmt_ms(ms):
    return f"{ms:.3f}" if ms < 1 else f"{ms:.1f}" if ms < 100 else f"{ms:.0f}"

def cell(op, size):
    v = rows.get(op, {}).get(size, "missing")
    if v == "missing":
        return "–"
    if v is None:
        return "skipped"
    ms, mb = v
    text = f"{fmt_ms(ms)} ms"
    h = history.get(op, {}).get(size)
    if h is not None:
        text += f", history {h:.2f} MB"
    s = server.get(op, {}).get(size)
    if s is not None:
        text += f", server {fmt_ms(s)} ms"
    f = floor.get(size)
    if op in ratio_of and f:
        text += f" ({ms / f[0]:.1f}×)"
    return text + f", {mb:.0f} MB"

print("| operation | " + " | ".join(f"{s:,}" for s in sizes) + " |")
print("|---|" + "---|" * len(sizes))
for op in order + sorted(set(rows) - set(order)):
    if op in rows:
        print(f"| {names.get(op, op)} | " + " | ".join(cell(op, s) for s in sizes) + " |")
if empty_start:
    print(f"\nStart to main window with an empty address file: {empty_start[0]:.0f} ms "
          f"(program's CPU time {empty_start[2]:.0f} ms), {empty_start[1]:.0f} MB peak.")
PY
