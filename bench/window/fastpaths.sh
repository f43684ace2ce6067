#!/usr/bin/env bash
# What the Stars client's two fast paths buy: builds the committed tree three times
# in Release (as it stands, without the spin before the one waiting ppoll, without
# the raw send of a read's writes), each from a copy of its own so the working tree
# and the program's code stay as they are, then runs the offscreen mode change
# benchmark and the real-window pass on each, in turn, ROUNDS times.
# Usage: scripts/isolated bench/window/fastpaths.sh [ROUNDS]   (default 2)
#   BENCH_SIZES   channel counts of both (default 1000,4000)
# Prints each run's "BENCH" lines prefixed with the variant's name.
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=${1:-2}
export BENCH_SIZES=${BENCH_SIZES:-1000,4000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each edit must apply exactly once, or the variant would measure nothing new.
variant() {
    local name=$1 from=$2 to=$3 src=$work/$1
    mkdir -p "$src"
    git archive HEAD | tar -x -C "$src"
    if [ -n "$from" ]; then
        [ "$(grep -cF -- "$from" "$src/stars/starsclient.cpp")" = 1 ] ||
            { echo "fastpaths: '$from' is not in stars/starsclient.cpp once" >&2; exit 1; }
        sed -i "s|$from|$to|" "$src/stars/starsclient.cpp"
    fi
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BENCH=ON \
        -DQUARVEL_TESTS=OFF >/dev/null
    cmake --build "$src/build" -j "$(nproc)" --target quarvel stars-sim bench_modechange \
        bench-window-x bench-window-client >/dev/null
}
variant with "" ""
variant no-spin "constexpr qint64 kSpinNs = 60'000;" "constexpr qint64 kSpinNs = 0;"
variant no-raw-send "sent = sendNow(bytes);" "sent = 0;"

export QT_QPA_PLATFORM=offscreen
for round in $(seq 1 "$rounds"); do
    for name in with no-spin no-raw-send; do
        echo "== round $round: $name"
        timeout 900 "$work/$name/build/bench/bench_modechange" -silent 2>&1 |
            sed -n "s/^BENCH /BENCH $name /p"
        BENCH_WINDOW_QUICK=1 timeout 1200 bench/window/pass.sh "$work/$name/build" 2>&1 |
            sed -n "s/^BENCH window \(.*mode change.*\)/BENCH $name window \1/p"
    done
done
