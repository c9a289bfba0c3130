"""End-to-end tests of profiles (with résumé extraction), companies, payments through the
sandbox checkout and session history, against the real quillbay-server process."""

import argparse
import http.client
import itertools
import json
import os
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import resume_pdfs  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from harness import ServerProcess  # noqa: E402

SERVER = ""
MAX_RESUME = 10 * 1024 * 1024
_names = itertools.count(1)


class RunningServer(ServerProcess):
    """A quillbay-server child process on a free port with its own data directory."""

    def __init__(self):
        super().__init__(SERVER, prefix="quillbay-records-")

    def request(self, method, path, body=None, token=None, headers=None, timeout=60):
        """Returns (status, body bytes, response)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            all_headers = dict(headers or {})
            if token:
                all_headers["Authorization"] = f"Bearer {token}"
            conn.request(method, path, body=body, headers=all_headers)
            response = conn.getresponse()
            return response.status, response.read(), response
        finally:
            conn.close()

    def call(self, method, path, body=None, token=None):
        """A JSON request; returns (status, parsed body)."""
        data = None if body is None else json.dumps(body)
        status, payload, _ = self.request(method, path, data, token,
                                          {"Content-Type": "application/json"})
        return status, json.loads(payload) if payload else None

    def form(self, method, path, fields, file=None, token=None):
        """A multipart/form-data request; `file` is (file name, media type, bytes)."""
        boundary = "----QuillbayTest" + os.urandom(8).hex()
        parts = []
        for name, value in fields.items():
            parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"'
                         f'\r\n\r\n{value}\r\n'.encode())
        if file:
            name, media_type, data = file
            parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="file"; '
                         f'filename="{name}"\r\nContent-Type: {media_type}\r\n\r\n'.encode()
                         + data + b"\r\n")
        body = b"".join(parts) + f"--{boundary}--\r\n".encode()
        status, payload, _ = self.request(
            method, path, body, token,
            {"Content-Type": f"multipart/form-data; boundary={boundary}"})
        return status, json.loads(payload) if payload else None

    def stored_resumes(self):
        folder = os.path.join(self.data_dir, "resumes")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def drawn_pdf(resume, folder):
    path = os.path.join(folder, resume["name"] + ".pdf")
    resume_pdfs.draw(resume, path)
    with open(path, "rb") as f:
        return f.read()


def padded_pdf(pdf, size):
    """`pdf` grown to exactly `size` bytes by a comment after its end, which readers skip."""
    filler = b"\n%" + b"q" * (size - len(pdf) - 3) + b"\n"
    padded = pdf + filler
    assert len(padded) == size
    return padded


def bomb_pdf():
    """A valid one-page PDF whose content stream inflates to ~300 MB of text operators:
    small on the wire, endless work for a reader."""
    unit = b"BT /F1 1 Tf 10 10 Td (x) Tj ET\n" * 4096
    compressor = zlib.compressobj(1)
    stream = b"".join(compressor.compress(unit) for _ in range(2500)) + compressor.flush()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
               b" /Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + stream
               + b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    pdf, offsets = b"%PDF-1.4\n", []
    for i, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 6\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return pdf + b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref


class RecordsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = RunningServer()
        cls.files = tempfile.TemporaryDirectory(prefix="quillbay-resumes-")
        cls.alice, cls.alice_id = cls.register()
        cls.bob, cls.bob_id = cls.register()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.files.cleanup()

    @classmethod
    def register(cls):
        status, body = cls.server.call("POST", "/auth/register", {
            "email": f"records.n{next(_names)}x{os.getpid()}@gmail.com", "password": "1234",
            "firstName": "Ana", "lastName": "Prueba"})
        assert status == 201, body
        return body["data"]["access_token"], body["data"]["user"]["id"]

    def create(self, token=None, file=None, **fields):
        values = {"profileName": "Backend", "targetRole": "Backend Engineer", **fields}
        return self.server.form("POST", "/profiles", values, file, token or self.alice)

    # ---- profiles -------------------------------------------------------------------------

    def test_create_without_a_pdf_and_read_it_back(self):
        status, body = self.create(profileName="Sin CV", jobDescription="Go y SQL")
        self.assertEqual(status, 201, body)
        record = body["data"]
        self.assertEqual((record["profileName"], record["targetRole"], record["jobDescription"]),
                         ("Sin CV", "Backend Engineer", "Go y SQL"))
        self.assertIsNone(record["parsedResume"])
        self.assertIsNone(record["resumeFileName"])
        status, body = self.server.call("GET", f"/profiles/{record['id']}", token=self.alice)
        self.assertEqual((status, body["data"]), (200, record))
        status, body = self.server.call("GET", "/profiles", token=self.alice)
        self.assertIn(record["id"], [p["id"] for p in body["data"]])

    def test_form_validation_answers_every_message(self):
        cases = [
            ({"profileName": "ab", "targetRole": ""},
             ["El alias debe tener al menos 3 caracteres", "El cargo al que postulas es requerido"]),
            ({"profileName": "x" * 101, "targetRole": "ab"},
             ["El alias no puede exceder 100 caracteres", "El cargo debe tener al menos 3 caracteres"]),
            ({"profileName": "ñañ", "targetRole": "r" * 201, "jobDescription": "d" * 10001},
             ["El cargo no puede exceder 200 caracteres",
              "La descripción no puede exceder 10000 caracteres"]),
        ]
        for fields, messages in cases:
            with self.subTest(fields=list(fields)):
                status, body = self.server.form("POST", "/profiles", fields, token=self.alice)
                self.assertEqual((status, body["message"]), (400, messages))
        status, _ = self.server.form("POST", "/profiles", {"profileName": "a" * 100,
                                                           "targetRole": "r" * 200,
                                                           "jobDescription": "d" * 10000},
                                     token=self.alice)
        self.assertEqual(status, 201)
        status, body = self.server.call("POST", "/profiles", {"profileName": "JSON"}, self.alice)
        self.assertEqual(status, 400, body)

    def test_extraction_from_generated_resumes(self):
        for resume in resume_pdfs.RESUMES:
            with self.subTest(resume=resume["name"]):
                pdf = drawn_pdf(resume, self.files.name)
                status, body = self.create(file=(resume["name"] + ".pdf", "application/pdf", pdf))
                self.assertEqual(status, 201, body)
                record = body["data"]
                self.assertEqual(record["resumeFileName"], resume["name"] + ".pdf")
                parsed = record["parsedResume"]
                wrong = {field: counts for field, counts in
                         resume_pdfs.score(resume["truth"], parsed).items()
                         if counts[0] != counts[1]}
                self.assertEqual(wrong, {}, json.dumps(parsed, ensure_ascii=False, indent=1))

    def test_client_file_names_never_become_paths(self):
        pdf = drawn_pdf(resume_pdfs.RESUMES[0], self.files.name)
        before = set(self.server.stored_resumes())
        status, body = self.create(file=("../../../etc/evil.pdf", "application/pdf", pdf))
        self.assertEqual(status, 201, body)
        self.assertEqual(body["data"]["resumeFileName"], "evil.pdf")
        added = set(self.server.stored_resumes()) - before
        self.assertEqual(len(added), 1)
        name = added.pop()
        self.assertRegex(name, r"^[0-9a-f]{32}\.pdf$")
        self.assertFalse(os.path.exists(os.path.join(self.server.data_dir, "..", "etc")))

    def test_files_that_are_not_readable_pdfs_are_refused(self):
        before = self.server.stored_resumes()
        cases = [
            ("text renamed .pdf", b"Curriculum de Ana\nExperiencia\n", 415, "El archivo debe ser un PDF"),
            ("damaged PDF", b"%PDF-1.7\n1 0 obj\n<< /Type /Catalog", 422, "No se pudo leer el PDF"),
        ]
        for what, data, code, message in cases:
            with self.subTest(what):
                status, body = self.create(file=("cv.pdf", "application/pdf", data))
                self.assertEqual(status, code, body)
                self.assertTrue(body["message"].startswith(message), body)
        self.assertEqual(self.server.stored_resumes(), before)

    def test_ten_mebibytes_is_the_largest_upload(self):
        pdf = drawn_pdf(resume_pdfs.RESUMES[1], self.files.name)
        status, body = self.create(file=("big.pdf", "application/pdf", padded_pdf(pdf, MAX_RESUME)))
        self.assertEqual(status, 201, body)
        self.assertEqual(body["data"]["parsedResume"]["fullName"], "John Smith")
        status, body = self.create(file=("big.pdf", "application/pdf",
                                         padded_pdf(pdf, MAX_RESUME + 1)))
        self.assertEqual(status, 413, body)

    def test_update_with_json_and_with_a_new_file(self):
        first, second = resume_pdfs.RESUMES[0], resume_pdfs.RESUMES[1]
        status, body = self.create(file=("a.pdf", "application/pdf",
                                         drawn_pdf(first, self.files.name)))
        self.assertEqual(status, 201, body)
        record = body["data"]
        path = f"/profiles/{record['id']}"
        old_files = set(self.server.stored_resumes())

        edited = dict(record["parsedResume"], fullName="María J. Fernández", skills=["Go"])
        status, body = self.server.call("PATCH", path, {"profileName": "Pagos",
                                                        "parsedResume": edited}, self.alice)
        self.assertEqual(status, 200, body)
        self.assertEqual(body["data"]["profileName"], "Pagos")
        self.assertEqual(body["data"]["targetRole"], "Backend Engineer")
        self.assertEqual(body["data"]["parsedResume"], edited)
        status, body = self.server.call("PATCH", path, {"parsedResume": {"skills": "Go"}},
                                        self.alice)
        self.assertEqual(status, 400, body)

        status, body = self.server.form("PATCH", path, {"targetRole": "Staff Engineer"},
                                        ("b.pdf", "application/pdf",
                                         drawn_pdf(second, self.files.name)), self.alice)
        self.assertEqual(status, 200, body)
        updated = body["data"]
        self.assertEqual((updated["profileName"], updated["targetRole"], updated["resumeFileName"]),
                         ("Pagos", "Staff Engineer", "b.pdf"))
        self.assertEqual(updated["parsedResume"]["fullName"], "John Smith")
        now = set(self.server.stored_resumes())
        self.assertEqual(len(now - old_files), 1)   # the new file
        self.assertEqual(len(old_files - now), 1)   # the replaced one is gone

    def test_other_users_profiles_are_unreachable(self):
        status, body = self.create(file=("a.pdf", "application/pdf",
                                         drawn_pdf(resume_pdfs.RESUMES[2], self.files.name)))
        self.assertEqual(status, 201, body)
        path = f"/profiles/{body['data']['id']}"
        for method, payload in (("GET", None), ("PATCH", {"profileName": "Robado"}),
                                ("DELETE", None)):
            with self.subTest(method):
                status, _ = self.server.call(method, path, payload, self.bob)
                self.assertEqual(status, 404)
        status, body = self.server.call("GET", "/profiles", token=self.bob)
        self.assertEqual((status, body["data"]), (200, []))
        status, _ = self.server.call("GET", path)
        self.assertEqual(status, 401)
        files = self.server.stored_resumes()
        status, _ = self.server.call("DELETE", path, token=self.alice)
        self.assertEqual(status, 200)
        self.assertEqual(len(self.server.stored_resumes()), len(files) - 1)
        status, _ = self.server.call("GET", path, token=self.alice)
        self.assertEqual(status, 404)

    def test_a_hostile_pdf_costs_a_refusal_not_the_server(self):
        outcome = {}

        def upload():
            outcome["answer"] = self.create(file=("bomb.pdf", "application/pdf", bomb_pdf()))

        uploader = threading.Thread(target=upload)
        uploader.start()
        time.sleep(1)  # let the extraction begin
        status, _, _ = self.server.request("GET", "/health", timeout=10)
        self.assertEqual(status, 200)  # other requests are served meanwhile
        uploader.join(timeout=120)
        status, body = outcome["answer"]
        self.assertEqual(status, 422, body)
        self.assertIn("demasiado complejo", body["message"])
        self.assertIsNone(self.server.process.poll())

    # ---- companies ------------------------------------------------------------------------

    def test_companies_search_and_the_duplicate_rule(self):
        status, body = self.server.call("POST", "/companies", {"name": "  Telefónica Tech "},
                                        self.alice)
        self.assertEqual(status, 201, body)
        company = body["data"]
        self.assertEqual(company["name"], "Telefónica Tech")
        for same in ("TELEFÓNICA TECH", "telefonica tech"):
            status, body = self.server.call("POST", "/companies", {"name": same}, self.bob)
            self.assertEqual((status, body["data"]), (200, company))
        status, body = self.server.call("POST", "/companies", {"name": " a "}, self.alice)
        self.assertEqual(status, 400, body)
        for name in ("Tech Data", "Biotech Labs"):
            self.server.call("POST", "/companies", {"name": name}, self.alice)
        for query in ("telefonica", "TELEFÓN", "Tech"):
            with self.subTest(query):
                status, body = self.server.call(
                    "GET", "/companies/search?" + urllib.parse.urlencode({"q": query, "limit": 15}),
                    token=self.alice)
                self.assertEqual(status, 200)
                self.assertIn(company, body["data"])
        status, body = self.server.call("GET", "/companies/search?q=tech", token=self.alice)
        self.assertEqual([c["name"] for c in body["data"]][:1], ["Tech Data"])  # starts with it
        status, body = self.server.call("GET", "/companies/search?q=&limit=1000", token=self.alice)
        self.assertEqual(status, 200)
        self.assertTrue(3 <= len(body["data"]) <= 50)
        status, _ = self.server.call("GET", "/companies/search?q=x&limit=abc", token=self.alice)
        self.assertEqual(status, 400)
        status, _ = self.server.call("GET", "/companies/search?q=x")
        self.assertEqual(status, 401)

    # ---- payments -------------------------------------------------------------------------

    def stats(self, token):
        status, body = self.server.call("GET", "/users/me/stats", token=token)
        self.assertEqual(status, 200, body)
        return body["data"]

    def checkout(self, plan, token):
        status, body = self.server.call("POST", "/payments/create-preference",
                                        {"planId": plan, "currency": "USD"}, token)
        self.assertEqual(status, 201, body)
        preference = body["data"]
        page_path = urllib.parse.urlsplit(preference["init_point"]).path
        return preference["transaction_id"], page_path

    def test_a_purchase_credits_once_even_when_approval_and_sync_race(self):
        user, _ = self.register()
        before = self.stats(user)
        transaction, page = self.checkout("plan-60min", user)
        status, body = self.server.call("POST", f"/payments/{transaction}/sync", token=user)
        self.assertEqual((status, body["data"]["status"]), (200, "PENDING"))
        status, html, response = self.server.request("GET", page)
        self.assertEqual(status, 200)
        self.assertTrue(response.getheader("Content-Type").startswith("text/html"))
        self.assertIn(b"60 minutos", html)
        self.assertIn(b"5.00 USD", html)
        self.assertIn(transaction.encode(), html)

        answers = []
        def press():
            answers.append(self.server.request("POST", page + "/approve")[0])
        def sync():
            answers.append(self.server.call("POST", f"/payments/{transaction}/sync", token=user)[0])
        racers = [threading.Thread(target=press), threading.Thread(target=press)] + \
                 [threading.Thread(target=sync) for _ in range(6)]
        for racer in racers:
            racer.start()
        for racer in racers:
            racer.join()
        self.assertEqual(answers, [200] * 8)
        status, body = self.server.call("POST", f"/payments/{transaction}/sync", token=user)
        record = body["data"]
        self.assertEqual((record["status"], record["secondsPurchased"], record["amount"],
                          record["currency"], record["provider"]),
                         ("APPROVED", 3600, 5, "USD", "sandbox"))
        self.assertIn("approvedAt", record)
        after = self.stats(user)
        self.assertEqual(after["balanceSeconds"] - before["balanceSeconds"], 3600)
        self.assertEqual(after["totalTransactions"] - before["totalTransactions"], 1)
        self.assertEqual(after["totalSecondsPurchased"] - before["totalSecondsPurchased"], 3600)
        # A late press on the page changes nothing.
        status, html, _ = self.server.request("POST", page + "/reject")
        self.assertIn(b'data-status="APPROVED"', html)
        self.assertEqual(self.stats(user)["balanceSeconds"], after["balanceSeconds"])

    def test_a_rejected_purchase_credits_nothing(self):
        user, _ = self.register()
        before = self.stats(user)["balanceSeconds"]
        transaction, page = self.checkout("plan-30min", user)
        status, html, _ = self.server.request("POST", page + "/reject")
        self.assertIn(b'data-status="REJECTED"', html)
        status, body = self.server.call("POST", f"/payments/{transaction}/sync", token=user)
        self.assertEqual(body["data"]["status"], "REJECTED")
        self.assertEqual(self.stats(user)["balanceSeconds"], before)
        status, body = self.server.call("GET", "/payments/errors", token=user)
        self.assertEqual([t["id"] for t in body["data"]], [transaction])

    def test_payment_reads_belong_to_their_owner(self):
        user, _ = self.register()
        ids = [self.checkout(plan, user)[0] for plan in ("plan-30min", "plan-60min", "plan-120min")]
        status, body = self.server.call("GET", "/payments/history?limit=2", token=user)
        self.assertEqual([t["id"] for t in body["data"]], ids[:0:-1])  # newest first
        status, body = self.server.call("GET", f"/payments/{ids[0]}", token=user)
        self.assertEqual((status, body["data"]["secondsPurchased"]), (200, 1800))
        for method, path in (("GET", f"/payments/{ids[0]}"), ("POST", f"/payments/{ids[0]}/sync")):
            status, _ = self.server.call(method, path, token=self.bob)
            self.assertEqual(status, 404)
        status, _ = self.server.call("GET", "/payments/history")
        self.assertEqual(status, 401)
        for request in ({"planId": "plan-90min", "currency": "USD"},
                        {"planId": "plan-30min", "currency": "EUR"}, {}):
            status, _ = self.server.call("POST", "/payments/create-preference", request, user)
            self.assertEqual(status, 400, request)
        status, _, _ = self.server.request("GET", "/payments/sandbox/" + "0" * 48)
        self.assertEqual(status, 404)

    # ---- session history ------------------------------------------------------------------

    def test_history_reads_and_their_authorization(self):
        # Sessions as the live-session module records them (the schema is the contract).
        with self.server.db() as db:
            db.execute("INSERT INTO session_records VALUES ('s-old', ?, 'Backend', 'COMPLETED',"
                       " '2026-01-01T10:00:00.000Z', 61, '2026-01-01T10:01:01.000Z')",
                       (self.alice_id,))
            db.execute("INSERT INTO session_records VALUES ('s-new', ?, NULL, 'AUTO_TERMINATED',"
                       " '2026-01-02T10:00:00.000Z', 10, '2026-01-02T10:00:10.000Z')",
                       (self.alice_id,))
            db.executemany("INSERT INTO session_entries VALUES ('s-old', ?, ?, ?, ?)", [
                (0, "TRANSCRIPT", "tell me about", None),
                (1, "INTERVIEWER", "Tell me about yourself?", "2026-01-01T10:00:05.000Z"),
                (2, "AI", "I build payment systems.\nFor years.", None)])
        base = "/api/session-history"
        status, body = self.server.call("GET", f"{base}/user/{self.alice_id}", token=self.alice)
        self.assertEqual(status, 200)
        self.assertEqual([r["id"] for r in body["data"]], ["s-new", "s-old"])
        self.assertIsNone(body["data"][0]["profileName"])
        status, body = self.server.call("GET", f"{base}/s-old", token=self.alice)
        self.assertEqual(body["data"], {
            "id": "s-old", "profileName": "Backend", "status": "COMPLETED",
            "startedAt": "2026-01-01T10:00:00.000Z", "durationSeconds": 61,
            "conversation": [
                {"role": "TRANSCRIPT", "content": "tell me about"},
                {"role": "INTERVIEWER", "content": "Tell me about yourself?",
                 "timestamp": "2026-01-01T10:00:05.000Z"},
                {"role": "AI", "content": "I build payment systems.\nFor years."}]})
        status, body = self.server.call("GET", f"{base}/stats/{self.alice_id}", token=self.alice)
        self.assertEqual(body["data"], {"totalSessions": 2, "completedSessions": 1,
                                        "averageDurationSeconds": 36})
        for path, code in ((f"{base}/user/{self.alice_id}", 403),
                           (f"{base}/stats/{self.alice_id}", 403), (f"{base}/s-old", 404)):
            with self.subTest(path):
                self.assertEqual(self.server.call("GET", path, token=self.bob)[0], code)
                self.assertEqual(self.server.call("GET", path)[0], 401)
        status, body = self.server.call("GET", f"{base}/stats/{self.bob_id}", token=self.bob)
        self.assertEqual(body["data"]["totalSessions"], 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    args, rest = parser.parse_known_args()
    SERVER = args.server
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
