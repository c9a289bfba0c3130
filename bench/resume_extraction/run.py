#!/usr/bin/python3
"""Résumé extraction benchmark.

1. Speed: a two-page résumé PDF uploaded to the real quillbay-server (POST /profiles:
   form parsing, checks, storing the file, reading it in the bounded helper process,
   parsing the résumé, saving the profile), against `pdftotext` (poppler-utils) run on the
   same file in the same run. Prints the medians and their ratio (target: at most 1.5).
2. Quality: every generated résumé uploaded once; the share of fields extracted exactly
   right, per field.

Runs with the system interpreter, whose cairo binding draws the PDFs."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "records"))
import records_e2e_test as e2e  # noqa: E402  (its RunningServer and helpers)
import resume_pdfs  # noqa: E402

ROUNDS = 30


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    args = parser.parse_args()
    e2e.SERVER = os.path.join(os.path.abspath(args.build), "bin", "quillbay-server")
    server = e2e.RunningServer()
    try:
        status, body = server.call("POST", "/auth/register", {
            "email": f"bench.{os.getpid()}@gmail.com", "password": "1234",
            "firstName": "Bench", "lastName": "Mark"})
        assert status == 201, body
        token = body["data"]["access_token"]
        with tempfile.TemporaryDirectory() as folder:
            speed(server, token, folder, args.rounds)
            quality(server, token, folder)
    finally:
        server.close()


def speed(server, token, folder, rounds):
    path = os.path.join(folder, "two_pages.pdf")
    resume_pdfs.draw(resume_pdfs.RESUMES[0], path, repeat_experience=9)
    pages = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    pages = next(line.split()[-1] for line in pages.splitlines() if line.startswith("Pages:"))
    with open(path, "rb") as f:
        pdf = f.read()

    def upload():
        status, body = server.form("POST", "/profiles",
                                   {"profileName": "Bench", "targetRole": "Backend Engineer"},
                                   ("two_pages.pdf", "application/pdf", pdf), token)
        assert status == 201, body

    def pdftotext():
        subprocess.run(["pdftotext", path, "-"], check=True, capture_output=True)

    for warm in (upload, pdftotext):
        warm()
    server_times, baseline_times = [], []
    for _ in range(rounds):  # interleaved, so both see the same machine load
        for run, times in ((upload, server_times), (pdftotext, baseline_times)):
            start = time.perf_counter()
            run()
            times.append(time.perf_counter() - start)
    ours, theirs = statistics.median(server_times), statistics.median(baseline_times)
    print(f"two-page résumé ({pages} pages, {len(pdf)} bytes), {rounds} rounds each")
    print(f"  server upload + extraction + parse + save  median {ours * 1000:7.1f} ms")
    print(f"  pdftotext (baseline)                       median {theirs * 1000:7.1f} ms")
    print(f"  ratio server / pdftotext: {ours / theirs:.2f} (target <= 1.5)")


def quality(server, token, folder):
    totals = {}
    for resume in resume_pdfs.RESUMES:
        path = os.path.join(folder, resume["name"] + ".pdf")
        resume_pdfs.draw(resume, path)
        with open(path, "rb") as f:
            status, body = server.form("POST", "/profiles",
                                       {"profileName": "Quality", "targetRole": "Any role"},
                                       (resume["name"] + ".pdf", "application/pdf", f.read()),
                                       token)
        assert status == 201, body
        for field, (good, total) in resume_pdfs.score(resume["truth"],
                                                      body["data"]["parsedResume"]).items():
            g, t = totals.get(field, (0, 0))
            totals[field] = (g + good, t + total)
    print(f"extraction quality on {len(resume_pdfs.RESUMES)} generated résumés "
          "(share of fields exactly right)")
    good_all = total_all = 0
    for field, (good, total) in sorted(totals.items()):
        print(f"  {field:24s} {good:3d}/{total:<3d} {100.0 * good / total:5.1f}%")
        good_all, total_all = good_all + good, total_all + total
    print(f"  {'all fields':24s} {good_all:3d}/{total_all:<3d} {100.0 * good_all / total_all:5.1f}%")


if __name__ == "__main__":
    main()
