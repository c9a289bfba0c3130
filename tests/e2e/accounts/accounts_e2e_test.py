"""End-to-end tests of accounts, sign-in, verification codes, PIN recovery, user statistics
and feedback, against the real quillbay-server process over HTTP."""

import argparse
import http.client
import itertools
import json
import os
import re
import socket
import socketserver
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from harness import ServerProcess  # noqa: E402

SERVER = ""
STARTING_BALANCE = 120
_names = itertools.count(1)


def new_email():
    return f"user.n{next(_names)}x{os.getpid()}@gmail.com"


class RunningServer(ServerProcess):
    """A quillbay-server child process on a free port with its own data directory."""

    def __init__(self, *extra_args, env_extra=None):
        super().__init__(SERVER, *extra_args, env_extra=env_extra, prefix="quillbay-accounts-")

    def call(self, method, path, body=None, token=None, raw=None, headers=None):
        """Returns (status, parsed JSON body, response headers)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            all_headers = {"Content-Type": "application/json", **(headers or {})}
            if token:
                all_headers["Authorization"] = f"Bearer {token}"
            data = raw if raw is not None else (None if body is None else json.dumps(body))
            conn.request(method, path, body=data, headers=all_headers)
            response = conn.getresponse()
            payload = response.read()
            return response.status, json.loads(payload) if payload else None, response
        finally:
            conn.close()

    def outbox(self, to):
        """The newest mail to `to`, read with the outbox subcommand."""
        result = subprocess.run([SERVER, "outbox", "--data-dir", self.data_dir, "--to", to],
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            return None
        return result.stdout


def code_in(mail):
    return re.search(r"Your Quillbay verification code is: (\d{3})\n", mail).group(1)


def pin_in(mail):
    return re.search(r"Your new Quillbay PIN is: (\d{4})\n", mail).group(1)


class AccountsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = RunningServer("--starting-balance-seconds", str(STARTING_BALANCE))

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def register(self, pin="1234", first="Ana", last="López", email=None):
        email = email or new_email()
        status, body, _ = self.server.call("POST", "/auth/register", {
            "email": email, "password": pin, "firstName": first, "lastName": last})
        self.assertEqual(status, 201, body)
        return email, body["data"]["access_token"], body["data"]["user"]

    def verified_user(self):
        email, token, user = self.register()
        status, body, _ = self.server.call("POST", "/users/me/verify-otp",
                                           {"code": code_in(self.server.outbox(email))}, token)
        self.assertEqual(status, 200, body)
        return email, token, user

    def age_code(self, user_id, sent_ago=None, expired=False):
        """Moves the pending code's clock back, as time passing would."""
        with self.server.db() as db:
            if sent_ago is not None:
                db.execute("UPDATE verification_codes SET sent_at = strftime('%s','now') - ?"
                           " WHERE user_id = ?", (sent_ago, user_id))
            if expired:
                db.execute("UPDATE verification_codes SET expires_at = 0 WHERE user_id = ?",
                           (user_id,))

    def test_register_verify_onboard_and_read_the_user(self):
        email, token, user = self.register(first="Ana María", last="López Gil")
        self.assertEqual(set(user), {"id", "email", "fullName", "isVerified",
                                     "onboardingCompleted", "balanceSeconds", "createdAt"})
        self.assertEqual(user["email"], email)
        self.assertEqual(user["fullName"], "Ana María López Gil")
        self.assertFalse(user["isVerified"])
        self.assertFalse(user["onboardingCompleted"])
        self.assertEqual(user["balanceSeconds"], STARTING_BALANCE)
        self.assertRegex(user["createdAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        self.assertRegex(token, r"^[A-Za-z0-9_-]{43}$")

        mail = self.server.outbox(email)
        self.assertIn(f"To: {email}\n", mail)
        self.assertIn("Tu código de verificación de Quillbay es: ", mail)
        code = code_in(mail)
        new_dir = os.path.join(self.server.data_dir, "outbox", "new")
        for name in os.listdir(new_dir):
            self.assertEqual(os.stat(os.path.join(new_dir, name)).st_mode & 0o777, 0o600)

        status, body, _ = self.server.call("PATCH", "/users/me/onboarding",
                                           {"onboardingCompleted": True}, token)
        self.assertEqual(status, 403, body)  # verification comes first

        status, body, _ = self.server.call("POST", "/users/me/verify-otp", {"code": code}, token)
        self.assertEqual(status, 200, body)
        self.assertTrue(body["data"]["isVerified"])
        self.assertFalse(body["data"]["onboardingCompleted"])

        status, body, _ = self.server.call("PATCH", "/users/me/onboarding",
                                           {"onboardingCompleted": True}, token)
        self.assertEqual(status, 200, body)
        self.assertTrue(body["data"]["onboardingCompleted"])

        status, body, _ = self.server.call("GET", "/users/me", token=token)
        self.assertEqual(status, 200)
        self.assertEqual(body["data"], {**user, "isVerified": True, "onboardingCompleted": True})

        # A later sign-in (any letter case in the address) lands in the same state.
        status, body, _ = self.server.call("POST", "/auth/login",
                                           {"email": email.upper(), "password": "1234"})
        self.assertEqual(status, 200, body)
        self.assertNotEqual(body["data"]["access_token"], token)
        self.assertEqual(body["data"]["user"], {**user, "isVerified": True,
                                                "onboardingCompleted": True})

        status, body, _ = self.server.call("PATCH", "/users/me", {"lastName": "Gil"}, token)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["data"]["fullName"], "Ana María Gil")

        # Neither the code nor the token reaches the log.
        log = re.sub(r"^\S+ |duration_ms=\S+", "",
                     self.server.log_once(r"method=PATCH path=/users/me status"), flags=re.M)
        self.assertIsNone(re.search(rf"(?<![0-9a-f-]){code}(?![0-9a-f-])", log), log)
        self.assertNotIn(token, log)
        self.assertNotIn("verification code is", log)

    def test_duplicate_address_is_a_conflict(self):
        email, _, _ = self.register()
        status, body, _ = self.server.call("POST", "/auth/register", {
            "email": email.upper(), "password": "9999", "firstName": "Bo", "lastName": "Li"})
        self.assertEqual(status, 409)
        self.assertIn("already exists", body["message"])

    def test_wrong_pin_and_unknown_address_answer_alike(self):
        email, _, _ = self.register(pin="4321")
        for address in (email, new_email()):
            with self.subTest(address=address):
                status, body, _ = self.server.call("POST", "/auth/login",
                                                   {"email": address, "password": "1234"})
                self.assertEqual(status, 401)
                self.assertEqual(body["message"], "errors.auth.invalid_credentials")

    def test_an_account_is_blocked_after_five_wrong_pins(self):
        email, _, _ = self.register(pin="2468")
        other, _, _ = self.register(pin="2468")
        for _ in range(5):
            status, _, _ = self.server.call("POST", "/auth/login",
                                            {"email": email, "password": "0000"})
            self.assertEqual(status, 401)
        # Even the right PIN is refused while the block lasts.
        status, body, response = self.server.call("POST", "/auth/login",
                                                  {"email": email, "password": "2468"})
        self.assertEqual(status, 429)
        self.assertIn("too many failed sign-in attempts", body["message"])
        self.assertGreaterEqual(int(response.getheader("Retry-After")), 14 * 60)
        status, _, _ = self.server.call("POST", "/auth/login", {"email": other, "password": "2468"})
        self.assertEqual(status, 200)

    def test_a_code_takes_five_wrong_entries_then_a_new_one_is_needed(self):
        email, token, user = self.register()
        code = code_in(self.server.outbox(email))
        wrong = f"{(int(code) + 1) % 1000:03d}"
        for attempt in range(1, 6):
            status, body, _ = self.server.call("POST", "/users/me/verify-otp", {"code": wrong}, token)
            self.assertEqual(status, 400 if attempt < 5 else 429, body)
        status, body, _ = self.server.call("POST", "/users/me/verify-otp", {"code": code}, token)
        self.assertEqual(status, 429, body)  # the right code no longer counts

        # Resending waits 60 seconds after the last mail.
        status, body, response = self.server.call("POST", "/users/me/resend-otp", token=token)
        self.assertEqual(status, 429)
        self.assertEqual(body["message"], "errors.otp.resend_cooldown")
        self.assertLessEqual(int(response.getheader("Retry-After")), 60)
        self.age_code(user["id"], sent_ago=61)
        status, body, _ = self.server.call("POST", "/users/me/resend-otp", token=token)
        self.assertEqual(status, 200, body)
        fresh = code_in(self.server.outbox(email))

        # An expired code is refused; a new one works.
        self.age_code(user["id"], sent_ago=61, expired=True)
        status, body, _ = self.server.call("POST", "/users/me/verify-otp", {"code": fresh}, token)
        self.assertEqual(status, 400)
        self.assertIn("expired", body["message"])
        status, _, _ = self.server.call("POST", "/users/me/resend-otp", token=token)
        self.assertEqual(status, 200)
        status, body, _ = self.server.call("POST", "/users/me/verify-otp",
                                           {"code": code_in(self.server.outbox(email))}, token)
        self.assertEqual(status, 200, body)
        self.assertTrue(body["data"]["isVerified"])
        status, body, _ = self.server.call("POST", "/users/me/resend-otp", token=token)
        self.assertEqual(status, 409)

    def test_pin_recovery_answers_alike_and_replaces_the_pin(self):
        email, _, user = self.register(pin="1357")
        known = self.server.call("POST", "/auth/recover-pin", {"email": email})
        unknown = self.server.call("POST", "/auth/recover-pin", {"email": new_email()})
        self.assertEqual(known[0], 200)
        self.assertEqual((known[0], known[1]), (unknown[0], unknown[1]))

        mail = self.server.outbox(email)
        self.assertIn("Tu nuevo PIN de Quillbay es: ", mail)
        new_pin = pin_in(mail)
        status, _, _ = self.server.call("POST", "/auth/login", {"email": email, "password": new_pin})
        self.assertEqual(status, 200)
        if new_pin != "1357":
            status, _, _ = self.server.call("POST", "/auth/login",
                                            {"email": email, "password": "1357"})
            self.assertEqual(status, 401)

        # A second request within a minute changes nothing and says the same.
        again = self.server.call("POST", "/auth/recover-pin", {"email": email})
        self.assertEqual((again[0], again[1]), (known[0], known[1]))
        self.assertEqual(self.server.outbox(email), mail)

        with self.server.db() as db:
            db.execute("UPDATE users SET pin_hash = NULL, pin_recovery_sent_at = 0 WHERE id = ?",
                       (user["id"],))
        status, body, _ = self.server.call("POST", "/auth/recover-pin", {"email": email})
        self.assertEqual((status, body["message"]), (409, "errors.pin_recovery.pin_not_set"))

    def test_missing_unknown_and_expired_tokens_get_401(self):
        token = self.register()[1]
        other_token = self.register()[1]
        # Expired before the server ever saw it, so the database says so (a token the server
        # has seen is remembered; its expiry is covered by the unit tests with their clock).
        _, expired_token, expired_user = self.register()
        headers = [{}, {"Authorization": "Bearer"}, {"Authorization": "Bearer nonsense"},
                   {"Authorization": "Bearer " + "A" * 43}, {"Authorization": "Basic " + token},
                   {"Authorization": "Bearer " + token[:-1]}]
        for path in ("/users/me", "/users/me/stats", "/feedback/my-feedbacks"):
            for extra in headers:
                with self.subTest(path=path, headers=extra):
                    status, body, _ = self.server.call("GET", path, headers=extra)
                    self.assertEqual(status, 401)
                    self.assertTrue(body["message"])
        self.assertEqual(self.server.call("GET", "/users/me", headers={
            "Authorization": "bearer " + token})[0], 200)

        with self.server.db() as db:
            db.execute("UPDATE auth_tokens SET expires_at = strftime('%s','now') - 1"
                       " WHERE user_id = ?", (expired_user["id"],))
        self.assertEqual(self.server.call("GET", "/users/me", token=expired_token)[0], 401)
        self.assertEqual(self.server.call("GET", "/users/me", token=other_token)[0], 200)

    def test_user_statistics_add_up_purchases_and_sessions(self):
        _, token, user = self.register()
        status, body, _ = self.server.call("GET", "/users/me/stats", token=token)
        self.assertEqual(status, 200)
        self.assertEqual(body["data"], {
            "balanceSeconds": STARTING_BALANCE, "totalSecondsPurchased": 0, "totalSecondsUsed": 0,
            "totalMinutesPurchased": 0, "totalSessions": 0, "totalTransactions": 0})
        other = self.register()[2]
        with self.server.db() as db:
            db.executemany("INSERT INTO balance_entries (user_id, kind, reference, seconds)"
                           " VALUES (?, ?, ?, ?)", [
                               (user["id"], "purchase", "tx-a" + user["id"], 3600),
                               (user["id"], "purchase", "tx-b" + user["id"], 1830),
                               (user["id"], "usage", "s-a" + user["id"], 700),
                               (user["id"], "usage", "s-b" + user["id"], 230),
                               (other["id"], "purchase", "tx-c" + other["id"], 600)])
        status, body, _ = self.server.call("GET", "/users/me/stats", token=token)
        self.assertEqual(body["data"], {
            "balanceSeconds": STARTING_BALANCE + 3600 + 1830 - 700 - 230,
            "totalSecondsPurchased": 5430, "totalSecondsUsed": 930,
            "totalMinutesPurchased": 90, "totalSessions": 2, "totalTransactions": 2})
        status, body, _ = self.server.call("GET", "/users/me", token=token)
        self.assertEqual(body["data"]["balanceSeconds"], STARTING_BALANCE + 5430 - 930)

    def test_feedback_is_stored_and_read_back(self):
        _, token, user = self.register()
        sent = [
            {"userId": user["id"], "sessionId": None, "rating": 3, "feedbackText": None,
             "sessionType": "interview"},
            {"userId": user["id"], "sessionId": "s-42", "rating": 5, "feedbackText": "Muy útil",
             "sessionType": "practice"},
            {"userId": user["id"], "sessionId": "s-42", "rating": 2, "feedbackText": "",
             "sessionType": "quick-ask"},
        ]
        created = []
        for request in sent:
            status, body, _ = self.server.call("POST", "/feedback", request, token)
            self.assertEqual(status, 201, body)
            created.append(body["data"])
        for request, record in zip(sent, created):
            self.assertEqual({k: record[k] for k in request},
                             {**request, "feedbackText": request["feedbackText"] or None})

        status, body, _ = self.server.call("GET", "/feedback/my-feedbacks", token=token)
        self.assertEqual(body["data"], created[::-1])
        status, body, _ = self.server.call("GET", f"/feedback/{created[1]['id']}", token=token)
        self.assertEqual(body["data"], created[1])
        status, body, _ = self.server.call("GET", "/feedback/session/s-42", token=token)
        self.assertEqual([r["id"] for r in body["data"]], [created[2]["id"], created[1]["id"]])
        status, body, _ = self.server.call("GET", "/feedback/stats", token=token)
        self.assertEqual(body["data"]["totalFeedbacks"], 3)
        self.assertEqual(body["data"]["averageRating"], 3.33)
        self.assertEqual(body["data"]["ratingDistribution"],
                         {"1": 0, "2": 1, "3": 1, "4": 0, "5": 1})
        self.assertEqual(body["data"]["bySessionType"]["practice"],
                         {"count": 1, "averageRating": 5.0})
        for param, average in ((user["id"], 3.33), ("practice", 5.0), ("quick-ask", 2.0)):
            status, body, _ = self.server.call("GET", f"/feedback/average/{param}", token=token)
            self.assertEqual(body["data"]["averageRating"], average, param)

    def test_one_user_cannot_reach_another_users_data(self):
        _, ana, ana_user = self.register()
        _, bob, _ = self.register()
        status, body, _ = self.server.call("POST", "/feedback", {
            "userId": ana_user["id"], "rating": 4, "sessionType": "interview"}, ana)
        ana_feedback = body["data"]["id"]
        cases = [
            ("POST", "/feedback", {"userId": ana_user["id"], "rating": 1,
                                   "sessionType": "interview"}, 403),
            ("GET", f"/feedback/{ana_feedback}", None, 404),
            ("GET", f"/feedback/average/{ana_user['id']}", None, 403),
        ]
        for method, path, request, expected in cases:
            with self.subTest(method=method, path=path):
                status, body, _ = self.server.call(method, path, request, bob)
                self.assertEqual(status, expected, body)
        status, body, _ = self.server.call("GET", "/feedback/my-feedbacks", token=bob)
        self.assertEqual(body["data"], [])
        status, body, _ = self.server.call("GET", "/feedback/stats", token=bob)
        self.assertEqual(body["data"]["totalFeedbacks"], 0)
        status, body, _ = self.server.call("GET", "/feedback/my-feedbacks", token=ana)
        self.assertEqual(len(body["data"]), 1)

    def test_malformed_requests_get_a_clear_4xx_and_write_nothing(self):
        email, token, _ = self.register()
        good = {"email": new_email(), "password": "1234", "firstName": "Ana", "lastName": "Gil"}
        cases = [
            ("POST", "/auth/register", "{", None, 400),
            ("POST", "/auth/register", "[]", None, 400),
            ("POST", "/auth/register", "", None, 400),
            ("POST", "/auth/register", json.dumps({**good, "password": 1234}), None, 400),
            ("POST", "/auth/register", json.dumps({**good, "password": "12345"}), None, 400),
            ("POST", "/auth/register", json.dumps({**good, "email": "x@yahoo.com"}), None, 400),
            ("POST", "/auth/register", json.dumps({**good, "email": "1ana@gmail.com"}), None, 400),
            ("POST", "/auth/register", json.dumps({**good, "lastName": "G"}), None, 400),
            ("POST", "/auth/register", json.dumps({**good, "firstName": "x" * 51}), None, 400),
            ("POST", "/auth/register", json.dumps({"email": good["email"]}), None, 400),
            ("POST", "/auth/login", json.dumps({"email": email}), None, 400),
            ("POST", "/auth/login", json.dumps({"email": email, "password": None}), None, 400),
            ("POST", "/auth/recover-pin", json.dumps({"email": ["a@gmail.com"]}), None, 400),
            ("POST", "/users/me/verify-otp", json.dumps({"code": 123}), token, 400),
            ("POST", "/users/me/verify-otp", json.dumps({"code": "12"}), token, 400),
            ("PATCH", "/users/me/onboarding", json.dumps({"onboardingCompleted": "yes"}), token, 400),
            ("PATCH", "/users/me", json.dumps({"balanceSeconds": 999999}), token, 400),
            ("PATCH", "/users/me", json.dumps({"firstName": "Ana", "isVerified": True}), token, 400),
            ("PATCH", "/users/me", json.dumps({}), token, 400),
            ("POST", "/feedback", json.dumps({"rating": 9}), token, 400),
            ("POST", "/feedback", "null", token, 400),
            ("GET", "/users/nobody", None, token, 404),
            ("GET", "/auth/login", None, None, 405),
            ("DELETE", "/users/me", None, token, 405),
        ]
        for method, path, raw, with_token, expected in cases:
            with self.subTest(method=method, path=path, body=raw):
                status, body, response = self.server.call(method, path, raw=raw, token=with_token)
                self.assertEqual(status, expected, body)
                self.assertEqual(response.getheader("Content-Type"),
                                 "application/json; charset=utf-8")
                message = body["message"]
                self.assertTrue(message if isinstance(message, str) else all(message))

        # Nothing was written: the address is still free, the user unchanged.
        self.assertEqual(self.server.call("POST", "/auth/login", {
            "email": good["email"], "password": "1234"})[0], 401)
        status, body, _ = self.server.call("GET", "/users/me", token=token)
        self.assertEqual((body["data"]["balanceSeconds"], body["data"]["isVerified"]),
                         (STARTING_BALANCE, False))
        status, body, _ = self.server.call("POST", "/auth/register", {**good, "lastName": "G"})
        self.assertEqual(body["message"], ["lastName must be at least 2 characters"])
        self.assertEqual(self.server.call("POST", "/auth/register", good)[0], 201)


class SmtpReceiver:
    """A minimal local SMTP server that keeps every message it is given."""

    def __init__(self):
        self.messages = []
        receiver = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                self.wfile.write(b"220 test ESMTP\r\n")
                envelope = {"to": []}
                while line := self.rfile.readline():
                    command = line.decode().strip()
                    verb = command.split(" ")[0].upper()
                    if verb in ("EHLO", "HELO"):
                        self.wfile.write(b"250 test\r\n")
                    elif verb == "MAIL":
                        envelope["from"] = command
                        self.wfile.write(b"250 ok\r\n")
                    elif verb == "RCPT":
                        envelope["to"].append(re.search(r"<(.*)>", command).group(1))
                        self.wfile.write(b"250 ok\r\n")
                    elif verb == "DATA":
                        self.wfile.write(b"354 go on\r\n")
                        data = b""
                        while (chunk := self.rfile.readline()) != b".\r\n":
                            data += chunk
                        receiver.messages.append({**envelope, "data": data.decode()})
                        envelope = {"to": []}
                        self.wfile.write(b"250 queued\r\n")
                    elif verb == "QUIT":
                        self.wfile.write(b"221 bye\r\n")
                        return
                    else:
                        self.wfile.write(b"250 ok\r\n")

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SeparateServersTest(unittest.TestCase):
    """Cases that need settings of their own, or would block the shared server's address."""

    def test_mail_through_smtp_and_a_failing_mail_server(self):
        receiver = SmtpReceiver()
        server = RunningServer("--smtp-url", f"smtp://127.0.0.1:{receiver.port}",
                               "--mail-from", "Quillbay <no-reply@quillbay.test>")
        try:
            email = new_email()
            status, body, _ = server.call("POST", "/auth/register", {
                "email": email, "password": "1234", "firstName": "Ana", "lastName": "Gil"})
            self.assertEqual(status, 201, body)
            self.assertEqual(len(receiver.messages), 1)
            message = receiver.messages[0]
            self.assertEqual(message["to"], [email])
            self.assertIn("<no-reply@quillbay.test>", message["from"])
            self.assertIn(f"To: {email}\r\n", message["data"])
            code = code_in(message["data"].replace("\r\n", "\n"))
            token = body["data"]["access_token"]
            status, body, _ = server.call("POST", "/users/me/verify-otp", {"code": code}, token)
            self.assertEqual(status, 200, body)
            self.assertFalse(os.path.exists(os.path.join(server.data_dir, "outbox")))
        finally:
            server.close()
            receiver.close()

        with socket.socket() as unused:
            unused.bind(("127.0.0.1", 0))
            dead_port = unused.getsockname()[1]
        server = RunningServer("--smtp-url", f"smtp://127.0.0.1:{dead_port}")
        try:
            email = new_email()
            status, body, _ = server.call("POST", "/auth/register", {
                "email": email, "password": "1234", "firstName": "Ana", "lastName": "Gil"})
            self.assertEqual(status, 201, body)  # the account exists; the code can be resent
            token = body["data"]["access_token"]
            status, body, _ = server.call("POST", "/users/me/resend-otp", token=token)
            self.assertEqual(status, 502, body)  # no cooldown after a mail that never left
            status, body, _ = server.call("POST", "/auth/recover-pin", {"email": email})
            self.assertEqual((status, body["message"]), (502, "errors.pin_recovery.send_failed"))
            status, _, _ = server.call("POST", "/auth/login", {"email": email, "password": "1234"})
            self.assertEqual(status, 200)  # the PIN was not replaced
        finally:
            server.close()

    def test_failed_sign_ins_per_address_token_lifetime_and_oversized_bodies(self):
        server = RunningServer("--token-lifetime-seconds", "1", "--max-body-bytes", "4096")
        try:
            status, body, _ = server.call("POST", "/auth/register", {
                "email": new_email(), "password": "1234", "firstName": "A" * 5000,
                "lastName": "Gil"})
            self.assertEqual(status, 413)
            self.assertIn("too large", body["message"])

            email = new_email()
            status, body, _ = server.call("POST", "/auth/register", {
                "email": email, "password": "1234", "firstName": "Ana", "lastName": "Gil"})
            token = body["data"]["access_token"]
            time.sleep(1.2)  # past the token's one-second lifetime
            self.assertEqual(server.call("GET", "/users/me", token=token)[0], 401)

            for _ in range(20):  # twenty different addresses from one client
                status, _, _ = server.call("POST", "/auth/login",
                                           {"email": new_email(), "password": "0000"})
                self.assertEqual(status, 401)
            status, body, response = server.call("POST", "/auth/login",
                                                 {"email": email, "password": "1234"})
            self.assertEqual(status, 429, body)
            self.assertIsNotNone(response.getheader("Retry-After"))
            self.assertIsNone(server.process.poll())
        finally:
            server.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    args, rest = parser.parse_known_args()
    SERVER = args.server
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
