#!/usr/bin/env python3
"""The network port against a local one, and gang programming, through ser2net.

    bench/network.py BUILD_DIR [GANG_SIZE]

1. What the network costs: a 64 KiB write through vantrel-sim at 115200 bit/s
   (paced to the bit rate, every reply 1 ms late), on the simulator's
   pseudo-terminal and through ser2net on 127.0.0.1 in front of the same kind of
   simulator, with chardelay false and with ser2net's default chardelay.
2. Gang programming: GANG_SIZE simulators (default 4) behind one ser2net, one
   64 KiB write to each, all at once, against one write alone: as separate
   processes, and as one run of vantrel --ports, which starts a child per port
   and relays their lines.

One run each. Needs ser2net (Debian's package) and the built vantrel and
vantrel-sim in BUILD_DIR.
"""

import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
GANG = int(sys.argv[2]) if len(sys.argv) > 2 else 4
TOOL = os.path.join(BUILD, "vantrel")
SIM = os.path.join(BUILD, "sim", "vantrel-sim")
SER2NET = shutil.which("ser2net") or "/usr/sbin/ser2net"
BAUD = 115200
SIZE = 0x10000


def intel_hex(data, start=0x08000000):
    def record(address, kind, payload):
        body = bytes([len(payload), (address >> 8) & 0xFF, address & 0xFF, kind]) + payload
        return ":" + body.hex().upper() + "%02X\n" % ((-sum(body)) & 0xFF)
    text = record(0, 4, bytes([start >> 24, (start >> 16) & 0xFF]))
    for offset in range(0, len(data), 32):
        text += record((start + offset) & 0xFFFF, 0, data[offset:offset + 32])
    return text + ":00000001FF\n"


def free_ports(count):
    probes = [socket.socket() for _ in range(count)]
    for probe in probes:
        probe.bind(("127.0.0.1", 0))
    ports = [probe.getsockname()[1] for probe in probes]
    for probe in probes:
        probe.close()
    return ports


class Sim:
    def __init__(self):
        self.process = subprocess.Popen([SIM, "--baud", str(BAUD), "--latency-ms", "1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pty = self.process.stdout.readline().decode().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Ser2net:
    def __init__(self, devices, directory, chardelay=False):
        self.ports = free_ports(len(devices))
        config = os.path.join(directory, "ser2net-%d.yaml" % random.randrange(1 << 30))
        with open(config, "w") as yaml:
            for i, (device, port) in enumerate(zip(devices, self.ports)):
                yaml.write(f"connection: &device{i}\n"
                           f"  accepter: telnet(rfc2217),tcp,127.0.0.1,{port}\n"
                           f"  connector: serialdev,{device},115200e81,local\n")
                if not chardelay:
                    yaml.write("  options:\n    chardelay: false\n")
        self.process = subprocess.Popen([SER2NET, "-n", "-c", config, "-P", config + ".pid"],
                                        stderr=subprocess.DEVNULL)
        for port in self.ports:
            for _ in range(500):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.01)
        time.sleep(0.1)   # the probes' sessions end

    def url(self, i):
        return "rfc2217://127.0.0.1:%d" % self.ports[i]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def start_write(port, hex_path):
    return subprocess.Popen([TOOL, "-p" + port, hex_path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def finish(process):
    _, err = process.communicate()
    if process.returncode != 0:
        sys.exit("a write failed:\n" + err.decode())


def timed_write(port, hex_path):
    start = time.monotonic()
    finish(start_write(port, hex_path))
    return time.monotonic() - start


def main():
    directory = tempfile.mkdtemp(prefix="vantrel-network-bench-")
    hex_path = os.path.join(directory, "app.hex")
    with open(hex_path, "w") as out:
        out.write(intel_hex(bytes(random.Random(7).randrange(256) for _ in range(SIZE))))

    sim = Sim()
    local = timed_write(sim.pty, hex_path)
    sim.stop()
    rows = []
    for chardelay in (False, True):
        sim = Sim()
        server = Ser2net([sim.pty], directory, chardelay)
        network = timed_write(server.url(0), hex_path)
        server.stop()
        sim.stop()
        rows.append((chardelay, network))
    print(f"64 KiB write at {BAUD} bit/s, one run each:")
    print(f"  local pseudo-terminal                 {local:7.3f} s")
    for chardelay, network in rows:
        label = "ser2net, chardelay default" if chardelay else "ser2net, chardelay false"
        print(f"  {label:37s} {network:7.3f} s  (+{(network / local - 1) * 100:.1f} %)")

    sims = [Sim() for _ in range(GANG)]
    server = Ser2net([one.pty for one in sims], directory)
    single = timed_write(server.url(0), hex_path)
    start = time.monotonic()
    runs = [start_write(server.url(i), hex_path) for i in range(GANG)]
    for run in runs:
        finish(run)
    gang = time.monotonic() - start
    start = time.monotonic()
    finish(subprocess.Popen([TOOL, "--ports=" + ",".join(server.url(i) for i in range(GANG)), hex_path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
    ports = time.monotonic() - start
    server.stop()
    for one in sims:
        one.stop()
    print(f"gang of {GANG} behind one ser2net: {gang:.3f} s for all, one alone {single:.3f} s "
          f"(x{gang / single:.3f}; {GANG * SIZE // 1024} KiB in all)")
    print(f"--ports with the {GANG} at once: {ports:.3f} s for all (x{ports / single:.3f} of one alone)")
    shutil.rmtree(directory)


if __name__ == "__main__":
    main()
