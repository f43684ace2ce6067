#!/usr/bin/env bash
# Installs this build into a temporary station and uses it as an operator would.
#   layout  what cmake --install lays out, an install over a station that keeps the
#           operator's files, and quarvel-station making a station from that install
#   run     the installed stars-sim and quarvel, started from the station, connect
# Usage: test_install.sh layout|run CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
part=$1
cmake=$2
build=$3
source=$4

if [ "$part" = run ] && [ "${QUARVEL_ISOLATED:-}" != 1 ]; then
    echo "SKIP: starts quarvel and stars-sim, which use UDP port 6059: run inside scripts/isolated"
    exit 77
fi

tmp=$(mktemp -d)
pids=()
stop() {
    local pid=$1 i
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    local pid
    for pid in ${pids[@]+"${pids[@]}"}; do
        stop "$pid"
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Polls a condition every 0.1 s for at most 20 s.
wait_for() {
    local i
    for ((i = 0; i < 200; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

install_to() {
    "$cmake" --install "$build" --prefix "$1" >"$tmp/install.log" 2>&1 ||
        fail "cmake --install into $1: $(cat "$tmp/install.log")"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
examples=(config.cfg modes.csv kLindo.key)
# A space in the name: nothing may split the station's path.
station="$tmp/station one"

layout() {
    install_to "$station"
    local f p
    for p in quarvel stars-sim; do
        [ -x "$station/$p" ] || fail "$p not installed into the station"
    done
    for f in "${examples[@]}"; do
        cmp -s "$source/examples/$f" "$station/$f" || fail "$f is not the example"
        cmp -s "$source/examples/$f" "$station/$f.example" || fail "$f.example is not the example"
    done
    if command -v readelf >/dev/null; then
        local paths
        paths=$(readelf -d "$station/quarvel" "$station/stars-sim" | grep -E 'R(UN)?PATH' || true)
        [[ $paths != *"$build"* ]] || fail "an installed program has a run path into $build"
    fi

    # The installed programs find their Qt libraries.
    [ "$("$station/quarvel" --version)" = "quarvel $version" ] || fail "quarvel --version"
    [ "$("$station/stars-sim" --version)" = "stars-sim $version" ] || fail "stars-sim --version"
    local help
    help=$("$station/quarvel" --help) || fail "quarvel --help exited with $?"
    [[ $help == "Usage: quarvel "* ]] || fail "quarvel --help: $help"
    for key in STARS_IP STARS_PORT NAME_ON_STARS KEY_ON_STARS Modes_File; do
        [[ $help == *"  $key "* ]] || fail "quarvel --help does not explain $key"
    done

    [ "$(stat -c %a "$station/kLindo.key")" = 600 ] ||
        fail "kLindo.key is $(stat -c %a "$station/kLindo.key"), not 600"

    local desktop="$station/share/applications/quarvel.desktop"
    grep -qxF "Exec=\"$station/quarvel\"" "$desktop" || fail "menu entry: $(grep Exec "$desktop")"
    # A station's entry is shown; the package's, which starts the pristine station, is not.
    grep -qx 'NoDisplay=false' "$desktop" || fail "station entry: $(grep NoDisplay "$desktop")"
    local packaged="$build/packaging/quarvel.desktop"
    grep -qx 'NoDisplay=true' "$packaged" || fail "package entry: $(grep NoDisplay "$packaged")"
    grep -qx 'Exec=/opt/quarvel/quarvel' "$packaged" || fail "package entry: $(grep Exec "$packaged")"
    grep -q '<svg' "$station/share/icons/hicolor/scalable/apps/quarvel.svg" || fail "no icon"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
        desktop-file-validate "$packaged" || fail "desktop-file-validate $packaged"
    else
        echo "desktop-file-validate missing: the menu entry is not validated"
    fi
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net "$station"/share/metainfo/*.metainfo.xml ||
            fail "appstreamcli validate"
    else
        echo "appstreamcli missing: the AppStream file is not validated"
    fi

    # The operator edits the configuration and the key, removes the mode file; the
    # programs are out of date. An install brings back the programs and the missing
    # file only.
    printf 'STARS_IP        stars-host.invalid\n' >>"$station/config.cfg"
    printf 'operator-key\n' >"$station/kLindo.key"
    cp "$station/config.cfg" "$tmp/config.edited"
    rm "$station/modes.csv"
    printf '#!/bin/sh\necho stale\n' >"$station/quarvel"
    install_to "$station"
    cmp -s "$tmp/config.edited" "$station/config.cfg" || fail "the install replaced config.cfg"
    [ "$(cat "$station/kLindo.key")" = operator-key ] || fail "the install replaced kLindo.key"
    cmp -s "$source/examples/modes.csv" "$station/modes.csv" || fail "modes.csv not restored"
    [ "$("$station/quarvel" --version)" = "quarvel $version" ] || fail "quarvel not updated"
    [ -x "$station/stars-sim" ] || fail "stars-sim gone after the second install"

    prefixes
    station_command
}

# Prefixes that cmake --install refuses before it copies anything, and names it accepts
# that need escaping in the menu entry. Staged under DESTDIR, so that a prefix wrongly
# accepted never writes into the system.
prefixes() {
    ln -s /usr/local "$tmp/local link"
    local refused=(
        "/usr//local" "/usr/local/." "/usr/./local/" "/usr" "/" "//" "/usr/bin/.."
        "$tmp/local link" "$tmp/back\\slash" "$tmp/$(printf 'not\377utf8')"
        "$tmp/$(printf 'return\rhere')" "$tmp/$(printf 'del\177')"
    )
    local p rc out dest="$tmp/staged"
    for p in "${refused[@]}"; do
        rc=0
        out=$(DESTDIR="$dest" "$cmake" --install "$build" --prefix "$p" 2>&1) || rc=$?
        [ $rc != 0 ] || fail "cmake --install --prefix '$p' was accepted"
        [[ $out == *"station"* ]] || fail "cmake --install --prefix '$p' says: $out"
        [ ! -e "$dest" ] || fail "cmake --install --prefix '$p' wrote $(find "$dest" | head -3)"
    done

    local accepted=("$tmp/$(printf 'tab\there')" "$tmp/ステーション 2")
    local desktop expected
    for p in "${accepted[@]}"; do
        install_to "$p"
        [ -x "$p/quarvel" ] || fail "nothing installed into '$p'"
        desktop="$p/share/applications/quarvel.desktop"
        expected=$(printf '%s' "$p" | sed 's/\t/\\t/g')
        grep -qxF "Exec=\"$expected/quarvel\"" "$desktop" ||
            fail "menu entry for '$p': $(grep Exec "$desktop")"
        if command -v desktop-file-validate >/dev/null; then
            desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
        fi
    done
}

# quarvel-station from this install, with a home of its own so nothing touches the real one.
station_command() {
    local script="$source/packaging/quarvel-station"
    local home="$tmp/home"
    local new="$tmp/second station %1"
    mkdir -p "$home" "$new"
    printf 'STARS_PORT 7001\n' >"$new/config.cfg"
    run_station() {
        env -u XDG_DATA_HOME HOME="$home" QUARVEL_PREFIX="$station" sh "$script" "$@"
    }

    local out rc=0
    out=$(run_station 2>&1) || rc=$?
    [ $rc = 2 ] && [[ $out == "Usage: quarvel-station DIR"* ]] ||
        fail "without DIR: exit $rc, $out"
    [ ! -e "$home/.local" ] || fail "without DIR, something was written"

    out=$(run_station "$new") || fail "quarvel-station: $out"
    [ "$(cat "$new/config.cfg")" = "STARS_PORT 7001" ] || fail "quarvel-station replaced config.cfg"
    cmp -s "$source/examples/modes.csv" "$new/modes.csv" || fail "no live modes.csv"
    cmp -s "$source/examples/kLindo.key" "$new/kLindo.key" || fail "no live kLindo.key"
    [ "$("$new/quarvel" --version)" = "quarvel $version" ] || fail "the station's quarvel"
    [ -x "$new/stars-sim" ] || fail "no stars-sim in the station"
    for key in STARS_IP STARS_PORT NAME_ON_STARS KEY_ON_STARS modes.csv; do
        [[ $out == *"$key"* ]] || fail "quarvel-station does not say to edit $key: $out"
    done

    local entries=("$home"/.local/share/applications/*.desktop)
    [ ${#entries[@]} = 1 ] && [ -f "${entries[0]}" ] || fail "menu entries: ${entries[*]}"
    # The path is quoted and its % doubled.
    grep -qxF "Exec=\"$tmp/second station %%1/quarvel\"" "${entries[0]}" ||
        fail "menu entry: $(grep Exec "${entries[0]}")"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "${entries[0]}" || fail "desktop-file-validate ${entries[0]}"
    fi

    grep -qx 'NoDisplay=true' "${entries[0]}" && fail "a station's menu entry is hidden"
    [ "$(stat -c %a "$new/kLindo.key")" = 600 ] || fail "the station's kLindo.key is not 600"

    # Once more over the same station: the same entry, the operator's file kept.
    run_station "$new" >/dev/null || fail "quarvel-station over an existing station"
    [ "$(cat "$new/config.cfg")" = "STARS_PORT 7001" ] || fail "second run replaced config.cfg"
    entries=("$home"/.local/share/applications/*.desktop)
    [ ${#entries[@]} = 1 ] || fail "a second run added an entry: ${entries[*]}"

    station_planted
}

# A station in a directory that someone else owns: names planted there, as files the
# program would write through or as a directory it would copy into, are never followed.
station_planted() {
    local planted="$tmp/planted" outside="$tmp/outside" apps="$home/.local/share/applications"
    mkdir -p "$planted"
    printf 'not to be overwritten\n' >"$outside"
    local name
    for name in .quarvel.new .stars-sim.new quarvel kLindo.key; do
        ln -s "$outside" "$planted/$name"
    done
    local sum
    sum=$(printf '%s' "$planted" | cksum | cut -d ' ' -f 1)
    ln -s "$outside" "$apps/.quarvel-planted-$sum.desktop.new"
    run_station "$planted" >/dev/null || fail "quarvel-station over planted links"
    [ "$(cat "$outside")" = "not to be overwritten" ] || fail "a planted link was written through"
    [ ! -L "$planted/quarvel" ] && [ "$("$planted/quarvel" --version)" = "quarvel $version" ] ||
        fail "the planted quarvel link was not replaced by the program"
    [ -L "$planted/kLindo.key" ] || fail "the operator's kLindo.key link was replaced"
    grep -q "^Exec=.*planted/quarvel" "$apps/quarvel-planted-$sum.desktop" ||
        fail "no menu entry for the planted station"
    local left
    left=$(find "$planted" "$apps" -name '.*' ! -name '.*.new' -newer "$outside")
    [ -z "$left" ] || fail "temporary files left: $left"

    # Refused with a message, and nothing copied.
    local out rc
    for name in quarvel stars-sim; do
        rm -rf "$planted"
        mkdir -p "$planted/$name"
        rc=0
        out=$(run_station "$planted" 2>&1) || rc=$?
        [ $rc = 1 ] && [[ $out == *"$planted/$name is a directory"* ]] ||
            fail "a station whose $name is a directory: exit $rc, $out"
        [ -z "$(ls -A "$planted/$name")" ] || fail "copied into the directory $name"
        [ ! -e "$planted/config.cfg" ] || fail "a refused station got config.cfg"
    done

    local names=("$(printf 'not\377utf8')" "$(printf 'bell\a')" "$(printf 'line\nbreak')")
    for name in "${names[@]}"; do
        rc=0
        out=$(run_station "$tmp/$name" 2>&1) || rc=$?
        [ $rc = 1 ] && [[ $out == *"menu entry"* ]] || fail "station '$name': exit $rc, $out"
        [ ! -e "$tmp/$name" ] || fail "station '$name' was created"
    done

    # A tab is escaped in every value that holds the path.
    local tabbed="$tmp/$(printf 'tab\tstation')"
    run_station "$tabbed" >/dev/null || fail "quarvel-station with a tab in the name"
    sum=$(printf '%s' "$tabbed" | cksum | cut -d ' ' -f 1)
    local entry="$apps/quarvel-tab_station-$sum.desktop"
    grep -qxF "Exec=\"$tmp/tab\\tstation/quarvel\"" "$entry" || fail "entry: $(grep Exec "$entry")"
    grep -qxF 'Name=Quarvel (tab\tstation)' "$entry" || fail "entry: $(grep Name= "$entry")"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
    fi
}

run() {
    install_to "$station"
    "$station/stars-sim" --port 0 --keys "$station/kLindo.key" --modes "$station/modes.csv" \
        --initial-mode 0 --move-time 0 >"$tmp/sim.log" 2>&1 &
    pids+=($!)
    local sim=$!
    listening() {
        grep -q 'stars-sim listening on 127.0.0.1:[0-9]' "$tmp/sim.log" ||
            ! kill -0 $sim 2>/dev/null
    }
    wait_for listening || fail "stars-sim did not listen within 20 s"
    kill -0 $sim 2>/dev/null || fail "stars-sim stopped: $(cat "$tmp/sim.log")"
    local port
    port=$(sed -n 's/.*stars-sim listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$tmp/sim.log")

    # The operator's edit: the simulator's port.
    sed -i "s/^STARS_PORT .*/STARS_PORT      $port/" "$station/config.cfg"
    grep -qx "STARS_PORT      $port" "$station/config.cfg" || fail "config.cfg has no STARS_PORT"
    # Started from another directory: the station's files are found all the same.
    (cd "$tmp" && QT_QPA_PLATFORM=offscreen exec "$station/quarvel" -e >quarvel.log 2>&1) &
    pids+=($!)
    local quarvel=$!

    # Connected: logged in with the key, and every channel of the mode file asked.
    local addresses
    addresses=$(awk -F, 'toupper($1) == "DEF" { print $5 ($6 == "" ? "" : "." $6) }' \
        "$station/modes.csv")
    [ "$(wc -l <<<"$addresses")" -ge 2 ] || fail "no channels in modes.csv"
    connected() {
        local a
        grep -qE 'login #[0-9]+: kLindo$' "$tmp/sim.log" || return 1
        while read -r a; do
            grep -qF "recv kLindo: kLindo>$a GetValue" "$tmp/sim.log" || return 1
        done <<<"$addresses"
    }
    alive() { kill -0 $quarvel 2>/dev/null && kill -0 $sim 2>/dev/null; }
    connected_or_gone() { connected || ! alive; }
    wait_for connected_or_gone || true
    connected || fail "quarvel did not connect within 20 s (alive: $(alive && echo yes || echo no))
--- stars-sim:
$(tail -n 20 "$tmp/sim.log")
--- quarvel:
$(tail -n 20 "$tmp/quarvel.log")"
    alive || fail "a program stopped after connecting"
    stop $quarvel
    stop $sim
    pids=()
}

case $part in
layout) layout ;;
run) run ;;
*) fail "unknown part $part" ;;
esac
echo "PASS: install $part"
