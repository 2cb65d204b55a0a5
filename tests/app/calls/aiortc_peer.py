#!/usr/bin/python3
"""An independent WebRTC peer (aiortc) for the engine's interop test.

It sends a sine tone of its own as its microphone, on 127.0.0.1 only, and
reports the level of the audio it receives. It is driven over stdin/stdout
with one JSON object per line.

In (from the test):
  {"type": "offer"|"answer", "sdp": ...}    the remote description
  {"type": "candidate", "candidate": ..., "sdpMid": ..., "sdpMLineIndex": ...}
                                            a trickled candidate ("" ends them)
  {"type": "make-offer"}                    offer a call (audio both ways)
  {"type": "bye"}                           close and exit
Out (to the test):
  {"type": "ready"}
  {"type": "offer"|"answer", "sdp": ...}    with every local candidate in it
  {"type": "state", "value": ...}           the connection state
  {"type": "level", "value": ...}           peak (0 … 1) received over 200 ms
  {"type": "error", "text": ...}

    aiortc_peer.py [--tone HZ]
"""
import argparse
import asyncio
import fractions
import json
import math
import sys
import time

import aioice.ice
import numpy
from aiortc import (MediaStreamTrack, RTCConfiguration, RTCPeerConnection,
                    RTCSessionDescription)
from aiortc.mediastreams import MediaStreamError
from aiortc.sdp import candidate_from_sdp
from av import AudioFrame

# Candidates on the loopback address only: aioice leaves it out by default
# and would offer every other address of the machine instead.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

RATE = 48000
PTIME = 0.02
LEVEL_PERIOD = 0.2


def emit(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


class Tone(MediaStreamTrack):
    """A sine of `hz` at half of full scale, in real time."""

    kind = "audio"

    def __init__(self, hz):
        super().__init__()
        self._hz = hz
        self._sent = 0
        self._start = None

    async def recv(self):
        if self.readyState != "live":
            raise MediaStreamError
        samples = int(RATE * PTIME)
        if self._start is None:
            self._start = time.monotonic()
        else:
            wait = self._start + self._sent / RATE - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
        t = (numpy.arange(samples) + self._sent) / RATE
        pcm = (numpy.sin(2 * math.pi * self._hz * t) * 0.5 * 32767).astype(numpy.int16)
        frame = AudioFrame(format="s16", layout="mono", samples=samples)
        frame.planes[0].update(pcm.tobytes())
        frame.pts = self._sent
        frame.sample_rate = RATE
        frame.time_base = fractions.Fraction(1, RATE)
        self._sent += samples
        return frame


async def measure(track):
    """Reports the peak of what `track` delivers, every LEVEL_PERIOD."""
    peak = 0.0
    last = time.monotonic()
    while True:
        try:
            frame = await track.recv()
        except MediaStreamError:
            return
        pcm = frame.to_ndarray()
        if pcm.size:
            peak = max(peak, float(numpy.abs(pcm.astype(numpy.float64)).max()) / 32768)
        now = time.monotonic()
        if now - last >= LEVEL_PERIOD:
            emit({"type": "level", "value": round(peak, 4)})
            peak = 0.0
            last = now


async def end_of_candidates(pc):
    for transceiver in pc.getTransceivers():
        transport = transceiver.receiver.transport
        if transport is not None:
            await transport.transport.addRemoteCandidate(None)


async def run(tone_hz):
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    pending = []  # candidates that came before the remote description
    tasks = []

    @pc.on("track")
    def on_track(track):
        if track.kind == "audio":
            tasks.append(asyncio.ensure_future(measure(track)))

    @pc.on("connectionstatechange")
    def on_state():
        emit({"type": "state", "value": pc.connectionState})

    async def add_candidate(message):
        if not message.get("candidate"):
            await end_of_candidates(pc)
            return
        line = message["candidate"]
        if line.startswith("candidate:"):
            line = line[len("candidate:"):]
        candidate = candidate_from_sdp(line)
        candidate.sdpMid = message.get("sdpMid")
        candidate.sdpMLineIndex = message.get("sdpMLineIndex")
        await pc.addIceCandidate(candidate)

    reader = asyncio.StreamReader()
    loop = asyncio.get_running_loop()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    emit({"type": "ready"})
    while True:
        line = await reader.readline()
        if not line:
            break
        message = json.loads(line)
        kind = message.get("type")
        try:
            if kind == "make-offer":
                pc.addTrack(Tone(tone_hz))
                await pc.setLocalDescription(await pc.createOffer())
                emit({"type": "offer", "sdp": pc.localDescription.sdp})
            elif kind in ("offer", "answer"):
                await pc.setRemoteDescription(RTCSessionDescription(message["sdp"], kind))
                for queued in pending:
                    await add_candidate(queued)
                pending.clear()
                if kind == "offer":
                    pc.addTrack(Tone(tone_hz))
                    await pc.setLocalDescription(await pc.createAnswer())
                    emit({"type": "answer", "sdp": pc.localDescription.sdp})
            elif kind == "candidate":
                if pc.remoteDescription is None:
                    pending.append(message)
                else:
                    await add_candidate(message)
            elif kind == "bye":
                break
        except Exception as e:  # reported to the test, which fails on it
            emit({"type": "error", "text": f"{type(e).__name__}: {e}"})
    for task in tasks:
        task.cancel()
    await pc.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tone", type=float, default=550.0)
    args = parser.parse_args()
    asyncio.run(run(args.tone))


if __name__ == "__main__":
    main()
