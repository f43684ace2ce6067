#!/usr/bin/env bash
# The real-window pass of scripts/bench, run inside scripts/isolated: a virtual X
# server, the bundled relay with simulated devices, and the real quarvel binary on
# the xcb platform, driven and read through the screen by bench-window-x.
# Usage: bench/window/pass.sh BUILD_DIR
#   QUARVEL_BIN   the quarvel binary under test (default BUILD_DIR/app/quarvel)
#   BENCH_SIZES   channel counts (default 1000,4000)
#   BENCH_WINDOW_KEEP=1  keeps the run directories (logs, each repetition's figure)
# Prints "BENCH window n=... ..." lines. Every process it starts is ended by its id,
# every wait is bounded.
set -euo pipefail

build=$(realpath "$1")
quarvel=$(realpath "${QUARVEL_BIN:-$build/app/quarvel}")
sim=$build/sim/stars-sim
xw=$build/bench/window/bench-window-x
client=$build/bench/window/bench-window-client
for exe in "$quarvel" "$sim" "$xw" "$client"; do
    [ -x "$exe" ] || { echo "window: $exe is missing" >&2; exit 1; }
done
if ! command -v Xvfb >/dev/null; then
    echo "window: no Xvfb; run scripts/install-deps --bench" >&2
    exit 1
fi
IFS=, read -r -a sizes <<<"${BENCH_SIZES:-1000,4000}"

