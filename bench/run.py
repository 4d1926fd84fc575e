#!/usr/bin/env python3
"""The benchmarks of vantrel, run by bench/run.sh with the build directory.

1. Link efficiency: 64 KiB written and read through vantrel-sim at 115200 bit/s
   with 1 ms and 16 ms reply latency, against the protocol's lower bound, and
   where the time above the bound goes (vantrel-trace against the paced and
   an unpaced simulator).
2. CPU while waiting: user + system CPU of a 1 MiB write through the simulator
   on the same line, which also gives the bound for a long transfer; the same
   1 MiB read back.
3. Hex loading: vantrel against objcopy and srec_cat on a 1 MiB image, in
   alternating runs, and the Google Benchmark cases in MB/s. ELF loading: the
   same image as an ELF executable, and its memory with 20 MB of debug
   sections beside it.
4. The 1 MiB read dump: its standard output against the read, to /dev/null,
   a pipe and a file.
5. The fast line: 64 KiB and 1 MiB written and read at 921600 bit/s.
6. Verify: what -v adds to a 64 KiB write through vantrel-sim at 115200 bit/s
   with 1 ms latency, against the write itself and the read-back's bound.
7. Erase as needed: -e against the default write through vantrel-sim's F4
   and F7 profiles at their typical erase times, 115200 bit/s, 1 ms latency:
   the blink example, a 22 KiB image, and a boot loader and an application
   with a gap written as two runs.
9. Write confirmation: what the samples after each page add to a 64 KiB
   write on the F1 profile at 115200 bit/s, with 1 ms and 20 ms latency.
10. -e against the default write for the same 64 KiB on the F1 profile.
Also: the system calls the port layer makes, and how exactly timeouts end.

Prints the results as it goes, then the users' table (every transfer against
its bound, hex loading against the other tools) and the summary table.
"""

import json
import os
import random
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
VANTREL = os.path.join(BUILD, "vantrel")
TRACE = os.path.join(BUILD, "bench", "vantrel-trace")
SIM = os.path.join(BUILD, "sim", "vantrel-sim")
GBENCH = os.path.join(BUILD, "bench", "vantrel-bench")

FLASH_BASE = 0x08000000
BITS_PER_BYTE = 11          # start bit, 8 data bits, even parity, stop bit
BOOT_PAUSES_S = 0.150       # reset held 50 ms, then 100 ms before synchronisation
RUN_RESET_S = 0.050         # reset held 50 ms with boot-select at its run level
SIM_COMMANDS = 11           # codes in the simulator's GET reply by default
BLOCK = 256

# Only the system's own tools: a vantrel.ini along a user's PATH would change
# what every run of vantrel does.
ENV = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}

work = tempfile.mkdtemp(prefix="vantrel-bench-")
summary = []   # (benchmark, result, goal, met)
transfers = {}  # (operation, byte count, bit/s, latency ms): (wall time, bound), for the users' table
loading = []    # (format, MB of text, vantrel, objcopy, srec_cat), for the users' table


def note(text=""):
    print(text, flush=True)


def fail(text):
    note("bench: " + text)
    sys.exit(1)


def tool(name):
    path = shutil.which(name, path=ENV["PATH"])
    if path is None:
        fail(f"{name} is not installed: apt-get install -y binutils-arm-none-eabi srecord strace time")
    return path


OBJCOPY = tool("arm-none-eabi-objcopy")
LD = tool("arm-none-eabi-ld")
# A child's peak memory as GNU time reports it: a child spawned from this
# process would count this process's pages too.
GNU_TIME = tool("time")
SREC_CAT = tool("srec_cat")
STRACE = tool("strace")


# ---------------------------------------------------------------------------
# Hex files: written here, independently of the tool's own writer.

def intel_hex(data, base, per_record):
    lines = []

    def record(kind, offset, payload):
        body = bytes([len(payload), offset >> 8, offset & 0xFF, kind]) + payload
        return ":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF)

    page = None
    for i in range(0, len(data), per_record):
        address = base + i
        if address >> 16 != page:
            page = address >> 16
            lines.append(record(4, 0, page.to_bytes(2, "big")))
        lines.append(record(0, address & 0xFFFF, data[i:i + per_record]))
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


def s3_records(data, base, per_record):
    lines = ["S00600004844521B"]
    for i in range(0, len(data), per_record):
        chunk = data[i:i + per_record]
        body = bytes([len(chunk) + 5]) + (base + i).to_bytes(4, "big") + chunk
        lines.append("S3" + body.hex().upper() + "%02X" % (~sum(body) & 0xFF))
    body = bytes([5]) + base.to_bytes(4, "big")
    lines.append("S7" + body.hex().upper() + "%02X" % (~sum(body) & 0xFF))
    return "\n".join(lines) + "\n"


def read_intel_hex(text):
    """The bytes of a dump that starts at FLASH_BASE, checked record by record."""
    out = bytearray()
    upper = 0
    for line in text.splitlines():
        body = bytes.fromhex(line[1:])
        if line[0] != ":" or sum(body) & 0xFF:
            raise ValueError("bad record " + line)
        kind = body[3]
        if kind == 4:
            upper = int.from_bytes(body[4:6], "big") << 16
        elif kind == 0:
            offset = (upper | int.from_bytes(body[1:3], "big")) - FLASH_BASE
            if offset != len(out):
                raise ValueError("gap at " + line)
            out += body[4:-1]
    return bytes(out)


