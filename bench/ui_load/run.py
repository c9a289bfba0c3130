#!/usr/bin/env python3
"""Initial load of the interface against a bare React app built with the same Vite settings.

Prints, for the production build and for the bare app: the initial JavaScript and CSS (what
index.html loads before anything is requested on demand), gzipped, and the median time until
the first screen is interactive in headless Chromium (the sign-in form's submit button enabled;
the bare app's button present), with the ratios. Both are built and measured in the same run.
"""

import argparse
import functools
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
UI = os.path.join(ROOT, "ui")
RUNS = 15

BARE_MAIN = """import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
function App() {
  const [count, setCount] = useState(0);
  return <button id="go" onClick={() => setCount(count + 1)}>{count}</button>;
}
createRoot(document.getElementById("root")!).render(<StrictMode><App /></StrictMode>);
"""
BARE_HTML = """<!doctype html><html><head><meta charset="UTF-8" /><title>bare</title></head>
<body><div id="root"></div><script type="module" src="/main.tsx"></script></body></html>
"""
BARE_CONFIG = """import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
export default defineConfig({ base: "/", plugins: [react()], build: { outDir: "dist", assetsDir: "assets" }, logLevel: "warn" });
"""


def build_interface(out):
    subprocess.run(["npm", "run", "--silent", "build", "--", "--outDir", out, "--emptyOutDir",
                    "--logLevel", "warn"], cwd=UI, check=True)


def build_bare(work):
    os.symlink(os.path.join(UI, "node_modules"), os.path.join(work, "node_modules"))
    for name, text in (("main.tsx", BARE_MAIN), ("index.html", BARE_HTML),
                       ("vite.config.mjs", BARE_CONFIG)):
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    subprocess.run([os.path.join(UI, "node_modules", ".bin", "vite"), "build"], cwd=work,
                   check=True)
    return os.path.join(work, "dist")


def initial_bytes(dist):
    """Gzipped size of the scripts, preloads and style sheets index.html loads at start."""
    with open(os.path.join(dist, "index.html")) as f:
        html = f.read()
    refs = re.findall(r'<script[^>]+src="([^"]+)"', html)
    refs += re.findall(r'<link[^>]+rel="(?:stylesheet|modulepreload)"[^>]+href="([^"]+)"', html)
    refs += re.findall(r'<link[^>]+href="([^"]+)"[^>]+rel="(?:stylesheet|modulepreload)"', html)
    total = {"js": 0, "css": 0}
    for ref in sorted(set(refs)):
        with open(os.path.join(dist, ref.lstrip("/")), "rb") as f:
            size = len(gzip.compress(f.read(), 9))
        total["css" if ref.endswith(".css") else "js"] += size
    return total


class SpaHandler(SimpleHTTPRequestHandler):
    """Serves a built app; any path that is not a file gets index.html, as the shell does."""

    def translate_path(self, path):
        local = super().translate_path(path)
        return local if os.path.isfile(local) else os.path.join(self.directory, "index.html")

    def log_message(self, *args):
        pass


def serve(dist):
    server = ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(SpaHandler, directory=dist))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build directory (its ui-dist is reused)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="quillbay-ui-load-") as work:
        dist = os.path.join(os.path.realpath(args.build), "ui-dist")
        if not os.path.isfile(os.path.join(dist, "index.html")):
            dist = os.path.join(work, "interface")
            build_interface(dist)
        bare_dir = os.path.join(work, "bare")
        os.makedirs(bare_dir)
        bare = build_bare(bare_dir)

        sizes = {"interface": initial_bytes(dist), "bare": initial_bytes(bare)}
        servers = [serve(dist), serve(bare)]
        try:
            ready = "document.querySelector(\"form button[type=submit]:not([disabled])\") !== null"
            out = subprocess.run(
                ["node", os.path.join(os.path.dirname(__file__), "measure.cjs"), str(RUNS),
                 f"interface={servers[0][1]}/login={ready}",
                 f"bare={servers[1][1]}/=document.getElementById(\"go\") !== null"],
                env=dict(os.environ, NODE_PATH=os.path.join(UI, "node_modules")),
                check=True, capture_output=True, text=True)
        finally:
            for server, _ in servers:
                server.shutdown()
        times = json.loads(out.stdout)

    def kib(n):
        return f"{n / 1024:7.1f} KiB"

    for name in ("interface", "bare"):
        s = sizes[name]
        print(f"{name:9}  initial JS {kib(s['js'])}  CSS {kib(s['css'])}  "
              f"total {kib(s['js'] + s['css'])} (gzip)  interactive after {times[name]:6.1f} ms "
              f"(median of {RUNS})")
    total = {k: v["js"] + v["css"] for k, v in sizes.items()}
    print(f"ratio      initial bytes {total['interface'] / total['bare']:.2f}x  "
          f"time to interactive {times['interface'] / times['bare']:.2f}x  (target: within 2.5x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
