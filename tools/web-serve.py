#!/usr/bin/env python3
"""Serves the web build's folder on localhost with the headers that shared memory (threads) needs.

    tools/web-serve.py [FOLDER] [--port PORT]

Cross-origin isolation: Cross-Origin-Opener-Policy same-origin and Cross-Origin-Embedder-Policy
require-corp on every response; the .wasm type for streaming compilation; no caching, so that a
rebuilt page is what loads.
"""
import argparse
import functools
import http.server
import os
import sys


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        if os.environ.get("KEYFALL_SERVE_LOG"):
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default="build-web/site")
    parser.add_argument("--port", type=int, default=8080)
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.folder, "index.html")):
        sys.exit(f"web-serve: {options.folder} has no index.html (run make web first)")
    handler = functools.partial(IsolatedHandler, directory=options.folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), handler)
    print(f"web-serve: http://localhost:{server.server_address[1]}/ serving {options.folder}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
