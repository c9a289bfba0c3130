"""End-to-end tests of the real quillbay-server process over HTTP."""

import argparse
import gzip
import http.client
import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from harness import ServerProcess  # noqa: E402

SERVER = ""
UI_DIST = ""
MAX_BODY_DEFAULT = 11 * 1024 * 1024


class RunningServer(ServerProcess):
    """A quillbay-server child process on a free port with its own data directory."""

    def __init__(self, *extra_args):
        super().__init__(SERVER, *extra_args, prefix="quillbay-e2e-")

    def request(self, method, path, headers=None, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            return response, response.read()
        finally:
            conn.close()

    def raw(self, data):
        """Sends raw bytes and returns everything the server answers before closing."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(data)
            chunks = []
            while chunk := s.recv(65536):
                chunks.append(chunk)
            return b"".join(chunks)

    def terminate(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=60)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.tmp.cleanup()


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = RunningServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def json_of(self, response, body):
        self.assertEqual(response.getheader("Content-Type"), "application/json; charset=utf-8")
        return json.loads(body)

    def test_health_reports_version_and_database(self):
        response, body = self.server.request("GET", "/health?probe=1")
        self.assertEqual(response.status, 200)
        self.assertEqual(self.json_of(response, body),
                         {"data": {"status": "ok", "version": "0.1.2", "database": "ok"}})

    def test_api_failures_use_the_error_envelope(self):
        cases = [
            ("GET", "/profiles/42/no-such-part", 404),
            ("POST", "/auth/no-such-endpoint", 404),
            ("GET", "/api/no-such-endpoint", 404),
            ("DELETE", "/health", 405),
        ]
        for method, path, status in cases:
            with self.subTest(method=method, path=path):
                response, body = self.server.request(method, path)
                self.assertEqual(response.status, status)
                payload = self.json_of(response, body)
                self.assertEqual(payload["statusCode"], status)
                self.assertIsInstance(payload["message"], str)
                self.assertTrue(payload["message"])
        response, _ = self.server.request("DELETE", "/health")
        self.assertEqual(response.getheader("Allow"), "GET, HEAD")

    def test_interface_page_at_root_and_client_routes(self):
        with open(os.path.join(UI_DIST, "index.html"), "rb") as f:
            index = f.read()
        for path in ["/", "/dashboard", "/records/7?tab=notes"]:
            with self.subTest(path=path):
                response, body = self.server.request("GET", path)
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Content-Type"), "text/html; charset=utf-8")
                self.assertEqual(response.getheader("Cache-Control"), "no-cache")
                self.assertEqual(body, index)
                response, body = self.server.request("GET", path, {"Accept-Encoding": "gzip"})
                self.assertEqual(response.getheader("Content-Encoding"), "gzip")
                self.assertEqual(gzip.decompress(body), index)
        response, body = self.server.request("HEAD", "/dashboard")
        self.assertEqual(response.status, 200)
        self.assertEqual(int(response.getheader("Content-Length")), len(index))
        self.assertEqual(body, b"")

    def test_cors(self):
        preflight = {"Origin": "quillbay://app", "Access-Control-Request-Method": "PATCH",
                     "Access-Control-Request-Headers": "authorization,content-type"}
        response, body = self.server.request("OPTIONS", "/profiles/1", preflight)
        self.assertEqual(response.status, 204)
        self.assertEqual(body, b"")
        self.assertEqual(response.getheader("Access-Control-Allow-Origin"), "quillbay://app")
        methods = {m.strip() for m in response.getheader("Access-Control-Allow-Methods").split(",")}
        self.assertTrue({"GET", "POST", "PATCH", "PUT", "DELETE", "OPTIONS"} <= methods)
        allowed = response.getheader("Access-Control-Allow-Headers").lower()
        self.assertIn("authorization", allowed)
        self.assertIn("content-type", allowed)
        self.assertTrue(response.getheader("Access-Control-Max-Age"))

        own_origin = f"http://127.0.0.1:{self.server.port}"  # default list follows the port
        for origin, allowed in [("quillbay://app", True), (own_origin, True),
                                ("https://evil.test", False)]:
            with self.subTest(origin=origin):
                response, _ = self.server.request("GET", "/health", {"Origin": origin})
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Access-Control-Allow-Origin"),
                                 origin if allowed else None)
                self.assertIn("Origin", response.getheader("Vary"))
        response, _ = self.server.request("OPTIONS", "/profiles/1",
                                          {**preflight, "Origin": "https://evil.test"})
        self.assertIsNone(response.getheader("Access-Control-Allow-Origin"))
        self.assertIsNone(response.getheader("Access-Control-Allow-Methods"))

    def test_malformed_and_oversized_requests_get_clear_4xx(self):
        big_header = b"X-Filler: " + b"a" * 20000 + b"\r\n"
        cases = [
            (b"GARBAGE\r\n\r\n", 400),
            (b"GET /health HTTP/9.9\r\nHost: x\r\n\r\n", 400),
            (b"POST /profiles HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400),
            (b"GET /health HTTP/1.1\r\nHost: x\r\n" + big_header + b"\r\n", 431),
            # Refused from the headers alone: the body is never sent.
            (b"POST /profiles HTTP/1.1\r\nHost: x\r\nContent-Type: application/pdf\r\n"
             b"Content-Length: %d\r\n\r\n" % (MAX_BODY_DEFAULT + 1), 413),
        ]
        for request, status in cases:
            with self.subTest(request=request[:40]):
                answer = self.server.raw(request)
                status_line, _, rest = answer.partition(b"\r\n")
                self.assertEqual(int(status_line.split()[1]), status, answer[:200])
                payload = json.loads(rest.partition(b"\r\n\r\n")[2])
                self.assertEqual(payload["statusCode"], status)

    def test_body_over_the_limit_sent_in_full_gets_413(self):
        response, body = self.server.request("POST", "/api/no-such-upload",
                                             {"Content-Type": "application/pdf"},
                                             b"%" * (MAX_BODY_DEFAULT + 1))
        self.assertEqual(response.status, 413)
        self.assertEqual(json.loads(body)["statusCode"], 413)
        # Just under the limit is read and routed.
        response, _ = self.server.request("POST", "/api/no-such-upload",
                                          {"Content-Type": "application/pdf"},
                                          b"%" * MAX_BODY_DEFAULT)
        self.assertEqual(response.status, 404)

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        try:
            local_addresses = set()
            for _ in range(3):
                conn.request("GET", "/health")
                response = conn.getresponse()
                response.read()
                self.assertEqual(response.status, 200)
                local_addresses.add(conn.sock.getsockname())
            self.assertEqual(len(local_addresses), 1)
        finally:
            conn.close()

    def test_request_log_has_no_secrets(self):
        self.server.request("GET", "/health?token=query-secret-42",
                            {"Authorization": "Bearer header-secret-42"})
        self.server.request("POST", "/auth/login", {"Content-Type": "application/json"},
                            b'{"pin":"body-secret-42"}')
        log = self.server.log_once(r"path=/auth/login status")
        self.assertRegex(log, r"method=GET path=/health status=200 duration_ms=[0-9.]+")
        self.assertRegex(log, r"method=POST path=/auth/login status=[0-9]{3}")
        self.assertNotIn("secret-42", log)


class LifecycleTest(unittest.TestCase):
    def test_sigterm_exits_zero_and_leaves_the_wal_database(self):
        server = RunningServer()
        try:
            self.assertEqual(server.request("GET", "/health")[0].status, 200)
            # An idle keep-alive connection must not hold the shutdown up.
            idle = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            idle.request("GET", "/health")
            idle.getresponse().read()
            self.assertEqual(server.terminate(), 0, server.log())
            idle.close()
            self.assertEqual(stat_mode(server.data_dir), 0o700)
            db_path = os.path.join(server.data_dir, "quillbay.db")
            with open(db_path, "rb") as f:
                header = f.read(20)
            self.assertEqual(header[:16], b"SQLite format 3\x00")
            self.assertEqual(header[18:20], b"\x02\x02")  # read/write versions 2: WAL mode
            db = sqlite3.connect(db_path)
            try:
                versions = [v for (v,) in db.execute(
                    "SELECT version FROM schema_migrations ORDER BY version")]
                self.assertEqual(versions[0], 1)
                self.assertEqual(versions, sorted(set(versions)))
            finally:
                db.close()
            self.assertIn("stopped", server.log())
        finally:
            server.close()

    def test_request_in_flight_at_sigterm_is_answered(self):
        server = RunningServer()
        try:
            body = b"x" * 100000
            with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
                s.sendall(b"POST /api/no-such-endpoint HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                          b"Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % len(body))
                # The interim answer proves the server holds this request when the signal comes.
                self.assertEqual(s.recv(65536), b"HTTP/1.1 100 Continue\r\n\r\n")
                s.sendall(body[:1000])
                server.process.send_signal(signal.SIGTERM)
                wait_for(lambda: "shutting down open_connections=1" in server.log(), server)
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", server.port), timeout=30).close()
                s.sendall(body[1000:])
                answer = b""
                while chunk := s.recv(65536):
                    answer += chunk
            self.assertTrue(answer.startswith(b"HTTP/1.1 404 "), answer[:200])
            self.assertIn(b"Connection: close", answer)
            self.assertEqual(server.process.wait(timeout=60), 0, server.log())
        finally:
            server.close()

    def test_bad_flags_exit_with_status_2(self):
        for args in (["--port", "99999"], ["--log-level", "loud"], ["--nope"]):
            with self.subTest(args=args):
                result = subprocess.run([SERVER, *args], capture_output=True, text=True,
                                        timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertIn(args[0], result.stderr)
                self.assertEqual(result.stdout, "")


def wait_for(condition, server):
    """Polls until `condition()` holds; fails if the server exits first."""
    while not condition():
        if server.process.poll() is not None:
            raise AssertionError(f"server exited early; log:\n{server.log()}")
        time.sleep(0.02)


def stat_mode(path):
    return os.stat(path).st_mode & 0o777


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--ui-dist", required=True)
    args, rest = parser.parse_known_args()
    SERVER, UI_DIST = args.server, args.ui_dist
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
