#!/usr/bin/env python3
"""REST throughput: an authenticated, database-backed `GET /users/me/stats` on quillbay-server
against nginx serving a static JSON body of the same size from the same machine (the ceiling
for an HTTP server here), both loaded by wrk with 64 connections. Also the sign-in latency
with the Argon2id parameters in use.

    bench/rest_throughput/run.py [--build build] [--seconds 10] [--rounds 2]

Needs `wrk` and `nginx` (Debian packages of those names).
"""

import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CONNECTIONS = 64


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("process exited before listening")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def call(port, method, path, body=None, token=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    conn.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
    response = conn.getresponse()
    payload = response.read()
    conn.close()
    return response.status, payload


def wrk(url, seconds, token=None):
    """(requests per second, p99 latency in ms, non-2xx responses)."""
    command = ["wrk", "-t2", f"-c{CONNECTIONS}", f"-d{seconds}s", "--latency", url]
    if token:
        command[1:1] = ["-H", f"Authorization: Bearer {token}"]
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    value, unit = re.search(r"99%\s+([\d.]+)(us|ms|s)", out).groups()
    p99 = float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rps, p99, int(bad.group(1)) if bad else 0


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--logins", type=int, default=100)
    args = parser.parse_args()
    for tool in ("wrk", "nginx"):
        if not shutil.which(tool) and not os.path.exists(f"/usr/sbin/{tool}"):
            sys.exit(f"rest_throughput: {tool} is not installed")
    server_binary = os.path.join(os.path.abspath(args.build), "bin", "quillbay-server")

    with tempfile.TemporaryDirectory(prefix="quillbay-bench-") as tmp:
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLBAY_")}
        server = subprocess.Popen(
            [server_binary, "--port", "0", "--data-dir", os.path.join(tmp, "data"),
             "--log-level", "warn"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        nginx = None
        try:
            server_port = int(server.stdout.readline().rsplit(":", 1)[1])
            pin = "2580"
            status, payload = call(server_port, "POST", "/auth/register", {
                "email": "bench.user@gmail.com", "password": pin,
                "firstName": "Bench", "lastName": "User"})
            assert status == 201, payload
            token = json.loads(payload)["data"]["access_token"]
            status, stats_body = call(server_port, "GET", "/users/me/stats", token=token)
            assert status == 200, stats_body

            # nginx with as many workers as the server has request threads, serving a file
            # exactly as long as the statistics answer.
            nginx_port = free_port()
            root = os.path.join(tmp, "www")
            os.makedirs(root)
            with open(os.path.join(root, "stats.json"), "wb") as f:
                f.write(stats_body)
            config = os.path.join(tmp, "nginx.conf")
            with open(config, "w") as f:
                f.write(f"""
user root;
worker_processes 2;
daemon off;
pid {tmp}/nginx.pid;
error_log {tmp}/nginx-error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {tmp}/body; proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fcgi; uwsgi_temp_path {tmp}/uwsgi; scgi_temp_path {tmp}/scgi;
  server {{
    listen 127.0.0.1:{nginx_port};
    location / {{ root {root}; default_type application/json; }}
  }}
}}
""")
            nginx = subprocess.Popen(["nginx", "-c", config, "-p", tmp],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for_port(nginx_port, nginx)
            status, static_body = call(nginx_port, "GET", "/stats.json")
            assert status == 200 and len(static_body) == len(stats_body)

            server_url = f"http://127.0.0.1:{server_port}/users/me/stats"
            nginx_url = f"http://127.0.0.1:{nginx_port}/stats.json"
            load_before = os.getloadavg()
            wrk(server_url, 2, token)  # warm-up
            wrk(nginx_url, 2)
            results = {"quillbay": [], "nginx": []}
            for _ in range(args.rounds):  # alternating, so that drift hits both alike
                results["quillbay"].append(wrk(server_url, args.seconds, token))
                results["nginx"].append(wrk(nginx_url, args.seconds))

            print(f"body: {len(stats_body)} bytes; wrk -t2 -c{CONNECTIONS}, "
                  f"{args.rounds} x {args.seconds} s each, alternating")
            # The machine may be shared: the figures only compare within one run.
            print("load average (1, 5, 15 min) before: {:.2f} {:.2f} {:.2f}, after: "
                  "{:.2f} {:.2f} {:.2f}".format(*load_before, *os.getloadavg()))
            for name, runs in results.items():
                for i, (rps, p99, bad) in enumerate(runs, 1):
                    print(f"  {name:9s} round {i}: {rps:10.0f} req/s  p99 {p99:7.2f} ms"
                          f"  non-2xx {bad}")
            quillbay_rps = statistics.mean(r[0] for r in results["quillbay"])
            nginx_rps = statistics.mean(r[0] for r in results["nginx"])
            ratio = quillbay_rps / nginx_rps
            print(f"GET /users/me/stats (authenticated, SQLite): {quillbay_rps:.0f} req/s, "
                  f"p99 {max(r[1] for r in results['quillbay']):.2f} ms")
            print(f"nginx static JSON of the same size:        {nginx_rps:.0f} req/s, "
                  f"p99 {max(r[1] for r in results['nginx']):.2f} ms")
            print(f"ratio quillbay / nginx: {ratio:.2f} (target >= 0.50: "
                  f"{'met' if ratio >= 0.5 else 'NOT met'})")

            # Sign-in latency, one at a time, as a user signs in.
            latencies = []
            for _ in range(args.logins):
                start = time.perf_counter()
                status, _ = call(server_port, "POST", "/auth/login",
                                 {"email": "bench.user@gmail.com", "password": pin})
                latencies.append((time.perf_counter() - start) * 1000)
                assert status == 200
            print(f"sign-in (Argon2id, 19 MiB, 2 passes), {args.logins} sequential: "
                  f"p50 {statistics.median(latencies):.1f} ms, "
                  f"p99 {percentile(latencies, 0.99):.1f} ms")
        finally:
            for process in (nginx, server):
                if process and process.poll() is None:
                    process.send_signal(signal.SIGTERM if process is server else signal.SIGQUIT)
                    try:
                        process.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait()
            server.stdout.close()


if __name__ == "__main__":
    main()
