#!/usr/bin/env python3
"""A time-stamp service (RFC 3161 over HTTP) on 127.0.0.1 for the tests: it
answers each request with `openssl ts -reply` as FOLDER/tsa.cnf configures
it (the service's certificate and key). Prints its port, then serves until
it is stopped.
  time_stamp_service.py FOLDER"""
import http.server, os, subprocess, sys, tempfile

folder = sys.argv[1]

class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        request = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "request.tsq"), "wb") as file:
                file.write(request)
            subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(folder, "tsa.cnf"),
                            "-queryfile", os.path.join(work, "request.tsq"),
                            "-out", os.path.join(work, "reply.tsr")], check=True, capture_output=True)
            reply = open(os.path.join(work, "reply.tsr"), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
