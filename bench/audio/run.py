#!/usr/bin/env python3
"""Audio capture benchmarks.

1. bench/audio_bench: conversion of a captured buffer against a plain copy of the same
   bytes, one channel send + receive against a mutex-guarded queue, allocations per chunk.
2. Capture latency: a tone played into the default sink (onset = the moment `paplay` is
   launched) until the first chunk carrying it reaches a "native-audio" listener in the real
   shell's page; in the same trials, until it reaches `parec` recording the same monitor
   with the same 20 ms fragments (the audio server's own floor).

    python3 bench/audio/run.py [--build build] [--trials 20]

Starts its own PulseAudio daemon (scripts/with-pulseaudio) and Xvfb when needed.
"""

import argparse
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
from harness import WebDriver, processes_running, wait_until  # noqa: E402

LOUD = 8000  # a sample this far from zero belongs to the tone
LISTEN = """
window.__armed = false;
window.__onsets = [];
window.__QUILLBAY__.listen('native-audio', (e) => {
  if (!window.__armed) return;
  const p = e.payload;
  for (let i = 0; i + 1 < p.length; i += 2) {
    const s = (p[i] | (p[i + 1] << 8)) << 16 >> 16;
    if (Math.abs(s) > %d) {
      window.__onsets.push(performance.timeOrigin + performance.now());
      window.__armed = false;
      return;
    }
  }
});
""" % LOUD


def write_tone(path, seconds=0.2, rate=16000):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(16384 * math.sin(2 * math.pi * 440 * i / rate)))
                               for i in range(int(seconds * rate))))


class ParecWatch:
    """parec on the sink's monitor; records when the first loud sample arrives once armed."""

    def __init__(self, sink):
        self.process = subprocess.Popen(
            ["parec", f"--device={sink}.monitor", "--format=s16le", "--rate=16000", "--channels=1",
             "--latency-msec=20", "--raw"], stdout=subprocess.PIPE)
        self.armed = threading.Event()
        self.onset = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = os.read(self.process.stdout.fileno(), 640)
            if not data:
                return
            now = time.time()
            if self.armed.is_set() and any(abs(s) > LOUD for s in
                                           struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])):
                self.onset = now
                self.armed.clear()

    def close(self):
        self.process.terminate()
        self.process.wait()


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, math.ceil(0.95 * len(ordered)) - 1)]


def latency(build, trials):
    sink = os.environ["QUILLBAY_TEST_SINK"]
    home = tempfile.mkdtemp(prefix="quillbay-audio-bench-")
    tone = os.path.join(home, "tone.wav")
    write_tone(tone)
    binary = os.path.realpath(os.path.join(build, "bin", "quillbay"))
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    driver = WebDriver(binary, ["--automation"], env=env)
    parec = ParecWatch(sink)
    try:
        wait_until(lambda: driver.execute("return !!window.__QUILLBAY__"), what="the bridge")
        driver.execute(LISTEN)
        assert driver.invoke("start_native_audio_capture") == {"ok": None}
        shell_ms, parec_ms = [], []
        for _ in range(trials):
            parec.onset = None
            driver.execute("window.__armed = true;")
            parec.armed.set()
            time.sleep(0.3)
            start = time.time()
            subprocess.run(["paplay", f"--device={sink}", tone], check=True)
            wait_until(lambda: parec.onset is not None, what="the tone in parec")
            page = wait_until(lambda: driver.execute("return window.__onsets.pop()"),
                              what="the tone in the page")
            shell_ms.append(page - start * 1000)
            parec_ms.append((parec.onset - start) * 1000)
            time.sleep(0.3)
        driver.invoke("stop_native_audio_capture")
    finally:
        parec.close()
        driver.close_window()
        wait_until(lambda: not processes_running(binary), what="the shell to exit")
        driver.quit()
        shutil.rmtree(home, ignore_errors=True)

    print(f"capture latency over {trials} tones (from launching paplay):")
    print(f"  shell page listener: median {statistics.median(shell_ms):.1f} ms, "
          f"p95 {p95(shell_ms):.1f} ms")
    print(f"  parec (baseline):    median {statistics.median(parec_ms):.1f} ms, "
          f"p95 {p95(parec_ms):.1f} ms")
    print(f"  page minus parec:    median {statistics.median(a - b for a, b in zip(shell_ms, parec_ms)):.1f} ms; "
          f"ratio of medians {statistics.median(shell_ms) / statistics.median(parec_ms):.2f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--trials", type=int, default=20)
    parser.add_argument("--latency-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    if not args.latency_only:
        subprocess.run([os.path.join(build, "bench", "audio_bench")], check=True)
        sys.stdout.flush()
        # The latency part needs a display and an audio server of its own.
        command = [sys.executable, os.path.abspath(__file__), "--build", build,
                   "--trials", str(args.trials), "--latency-only"]
        subprocess.run([os.path.join(ROOT, "scripts", "with-pulseaudio"), "xvfb-run", "-a", "-s",
                        "-screen 0 1920x1080x24"] + command, check=True)
        return
    latency(build, args.trials)


if __name__ == "__main__":
    main()
