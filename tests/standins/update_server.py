#!/usr/bin/env python3
"""Stand-in update server for tests: HTTPS on 127.0.0.1 with a certificate the
test made for this run.

Routes come from <root>/routes.json, read again on every request, so a test can
change what a path answers without restarting the server:

    {"/latest.json": {"status": 200, "file": "latest.json", "mode": "length"}}

mode: "length" (Content-Length, the default), "chunked" (no length announced),
"cut" (announces the full length, sends half, then closes), "slow" (waits
`delay` seconds before answering). A route may give "body" (text) instead of
"file". Unknown paths answer 404. Every request is appended to <root>/requests.log
as "<METHOD> <path>".
"""
import argparse
import http.server
import json
import os
import ssl
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def record(self):
        with open(os.path.join(self.root, "requests.log"), "a") as log:
            log.write(f"{self.command} {self.path}\n")

    def route(self):
        try:
            with open(os.path.join(self.root, "routes.json")) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        return routes.get(self.path.split("?")[0])

    def do_GET(self):
        self.record()
        route = self.route()
        if route is None:
            self.answer(404, b"not found")
            return
        if "file" in route:
            with open(os.path.join(self.root, route["file"]), "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        mode = route.get("mode", "length")
        if mode == "slow":
            time.sleep(float(route.get("delay", 5)))
        status = int(route.get("status", 200))
        if mode == "chunked":
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            step = int(route.get("chunk", 65536))
            for i in range(0, len(body), step):
                part = body[i:i + step]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
        elif mode == "cut":
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
        else:
            self.answer(status, body)

    def answer(self, status, body):
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Type", "application/json")
        self.end_headers()
        if status != 204:
            self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
