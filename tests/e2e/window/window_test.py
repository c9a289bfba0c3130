"""The shell's windows under a real window manager: window modes, focus return, the tray
icon, the payment window, the settings program and restart. Geometry and state are read
from the X server. Run inside scripts/with-desktop (Xvfb + openbox)."""

import argparse
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "lib"))
from harness import WebDriver, free_port, processes_running, wait_until  # noqa: E402

ARGS = None
SCREEN = (1920, 1080)
MAIN_TITLE = "Quillbay - AI Copilot"
PAYMENT_TITLE = "Quillbay - Payment"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout


class X:
    """What the X server says about windows."""

    @staticmethod
    def find(title):
        ids = run("xdotool", "search", "--name", f"^{re.escape(title)}$").split()
        return int(ids[0]) if ids else None

    @staticmethod
    def geometry(window):
        """Inner size and the frame's outer rectangle: (width, height, (x, y, w, h))."""
        info = run("xwininfo", "-id", str(window))
        value = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)", run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS"))
        left, right, top, bottom = (int(n) for n in extents.groups()) if extents else (0, 0, 0, 0)
        frame = (value["Absolute upper-left X"] - left, value["Absolute upper-left Y"] - top,
                 value["Width"] + left + right, value["Height"] + top + bottom)
        return value["Width"], value["Height"], frame

    @staticmethod
    def centered(frame):
        x, y, w, h = frame
        return abs(x + w / 2 - SCREEN[0] / 2) <= 1 and abs(y + h / 2 - SCREEN[1] / 2) <= 1

    @staticmethod
    def states(window):
        return set(re.findall(r"_NET_WM_STATE_\w+", run("xprop", "-id", str(window), "_NET_WM_STATE")))

    @staticmethod
    def active():
        out = run("xdotool", "getactivewindow").strip()
        return int(out) if out else None

    @staticmethod
    def stacking():
        """Managed windows, bottom to top."""
        out = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    @classmethod
    def in_front(cls, window, other):
        order = cls.stacking()
        return window in order and other in order and order.index(window) > order.index(other)


class RemoteShell(WebDriver):
    """WebKitWebDriver attached to a shell that this test started itself (so the test is its
    parent and sees its exit status)."""

    def __init__(self, inspector):  # pylint: disable=super-init-not-called
        self.port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self._driver_ready, what="WebKitWebDriver")
        answer = self._call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"targetAddress": inspector}}}})
        self.session = answer["sessionId"]