def write_file(name, content):
    path = os.path.join(work, name)
    with open(path, "wb" if isinstance(content, bytes) else "w") as f:
        f.write(content)
    return path


# ---------------------------------------------------------------------------
# Running processes: wall time from spawn to exit, CPU from wait4.

def run(argv, stdout=None, stdin=None):
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin or os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, os.path.join(work, "stderr.txt"),
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, ENV, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def run_into_pipe(argv):
    """argv with its standard output read by cat through a pipe."""
    read_end, write_end = os.pipe()
    cat = os.posix_spawn("/bin/cat", ["cat"], ENV, file_actions=[
        (os.POSIX_SPAWN_DUP2, read_end, 0), (os.POSIX_SPAWN_CLOSE, write_end),
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    os.close(read_end)
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_DUP2, write_end, 1),
               (os.POSIX_SPAWN_OPEN, 2, os.path.join(work, "stderr.txt"),
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, ENV, file_actions=actions)
    os.close(write_end)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    os.waitpid(cat, 0)
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def expect(result, code, what):
    if result[2] != code:
        with open(os.path.join(work, "stderr.txt")) as f:
            fail(f"{what}: exit status {result[2]}, expected {code}\n{f.read()}")
    return result


class Sim:
    """vantrel-sim on its pseudo-terminal for the time of a with block."""

    count = 0

    def __init__(self, *options):
        Sim.count += 1
        self.link = os.path.join(work, f"stm32-{Sim.count}")
        self.events = os.path.join(work, f"events-{Sim.count}.jsonl")
        self.argv = [SIM, "--link", self.link, "--events", self.events, *options]

    def __enter__(self):
        self.process = subprocess.Popen(self.argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        if not ready or not self.process.stdout.readline():
            self.process.kill()
            fail("vantrel-sim did not start: " + self.process.stderr.read().decode())
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)

    def port(self):
        return "-p" + self.link


# ---------------------------------------------------------------------------
# The protocol's lower bound.

def exchanges(operation, count):
    """(bytes from the host, bytes from the device) of every exchange; each
    exchange ends with one reply of the device."""
    out = [(1, 1),                               # synchronisation byte, ACK
           (2, 1 + 2 + SIM_COMMANDS + 1)]        # GET: ACK, N, version, N codes, ACK
    if operation == "write":
        out += [(2, 1), (3, 1)]                  # EXTENDED ERASE, then the mass-erase code
    for offset in range(0, count, BLOCK):
        n = min(BLOCK, count - offset)
        out += [(2, 1), (5, 1)]                  # the command, the address frame
        out += [(n + 2, 1)] if operation == "write" else [(2, 1 + n)]
    return out


def lower_bound(operation, count, baud, latency_ms):
    """Every byte both ways, every reply's latency and the pauses; the
    simulators here erase at once (no --erase-ms)."""
    steps = exchanges(operation, count)
    wire_bytes = sum(a + b for a, b in steps)
    seconds = wire_bytes * BITS_PER_BYTE / baud + len(steps) * latency_ms / 1000
    return seconds + BOOT_PAUSES_S + RUN_RESET_S, wire_bytes, len(steps)


# ---------------------------------------------------------------------------
# vantrel-trace: every send, receive and pause of one run.

def read_trace(path):
    calls = []
    with open(path) as f:
        for line in f:
            kind, *numbers = line.split()
            numbers = [int(n) for n in numbers]
            if kind == "main":
                main = numbers
            else:
                calls.append((kind, *numbers))
    return main, calls


def where_time_goes(path, wall, baud, latency_ms):
    """The run's time split into the bound and what lies above it."""
    (main_begin, main_end), calls = read_trace(path)
    byte_s = BITS_PER_BYTE / baud if baud else 0
    parts = dict(bound=0.0, sends=0.0, waits=0.0, replies=0.0, between=0.0)
    exchanges_seen = 0
    pause_total = 0.0
    last_end = None
    i = 0
    while i < len(calls):
        kind, begin, end, size, *done = calls[i]
        if last_end is not None:
            parts["between"] += (begin - last_end) / 1e9
        if kind == "pause":
            pause_total += (end - begin) / 1e9
            parts["bound"] += size / 1000
            last_end = end
            i += 1
            continue
        # A send and the receives of its reply.
        received = 0
        reply_end = end
        j = i + 1
        while j < len(calls) and calls[j][0] == "receive":
            received += calls[j][4]
            reply_end = calls[j][2]
            j += 1
        exchanges_seen += 1
        ideal = (done[0] + received) * byte_s + latency_ms / 1000
        parts["bound"] += ideal
        parts["sends"] += (end - begin) / 1e9
        parts["waits"] += (reply_end - end) / 1e9 - ideal
        parts["replies"] += (reply_end - end) / 1e9
        last_end = reply_end
        i = j
    parts["pauses"] = pause_total - sum(c[3] for c in calls if c[0] == "pause") / 1000
    parts["before"] = (calls[0][1] - main_begin) / 1e9
    parts["after"] = (main_end - last_end) / 1e9
    parts["process"] = wall - (main_end - main_begin) / 1e9
    parts["exchanges"] = exchanges_seen
    return parts


# ---------------------------------------------------------------------------

def machine():
    note("== machine")
    note(f"nproc: {os.cpu_count()}")
    lscpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines()
    for line in lscpu[:10]:
        note("  " + line)
    note(f"kernel: {os.uname().release}")
    note("load average at start: %.2f %.2f %.2f" % os.getloadavg())


def google_benchmarks():
    note("\n== Google Benchmark: hex reading and writing, the port layer on a pty")
    out = os.path.join(work, "gbench.json")
    subprocess.run([GBENCH, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                    f"--benchmark_out={out}", "--benchmark_out_format=json"], check=True, env=ENV)
    with open(out) as f:
        results = json.load(f)["benchmarks"]
    # Keyed by the function's name: "BM_port_send/iterations:1000/manual_time" is BM_port_send.
    return {r["run_name"].split("/")[0]: r for r in results if r.get("aggregate_name") == "median"}


def hex_loading(gbench):
    note("\n== Hex loading: a 1 MiB image, alternating runs, medians")
    image = random.Random(20240917).randbytes(1 << 20)
    write_file("image.bin", image)
    files = {"Intel HEX": (write_file("image.hex", intel_hex(image, FLASH_BASE, 16)), "ihex", "-Intel"),
             "S3 records": (write_file("image.s37", s3_records(image, FLASH_BASE, 16)), "srec", "-Motorola")}
    empty = write_file("empty.hex", "")
    out_bin = os.path.join(work, "out.bin")
    rounds = 15
    rows = []
    for name, (path, bfd_format, srec_format) in files.items():
        size_mb = os.path.getsize(path) / 1e6
        commands = {
            "vantrel, read run (no pause)": ([VANTREL, path, "-r0x08000000:1", "-p/nonexistent"], 5),
            "vantrel, write run (+50 ms reset)": ([VANTREL, path, "-p/nonexistent"], 5),
            "vantrel, empty file (floor)": ([VANTREL, empty, "-r0x08000000:1", "-p/nonexistent"], 5),
            "objcopy -I %s -O binary" % bfd_format: ([OBJCOPY, "-I", bfd_format, "-O", "binary", path, out_bin], 0),
            "srec_cat %s -o -Binary" % srec_format: ([SREC_CAT, path, srec_format, "-offset", "-0x08000000",
                                                      "-o", out_bin, "-Binary"], 0),
        }
        for label, (argv, code) in commands.items():
            if code == 0:
                expect(run(argv), 0, label)
                with open(out_bin, "rb") as f:
                    if f.read() != image:
                        fail(label + " did not give the image back")
        times = {label: [] for label in commands}
        for _ in range(rounds):
            for label, (argv, code) in commands.items():
                times[label].append(expect(run(argv), code, label)[0])
        medians = {label: statistics.median(t) for label, t in times.items()}
        ours = medians["vantrel, read run (no pause)"]
        note(f"-- {name}: {size_mb:.2f} MB, {rounds} rounds")
        for label, median in medians.items():
            note(f"   {label:40s} {median * 1000:8.2f} ms   x{median / ours:5.2f}")
        objcopy = next(m for label, m in medians.items() if label.startswith("objcopy"))
        srec_cat = next(m for label, m in medians.items() if label.startswith("srec_cat"))
        rows.append((name, size_mb, ours, objcopy, srec_cat))
    loading.extend(rows)
    for name, size_mb, ours, objcopy, srec_cat in rows:
        summary.append((f"3. Load 1 MiB as {name} ({size_mb:.2f} MB), whole process",
                        f"vantrel {ours * 1000:.1f} ms; objcopy {objcopy * 1000:.1f} ms (x{objcopy / ours:.1f}); "
                        f"srec_cat {srec_cat * 1000:.1f} ms (x{srec_cat / ours:.1f})",
                        "faster than both", ours < objcopy and ours < srec_cat))
    for key, name in (("BM_load_hex_file_intel", "Intel HEX"), ("BM_load_hex_file_srec", "S3 records")):
        r = gbench[key]
        summary.append((f"3. load_hex_file, 1 MiB as {name} (Google Benchmark)",
                        f"{r['MB']:.0f} MB/s ({r['real_time']:.2f} ms)", "", None))
    r = gbench["BM_dump_hex"]
    summary.append(("3. dump_hex, 1 MiB in 32-byte records (Google Benchmark)",
                    f"{r['MB']:.0f} MB/s ({r['real_time']:.2f} ms)", "", None))


def elf_loading():
    note("\n== ELF loading: a 1 MiB image as an ELF executable, alternating runs, medians")
    image = random.Random(20240917).randbytes(1 << 20)
    raw = write_file("elf-image.bin", image)
    obj = os.path.join(work, "elf-image.o")
    elf = os.path.join(work, "elf-image.elf")
    debug = os.path.join(work, "elf-debug.elf")
    expect(run([OBJCOPY, "-I", "binary", "-O", "elf32-littlearm", "-B", "arm",
                "--rename-section", ".data=.text,alloc,load,readonly,code,contents", raw, obj]), 0, "objcopy to an object")
    expect(run([LD, "--section-start=.text=0x08000000", "-e", "0x08000000", "-o", elf, obj]), 0, "ld")
    write_file("elf-debug.dat", random.Random(5).randbytes(20_000_000))
    expect(run([OBJCOPY, "--add-section", ".debug_big=" + os.path.join(work, "elf-debug.dat"),
                "--set-section-flags", ".debug_big=readonly,debug", elf, debug]), 0, "objcopy --add-section")
    out_bin = os.path.join(work, "out.bin")
    expect(run([OBJCOPY, "-O", "binary", elf, out_bin]), 0, "objcopy -O binary")
    with open(out_bin, "rb") as f:
        if f.read() != image:
            fail("the ELF does not hold the image")
    commands = {
        "vantrel, 1 MiB ELF, read run": [VANTREL, elf, "-r0x08000000:1", "-p/nonexistent"],
        "vantrel, same + 20 MB debug, read run": [VANTREL, debug, "-r0x08000000:1", "-p/nonexistent"],
        "objcopy -O binary": [OBJCOPY, "-O", "binary", elf, out_bin],
    }
    rounds = 15
    times = {label: [] for label in commands}
    peak = {label: 0 for label in commands}
    peak_file = os.path.join(work, "peak.txt")
    for _ in range(rounds):
        for label, argv in commands.items():
            code = 0 if label.startswith("objcopy") else 5
            times[label].append(expect(run(argv), code, label)[0])
            expect(run([GNU_TIME, "-f", "%M", "-o", peak_file] + argv), code, label)
            with open(peak_file) as f:
                peak[label] = max(peak[label], int(f.read().split()[-1]))
    note(f"-- {rounds} rounds; ELF {os.path.getsize(elf) / 1e6:.2f} MB, with debug {os.path.getsize(debug) / 1e6:.2f} MB")
    medians = {label: statistics.median(t) for label, t in times.items()}
    for label, median in medians.items():
        note(f"   {label:40s} {median * 1000:8.2f} ms   peak RSS {peak[label]} kB")
    small, big = peak["vantrel, 1 MiB ELF, read run"], peak["vantrel, same + 20 MB debug, read run"]
    summary.append(("3. Load a 1 MiB ELF, and with 20 MB of debug sections, whole process",
                    f"{medians['vantrel, 1 MiB ELF, read run'] * 1000:.1f} ms / "
                    f"{medians['vantrel, same + 20 MB debug, read run'] * 1000:.1f} ms; peak RSS {small} / {big} kB",
                    "debug sections add no memory", big <= small + 64))


def print_breakdown(parts, traced_wall, turnaround_s):
    """The traced run's time above the bound, part by part; returns vantrel's own share."""
    above = traced_wall - parts["bound"]
    turnarounds = parts["exchanges"] * turnaround_s
    note(f"   traced: {traced_wall:.3f} s, {above * 1000:.1f} ms above the bound "
         f"({parts['exchanges']} exchanges):")
    shares = [
        ("vantrel: process start, file loading, port set-up, exit",
         parts["process"] + parts["before"] + parts["after"]),
        ("vantrel: pauses beyond 50 + 100 + 50 ms", parts["pauses"]),
        ("vantrel: between a reply and the next send", parts["between"]),
        ("kernel: send calls (the pty's write and hand-over, TIOCOUTQ)", parts["sends"]),
        (f"pty and simulator turnaround, unpaced ({turnaround_s * 1e6:.0f} us a reply)", turnarounds),
        ("simulator: its pacing of wire time and latency (the rest)", parts["waits"] - turnarounds),
    ]
    for label, seconds in shares:
        note(f"     {label:66s} {seconds * 1000:8.1f} ms  {seconds / parts['bound'] * 100:6.2f} %")
    return sum(seconds for label, seconds in shares if label.startswith("vantrel"))


def operation_argv(sim, operation, count, hex_path):
    """vantrel writing hex_path, or reading count bytes from the flash base."""
    if operation == "write":
        return [VANTREL, sim.port(), hex_path]
    return [VANTREL, sim.port(), "-r0x08000000:0x%x" % count]


def link_run(sim, operation, data, baud, latency, hex_path, label):
    """One run of vantrel against its bound."""
    dump = os.path.join(work, "dump.hex")
    argv = operation_argv(sim, operation, len(data), hex_path)
    wall, cpu, _ = expect(run(argv, stdout=dump if operation == "read" else None), 0, operation)
    if operation == "read":
        with open(dump) as f:
            if read_intel_hex(f.read()) != data:
                fail(f"the {label} read did not give back what was written")
    bound, wire_bytes, replies = lower_bound(operation, len(data), baud, latency)
    ratio = wall / bound
    transfers[(operation, len(data), baud, latency)] = (wall, bound)
    note(f"-- {operation} {label}, latency {latency} ms: {wall:.3f} s; bound {bound:.3f} s "
         f"({wire_bytes} bytes on the wire, {replies} replies, 200 ms of pauses): "
         f"x{ratio:.4f}, CPU {cpu * 1000:.0f} ms ({cpu / wall * 100:.2f} %)")
    return wall, cpu, bound, ratio


def link_efficiency():
    note("\n== Link efficiency: 64 KiB through vantrel-sim at 115200 bit/s")
    baud = 115200
    data = random.Random(7).randbytes(0x10000)
    hex_path = write_file("w64k.hex", intel_hex(data, FLASH_BASE, 16))
    # What a reply costs without any emulation: the pty's hand-over both ways,
    # the wake-ups of both sides and the simulator's own work.
    turnaround_s = {}
    with Sim() as sim:
        for operation in ("write", "read"):
            argv = operation_argv(sim, operation, len(data), hex_path)
            trace = os.path.join(work, f"trace-unpaced-{operation}.txt")
            traced_wall = expect(run([TRACE, trace, *argv[1:]]), 0, "trace")[0]
            parts = where_time_goes(trace, traced_wall, None, 0)
            turnaround_s[operation] = parts["replies"] / parts["exchanges"]
            note(f"-- {operation} 64 KiB, simulator unpaced: {traced_wall:.3f} s, "
                 f"{turnaround_s[operation] * 1e6:.0f} us from a send's return to its whole reply")
    for latency in (1, 16):
        # With 1 ms the emulation's own overhead is near the goal: the median of three.
        rounds = 3 if latency == 1 else 1
        with Sim("--baud", str(baud), "--latency-ms", str(latency)) as sim:
            walls = {"write": [], "read": []}
            for _ in range(rounds):
                for operation in walls:
                    walls[operation].append(link_run(sim, operation, data, baud, latency, hex_path, "64 KiB")[0])
            for operation, times in walls.items():
                bound = lower_bound(operation, len(data), baud, latency)[0]
                wall = statistics.median(times)
                ratio = wall / bound
                if latency == 1:
                    transfers[(operation, len(data), baud, latency)] = (wall, bound)
                seen = f" (median of {rounds}: {min(times) / bound:.4f} to {max(times) / bound:.4f})" \
                    if rounds > 1 else ""
                summary.append((f"1. {operation.capitalize()} 64 KiB, 115200 bit/s, {latency} ms latency",
                                f"{wall:.3f} s / bound {bound:.3f} s = {ratio:.4f}{seen}", "within 1.02",
                                ratio <= 1.02))
                if latency != 1:
                    continue
                argv = operation_argv(sim, operation, len(data), hex_path)
                # The simulator's own view: one block from its last ACK to the next.
                with open(sim.events) as f:
                    stamps = [e["t"] for e in map(json.loads, f) if e["ev"] == operation]
                cycle_ms = (stamps[-1] - stamps[-256]) / 255
                ideal_ms = (BLOCK + 12) * BITS_PER_BYTE / baud * 1000 + 3 * latency
                note(f"   simulator's event log: a block every {cycle_ms:.3f} ms, "
                     f"{(cycle_ms - ideal_ms) * 1000:.0f} us above its {ideal_ms:.3f} ms of wire time and latency")
                # The same run again with a clock on every call: where the time goes.
                trace = os.path.join(work, f"trace-{operation}.txt")
                traced_wall = expect(run([TRACE, trace, *argv[1:]]), 0, "trace")[0]
                parts = where_time_goes(trace, traced_wall, baud, latency)
                if abs(parts["bound"] - bound) > 1e-6:
                    fail(f"the traced exchanges add up to a bound of {parts['bound']} s, not {bound} s")
                ours = print_breakdown(parts, traced_wall, turnaround_s[operation])
                summary.append((f"1. {operation.capitalize()} 64 KiB, 1 ms: vantrel's own time above the bound",
                                f"{ours * 1000:.1f} ms = {ours / parts['bound'] * 100:.2f} % (kernel and "
                                f"simulator: {(traced_wall - parts['bound'] - ours) / parts['bound'] * 100:.2f} %)",
                                "", None))


def cpu_while_waiting():
    note("\n== CPU while waiting: 1 MiB written and read through vantrel-sim at 115200 bit/s, 1 ms latency")
    baud = 115200
    state = os.path.join(work, "device.state")
    with open(os.path.join(work, "image.bin"), "rb") as f:
        image = f.read()
    with Sim("--baud", str(baud), "--latency-ms", "1", "--state", state) as sim:
        wall, cpu, bound, ratio = link_run(sim, "write", image, baud, 1, os.path.join(work, "image.hex"), "1 MiB")
        link_run(sim, "read", image, baud, 1, None, "1 MiB")
    share = cpu / wall * 100
    summary.append(("2. CPU of a 1 MiB write, 115200 bit/s, 1 ms latency",
                    f"{cpu * 1000:.0f} ms of {wall:.1f} s = {share:.2f} %", "below 2 %", share < 2))
    summary.append(("1. Write 1 MiB, 115200 bit/s, 1 ms latency (the same run)",
                    f"{wall:.2f} s / bound {bound:.2f} s = {ratio:.4f}", "", None))
    return image, state


def fast_line(image):
    """The users' transfers again at 921600 bit/s, the fastest rate common
    USB-serial adapters and the boot loader both take."""
    baud = 921600
    note(f"\n== 64 KiB and 1 MiB written and read through vantrel-sim at {baud} bit/s, 1 ms latency")
    small = random.Random(7).randbytes(0x10000)
    with Sim("--baud", str(baud), "--latency-ms", "1") as sim:
        for data, hex_path, label in ((image, os.path.join(work, "image.hex"), "1 MiB"),
                                      (small, os.path.join(work, "w64k.hex"), "64 KiB")):
            link_run(sim, "write", data, baud, 1, hex_path, label)
            link_run(sim, "read", data, baud, 1, None, label)


def read_dump(image, state, gbench):
    note("\n== The 1 MiB read dump: vantrel-sim without wire time or latency")
    dump = os.path.join(work, "r1m.hex")
    with Sim("--state", state) as sim:
        argv = [VANTREL, sim.port(), "-r0x08000000:0x100000"]
        walls = {"/dev/null": [], "a pipe (cat)": [], "a file": []}
        dumps = {"/dev/null": [], "a pipe (cat)": []}
        for _ in range(2):
            walls["/dev/null"].append(expect(run(argv), 0, "read")[0])
            walls["a pipe (cat)"].append(expect(run_into_pipe(argv), 0, "read")[0])
            walls["a file"].append(expect(run(argv, stdout=dump), 0, "read")[0])
            trace = os.path.join(work, "trace-read.txt")
            for target, runner in (("/dev/null", run), ("a pipe (cat)", run_into_pipe)):
                expect(runner([TRACE, trace, *argv[1:]]), 0, "trace")
                (_, main_end), calls = read_trace(trace)
                # From the last block received to the run reset's first pause.
                last_receive = max(c[2] for c in calls if c[0] == "receive")
                reset = min(c[1] for c in calls if c[0] == "pause" and c[1] > last_receive)
                dumps[target].append((reset - last_receive) / 1e9)
        with open(dump) as f:
            if read_intel_hex(f.read()) != image:
                fail("the 1 MiB read did not give back the image written")
    read_wall = statistics.median(walls["/dev/null"])
    bench_dump = gbench["BM_dump_hex"]["real_time"] / 1000
    for target, t in walls.items():
        note(f"-- standard output to {target:14s}: read wall {statistics.median(t):.3f} s")
    for target, t in dumps.items():
        note(f"   dump_hex to {target:14s} within the run: {statistics.median(t) * 1000:.2f} ms")
    note(f"   dump_hex of 1 MiB, Google Benchmark: {bench_dump * 1000:.2f} ms")
    worst = max(statistics.median(t) for t in dumps.values())
    summary.append(("4. Dump of a 1 MiB read (no wire time)",
                    f"{worst * 1000:.1f} ms of the read's {read_wall:.2f} s = {worst / read_wall * 100:.2f} %; "
                    f"pipe {statistics.median(walls['a pipe (cat)']):.2f} s, "
                    f"/dev/null {read_wall:.2f} s",
                    "never the bottleneck", worst / read_wall < 0.02))


def verify_cost():
    note("\n== Verify: 64 KiB written with and without -v through vantrel-sim at 115200 bit/s, 1 ms latency")
    baud, latency = 115200, 1
    data = random.Random(11).randbytes(0x10000)
    hex_path = write_file("v64k.hex", intel_hex(data, FLASH_BASE, 16))
    plain, verified = [], []
    with Sim("--baud", str(baud), "--latency-ms", str(latency)) as sim:
        for _ in range(3):
            plain.append(expect(run([VANTREL, sim.port(), hex_path]), 0, "write")[0])
            verified.append(expect(run([VANTREL, sim.port(), "-v", hex_path]), 0, "write with -v")[0])
    write_s = statistics.median(plain)
    with_verify_s = statistics.median(verified)
    added_s = with_verify_s - write_s
    # The read-back is the read's block exchanges alone: the link is already up.
    blocks = exchanges("read", len(data))[2:]
    bound_s = sum(a + b for a, b in blocks) * BITS_PER_BYTE / baud + len(blocks) * latency / 1000
    transfer_s = write_s - BOOT_PAUSES_S - RUN_RESET_S
    note(f"-- write {write_s:.3f} s, with -v {with_verify_s:.3f} s (medians of 3: {min(plain):.3f} to "
         f"{max(plain):.3f} s and {min(verified):.3f} to {max(verified):.3f} s)")
    note(f"-- -v adds {added_s:.3f} s, x{added_s / transfer_s:.3f} of the write's {transfer_s:.3f} s without "
         f"its 200 ms of pauses; the read-back's bound is {bound_s:.3f} s")
    summary.append(("5. Verify (-v) of a 64 KiB write, 115200 bit/s, 1 ms latency",
                    f"adds {added_s:.3f} s to {write_s:.3f} s (x{added_s / transfer_s:.3f} of the write's "
                    f"transfer); bound {bound_s:.3f} s = {added_s / bound_s:.4f}", "within 1.02 of its bound",
                    added_s / bound_s <= 1.02))


def erase_as_needed():
    note("\n== Erase as needed: -e against the default write, typical erase times, 115200 bit/s, 1 ms latency")
    line = ("--baud", "115200", "--latency-ms", "1")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    blink = os.path.join(root, "examples", "blink", "blink.hex")
    rng = random.Random(12)
    image_22k = write_file("cube22k.hex", intel_hex(rng.randbytes(22 * 1024), FLASH_BASE, 16))
    boot_loader = rng.randbytes(16 * 1024)
    application = rng.randbytes(22 * 1024)
    app_at = FLASH_BASE + 0x8000   # behind a 32 KiB boot loader slot, a gap of 16 KiB
    boot_path = write_file("boot16k.hex", intel_hex(boot_loader, FLASH_BASE, 16))
    app_path = write_file("app22k.hex", intel_hex(application, app_at, 16))

    def timed(part, *argv):
        with Sim("--part", part, *line) as sim:
            return expect(run([VANTREL, sim.port(), *argv]), 0, " ".join([part, *argv]))[0]

    # The blink and 256 bytes at the top of the 2 MiB F429's bank 1: -e erases
    # sectors 0 and 11 and writes two blocks, where the default write erases
    # both banks and sends the 1 MiB from the flash base, gap and all.
    with open(blink) as f:
        blink_text = f.read()
    top = intel_hex(rng.randbytes(256), FLASH_BASE + 0xFFF00, 16)
    top_of_bank1 = write_file("top-of-bank1.hex", blink_text.replace(":00000001FF", "").rstrip("\n") + "\n" + top)

    rows = []
    for label, part, path in (("blink (84 bytes)", "F4", blink), ("22 KiB image", "F7", image_22k),
                              ("the blink and 256 bytes at the top of bank 1 (0x080FFF00)", "F429", top_of_bank1)):
        default_s = timed(part, path)
        pages_s = timed(part, "-e", path)
        rows.append((label, part, default_s, pages_s))
        note(f"-- {label} on {part}: default {default_s:.3f} s, -e {pages_s:.3f} s, x{pages_s / default_s:.3f}")

    # The boot loader goes in once with the default write; the application
    # after it with -e, into the same device. Against that, the default write
    # of both as one image, the 16 KiB gap sent as zeros.
    with Sim("--part", "F4", *line) as sim:
        boot_s = expect(run([VANTREL, sim.port(), boot_path]), 0, "boot loader")[0]
        app_s = expect(run([VANTREL, sim.port(), "-e", app_path]), 0, "application with -e")[0]
        readback = os.path.join(work, "readback.hex")
        expect(run([VANTREL, sim.port(), "-r0x08000000:0x%x" % (app_at - FLASH_BASE + len(application))],
                   stdout=readback), 0, "read back")
        with open(readback) as f:
            kept = read_intel_hex(f.read())
        if kept[:len(boot_loader)] != boot_loader or kept[app_at - FLASH_BASE:] != application:
            fail("the boot loader or the application did not read back as written")
    both_s = timed("F4", boot_path, app_path)
    note(f"-- boot loader 16 KiB then application 22 KiB at 0x{app_at:08x} with -e on F4: {boot_s:.3f} s + "
         f"{app_s:.3f} s; both as one default write {both_s:.3f} s")
    rows.append(("application 22 KiB behind a 16 KiB boot loader, -e (the boot loader written before)", "F4",
                 both_s, app_s))

    note("| Image | Part | Default write | -e | -e / default |")
    note("|---|---|---|---|---|")
    for label, part, default_s, pages_s in rows:
        note(f"| {label} | {part} | {default_s:.2f} s | {pages_s:.2f} s | {pages_s / default_s:.3f} |")
    blink_ratio = rows[0][3] / rows[0][2]
    summary.append(("7. -e write of the blink example on F4, typical timings",
                    f"{rows[0][3]:.2f} s against {rows[0][2]:.2f} s by default (x{blink_ratio:.3f})",
                    "well under a tenth", blink_ratio < 0.1))


def write_confirmation():
    """What the samples that confirm a write cost, and -e against the default
    write, on the F1 profile (1 KiB pages, ERASE, protocol 2.2)."""
    note("\n== Write confirmation: 64 KiB from the flash base on the F1 profile at 115200 bit/s")
    data = random.Random(13).randbytes(0x10000)
    hex_path = write_file("f1-64k.hex", intel_hex(data, FLASH_BASE, 16))
    # The same boot loader without READ MEMORY: vantrel then takes no sample
    # (and reads no flash-size register), and says that it could not read the
    # write back; all else is the same run.
    no_read = ("--commands", "00,01,02,21,31,43,63,73,82,92")
    results = {}
    for latency in (1, 20):
        line = ("--part", "F1", "--baud", "115200", "--latency-ms", str(latency))
        confirmed, unconfirmed = [], []
        for _ in range(3):
            with Sim(*line) as sim:
                confirmed.append(expect(run([VANTREL, sim.port(), hex_path]), 0, "F1 write")[0])
            with Sim(*line, *no_read) as sim:
                unconfirmed.append(expect(run([VANTREL, sim.port(), hex_path]), 0, "F1 write, no samples")[0])
        with_s, without_s = statistics.median(confirmed), statistics.median(unconfirmed)
        results[latency] = (with_s, without_s)
        note(f"-- {latency} ms latency: with the samples {with_s:.3f} s, without {without_s:.3f} s "
             f"(+{(with_s - without_s) * 1000:.0f} ms, x{with_s / without_s:.4f}; runs {min(confirmed):.3f} to "
             f"{max(confirmed):.3f} and {min(unconfirmed):.3f} to {max(unconfirmed):.3f} s)")
    with_s, without_s = results[1]
    summary.append(("9. Samples confirming a 64 KiB write, F1 profile, 115200 bit/s, 1 ms latency",
                    f"{with_s:.3f} s against {without_s:.3f} s without them (+{(with_s / without_s - 1) * 100:.1f} %)",
                    "at most 5 % added", with_s / without_s <= 1.05))
    with_s, without_s = results[20]
    summary.append(("9. The same with 20 ms latency",
                    f"{with_s:.3f} s against {without_s:.3f} s without them (+{(with_s / without_s - 1) * 100:.1f} %)",
                    "", None))
    line = ("--part", "F1", "--baud", "115200", "--latency-ms", "1")
    default, pages = [], []
    for _ in range(3):
        with Sim(*line) as sim:
            default.append(expect(run([VANTREL, sim.port(), hex_path]), 0, "F1 default write")[0])
        with Sim(*line) as sim:
            pages.append(expect(run([VANTREL, sim.port(), "-e", hex_path]), 0, "F1 write with -e")[0])
    default_s, pages_s = statistics.median(default), statistics.median(pages)
    note(f"-- -e {pages_s:.3f} s against the default write {default_s:.3f} s (x{pages_s / default_s:.3f}; runs "
         f"{min(pages):.3f} to {max(pages):.3f} and {min(default):.3f} to {max(default):.3f} s)")
    summary.append(("10. -e against the default write, 64 KiB on the F1 profile, 115200 bit/s, 1 ms latency",
                    f"{pages_s:.3f} s against {default_s:.3f} s (x{pages_s / default_s:.3f})",
                    "never slower than it must be", None))


def silent_device():
    note("\n== Timeouts: a device that never answers")
    with Sim("--fault", "silent") as sim:
        trace = os.path.join(work, "trace-silent.txt")
        wall = expect(run([TRACE, trace, sim.port(), "-r0x08000000:1"]), 6, "silent device")[0]
    (begin, end), calls = read_trace(trace)
    waits = [(c[2] - c[1]) / 1e6 for c in calls if c[0] == "receive"]
    pauses = [(c[2] - c[1]) / 1e6 - c[3] for c in calls if c[0] == "pause"]
    nominal = 3 * (150 + 201)
    note(f"-- run {(end - begin) / 1e6:.1f} ms (three tries: {nominal} ms nominal), process {wall * 1000:.1f} ms")
    note(f"   each 201 ms ACK wait took " + ", ".join(f"{w:.3f}" for w in waits) + " ms")
    note(f"   each pause overran by at most {max(pauses) * 1000:.0f} us")
    summary.append(("Timeouts: silent device, 3 tries",
                    f"{(end - begin) / 1e6:.1f} ms for {nominal} ms nominal; ACK waits "
                    f"{min(waits):.2f} to {max(waits):.2f} ms for 201", "never early, no waste", min(waits) >= 201))


def system_calls():
    note("\n== System calls of the port layer (strace), 4 KiB written and read, no wire time")
    data = random.Random(3).randbytes(4096)
    hex_path = write_file("w4k.hex", intel_hex(data, FLASH_BASE, 16))
    with Sim() as sim:
        for operation, argv in (("write", [hex_path]), ("read", ["-r0x08000000:0x1000"])):
            log = os.path.join(work, f"strace-{operation}.txt")
            expect(run([STRACE, "-o", log, "-e", "trace=openat,write,ioctl,poll,ppoll,nanosleep,clock_nanosleep",
                        VANTREL, sim.port(), *argv]), 0, "strace")
            with open(log) as f:
                lines = f.read().splitlines()
            port_fd = next(re.search(r"= (\d+)$", l).group(1) for l in lines
                           if "openat" in l and sim.link in l and re.search(r"= \d+$", l))
            writes = [l for l in lines if l.startswith(f"write({port_fd},")]
            outq = [l for l in lines if "TIOCOUTQ" in l]
            queued = {re.search(r"\[(\d+)\]", l).group(1) for l in outq}
            sleeps = [int(re.search(r"tv_nsec=(\d+)", l).group(1)) // 1000000 for l in lines if "nanosleep" in l]
            steps = exchanges(operation, len(data))
            frames_expected = len(steps)
            note(f"-- {operation}: {len(writes)} writes to the port for {frames_expected} frames; "
                 f"{len(outq)} TIOCOUTQ checks, queue always {sorted(queued)}; sleeps: {sleeps} ms")
            ok = len(writes) == frames_expected and queued == {"0"} and sleeps == [50, 100, 50]
            summary.append((f"1. System calls of a 4 KiB {operation}",
                            f"{len(writes)} writes for {frames_expected} frames; TIOCOUTQ {len(outq)}x, "
                            f"queue {'/'.join(sorted(queued))}; sleeps {'+'.join(map(str, sleeps))} ms",
                            "one write per frame, no other sleeps", ok))


def port_costs(gbench):
    send = gbench["BM_port_send"]["real_time"]
    write = gbench["BM_bare_write"]["real_time"]
    summary.append(("1. port_send of 258 bytes vs a bare write, pty idle 1 ms before (Google Benchmark)",
                    f"{send:.1f} us vs {write:.1f} us", "", None))


def print_users_table():
    """What a user waits for: the transfers against the protocol's bound, and
    hex loading against the other tools, all from this run."""
    note("\n== For users")
    note("| Task | vantrel | Bound or other tools |")
    note("|---|---|---|")
    for baud in (115200, 921600):
        for count, size in ((0x10000, "64 KiB"), (0x100000, "1 MiB")):
            for operation in ("write", "read"):
                wall, bound = transfers[(operation, count, baud, 1)]
                note(f"| {operation.capitalize()} {size} at {baud} bit/s | {wall:.2f} s | "
                     f"protocol bound {bound:.2f} s (x{wall / bound:.3f}) |")
    for name, size_mb, ours, objcopy, srec_cat in loading:
        note(f"| Load a 1 MiB image as {name} ({size_mb:.2f} MB) | {ours * 1000:.1f} ms | "
             f"objcopy {objcopy * 1000:.1f} ms, srec_cat {srec_cat * 1000:.1f} ms |")


def print_summary():
    note("\n== Summary")
    note("| Benchmark | Result | Goal | Met |")
    note("|---|---|---|---|")
    for name, result, goal, met in sorted(summary, key=lambda row: row[0][:2]):
        mark = "" if met is None else ("yes" if met else "**no**")
        note(f"| {name} | {result} | {goal} | {mark} |")


def main():
    started = time.monotonic()
    try:
        machine()
        gbench = google_benchmarks()
        port_costs(gbench)
        hex_loading(gbench)
        elf_loading()
        system_calls()
        silent_device()
        link_efficiency()
        image, state = cpu_while_waiting()
        read_dump(image, state, gbench)
        fast_line(image)
        verify_cost()
        erase_as_needed()
        write_confirmation()
        print_users_table()
        print_summary()
        note("\nload average at end: %.2f %.2f %.2f; the run took %.0f s"
             % (*os.getloadavg(), time.monotonic() - started))
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
