#!/usr/bin/env python3
"""Speech benchmarks of live sessions, on interview questions spoken by two flite voices.

- Recognition cost: CPU time of our streaming pipeline (live_recognize_file: VAD feeding
  PocketSphinx in 100 ms chunks) against pocketsphinx_continuous on the same files, each
  program started once per file (so both pay the model load). Prints the ratio.
- Recognition quality: word error rate of our pipeline per voice, and of the baseline.
- Answer latency and capacity of whole interview sessions against the real server:
  sessions.cjs, run from here.

Usage: run.py --build <build dir>
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

# Interview questions, one a line; shared with sessions.cjs.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "questions.txt"), encoding="utf-8") as listed:
    QUESTIONS = [line.strip() for line in listed if line.strip()]
VOICES = ["slt", "rms"]


def word_errors(reference, hypothesis):
    ref, hyp = reference.split(), hypothesis.split()
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[len(hyp)], len(ref)


def child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_timed(command):
    before = child_cpu()
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return out, child_cpu() - before


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    ours_bin = os.path.join(args.build, "bin", "live_recognize_file")
    if not os.path.exists(ours_bin):
        sys.exit(f"{ours_bin} is missing: build the live_recognize_file target")

    with tempfile.TemporaryDirectory() as tmp:
        files = []  # (voice, reference, wav path)
        for voice in VOICES:
            for n, question in enumerate(QUESTIONS):
                raw = os.path.join(tmp, f"{voice}{n}.raw.wav")
                wav = os.path.join(tmp, f"{voice}{n}.wav")
                subprocess.run(["flite", "-voice", voice, "-t", question, "-o", raw], check=True)
                # Half a second of silence around the speech, as between a live interviewer's turns.
                subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", wav, "pad", "0.5", "0.5"],
                               check=True)
                files.append((voice, question, wav))

        totals = {"ours": 0.0, "baseline": 0.0}
        errors = {(who, voice): [0, 0] for who in totals for voice in VOICES}
        for voice, question, wav in files:
            ours, cpu = run_timed([ours_bin, wav])
            totals["ours"] += cpu
            base, cpu = run_timed(["pocketsphinx_continuous", "-infile", wav, "-logfn", "/dev/null"])
            totals["baseline"] += cpu
            for who, text in (("ours", ours), ("baseline", base)):
                e, n = word_errors(question, " ".join(text.split()))
                errors[(who, voice)][0] += e
                errors[(who, voice)][1] += n

    print(f"files: {len(files)} ({len(QUESTIONS)} questions x voices {', '.join(VOICES)})")
    print(f"recognition CPU time: ours {totals['ours']:.2f} s, pocketsphinx_continuous {totals['baseline']:.2f} s")
    print(f"ratio ours/baseline: {totals['ours'] / totals['baseline']:.3f} (target <= 1.1)")
    for voice in VOICES:
        for who in ("ours", "baseline"):
            e, n = errors[(who, voice)]
            print(f"WER {who:8s} voice {voice}: {100.0 * e / n:.1f}% ({e}/{n} words)")

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    sys.stdout.flush()
    subprocess.run(["node", os.path.join(root, "bench", "live", "sessions.cjs"),
                    "--server", os.path.join(args.build, "bin", "quillbay-server")],
                   check=True, env={**os.environ, "NODE_PATH": os.path.join(root, "ui", "node_modules")})


if __name__ == "__main__":
    main()