class CheckoutPage:
    """A local HTTP server standing in for the payment provider. Its page reports back what
    a remote page can reach of the shell."""

    PAGE = b"""<!doctype html><title>Checkout</title><body>Checkout</body><script>
(async () => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const report = { bridge: typeof window.__QUILLBAY__, handler: !!(handlers && handlers.quillbay) };
  try {
    await window.webkit.messageHandlers.quillbay.postMessage(
      JSON.stringify({ cmd: "enter_interview_mode", args: {} }));
    report.invoke = "answered";
  } catch (error) {
    report.invoke = "refused: " + error;
  }
  fetch("/report", { method: "POST", body: JSON.stringify(report) });
})();
</script>"""

    def __init__(self):
        self.reports = []
        page = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page.PAGE)))
                self.end_headers()
                self.wfile.write(page.PAGE)

            def do_POST(self):  # noqa: N802
                page.reports.append(json.loads(self.rfile.read(int(self.headers["Content-Length"]))))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}/checkout"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="quillbay-window-e2e-")
        cls.settings_log = os.path.join(cls.home, "settings-started.txt")
        cls.settings_gate = os.path.join(cls.home, "settings-gate")
        cls._install_settings_program()
        cls.binary = os.path.realpath(ARGS.quillbay)
        cls.args = [cls.binary, "--automation"]
        cls.inspector = f"127.0.0.1:{free_port()}"
        cls.env = dict(os.environ, HOME=cls.home, XDG_DATA_HOME=os.path.join(cls.home, "data"),
                       XDG_CONFIG_HOME=os.path.join(cls.home, "config"),
                       PATH=os.path.join(cls.home, "bin") + os.pathsep + os.environ["PATH"],
                       WEBKIT_INSPECTOR_SERVER=cls.inspector)
        cls.shell = subprocess.Popen(cls.args, env=cls.env)
        cls.main = wait_until(lambda: X.find(MAIN_TITLE), what="the main window")
        cls.driver = wait_until(cls._attach, what="a WebDriver session")
        cls.other = None
        cls.checkout = CheckoutPage()

    @classmethod
    def _attach(cls):
        try:
            return RemoteShell(cls.inspector)
        except (RuntimeError, OSError):
            return None

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.checkout.close()
        if cls.other is not None:
            cls.other.kill()
            cls.other.wait()
        for pid in processes_running(cls.binary):
            os.kill(pid, signal.SIGTERM)
        if cls.shell.poll() is None:
            cls.shell.wait(timeout=30)
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def _install_settings_program(cls):
        """A stand-in "pavucontrol" that records its arguments, then waits to be released."""
        os.makedirs(os.path.join(cls.home, "bin"))
        os.mkfifo(cls.settings_gate)
        script = os.path.join(cls.home, "bin", "pavucontrol")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\necho "$@" > {cls.settings_log}\nread line < {cls.settings_gate}\n')
        os.chmod(script, stat.S_IRWXU)

    def other_window(self):
        """Another application's window covering the screen's middle, made the active one."""
        cls = type(self)
        if cls.other is None:
            cls.other = subprocess.Popen(["xmessage", "-geometry", "1600x900+100+50", "another application"])
            cls.other_id = wait_until(lambda: X.find("xmessage"), what="the other window")
        run("xdotool", "windowactivate", "--sync", str(cls.other_id))
        return cls.other_id

    def wait_for_mode(self, width, height, above):
        def settled():
            w, h, frame = X.geometry(self.main)
            return ((w, h) == (width, height) and X.centered(frame)
                    and ("_NET_WM_STATE_ABOVE" in X.states(self.main)) == above)
        wait_until(settled, timeout=10, what=f"the main window at {width}x{height}, above={above}")

    def test_1_start_up_shows_the_main_window_focused_without_a_taskbar_entry(self):
        width, height, frame = X.geometry(self.main)
        self.assertEqual((width, height), (1200, 750))
        self.assertTrue(X.centered(frame), frame)
        self.assertEqual(X.states(self.main) & {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"},
                         {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        wait_until(lambda: X.active() == self.main, what="the main window to have focus")
        # The default window icon is set, and the tray icon exists under its identifier.
        self.assertIn("_NET_WM_ICON(CARDINAL)", run("xprop", "-id", str(self.main), "_NET_WM_ICON"))
        self.assertTrue(run("xdotool", "search", "--classname", "^interview-tray$").split())

    def test_2_interview_mode_is_compact_on_top_and_centered_and_exit_restores(self):
        for command, size, above in (("enter_interview_mode", (800, 500), True),
                                     ("enter_interview_mode", (800, 500), True),
                                     ("exit_interview_mode", (1200, 750), False),
                                     ("exit_interview_mode", (1200, 750), False)):
            self.assertEqual(self.driver.invoke(command), {"ok": None}, command)
            self.wait_for_mode(*size, above)
            hints = run("xprop", "-id", str(self.main), "WM_NORMAL_HINTS")
            self.assertIn(f"maximum size: {size[0]} by {size[1]}", hints)

    def test_3_in_interview_mode_the_main_window_comes_back_after_losing_focus(self):
        self.assertEqual(self.driver.invoke("enter_interview_mode"), {"ok": None})
        self.wait_for_mode(800, 500, True)
        other = self.other_window()
        wait_until(lambda: X.active() == self.main and X.in_front(self.main, other), timeout=5,
                   what="the main window back in front with focus")

        self.assertEqual(self.driver.invoke("exit_interview_mode"), {"ok": None})
        self.wait_for_mode(1200, 750, False)
        other = self.other_window()
        time.sleep(1)  # ample time for a (wrong) return to the front
        self.assertEqual(X.active(), other)
        self.assertTrue(X.in_front(other, self.main))

    def tray(self, kind, button, state):
        return self.driver.invoke("plugin:automation|tray_event",
                                  {"id": "interview-tray", "kind": kind, "button": button, "state": state})

    def test_4_a_left_click_release_on_the_tray_brings_the_main_window_back(self):
        other = self.other_window()
        for event in (("click", "right", "up"), ("click", "right", "down"), ("click", "middle", "up"),
                      ("double_click", "left", "up"), ("enter", "none", "none"), ("click", "left", "down")):
            self.assertEqual(self.tray(*event), {"ok": None}, event)
        time.sleep(0.5)
        self.assertEqual(X.active(), other)
        self.assertTrue(X.in_front(other, self.main))

        self.assertEqual(self.tray("click", "left", "up"), {"ok": None})
        wait_until(lambda: X.active() == self.main and X.in_front(self.main, other), timeout=5,
                   what="the main window in front with focus")
        self.assertIn("error", self.tray("click", "left", "sideways"))
        self.assertIn("error", self.driver.invoke("plugin:automation|tray_event",
                                                  {"id": "other-tray", "kind": "click"}))

    def test_5_open_url_opens_only_web_addresses_in_a_payment_window_without_the_bridge(self):
        for url, error in (("not a url", "Invalid URL: Bad scheme"),
                           ("file:///etc/passwd", "Invalid URL: only http and https addresses are opened, not file:"),
                           ("javascript:alert(1)", "Invalid URL: Unsupported number of slashes following scheme")):
            self.assertEqual(self.driver.invoke("open_url", {"url": url}), {"error": error}, url)
        self.assertIsNone(X.find(PAYMENT_TITLE))

        self.assertEqual(self.driver.invoke("open_url", {"url": self.checkout.url}), {"ok": None})
        payment = wait_until(lambda: X.find(PAYMENT_TITLE), what="the payment window")
        wait_until(lambda: X.geometry(payment)[:2] == (1200, 800), what="the payment window's size")
        wait_until(lambda: X.active() == payment, what="the payment window to have focus")
        wait_until(lambda: self.checkout.reports, what="the checkout page's report")
        report = self.checkout.reports[0]
        self.assertEqual(report["bridge"], "undefined")
        self.assertFalse(report["handler"])
        self.assertTrue(report["invoke"].startswith("refused: TypeError"), report)
        # The page's attempt changed nothing.
        self.assertEqual(X.geometry(self.main)[:2], (1200, 750))

        self.assertEqual(self.driver.invoke("open_url", {"url": self.checkout.url}), {
            "error": "Failed to create payment window: a window labelled `payment_window` already exists"})
        self.assertEqual(len(run("xdotool", "search", "--name", f"^{PAYMENT_TITLE}$").split()), 1)

    def test_6_sound_settings_start_without_the_command_waiting_for_them(self):
        self.assertEqual(self.driver.invoke("open_system_settings_screen_recording"), {"ok": None})
        wait_until(lambda: os.path.exists(self.settings_log), what="the settings program to start")
        with open(self.settings_log) as f:
            self.assertEqual(f.read(), "--tab=3\n")
        # The program is still waiting: the command answered without waiting for it.
        with open(self.settings_gate, "w") as gate:
            gate.write("done\n")

    def test_9_restart_starts_a_new_instance_and_the_old_one_exits_with_status_0(self):
        old = self.shell.pid
        # Invoked once this script has returned: the process ends without answering.
        self.driver.execute("setTimeout(() => window.__QUILLBAY__.invoke('restart_app'), 100);")
        self.assertEqual(self.shell.wait(timeout=30), 0)
        new = wait_until(lambda: [p for p in processes_running(self.binary) if p != old],
                         what="the new instance")
        self.assertEqual(len(new), 1)
        # The new instance is a working shell: its main window appears and its bridge answers.
        wait_until(lambda: X.find(MAIN_TITLE), what="the new main window")
        # Read only now: while the successor is still in its exec, its command line reads empty.
        with open(f"/proc/{new[0]}/cmdline", "rb") as f:
            self.assertEqual(f.read().split(b"\0")[:-1], [a.encode() for a in self.args])
        self.driver.quit()
        type(self).driver = wait_until(self._attach, what="a session with the new instance")
        self.assertEqual(self.driver.invoke("exit_interview_mode"), {"ok": None})


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillbay", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