port=6057
flood=12000
work=$(mktemp -d)
pids=()
stop() {
    local pid
    for pid in "$@"; do
        kill -TERM "$pid" 2>/dev/null || true
        # Bounded: a process that ignores SIGTERM for 5 s is killed.
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
# Drops an ended process from those stopped at the exit: by then another process
# may have its id.
forget() {
    local pid kept=()
    for pid in "${pids[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    pids=("${kept[@]}")
}
# Waits at most 10 s for a file to hold a word; false if it did not.
await_word() {
    for _ in $(seq 1 100); do
        grep -q "$1" "$2" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
cleanup() {
    local status=$?
    [ ${#pids[@]} -gt 0 ] && stop "${pids[@]}"
    # What the helpers said, for a pass that did not complete.
    [ "$status" -ne 0 ] && tail -n 20 "$work"/*/steps.log >&2 2>/dev/null
    if [ -n "${BENCH_WINDOW_KEEP:-}" ]; then
        echo "window: run directories kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# A fixed screen; the server picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1200x24 -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "window: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
export QT_QPA_PLATFORM=xcb

echo "window: $quarvel on $DISPLAY (1920x1200x24)"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "MISSED") }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3g", a / b }'; }

# Starts the relay and Quarvel on run directory $1 (extra relay options follow),
# and waits until Quarvel shows the grid with the values of the cells in view.
simpid=
qpid=
start() {
    local run=$1
    shift
    "$sim" --port "$port" --keys "$run/kLindo.key" --modes "$run/modes.csv" --initial-mode 0 \
        --move-time 0 --steps 1 --no-probe-answer --quiet "$@" >"$run/sim.log" 2>&1 &
    simpid=$!
    pids+=("$simpid")
    await_word listening "$run/sim.log" || true
    "$run/quarvel" >"$run/quarvel.log" 2>&1 &
    qpid=$!
    pids+=("$qpid")
    # The grid is there once its headers can be found; mode 0 selected shows
    # equal to-be cells once the values in view are read.
    timeout 300 bash -c 'until "$0" locate >/dev/null 2>&1; do sleep 0.5; done' "$xw"
    "$xw" ready 2>>"$run/steps.log"
}
finish() {
    stop "$qpid" "$simpid"
    pids=("$xvfb")
}

for n in "${sizes[@]}"; do
    run=$work/n$n
    mkdir -p "$run"
    batches=$("$client" files "$n" "$run")
    cp "$quarvel" "$run/quarvel"
    cat >"$run/config.cfg" <<CFG
STARS_IP        127.0.0.1
STARS_PORT      $port
NAME_ON_STARS   kLindo
KEY_ON_STARS    kLindo.key
Modes_File      modes.csv
lang            English
WRITE_LOG       0
CFG
    # Quarvel's change moves with the machine's pace more than the plain client's
    # (from change to change within one run, 26 to 35 ms at 1000 channels against
    # 18 to 22): more of them make the median steadier.
    if [ "$n" -le 1000 ]; then reps=9 changes=15; else reps=7 changes=11; fi

    # ---- without a flood: mode change beside the plain client, select, scroll
    start "$run"
    # Quarvel asked for every value at login, so a Hello answered now comes after
    # the replies; the plain client checks before each of its runs that Quarvel's
    # change moved every channel.
    "$client" hello "$port" 1 >/dev/null
    : >"$run/quarvel.ms"
    : >"$run/plain.ms"
    for _ in $(seq 1 "$changes"); do
        # Quarvel to mode 1 (Mode 2 on screen), then the plain client back to mode 0.
        "$xw" modechange 1 2>>"$run/steps.log" | awk '{ print $1 }' >>"$run/quarvel.ms"
        # The plain client with the button polled as during Quarvel's change: the
        # screen reader's polling makes the machine busier, and a busier machine
        # wakes the relay and its clients sooner (its change by some 20% here).
        "$xw" watch 60 >"$run/watch.out" 2>>"$run/steps.log" &
        watcher=$!
        pids+=("$watcher")
        await_word watching "$run/watch.out" || { echo "window: the watch did not start" >&2; exit 1; }
        "$client" batches "$port" "$run/modes.csv" 0 2>>"$run/steps.log" | awk '{ print $1 }' >>"$run/plain.ms"
        stop "$watcher"
        forget "$watcher"
    done
    q=$(median <"$run/quarvel.ms")
    p=$(median <"$run/plain.ms")
    r=$(ratio "$q" "$p")
    echo "BENCH window n=$n mode change, click to Idle: $q ms | $batches batches, median of $changes" \
        "| baseline (plain client, same batches) $p ms | ratio $r | target <= 1.3: $(verdict "$r" 1.3)"
    out=$("$xw" select "$reps" 2>>"$run/steps.log")
    read -r sel _ <<<"$out"
    if [ "$n" -le 1000 ]; then t=30; else t=60; fi
    echo "BENCH window n=$n select, click to new colours: $sel ms | median of $reps" \
        "| target <= $t ms: $(verdict "$sel" "$t")"
    out=$("$xw" scroll "$reps" 2>>"$run/steps.log")
    read -r scr _ <<<"$out"
    echo "BENCH window n=$n scroll one page to pixels: $scr ms | median of $reps pages" \
        "| target <= 16 ms: $(verdict "$scr" 16)"
    finish

    # ---- under a steady flood of value events
    start "$run" --flood "$flood"
    out=$("$xw" select "$reps" 2>>"$run/steps.log")
    read -r fsel _ <<<"$out"
    if [ "$n" -le 1000 ]; then t=40; else t=80; fi
    echo "BENCH window n=$n select under $flood events/s: $fsel ms | median of $reps" \
        "| target <= $t ms: $(verdict "$fsel" "$t")"
    out=$("$client" hello "$port" 200 2>>"$run/steps.log")
    read -r hus hp95 <<<"$out"
    hms=$(awk -v u="$hus" 'BEGIN { printf "%.3g", u / 1000 }')
    if [ "$n" -le 1000 ]; then t=2; else t=4; fi
    echo "BENCH window n=$n Hello round trip under $flood events/s: $hms ms" \
        "| 95th percentile $(awk -v u="$hp95" 'BEGIN { printf "%.3g", u / 1000 }') ms, 200 round trips" \
        "| target <= $t ms: $(verdict "$hms" "$t")"
    finish
    printf '%s %s %s %s %s %s\n' "$n" "$q" "$sel" "$scr" "$fsel" "$hms" >>"$work/growth"
done

# Growth from the smallest to the largest size, each figure.
if [ "$(wc -l <"$work/growth")" -ge 2 ]; then
    read -r n0 a0 b0 c0 d0 e0 < <(head -n1 "$work/growth")
    read -r n1 a1 b1 c1 d1 e1 < <(tail -n1 "$work/growth")
    names=("mode change" "select" "scroll" "select under flood" "Hello under flood")
    from=("$a0" "$b0" "$c0" "$d0" "$e0")
    to=("$a1" "$b1" "$c1" "$d1" "$e1")
    for i in "${!names[@]}"; do
        g=$(ratio "${to[$i]}" "${from[$i]}")
        echo "BENCH window n=$n1 growth of ${names[$i]} from $n0: $g x" \
            "| target <= 4: $(verdict "$g" 4)"
    done
fi
