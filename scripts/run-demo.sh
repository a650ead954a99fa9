#!/usr/bin/env bash
# The main job: a real firmware update by tunerflash against the module simulator.
#
# Builds tunerflash and modsim when they are missing (in BUILD_DIR, default build/), starts modsim
# on a pseudo-terminal with GPIO files for the module's power and reset lines, writes a sample
# firmware image (16 blocks of 256 bytes for the simulator's module type) and a configuration file
# naming the simulator's line and the GPIO files, all in a temporary directory, and runs
#   tunerflash -c CONFIG -f FIRMWARE -v
# tunerflash always exits with 1; this script exits with 0 when the simulator received the whole
# image and tunerflash reported UPDATE DONE.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
TUNERFLASH="$BUILD_DIR/app/tunerflash"
MODSIM="$BUILD_DIR/tests/sim/modsim"

# --- build what is missing -------------------------------------------------------------------
if [[ ! -x "$TUNERFLASH" || ! -x "$MODSIM" ]]; then
    if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target tunerflash modsim
fi

# --- temporary directory with GPIO files, firmware and configuration --------------------------
WORK="$(mktemp -d /tmp/tunerflash-demo.XXXXXX)"
MODSIM_PID=""
cleanup() {
    if [[ -n "$MODSIM_PID" ]] && kill -0 "$MODSIM_PID" 2>/dev/null; then
        kill -TERM "$MODSIM_PID" 2>/dev/null || true
        wait "$MODSIM_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

POWER="$WORK/ZQShutdownPin"
RESET="$WORK/ZQResetPin"
printf '\x00' >"$POWER"
printf '\x00' >"$RESET"

# Header fields (24-bit little-endian): new version 0x0A0000 at 40, accepted module versions
# 0x000000..0xFFFFFF at 44 and 48, module type 0x010100 at 60; the rest is filler.
FIRMWARE="$WORK/firmware.bin"
BLOCKS=16
{
    head -c 40 /dev/zero | tr '\0' '\125'
    printf '\x00\x00\x0a\x00'
    printf '\x00\x00\x00\x00'
    printf '\xff\xff\xff\x00'
    head -c 8 /dev/zero
    printf '\x00\x01\x01\x00'
    head -c $((BLOCKS * 256 - 64)) /dev/zero | tr '\0' '\125'
} >"$FIRMWARE"
IMAGE_OUT="$WORK/received.bin"

# --- the simulator ----------------------------------------------------------------------------
"$MODSIM" --power "$POWER" --reset "$RESET" --image "$IMAGE_OUT" >"$WORK/modsim.out" 2>"$WORK/modsim.err" &
MODSIM_PID=$!
for _ in $(seq 1 100); do
    [[ -s "$WORK/modsim.out" ]] && break
    sleep 0.05
done
SLAVE="$(head -n 1 "$WORK/modsim.out")"
if [[ -z "$SLAVE" ]]; then
    echo "run-demo: modsim did not start" >&2
    cat "$WORK/modsim.err" >&2
    exit 1
fi

CONFIG="$WORK/tunerflash.cfg"
printf 'SER_DEV:%s SHTDN_PIN:%s RESET_PIN:%s\n' "$SLAVE" "$POWER" "$RESET" >"$CONFIG"

echo "run-demo: module simulator on $SLAVE; $TUNERFLASH -c $CONFIG -f $FIRMWARE -v"
set +e
"$TUNERFLASH" -c "$CONFIG" -f "$FIRMWARE" -v | tee "$WORK/tunerflash.out"
STATUS=${PIPESTATUS[0]}
set -e
echo "run-demo: tunerflash exited with $STATUS"

kill -TERM "$MODSIM_PID"
wait "$MODSIM_PID" || true
MODSIM_PID=""
cat "$WORK/modsim.err"

if cmp -s "$FIRMWARE" "$IMAGE_OUT" && grep -qx 'ZQUpdater Status: UPDATE DONE' "$WORK/tunerflash.out"; then
    echo "run-demo: the module received the whole image ($BLOCKS blocks); update done"
    exit 0
fi
echo "run-demo: the update did not complete" >&2
exit 1
