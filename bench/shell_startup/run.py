#!/usr/bin/env python3
"""Start-up benchmark: time from process start to the page's first paint, and memory after
load, for `quillbay` and, in the same run, for a bare WebKitGTK window loading the same
interface files (the floor every web-view shell pays). Runs alternate between the two.

    python3 bench/shell_startup/run.py [--build build] [--runs 7]

Needs a display; without one it re-runs itself under xvfb-run.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FIRST_PAINT = b"[shell] first paint"


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def memory_kib(pid):
    """Proportional set size of the process and all its children (WebKit's web and network
    processes), plus the resident size of the process itself."""
    pss = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return pss, rss


def measure(command, env, settle):
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    painted = None
    for line in process.stderr:
        if FIRST_PAINT in line:
            painted = time.monotonic() - start
            break
    if painted is None:
        process.wait()
        raise RuntimeError(f"{command[0]} exited before its first paint")
    time.sleep(settle)
    pss, rss = memory_kib(process.pid)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return painted * 1000.0, pss / 1024.0, rss / 1024.0


def summary(values):
    return f"{statistics.median(values):8.1f} (min {min(values):7.1f}, max {max(values):7.1f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds after the first paint before memory is read")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24",
                               sys.executable] + sys.argv)

    build = os.path.abspath(args.build)
    shell = os.path.join(build, "bin", "quillbay")
    bare = os.path.join(build, "bench", "bare_webview")
    files = os.path.join(build, "ui-dist")
    results = {"quillbay": [], "bare WebKitGTK": []}
    for run in range(args.runs):
        for name, command in (("quillbay", [shell]), ("bare WebKitGTK", [bare, files])):
            home = tempfile.mkdtemp(prefix="quillbay-bench-")
            env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CACHE_HOME=os.path.join(home, "cache"), QUILLBAY_LOG="info")
            try:
                results[name].append(measure(command, env, args.settle))
            finally:
                shutil.rmtree(home, ignore_errors=True)
        print(f"run {run + 1}/{args.runs} done", file=sys.stderr)

    print(f"shell start-up, {args.runs} alternating runs each (median, min, max)")
    print(f"{'':16} {'first paint ms':34} {'memory PSS MiB (tree)':34} {'RSS MiB (main)':34}")
    for name, rows in results.items():
        paint, pss, rss = zip(*rows)
        print(f"{name:16} {summary(paint)} {summary(pss)} {summary(rss)}")
    ratio = lambda i: (statistics.median(r[i] for r in results["quillbay"]) /
                       statistics.median(r[i] for r in results["bare WebKitGTK"]))
    print(f"ratio quillbay / bare: first paint {ratio(0):.2f}x, memory (PSS) {ratio(1):.2f}x, "
          f"RSS {ratio(2):.2f}x (target: within 1.2x)")


if __name__ == "__main__":
    main()
