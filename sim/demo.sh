#!/usr/bin/env bash
# Builds vantrel and its simulated device, writes a sample firmware image into
# the device, reads it back as Intel HEX and compares it with the file written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel vantrel-sim >/dev/null
bin=$root/build/release
sample=$root/examples/sample.hex

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/sim/vantrel-sim" --link "$work/port" >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/port" ] && break; sleep 0.05; done

cd "$work"
echo "\$ vantrel -p$work/port examples/sample.hex"
"$bin/vantrel" -p"$work/port" "$sample"
echo "\$ vantrel -p$work/port -r0x08000000:6000 > readback.hex"
"$bin/vantrel" -p"$work/port" -r0x08000000:6000 >readback.hex
if cmp -s "$sample" readback.hex; then
    echo "The image read back from the device is the file that was written."
else
    echo "The image read back differs from the file written:" >&2
    diff "$sample" readback.hex | head >&2
    exit 1
fi
