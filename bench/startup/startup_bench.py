#!/usr/bin/env python3
"""Start-up benchmark of the desktop program (not a test).

Measures, for the program (orvek_connect) restoring a saved session:
  - the time from its exec to the first frame with the home screen drawn,
  - its resident memory once idle after that,
and the same two figures for the smallest Qt Quick program that shows one
window (bench/startup/minimal_quick.cpp), then prints the ratios.

    bench/startup/startup_bench.py [--build build/release] [--runs 5] [--idle 3]

The build tree must hold veyra-devserver, orvek_connect, velcore, the app's
module and the benchmark's two programs (configure with -DVEL_BENCH=ON).
Everything runs on a private D-Bus session with its own secret service and a
temporary home (tests/app/private_secret_bus.sh), against a development
server on 127.0.0.1, on the offscreen platform.
"""
import argparse
import os
import select
import socket
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise SystemExit("startup_bench: the development server exited")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"startup_bench: nothing listening on 127.0.0.1:{port}")


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(command, marker, idle, env):
    """Seconds from exec to the marker line, and the resident memory (KiB)
    after `idle` further seconds."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=env)
    try:
        buffer = b""
        deadline = time.monotonic() + 60
        while marker.encode() not in buffer:
            left = deadline - time.monotonic()
            if left <= 0 or process.poll() is not None:
                raise SystemExit(f"startup_bench: no '{marker}' from {command[0]}")
            ready, _, _ = select.select([process.stdout], [], [], left)
            if ready:
                buffer += os.read(process.stdout.fileno(), 4096)
        elapsed = time.perf_counter() - start
        time.sleep(idle)
        rss = resident_kib(process.pid)
        return elapsed, rss
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=3.0)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    if os.environ.get("VEL_TEST_SECRET_BUS") != "keyring":
        # Again, on a private bus with a secret service and a temporary home.
        script = os.path.join(ROOT, "tests", "app", "private_secret_bus.sh")
        os.execvp("sh", ["sh", script, "keyring", sys.executable, os.path.abspath(__file__),
                         "--build", build, "--runs", str(args.runs), "--idle", str(args.idle)])

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    server_bin = os.path.join(build, "devserver", "veyra-devserver")
    program = os.path.join(build, "bin", "orvek_connect")
    minimal = os.path.join(build, "bin", "startup_minimal")
    seed = os.path.join(build, "bin", "startup_seed")

    port = free_port()
    server = subprocess.Popen([server_bin, "--listen", f"127.0.0.1:{port}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port, server, 10)
        subprocess.run([seed, f"http://127.0.0.1:{port}", f"ws://127.0.0.1:{port}/ws",
                        "bench_user"], check=True, env=env, timeout=90)
        env_program = dict(env, VEYRA_REPORT_FIRST_FRAME="1")
        ours = [measure([program], "first-frame home", args.idle, env_program)
                for _ in range(args.runs)]
        floor = [measure([minimal], "first-frame", args.idle, env) for _ in range(args.runs)]
    finally:
        server.terminate()
        server.wait(10)

    def figures(runs):
        return (statistics.median(t for t, _ in runs) * 1000,
                statistics.median(r for _, r in runs) / 1024)

    ours_ms, ours_mib = figures(ours)
    floor_ms, floor_mib = figures(floor)
    print(f"{'':34}{'first frame':>14}{'idle resident':>16}")
    print(f"{'orvek_connect (restored, home)':34}{ours_ms:>11.0f} ms{ours_mib:>12.1f} MiB")
    print(f"{'minimal Qt Quick window':34}{floor_ms:>11.0f} ms{floor_mib:>12.1f} MiB")
    print(f"{'ratio':34}{ours_ms / floor_ms:>13.2f}x{ours_mib / floor_mib:>15.2f}x")
    print(f"(medians of {args.runs} runs; memory read {args.idle:g} s after the first frame)")


if __name__ == "__main__":
    main()
