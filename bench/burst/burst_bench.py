#!/usr/bin/env python3
"""Burst benchmark of the desktop program (not a test).

Measures the CPU time the program (orvek_connect) spends on messages pushed
into the channel it has open, under a real X server with GL (Xvfb, Mesa),
where drawing costs what it costs a user:
  - a restored session opens on a space whose channel holds some history;
  - another account joins the space and sends a burst of messages into it
    one after another; the program's CPU time (user + system, from
    /proc/<pid>/stat) is read from just before the burst until the program
    has gone quiet again, and divided by the number of messages;
  - beside it, in the same run, the same window left idle for the same time,
    divided by the same number (the baseline).

    bench/burst/burst_bench.py [--build build/release] [--messages 100] [--runs 3]

The build tree must hold veyra-devserver, orvek_connect, velcore, the app's
module and burst_peer (configure with -DVEL_BENCH=ON); --program runs
another build's orvek_connect against the same helpers. Everything runs on
a private D-Bus session with its own secret service and a temporary home
(tests/app/private_secret_bus.sh), against a development server on
127.0.0.1.
"""
import argparse
import os
import select
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_processes import free_port, start_xvfb, wait_for_port  # noqa: E402
TICK = os.sysconf("SC_CLK_TCK")






def cpu_seconds(pid):
    """User + system CPU time of the process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def read_line(process, marker, seconds):
    deadline = time.monotonic() + seconds
    buffer = b""
    while marker.encode() not in buffer:
        left = deadline - time.monotonic()
        if left <= 0 or process.poll() is not None:
            raise SystemExit(f"burst_bench: no '{marker}' from {process.args[0]}")
        ready, _, _ = select.select([process.stdout], [], [], left)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                continue
            buffer += chunk
    return buffer.decode()




def wait_quiet(pid, idle_rate, window=0.5, limit=300):
    """Waits until the process spends no more than its idle share (plus a
    little) over `window` seconds; returns the moment it went quiet."""
    deadline = time.monotonic() + limit
    last = cpu_seconds(pid)
    while time.monotonic() < deadline:
        time.sleep(window)
        now = cpu_seconds(pid)
        if now - last <= idle_rate * window + 0.02:
            return time.monotonic()
        last = now
    raise SystemExit("burst_bench: the program never went quiet")


def one_run(build, program, messages, history, env, run):
    server_bin = os.path.join(build, "devserver", "veyra-devserver")
    peer = os.path.join(build, "bin", "burst_peer")
    port = free_port()
    server = subprocess.Popen([server_bin, "--listen", f"127.0.0.1:{port}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes = [server]
    try:
        wait_for_port(port, server, 10, "burst_bench")
        http = f"http://127.0.0.1:{port}"
        ws = f"ws://127.0.0.1:{port}/ws"
        seeded = subprocess.run([peer, "seed", http, ws, f"burst_owner{run}", str(history)],
                                check=True, env=env, timeout=120, capture_output=True, text=True)
        channel, invite = seeded.stdout.split()[-2:]

        app = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=dict(env, VEYRA_REPORT_FIRST_FRAME="1"))
        processes.append(app)
        read_line(app, "first-frame home", 60)
        sender = subprocess.Popen([peer, "send", ws, f"burst_sender{run}", invite, channel,
                                   str(messages)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        processes.append(sender)
        read_line(sender, "ready", 60)
        # The join and the first frames settle.
        time.sleep(3)

        # The idle rate, to know when the burst's work is over.
        before = cpu_seconds(app.pid)
        time.sleep(2)
        idle_rate = (cpu_seconds(app.pid) - before) / 2

        start_cpu = cpu_seconds(app.pid)
        start = time.monotonic()
        sender.stdin.write(b"go\n")
        sender.stdin.flush()
        read_line(sender, "sent", 120)
        end = wait_quiet(app.pid, idle_rate)
        burst_cpu = cpu_seconds(app.pid) - start_cpu
        duration = end - start

        # The same window idle for the same time.
        time.sleep(1)
        idle_start = cpu_seconds(app.pid)
        time.sleep(duration)
        idle_cpu = cpu_seconds(app.pid) - idle_start
        return burst_cpu, idle_cpu, duration
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--program", help="the orvek_connect to measure (default: the build's)")
    parser.add_argument("--messages", type=int, default=100)
    parser.add_argument("--history", type=int, default=60)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.abspath(args.program or os.path.join(build, "bin", "orvek_connect"))

    if os.environ.get("VEL_TEST_SECRET_BUS") != "keyring":
        # Again, on a private bus with a secret service and a temporary home.
        script = os.path.join(ROOT, "tests", "app", "private_secret_bus.sh")
        os.execvp("sh", ["sh", script, "keyring", sys.executable, os.path.abspath(__file__),
                         "--build", build, "--program", program, "--messages",
                         str(args.messages), "--history", str(args.history), "--runs",
                         str(args.runs)])

    xvfb, display = start_xvfb("burst_bench")
    try:
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        runs = [one_run(build, program, args.messages, args.history, env, i)
                for i in range(args.runs)]
    finally:
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait(10)

    n = args.messages
    burst = statistics.median(b for b, _, _ in runs) / n * 1000
    idle = statistics.median(i for _, i, _ in runs) / n * 1000
    duration = statistics.median(d for _, _, d in runs)
    print(f"{'':40}{'CPU per message':>16}")
    print(f"{'orvek_connect, burst in the open channel':40}{burst:>13.2f} ms")
    print(f"{'the same window idle as long':40}{idle:>13.2f} ms")
    print(f"{'burst less idle':40}{burst - idle:>13.2f} ms")
    if idle > 0:
        print(f"{'ratio to idle':40}{burst / idle:>15.2f}x")
    else:
        print(f"{'ratio to idle':40}{'(idle used no measurable CPU)':>16}")
    print(f"(medians of {args.runs} runs of {n} messages under Xvfb; the burst lasted "
          f"{duration:.1f} s until the program was quiet)")


if __name__ == "__main__":
    main()
