#!/usr/bin/env bash
# The real-window pass of scripts/bench, run inside scripts/isolated: a virtual X
# server, the bundled relay with simulated devices, and the real quarvel binary on
# the xcb platform, driven and read through the screen by bench-window-x; and the
# same binary's headless --plan, timed as a whole process.
# Usage: bench/window/pass.sh BUILD_DIR
#   QUARVEL_BIN   the quarvel binary under test (default BUILD_DIR/app/quarvel)
#   BENCH_SIZES   channel counts (default 1000,4000,10000,100000)
#   BENCH_WINDOW_KEEP=1  keeps the run directories (logs, each repetition's figure)
#   BENCH_START_LIMIT    seconds a start may take before it counts as missed (180)
#   BENCH_MAX_RSS_MIB    resident size at which Quarvel is stopped as missed
#                        (default 60% of the memory available at the pass's start)
#   BENCH_WINDOW_QUICK=1 only the window without a flood (no headless plan, no
#                        flood, no one-channel window): for comparing builds
# Prints "BENCH window n=... ..." lines, one per figure and size, each with its
# target. A file Quarvel refuses, a start that takes too long or grows too large,
# and a step that does not reach its end state are reported as MISSED figures and
# the pass goes on with the next size. Every process it starts is ended by its id,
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
[ -x /usr/bin/time ] || { echo "window: no /usr/bin/time (package time)" >&2; exit 1; }
IFS=, read -r -a sizes <<<"${BENCH_SIZES:-1000,4000,10000,100000}"

port=6057
flood=12000
startLimit=${BENCH_START_LIMIT:-180}
maxRssKiB=$(( ${BENCH_MAX_RSS_MIB:-$(awk '/MemAvailable/ { print int($2 * 0.6 / 1024) }' /proc/meminfo)} * 1024 ))
work=$(mktemp -d)
pids=()
stop() {
    local pid
    for pid in "$@"; do
        [ -n "$pid" ] || continue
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
display=:$(head -n1 "$work/display")
export DISPLAY=$display
export QT_QPA_PLATFORM=xcb

echo "window: $quarvel on $DISPLAY (1920x1200x24); a start may take ${startLimit} s" \
    "and $((maxRssKiB / 1024)) MiB"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t ? "met" : "MISSED") }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3g", a / b }'; }
fmt() { awk -v v="$1" 'BEGIN { printf "%.3g", v }'; }
# The target of the table's column for n: the 4,000 one up to 4000 channels, the
# 100,000 one above.
target() { if [ "$1" -le 4000 ]; then echo "$2"; else echo "$3"; fi; }
# A figure that could not be measured: MISSED, with why.
missed() { echo "BENCH window n=$1 $2: $3 | target $4: MISSED"; }

