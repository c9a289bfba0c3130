"""System audio in the real shell under Xvfb, against the PulseAudio daemon that
scripts/with-pulseaudio started: capture started through the command bridge reaches a
"native-audio" listener in the page; without an audio server nothing starts or crashes."""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "lib"))
from harness import WebDriver, processes_running, wait_until  # noqa: E402

ARGS = None
TONE_HZ = 440
LISTEN = ("window.__audio = [];"
          "window.__QUILLBAY__.listen('native-audio', (e) => window.__audio.push(e.payload));")


def write_tone(path, seconds, rate=16000, amplitude=0.5):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(
            struct.pack("<h", int(amplitude * 32767 * math.sin(2 * math.pi * TONE_HZ * i / rate)))
            for i in range(int(seconds * rate))))


def decode(payloads):
    data = bytes(b for payload in payloads for b in payload)
    return struct.unpack(f"<{len(data) // 2}h", data)


class ShellUnderTest:
    """The real shell, driven through WebKitWebDriver, in a private home."""

    def __init__(self, **extra_env):
        self.home = tempfile.mkdtemp(prefix="quillbay-audio-e2e-")
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"), **extra_env)
        self.binary = os.path.realpath(ARGS.quillbay)
        self.driver = WebDriver(self.binary, ["--automation"], env=env)
        wait_until(lambda: self.driver.execute("return !!window.__QUILLBAY__"),
                   what="the bridge in the page")
        self.driver.execute(LISTEN)

    def payloads(self):
        return self.driver.execute("return window.__audio")

    def close(self):
        self.driver.close_window()
        wait_until(lambda: not processes_running(self.binary), what="the shell to exit")
        self.driver.quit()
        shutil.rmtree(self.home, ignore_errors=True)


class CaptureWithAudioServerTest(unittest.TestCase):
    def setUp(self):
        self.assertIn("QUILLBAY_TEST_SINK", os.environ, "run under scripts/with-pulseaudio")
        self.shell = ShellUnderTest()
        self.addCleanup(self.shell.close)

    def test_native_audio_events_carry_the_captured_tone_to_the_page(self):
        invoke = self.shell.driver.invoke
        self.assertEqual(invoke("get_native_audio_status"),
                         {"ok": {"supported": True, "capturing": False, "has_permission": True}})
        self.assertEqual(invoke("start_native_audio_capture"), {"ok": None})
        self.assertEqual(invoke("get_native_audio_status")["ok"]["capturing"], True)

        tone = os.path.join(self.shell.home, "tone.wav")
        write_tone(tone, seconds=1.0)
        subprocess.run(["paplay", f"--device={os.environ['QUILLBAY_TEST_SINK']}", tone], check=True)
        # Wait for the chunks that follow the tone too, so the whole tone is in the page.
        wait_until(lambda: max(map(abs, decode(self.shell.payloads()[-5:])), default=0) < 100
                   and max(map(abs, decode(self.shell.payloads())), default=0) > 10000,
                   what="the tone and the silence after it in the page")
        self.assertEqual(invoke("stop_native_audio_capture"), {"ok": None})
        self.assertEqual(invoke("get_native_audio_status")["ok"]["capturing"], False)

        payloads = self.shell.payloads()
        for payload in payloads:
            self.assertEqual(len(payload) % 2, 0)
            self.assertTrue(all(isinstance(b, int) and 0 <= b <= 255 for b in payload))
        samples = decode(payloads)
        loud = [i for i, s in enumerate(samples) if abs(s) > 3000]
        onset, end = loud[0], loud[-1]
        self.assertAlmostEqual(end - onset, 16000, delta=800)  # one second at 16 kHz
        middle = samples[onset + 1600:end - 1600]
        rising = sum(1 for a, b in zip(middle, middle[1:]) if a < 0 <= b)
        self.assertAlmostEqual(rising / (len(middle) / 16000), TONE_HZ, delta=5)


class CaptureWithoutAudioServerTest(unittest.TestCase):
    def setUp(self):
        self.shell = ShellUnderTest(PULSE_SERVER="unix:/nonexistent/pulse/native")
        self.addCleanup(self.shell.close)

    def test_status_denies_permission_and_start_fails_with_the_server_error(self):
        invoke = self.shell.driver.invoke
        self.assertEqual(invoke("get_native_audio_status"),
                         {"ok": {"supported": True, "capturing": False, "has_permission": False}})
        self.assertEqual(invoke("request_native_audio_permission"), {"ok": False})
        error = invoke("start_native_audio_capture")["error"]
        self.assertRegex(error, r"^SCShareableContent::get failed: \S")
        self.assertEqual(invoke("stop_native_audio_capture"), {"ok": None})
        self.assertEqual(invoke("get_native_audio_status")["ok"]["capturing"], False)
        self.assertEqual(self.shell.payloads(), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillbay", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
