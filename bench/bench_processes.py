"""What the benchmarks that run whole programs share: a free loopback port,
waiting for a server to listen, and a private X server (Xvfb).

Every failure ends the benchmark with a message naming it (`who`)."""
import os
import select
import shutil
import socket
import subprocess
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, seconds, who):
    """Waits until something listens on 127.0.0.1:`port`; `process` is the
    server expected to."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise SystemExit(f"{who}: the development server exited")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"{who}: nothing listening on 127.0.0.1:{port}")


def start_xvfb(who):
    """An Xvfb of the main window's size on a free display: (process, ':N')."""
    if shutil.which("Xvfb") is None:
        raise SystemExit(f"{who}: Xvfb is missing (tools/install-deps.sh installs it)")
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        ready, _, _ = select.select([read_end], [], [], max(left, 0))
        if not ready or process.poll() is not None:
            process.kill()
            raise SystemExit(f"{who}: Xvfb did not start")
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return process, ":" + number.decode().strip()
