"""The real shell under Xvfb: start-up, the embedded page, the command bridge, the shell's
services and a clean quit, driven through WebKitWebDriver."""

import argparse
import json
import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "lib"))
from harness import AnalyticsReceiver, WebDriver, processes_running, wait_until  # noqa: E402

ARGS = None
APP_KEY = "A-EU-0123456789"


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="quillbay-shell-e2e-")
        cls.data_home = os.path.join(cls.home, "data")
        cls.config_home = os.path.join(cls.home, "config")
        cls.opened_log = os.path.join(cls.home, "opened-urls.txt")
        cls._install_recording_browser()

        cls.receiver = AnalyticsReceiver()
        env = dict(os.environ, HOME=cls.home, XDG_DATA_HOME=cls.data_home,
                   XDG_CONFIG_HOME=cls.config_home, QUILLBAY_ANALYTICS_APP_KEY=APP_KEY,
                   QUILLBAY_ANALYTICS_URL=cls.receiver.url)
        cls.binary = os.path.realpath(ARGS.quillbay)
        cls.driver = WebDriver(cls.binary, ["--automation"], env=env)
        wait_until(lambda: cls.driver.execute(
            "return document.body.dataset.ready === 'true'"
            " && document.getElementById('root').childElementCount > 0"),
                   what="the interface to render")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.receiver.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def _install_recording_browser(cls):
        """Makes a script that records the address it is given the default web browser."""
        apps = os.path.join(cls.data_home, "applications")
        os.makedirs(apps)
        os.makedirs(cls.config_home)
        script = os.path.join(cls.home, "record-url")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\necho \"$1\" >> {cls.opened_log}\n")
        os.chmod(script, stat.S_IRWXU)
        with open(os.path.join(apps, "recording-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recording browser\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;\n")
        with open(os.path.join(cls.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(
                f"x-scheme-handler/{s}=recording-browser.desktop\n"
                for s in ("http", "https", "mailto")))

    def opened_urls(self):
        try:
            with open(self.opened_log) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def test_1_page_loads_from_the_embedded_files_with_the_shell_marker(self):
        # The interface routes on its own (to sign-in, for instance); it stays on our scheme.
        self.assertTrue(self.driver.url().startswith("quillbay://app/"), self.driver.url())
        marker = self.driver.execute(
            "return { platform: window.__QUILLBAY__.platform, version: window.__QUILLBAY__.version,"
            " rendered: document.getElementById('root').childElementCount > 0 }")
        self.assertEqual(marker, {"platform": "linux", "version": "0.1.2", "rendered": True})

    def test_2_unknown_paths_get_the_page_and_nothing_outside_the_bundle_is_reachable(self):
        answers = self.driver.execute_async(
            "const done = arguments[0];"
            "const paths = ['/index.html', '/dashboard/interview', '/..%2f..%2f..%2fetc%2fpasswd',"
            "  '/%2e%2e/%2e%2e/proc/self/environ', '/assets/missing.js'];"
            "Promise.all(paths.map((p) => fetch(p).then(async (r) =>"
            "  [r.status, r.headers.get('content-type'), await r.text()])))"
            ".then(done, (e) => done(String(e)));")
        index = answers[0]
        self.assertEqual(index[0], 200)
        self.assertTrue(index[1].startswith("text/html"))
        self.assertIn('<div id="root">', index[2])
        for answer in answers[1:]:
            self.assertEqual(answer, index)
        script = self.driver.execute(
            "return document.querySelector('script[type=module]').getAttribute('src')")
        status, content_type = self.driver.execute_async(
            "fetch(arguments[0]).then((r) => arguments[1]([r.status, r.headers.get('content-type')]))",
            script)
        self.assertEqual((status, content_type.split(";")[0]), (200, "text/javascript"))

    def test_3_bridge_dispatches_commands_by_exact_name(self):
        status = self.driver.invoke("get_native_audio_status")
        self.assertEqual(set(status["ok"]), {"supported", "capturing", "has_permission"})
        for name in ("get_native_audio_status ", "Get_Native_Audio_Status", "no_such_command"):
            self.assertEqual(self.driver.invoke(name), {"error": f"command {name} not found"})
        self.assertEqual(self.driver.invoke("open_url"), {
            "error": "invalid args `url` for command `open_url`: missing required key url"})
        self.assertEqual(self.driver.invoke("open_url", {"url": 7}), {
            "error": "invalid args `url` for command `open_url`: expected a string, got 7"})
        self.assertEqual(self.driver.invoke("plugin:window|set_content_protected",
                                            {"label": "main", "value": True}),
                         {"error": "not supported on this platform"})

    def test_4_key_value_store_writes_the_file_at_the_first_save(self):
        path = os.path.join(self.data_home, ARGS.bundle_id, "auth-store.json")
        self.assertFalse(os.path.exists(path))
        rid = self.driver.invoke("plugin:store|load", {"path": "auth-store.json"})["ok"]
        value = json.dumps({"state": {"isContentProtectionEnabled": False}, "version": 0})
        self.assertEqual(self.driver.invoke("plugin:store|set",
                                            {"rid": rid, "key": "app-settings", "value": value}),
                         {"ok": None})
        self.assertFalse(os.path.exists(path))
        self.assertEqual(self.driver.invoke("plugin:store|save", {"rid": rid}), {"ok": None})
        with open(path) as f:
            self.assertEqual(f.read(), json.dumps({"app-settings": value}, indent=2))
        self.assertEqual(self.driver.invoke("plugin:store|get", {"rid": rid, "key": "app-settings"}),
                         {"ok": {"exists": True, "value": value}})
        self.assertIn("error", self.driver.invoke("plugin:store|load", {"path": "../escape.json"}))

    def test_5_new_window_links_open_in_the_system_browser(self):
        before = self.driver.url()
        self.driver.execute(
            "document.body.insertAdjacentHTML('beforeend',"
            " '<a id=\"blank\" target=\"_blank\" href=\"https://example.com/pricing\">a</a>'"
            " + '<a id=\"js\" target=\"_blank\" href=\"javascript:void(0)\">b</a>'"
            " + '<a id=\"handled\" target=\"_blank\" href=\"https://example.com/handled\">c</a>'"
            " + '<a id=\"same\" href=\"https://example.com/elsewhere\">d</a>');"
            "document.getElementById('handled').addEventListener('click', (e) => e.preventDefault());")
        for link in ("js", "handled", "same", "blank"):
            self.driver.click(f"#{link}")
        wait_until(self.opened_urls, what="the recording browser to be started")
        self.assertEqual(self.opened_urls(), ["https://example.com/pricing"])
        # A plain link to another site never replaces the interface in the main window.
        self.assertEqual(self.driver.url(), before)

    def test_9_quitting_records_start_and_exit_and_flushes(self):
        self.driver.invoke("plugin:analytics|track_event",
                           {"name": "e2e_from_page", "props": {"k": "v"}})
        self.assertTrue(processes_running(self.binary))
        self.driver.close_window()
        wait_until(lambda: not processes_running(self.binary), what="the shell to exit")
        # The interface records its own events (screen views…) in between.
        names = self.receiver.event_names()
        self.assertEqual(names[0], "app_started")
        self.assertEqual(names[-1], "app_exited")
        self.assertIn("e2e_from_page", names[1:-1])
        self.assertEqual(names.count("app_started") + names.count("app_exited"), 2)
        self.assertTrue(all(r["app_key"] == APP_KEY for r in self.receiver.requests))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillbay", required=True)
    parser.add_argument("--bundle-id", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)
