#!/usr/bin/env python3
"""Start-up benchmark of the desktop program (not a test).

Measures, for the program (orvek_connect) restoring a saved session:
  - the time from its exec to the first frame with the home screen drawn,
  - its resident memory once idle, `--idle` seconds after its exec,
and the same two figures for the smallest Qt Quick program that shows one
window (bench/startup/minimal_quick.cpp), then prints the ratios. The two
programs run interleaved (their order alternating from run to run), so both
see the same load on the machine.

It measures on two platforms, each with its own pair of figures:
  - xvfb: a real X server (Xvfb, started here on a free display) where Qt
    draws with OpenGL through Mesa's llvmpipe over GLX, as on a user's
    desktop;
  - offscreen: Qt's offscreen platform (software drawing).

    bench/startup/startup_bench.py [--build build/release] [--runs 7] [--idle 5]
                                   [--platforms xvfb,offscreen]

The build tree must hold veyra-devserver, orvek_connect, velcore, the app's
module and the benchmark's two programs (configure with -DVEL_BENCH=ON).
Everything runs on a private D-Bus session with its own secret service and a
temporary home (tests/app/private_secret_bus.sh), against a development
server on 127.0.0.1.
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_processes import free_port, start_xvfb, wait_for_port  # noqa: E402






def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def mapped_libraries(pid):
    """The number of distinct shared libraries the process has mapped."""
    names = set()
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            parts = line.split()
            if len(parts) >= 6 and ".so" in os.path.basename(parts[5]):
                names.add(parts[5])
    return len(names)




def measure(command, marker, idle, env):
    """Seconds from exec to the marker line, the resident memory (KiB) and
    the number of shared libraries `idle` seconds after the exec."""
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
        time.sleep(max(0.0, idle - (time.perf_counter() - start)))
        return elapsed, resident_kib(process.pid), mapped_libraries(process.pid)
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run_platform(name, base_env, program, minimal, args):
    """Interleaved runs of both programs on one platform: two lists of
    (seconds, KiB, libraries)."""
    xvfb = None
    env = dict(base_env)
    if name == "xvfb":
        xvfb, display = start_xvfb("startup_bench")
        env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display, QT_XCB_GL_INTEGRATION="xcb_glx")
    else:
        env.update(QT_QPA_PLATFORM="offscreen")
    ours_env = dict(env, VEYRA_REPORT_FIRST_FRAME="1")
    ours, floor = [], []
    try:
        for run in range(args.warmup + args.runs):
            pair = [("ours", lambda: measure([program], "first-frame home", args.idle, ours_env)),
                    ("floor", lambda: measure([minimal], "first-frame", args.idle, env))]
            if run % 2:
                pair.reverse()
            for which, go in pair:
                figures = go()
                if run >= args.warmup:
                    (ours if which == "ours" else floor).append(figures)
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait(10)
    return ours, floor


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--idle", type=float, default=5.0)
    parser.add_argument("--platforms", default="xvfb,offscreen")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    platforms = [p for p in args.platforms.split(",") if p]
    for platform in platforms:
        if platform not in ("xvfb", "offscreen"):
            raise SystemExit(f"startup_bench: unknown platform {platform}")

    if os.environ.get("VEL_TEST_SECRET_BUS") != "keyring":
        # Again, on a private bus with a secret service and a temporary home.
        script = os.path.join(ROOT, "tests", "app", "private_secret_bus.sh")
        os.execvp("sh", ["sh", script, "keyring", sys.executable, os.path.abspath(__file__),
                         "--build", build, "--runs", str(args.runs), "--warmup",
                         str(args.warmup), "--idle", str(args.idle), "--platforms",
                         args.platforms])

    base_env = dict(os.environ)
    server_bin = os.path.join(build, "devserver", "veyra-devserver")
    program = os.path.join(build, "bin", "orvek_connect")
    minimal = os.path.join(build, "bin", "startup_minimal")
    seed = os.path.join(build, "bin", "startup_seed")

    port = free_port()
    server = subprocess.Popen([server_bin, "--listen", f"127.0.0.1:{port}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results = {}
    try:
        wait_for_port(port, server, 10, "startup_bench")
        subprocess.run([seed, f"http://127.0.0.1:{port}", f"ws://127.0.0.1:{port}/ws",
                        "bench_user"], check=True, env=dict(base_env, QT_QPA_PLATFORM="offscreen"),
                       timeout=90)
        for platform in platforms:
            results[platform] = run_platform(platform, base_env, program, minimal, args)
    finally:
        server.terminate()
        server.wait(10)

    def figures(runs):
        return (statistics.median(t for t, _, _ in runs) * 1000,
                statistics.median(r for _, r, _ in runs) / 1024,
                statistics.median(n for _, _, n in runs))

    print(f"{'':40}{'first frame':>14}{'idle resident':>16}{'libraries':>11}")
    for platform in platforms:
        ours, floor = results[platform]
        ours_ms, ours_mib, ours_libs = figures(ours)
        floor_ms, floor_mib, floor_libs = figures(floor)
        print(f"{platform}:")
        print(f"{'  orvek_connect (restored, home)':40}{ours_ms:>11.0f} ms{ours_mib:>12.1f} MiB"
              f"{ours_libs:>11.0f}")
        print(f"{'  minimal Qt Quick window':40}{floor_ms:>11.0f} ms{floor_mib:>12.1f} MiB"
              f"{floor_libs:>11.0f}")
        print(f"{'  ratio':40}{ours_ms / floor_ms:>13.2f}x{ours_mib / floor_mib:>15.2f}x")
    print(f"(medians of {args.runs} interleaved runs after {args.warmup} warm-up; memory read "
          f"{args.idle:g} s after each start)")


if __name__ == "__main__":
    main()
