#!/usr/bin/env bash
# The whole benchmark run: builds vantrel, vantrel-sim and the benchmark tools
# in build-bench (Release) and runs bench/run.py, which prints the users' table
# and a summary table at the end. Takes about eight minutes; needs
# Google Benchmark, python3, arm-none-eabi-objcopy and -ld, srec_cat, strace
# and GNU time (apt-get install -y libbenchmark-dev python3
# binutils-arm-none-eabi srecord strace time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vantrel vantrel-sim vantrel-bench vantrel-trace >/dev/null
exec python3 "$root/bench/run.py" "$build"
