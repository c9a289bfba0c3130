"""The interface inside the real shell under Xvfb, against the real server: it loads from the
embedded files, signs in, and the sign-in survives a restart of `quillbay`.

The shell's interface talks to the backend URL it was built with, so the server is started on
that address with a temporary data directory."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "lib"))
from harness import AnalyticsReceiver, WebDriver, processes_running, wait_until  # noqa: E402

ARGS = None
APP_KEY = "A-EU-0123456789"
GMAIL, PIN = "carla.mora", "8642"

# Types into a React-controlled field the way a keyboard would, then submits the sign-in form.
SIGN_IN_SCRIPT = """
const [gmail, pin] = arguments;
const setValue = (el, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
setValue(document.querySelector('input[name=gmail]'), gmail);
[...pin].forEach((digit, i) =>
  setValue(document.querySelector(`[aria-label="PIN de acceso ${i + 1}"]`), digit));
document.querySelector('form button[type=submit]').click();
"""


class Backend:
    def __init__(self, server, url, data_dir):
        port = urllib.parse.urlsplit(url).port
        self.url = url
        self.data_dir = data_dir
        self.process = subprocess.Popen(
            [server, "--port", str(port), "--data-dir", data_dir],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("quillbay-server listening on"):
            self.process.kill()
            raise RuntimeError(f"quillbay-server did not start on {url} (is the port taken?)")

    def call(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = f"Bearer {token}"
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method, headers=headers)
        with urllib.request.urlopen(request, timeout=30) as response:
            payload = json.loads(response.read() or b"null")
        return payload.get("data", payload) if isinstance(payload, dict) else payload

    def newest_mail_number(self, to, digits):
        """The code or PIN in the newest mail to `to` ("… es: 123")."""
        mail = subprocess.run([ARGS.server, "outbox", "--data-dir", self.data_dir, "--to", to],
                              check=True, capture_output=True, text=True).stdout
        return re.search(rf": (\d{{{digits}}})(?!\d)", mail).group(1)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class ShellInterfaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="quillbay-ui-shell-e2e-")
        cls.backend = Backend(ARGS.server, ARGS.backend_url, os.path.join(cls.home, "server"))
        # A complete account: registered, verified with the mailed code, onboarded.
        answer = cls.backend.call("POST", "/auth/register", {
            "email": f"{GMAIL}@gmail.com", "password": PIN, "firstName": "Carla",
            "lastName": "Mora"})
        token = answer["access_token"]
        cls.backend.call("POST", "/users/me/verify-otp",
                         {"code": cls.backend.newest_mail_number(f"{GMAIL}@gmail.com", 3)}, token)
        cls.backend.call("PATCH", "/users/me/onboarding", {"onboardingCompleted": True}, token)
        cls.env = dict(os.environ, HOME=cls.home,
                       XDG_DATA_HOME=os.path.join(cls.home, "data"),
                       XDG_CONFIG_HOME=os.path.join(cls.home, "config"),
                       QUILLBAY_ANALYTICS_APP_KEY=APP_KEY)
        cls.binary = os.path.realpath(ARGS.quillbay)

    @classmethod
    def tearDownClass(cls):
        cls.backend.stop()
        shutil.rmtree(cls.home, ignore_errors=True)

    def run_shell(self, steps):
        """Starts quillbay, runs `steps(driver)`, quits it; returns the analytics events sent."""
        receiver = AnalyticsReceiver()
        driver = WebDriver(self.binary, ["--automation"],
                           env=dict(self.env, QUILLBAY_ANALYTICS_URL=receiver.url))
        try:
            wait_until(lambda: driver.execute("return document.body.dataset.ready === 'true'"),
                       what="the interface to render")
            steps(driver)
            driver.close_window()
            wait_until(lambda: not processes_running(self.binary), what="the shell to exit")
            return [e for r in receiver.requests for e in (r["body"] or [])]
        finally:
            driver.quit()
            receiver.close()

    def screens(self, events):
        return [e["props"]["name"] for e in events if e["eventName"] == "screen_view"]

    def test_sign_in_survives_a_restart(self):
        def sign_in(driver):
            self.assertTrue(driver.url().startswith("quillbay://app/"))
            wait_until(lambda: driver.url() == "quillbay://app/login", what="the sign-in page")
            wait_until(lambda: driver.execute(
                "return document.querySelector('input[name=gmail]') !== null"),
                what="the sign-in form")
            driver.execute(SIGN_IN_SCRIPT, GMAIL, PIN)
            wait_until(lambda: driver.url() == "quillbay://app/dashboard", what="the dashboard")
            wait_until(lambda: driver.execute(
                "return document.body.textContent.includes('Carla Mora')"), what="the user menu")

        first = self.run_shell(sign_in)
        self.assertEqual(self.screens(first), ["/", "/login", "/dashboard"])
        self.assertIn({"method": "email-pin"},
                      [e.get("props") for e in first if e["eventName"] == "auth_login"])
        path = os.path.join(self.home, "data", ARGS.bundle_id, "auth-store.json")
        with open(path) as f:
            stored = json.loads(json.load(f)["auth-storage"])
        self.assertEqual(stored["version"], 0)
        self.assertTrue(stored["state"]["isAuthenticated"])
        self.assertEqual(stored["state"]["user"]["email"], f"{GMAIL}@gmail.com")

        def restored(driver):
            wait_until(lambda: driver.url() == "quillbay://app/dashboard",
                       what="the restored sign-in to reach the dashboard")
            wait_until(lambda: driver.execute(
                "return document.body.textContent.includes('Carla Mora')"), what="the user menu")

        second = self.run_shell(restored)
        self.assertEqual(self.screens(second)[-1], "/dashboard")
        self.assertNotIn("auth_logout", [e["eventName"] for e in second])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillbay", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--bundle-id", required=True)
    parser.add_argument("--backend-url", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
