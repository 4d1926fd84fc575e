#!/usr/bin/env bash
# Builds vantrel and its simulated device, writes the blink example into the
# device, reads the flash back as Intel HEX and compares the bytes with the
# file written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel vantrel-sim >/dev/null
bin=$root/build/release
firmware=examples/blink/blink.hex

work=$(mktemp -d)
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The simulator prints its pseudo-terminal's path once the port can be opened.
"$bin/sim/vantrel-sim" --link "$work/stm32" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do
    [ -s "$work/sim.out" ] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "vantrel-sim did not start:" >&2
        cat "$work/sim.err" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$work/sim.out" ]; then
    echo "vantrel-sim did not report its port within 10 s" >&2
    exit 1
fi

# Intel HEX text differs in record length and address records; the bytes
# are what must match. The host's objcopy reads and writes both forms.
objcopy -I ihex -O binary "$firmware" "$work/written.bin"
length=$(($(wc -c <"$work/written.bin")))

echo "\$ vantrel -p$work/stm32 $firmware"
"$bin/vantrel" -p"$work/stm32" "$firmware"
echo "\$ vantrel -p$work/stm32 -r0x08000000:$length > readback.hex"
"$bin/vantrel" -p"$work/stm32" -r0x08000000:"$length" >"$work/readback.hex"
objcopy -I ihex -O binary "$work/readback.hex" "$work/readback.bin"

if cmp -s "$work/written.bin" "$work/readback.bin"; then
    echo "The $length bytes read back from the device are those of $firmware."
else
    echo "The bytes read back differ from those of $firmware:" >&2
    cmp -l "$work/written.bin" "$work/readback.bin" | head >&2 || true
    exit 1
fi

# A board behind an adapter served over the network, its reset on DTR# and
# BOOT0 on RTS# wired straight (-c1): --probe finds the wiring.
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
"$bin/sim/vantrel-sim" --rfc2217 0 --wiring 1 >"$work/board.out" 2>"$work/board.err" &
sim_pid=$!
for _ in $(seq 200); do
    [ -s "$work/board.out" ] && break
    sleep 0.05
done
board=$(cat "$work/board.out")
echo "\$ vantrel -p$board --probe"
"$bin/vantrel" -p"$board" --probe
echo "\$ vantrel -p$board -c1 $firmware"
"$bin/vantrel" -p"$board" -c1 "$firmware"