simpid=
qpid=
started=
why=
# Starts the relay on run directory $1 (extra relay options follow).
start_sim() {
    local run=$1
    shift
    "$sim" --port "$port" --keys "$run/kLindo.key" --modes "$run/modes.csv" --initial-mode 0 \
        --move-time 0 --steps 1 --no-probe-answer --quiet "$@" >"$run/sim.log" 2>&1 &
    simpid=$!
    pids+=("$simpid")
    await_word listening "$run/sim.log" || { why="the relay did not start"; return 1; }
}
# Starts Quarvel on run directory $1 and waits until the grid is on the screen with
# the values in view, then until a Hello is answered: Quarvel asks for every value
# at login and handles the lines of its one stream in order, so the Hello's answer
# comes after every value has been taken. Sets started (ms from the start to both)
# or why, and false. Bounded by startLimit and maxRssKiB; a refused file ends it.
# $2: the rows that must show their values (default 5).
start_window() {
    local run=$1 rows=${2:-5} t0 shown rss at cue
    rm -f "$run/quarvel-log.txt" "$run/startup.out" "$run/cue" "$run/cue.out"
    # The Hello's node logs in first and waits for its cue on a pipe.
    mkfifo "$run/cue"
    timeout $((startLimit + 60)) "$client" cue "$port" <"$run/cue" >"$run/cue.out" \
        2>>"$run/steps.log" &
    cue=$!
    pids+=("$cue")
    exec 4>"$run/cue"
    await_word in "$run/cue.out" || { exec 4>&-; why="the Hello's node did not log in"; return 1; }
    t0=$(date +%s.%N)
    "$run/quarvel" >"$run/quarvel.log" 2>&1 &
    qpid=$!
    pids+=("$qpid")
    "$xw" startup "$t0" "$startLimit" "$rows" >"$run/startup.out" 2>>"$run/steps.log" &
    shown=$!
    pids+=("$shown")
    while kill -0 "$shown" 2>/dev/null; do
        if grep -q '^.*Reason: ' "$run/quarvel-log.txt" 2>/dev/null; then
            why="refused: $(grep -m1 'Reason: ' "$run/quarvel-log.txt" | sed 's/^.*Reason: //')"
        elif ! kill -0 "$qpid" 2>/dev/null; then
            why="Quarvel ended during its start"
        else
            rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$qpid/status" 2>/dev/null || echo 0)
            [ "${rss:-0}" -gt "$maxRssKiB" ] && why="stopped at $((rss / 1024)) MiB resident"
        fi
        if [ -n "$why" ]; then
            exec 4>&-
            stop "$shown" "$cue"
            forget "$shown"
            forget "$cue"
            return 1
        fi
        sleep 0.05
    done
    forget "$shown"
    if ! wait "$shown" || [ ! -s "$run/startup.out" ]; then
        exec 4>&-
        stop "$cue"
        forget "$cue"
        why="not shown within $startLimit s"
        return 1
    fi
    read -r shown _ <"$run/startup.out"
    echo go >&4
    exec 4>&-
    forget "$cue"
    if ! wait "$cue" || ! at=$(tail -n1 "$run/cue.out") || [ "$at" = in ]; then
        why="no Hello answered"
        return 1
    fi
    started=$(awk -v s="$shown" -v a="$at" -v t="$t0" \
        'BEGIN { h = (a - t) * 1000; printf "%.0f", (h > s ? h : s) }')
    echo "start: grid shown with the values in view after $shown ms, Hello answered" \
        "$(awk -v a="$at" -v t="$t0" 'BEGIN { printf "%.0f", (a - t) * 1000 }') ms" >>"$run/steps.log"
}
finish() {
    stop "$qpid" "$simpid"
    qpid=
    simpid=
    pids=("$xvfb")
}

