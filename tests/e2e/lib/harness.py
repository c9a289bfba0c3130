"""Small helpers shared by the cross-program tests and benchmarks (Python standard library only)."""

import json
import os
import re
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=30.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise TimeoutError(f"timed out waiting for {what}")


class AnalyticsReceiver:
    """A local HTTP server standing in for the usage-analytics service."""

    def __init__(self):
        self.requests = []
        self._lock = threading.Lock()
        receiver = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):  # noqa: N802 (http.server's naming)
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with receiver._lock:
                    receiver.requests.append(
                        {"path": self.path, "app_key": self.headers.get("App-Key"),
                         "body": json.loads(body or b"null")})
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def event_names(self):
        with self._lock:
            return [e["eventName"] for r in self.requests for e in (r["body"] or [])]

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class WebDriver:
    """A minimal W3C WebDriver client for WebKitWebDriver driving the real shell."""

    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def __init__(self, binary, args=(), env=None):
        self.port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self._driver_ready, what="WebKitWebDriver")
        options = {"binary": binary, "args": list(args)}
        answer = self._call("POST", "/session", {
            "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        self.session = answer["sessionId"]

    def _driver_ready(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            value = json.loads(error.read())["value"]
            raise RuntimeError(f"{method} {path}: {value.get('error')}: {value.get('message')}")

    def call(self, method, path, body=None):
        return self._call(method, f"/session/{self.session}{path}", body)

    def url(self):
        return self.call("GET", "/url")

    def navigate(self, url):
        self.call("POST", "/url", {"url": url})

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Invokes a command through the page's bridge: {"ok": value} or {"error": message}."""
        return self.execute_async(
            "const [cmd, args, done] = arguments;"
            "window.__QUILLBAY__.invoke(cmd, args).then("
            "  (value) => done({ ok: value === undefined ? null : value }),"
            "  (error) => done({ error: error }));", command, args)

    def click(self, css):
        element = self.call("POST", "/element", {"using": "css selector", "value": css})
        self.call("POST", f"/element/{element[self.ELEMENT]}/click", {})

    def close_window(self):
        try:
            self.call("DELETE", "/window")
        except RuntimeError:
            pass

    def quit(self):
        try:
            self._call("DELETE", f"/session/{self.session}")
        except (RuntimeError, OSError):
            pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()


def processes_running(binary):
    """PIDs of processes running `binary`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") == binary:
                pids.append(int(entry))
        except OSError:
            continue
    return pids


class ServerProcess:
    """A quillbay-server child process on a free port with its own data directory; the
    process's standard error is kept in a log file."""

    def __init__(self, binary, *extra_args, env_extra=None, prefix="quillbay-e2e-"):
        self.tmp = tempfile.TemporaryDirectory(prefix=prefix)
        self.data_dir = os.path.join(self.tmp.name, "data")
        self.log_path = os.path.join(self.tmp.name, "server.log")
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLBAY_")}
        env.update(env_extra or {})
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [binary, "--port", "0", "--data-dir", self.data_dir, *extra_args],
                stdout=subprocess.PIPE, stderr=log, env=env, text=True)
        line = self.process.stdout.readline()
        listening = "quillbay-server listening on http://127.0.0.1:"
        if not line.startswith(listening):
            self.process.kill()
            raise RuntimeError(f"unexpected first line {line!r}; log:\n{self.log()}")
        self.port = int(line[len(listening):])

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def db(self):
        """The server's database, in autocommit mode (the server runs beside it)."""
        connection = sqlite3.connect(os.path.join(self.data_dir, "quillbay.db"), timeout=10)
        connection.isolation_level = None
        return connection

    def close(self):
        """Stops the server as a service manager would (SIGTERM, then SIGKILL after 30 s)
        and removes its folder."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.tmp.cleanup()

    def log_once(self, pattern, timeout=10):
        """The log as soon as `pattern` (a regular expression) appears in it. A request is
        logged after its answer has been sent, so a client can be a moment ahead of the log."""
        deadline = time.monotonic() + timeout
        while not re.search(pattern, log := self.log()) and time.monotonic() < deadline:
            time.sleep(0.02)
        return log