# The headless plan of the change to mode 1 (the devices stand at mode 0) as a
# whole process, /usr/bin/time's wall time and peak resident size, without a
# display and without a platform chosen.
plan_figures() {
    local n=$1 run=$2 reps=$3 tw tm out status walls=() rsss=() wall rss
    for _ in $(seq 1 "$reps"); do
        status=0
        env -u DISPLAY -u QT_QPA_PLATFORM /usr/bin/time -f '%e %M' -o "$run/plan.time" \
            timeout -k 5 "$startLimit" "$run/quarvel" --plan Mode1 --timeout "$startLimit" \
            >"$run/plan.out" 2>"$run/plan.err" || status=$?
        if [ "$status" -ne 0 ] || [ ! -s "$run/plan.out" ]; then
            out=$(grep -m1 -i 'reason\|refus\|cannot\|error' "$run/plan.err" || tail -n1 "$run/plan.err")
            out=${out#*Reason: }
            why="exit status $status: ${out:-no output}"
            break
        fi
        read -r wall rss < <(tail -n1 "$run/plan.time")
        walls+=("$wall")
        rsss+=("$rss")
    done
    tw=$(target "$n" 0.5 3)
    tm=$(target "$n" 60 500)
    if [ ${#walls[@]} -eq 0 ]; then
        missed "$n" "headless --plan, whole process, wall time" "$why" "<= $tw s"
        missed "$n" "headless --plan, whole process, peak resident" "$why" "<= $tm MB"
        why=
        return
    fi
    wall=$(printf '%s\n' "${walls[@]}" | median)
    rss=$(printf '%s\n' "${rsss[@]}" | median)
    # MB as the target gives it: 10^6 bytes.
    mb=$(awk -v k="$rss" 'BEGIN { printf "%.0f", k * 1024 / 1e6 }')
    echo "BENCH window n=$n headless --plan, whole process, wall time: $wall s" \
        "| median of ${#walls[@]}, $(grep -c . "$run/plan.out") lines printed" \
        "| target <= $tw s: $(verdict "$wall" "$tw")"
    echo "BENCH window n=$n headless --plan, whole process, peak resident: $mb MB" \
        "| median of ${#rsss[@]} | target <= $tm MB: $(verdict "$mb" "$tm")"
}

# Every figure of the window without a flood, in the order measured; a step that
# fails reports itself and every later one as MISSED.
window_figures() {
    local n=$1 run=$2 reps=$3 changes=$4 batches=$5 plain=$6 out sel first scr q p r t hwm
    local ts ta tf ok=1
    ts=$(target "$n" 0.5 3)
    ta=$(target "$n" 30 60)
    if ! start_window "$run"; then
        missed "$n" "start to every value shown" "$why" "<= $ts s"
        ok=0
    else
        echo "BENCH window n=$n start to every value shown: $(fmt "$(awk -v m="$started" 'BEGIN { print m / 1000 }')") s" \
            "| baseline (plain client: login, the same subscriptions, every value read) $(fmt "$plain") ms" \
            "| target <= $ts s: $(verdict "$(awk -v m="$started" 'BEGIN { print m / 1000 }')" "$ts")"
    fi
    if [ $ok = 1 ] && out=$("$xw" select "$reps" 2>>"$run/steps.log"); then
        read -r sel _ first <<<"$out"
        worst=$(awk -v a="$sel" -v b="$first" 'BEGIN { print (a > b ? a : b) }')
        echo "BENCH window n=$n select, click to new colours: $sel ms | median of $reps," \
            "the first after the load $first ms | target <= $ta ms, both: $(verdict "$worst" "$ta")"
    else
        [ $ok = 1 ] && why="a select did not show its colours"
        missed "$n" "select, click to new colours" "$why" "<= $ta ms, the first after the load included"
        ok=0
    fi
    : >"$run/quarvel.ms"
    : >"$run/plain.ms"
    for _ in $(seq 1 "$changes"); do
        [ $ok = 1 ] || break
        # Quarvel to mode 1 (Mode 2 on screen), then the plain client back to mode 0.
        if ! "$xw" modechange 1 2>>"$run/steps.log" | awk '{ print $1 }' >>"$run/quarvel.ms" ||
            [ ! -s "$run/quarvel.ms" ]; then
            why="a mode change did not end in Idle"
            ok=0
            break
        fi
        # The plain client with the button polled as during Quarvel's change: the
        # screen reader's polling makes the machine busier, and a busier machine
        # wakes the relay and its clients sooner.
        "$xw" watch 120 >"$run/watch.out" 2>>"$run/steps.log" &
        watcher=$!
        pids+=("$watcher")
        if ! await_word watching "$run/watch.out" ||
            ! timeout 300 "$client" batches "$port" "$run/modes.csv" 0 2>>"$run/steps.log" |
            awk '{ print $1 }' >>"$run/plain.ms"; then
            why="the plain client's change did not complete"
            ok=0
        fi
        stop "$watcher"
        forget "$watcher"
    done
    if [ $ok = 1 ]; then
        q=$(median <"$run/quarvel.ms")
        p=$(median <"$run/plain.ms")
        r=$(ratio "$q" "$p")
        echo "BENCH window n=$n mode change, click to Idle: $q ms | $batches batches, median of $changes" \
            "| baseline (plain client, same batches) $p ms | ratio $r | target <= 1.3: $(verdict "$r" 1.3)"
        printf '%s\n' "$q" >"$run/q"
    else
        missed "$n" "mode change, click to Idle" "$why" "ratio <= 1.3"
    fi
    # After the changes, as a user pages through their outcome: a click into the
    # grid (untimed) gives it the keys, then Page Down.
    if [ $ok = 1 ] && out=$("$xw" scroll "$reps" 2>>"$run/steps.log"); then
        read -r scr _ <<<"$out"
        echo "BENCH window n=$n scroll one page to pixels: $scr ms | median of $reps pages" \
            "| target <= 16 ms: $(verdict "$scr" 16)"
    else
        # The window is still there for the figures that follow.
        missed "$n" "scroll one page to pixels" "$([ $ok = 1 ] && echo "a page did not show" || echo "$why")" "<= 16 ms"
    fi
    # The window's peak after all of the above: the load, the values, selects,
    # changes and pages.
    hwm=
    [ -n "$qpid" ] && hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$qpid/status" 2>/dev/null || true)
    if [ $ok = 1 ] && [ -n "$hwm" ]; then
        # The whole process, the share of a window without channels included.
        echo "BENCH window n=$n peak memory of the window, whole process:" \
            "$(awk -v k="$hwm" 'BEGIN { printf "%.0f", k / 1024 }') MiB" \
            "| $(awk -v k="$hwm" -v n="$n" 'BEGIN { printf "%.3g", k / n }') KiB per channel"
        if [ -n "$baseHwm" ]; then
            per=$(awk -v k="$hwm" -v b="$baseHwm" -v n="$n" 'BEGIN { printf "%.3g", (k - b) / n }')
            echo "BENCH window n=$n peak memory of the window per channel, above a one-channel window:" \
                "$per KiB | (peak $(awk -v k="$hwm" 'BEGIN { printf "%.0f", k / 1024 }') MiB" \
                "- the one-channel window's $(awk -v k="$baseHwm" 'BEGIN { printf "%.1f", k / 1024 }') MiB)" \
                "/ $n channels | target <= 4 KiB: $(verdict "$per" 4)"
        else
            missed "$n" "peak memory of the window per channel, above a one-channel window" \
                "no one-channel window measured: $baseWhy" "<= 4 KiB"
        fi
    elif [ -n "$hwm" ]; then
        missed "$n" "peak memory of the window per channel, above a one-channel window" \
            "$why (peak resident $((hwm / 1024)) MiB before it stopped)" "<= 4 KiB"
    else
        missed "$n" "peak memory of the window per channel, above a one-channel window" \
            "$why" "<= 4 KiB"
    fi
    # "-" for a figure not measured.
    printf '%s %s %s\n' "${q:--}" "${sel:--}" "${scr:--}" >"$run/growth"
    why=
}

# Select and Hello under a steady flood of value events, in a start of their own.
flood_figures() {
    local n=$1 run=$2 reps=$3 out fsel first hus hp95 hms tf th
    tf=$(target "$n" 40 80)
    th=$(target "$n" 2 4)
    if ! start_sim "$run" --flood "$flood" || ! start_window "$run"; then
        missed "$n" "select under $flood events/s" "$why" "<= $tf ms"
        missed "$n" "Hello round trip under $flood events/s" "$why" "<= $th ms"
        printf ' - -\n' >>"$run/growth"
        why=
        return
    fi
    if out=$("$xw" select "$reps" 2>>"$run/steps.log"); then
        read -r fsel _ first <<<"$out"
        echo "BENCH window n=$n select under $flood events/s: $fsel ms | median of $reps," \
            "the first after the load $first ms | target <= $tf ms: $(verdict "$fsel" "$tf")"
    else
        missed "$n" "select under $flood events/s" "a select did not show its colours" "<= $tf ms"
    fi
    if out=$(timeout 300 "$client" hello "$port" 200 2>>"$run/steps.log"); then
        read -r hus hp95 _ <<<"$out"
        hms=$(awk -v u="$hus" 'BEGIN { printf "%.3g", u / 1000 }')
        echo "BENCH window n=$n Hello round trip under $flood events/s: $hms ms" \
            "| 95th percentile $(awk -v u="$hp95" 'BEGIN { printf "%.3g", u / 1000 }') ms, 200 round trips" \
            "| target <= $th ms: $(verdict "$hms" "$th")"
    else
        missed "$n" "Hello round trip under $flood events/s" "no answer in time" "<= $th ms"
    fi
    printf ' %s %s\n' "${fsel:--}" "${hms:--}" >>"$run/growth"
}

# The run directory $2 for n channels: the files, the binary and its configuration.
# Prints the batches of a change that moves every channel.
prepare_run() {
    local n=$1 run=$2
    mkdir -p "$run"
    "$client" files "$n" "$run"
    cp "$quarvel" "$run/quarvel"
    # The log file tells a refused file apart from a slow start; without the
    # verbose log it holds a few lines per start and change.
    cat >"$run/config.cfg" <<CFG
STARS_IP        127.0.0.1
STARS_PORT      $port
NAME_ON_STARS   kLindo
KEY_ON_STARS    kLindo.key
Modes_File      modes.csv
lang            English
WRITE_LOG       1
LOG_FILE        quarvel-log.txt
CFG
}

# What the window takes with a single channel, started as at every size and put
# through the same selects and mode changes: what every size's peak holds besides
# its channels (Qt, the fonts, the connection to the X server, the window's own
# widgets, and Qt's picture cache, which the changes' repaints fill up to its bound).
quick=${BENCH_WINDOW_QUICK:-}
baseHwm=
baseWhy="not measured in a quick pass"
run=$work/n1
if [ -z "$quick" ] && prepare_run 1 "$run" >/dev/null && start_sim "$run" && start_window "$run" 1; then
    baseWhy=
    "$xw" select 9 >/dev/null 2>>"$run/steps.log" || true
    for _ in $(seq 1 15); do
        "$xw" modechange 1 >/dev/null 2>>"$run/steps.log" || break
        timeout 60 "$client" batches "$port" "$run/modes.csv" 0 >/dev/null 2>>"$run/steps.log" || break
    done
    baseHwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$qpid/status" 2>/dev/null || true)
    [ -n "$baseHwm" ] || baseWhy="its peak could not be read"
    [ -n "$baseHwm" ] && echo "window: one channel: peak resident $((baseHwm / 1024)) MiB"
elif [ -z "$quick" ]; then
    baseWhy=$why
fi
finish
why=

for n in "${sizes[@]}"; do
    run=$work/n$n
    batches=$(prepare_run "$n" "$run")
    # Quarvel's change moves with the machine's pace more than the plain client's:
    # more of them make the median steadier where they are cheap.
    if [ "$n" -le 1000 ]; then
        reps=9 changes=15 plans=3
    elif [ "$n" -le 4000 ]; then
        reps=7 changes=11 plans=3
    elif [ "$n" -le 10000 ]; then
        reps=5 changes=5 plans=1
    else
        reps=5 changes=3 plans=1
    fi

    # ---- the plain client's values and the headless plan, the relay alone
    if start_sim "$run"; then
        plain=$(timeout 120 "$client" values "$port" "$run/modes.csv" 2>>"$run/steps.log" |
            awk '{ print $1 }') || plain=
        [ -n "$quick" ] || plan_figures "$n" "$run" "$plans"
    else
        missed "$n" "headless --plan, whole process, wall time" "$why" "<= $(target "$n" 0.5 3) s"
        missed "$n" "headless --plan, whole process, peak resident" "$why" \
            "<= $(target "$n" 60 500) MB"
        why=
    fi
    # ---- the window without a flood: start, select, mode change beside the plain
    # client, scroll, peak memory
    window_figures "$n" "$run" "$reps" "$changes" "$batches" "${plain:-0}"
    finish
    # ---- under a steady flood of value events
    if [ -z "$quick" ]; then
        flood_figures "$n" "$run" "$reps"
        finish
    fi
    echo "$n $(tr -d '\n' <"$run/growth")" >>"$work/growth"
done

# Growth from 1000 to 4000 channels, each figure measured at both.
read -r _ a0 b0 c0 d0 e0 < <(awk '$1 == 1000' "$work/growth") || true
read -r _ a1 b1 c1 d1 e1 < <(awk '$1 == 4000' "$work/growth") || true
names=("mode change" "select" "scroll" "select under flood" "Hello under flood")
from=("${a0:-}" "${b0:-}" "${c0:-}" "${d0:-}" "${e0:-}")
to=("${a1:-}" "${b1:-}" "${c1:-}" "${d1:-}" "${e1:-}")
for i in "${!names[@]}"; do
    case "${from[$i]}${to[$i]}" in "" | *-*) continue ;; esac
    [ -n "${from[$i]}" ] && [ -n "${to[$i]}" ] || continue
    g=$(ratio "${to[$i]}" "${from[$i]}")
    echo "BENCH window n=4000 growth of ${names[$i]} from 1000: $g x | target <= 4: $(verdict "$g" 4)"
done
