#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 laid out as a release host, for the updater's
tests:

  /<site>/<program>/latest/download/<file>  -> 302 -> /<site>/<program>/download/<tag>/<file>

where <tag> is the content of ROOT/<site>/<program>/latest-tag, and every
other path is a file under ROOT. A site with a file "redirect-to-http"
redirects to the same path over plain HTTP instead; a site with a file
"stall" accepts each request and never answers; a site with a file
"trickle" sends the first half of each yt-dlp program (yt-dlp_linux,
yt-dlp.exe) and then nothing more; a site with a file "status" answers
every file with the status that file holds (its body as usual); a site with
a file "redirect-loop" redirects each latest/download address to itself.

  release_host.py ROOT CERTIFICATE KEY   (prints the port, then serves)
"""
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

root, certificate, key = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def setup(self):
        # The TLS handshake in this request's own thread: on the accepting
        # thread, one slow or abandoned handshake would hold every later
        # request.
        self.request.do_handshake()
        super().setup()

    def do_GET(self):
        parts = urllib.parse.unquote(self.path.split("?")[0]).strip("/").split("/")
        if ".." in parts:
            self.send_error(404)
            return
        site = os.path.join(root, parts[0])
        if os.path.exists(os.path.join(site, "stall")):
            time.sleep(3600)
            return
        if len(parts) >= 5 and parts[2:4] == ["latest", "download"]:
            if os.path.exists(os.path.join(site, "redirect-loop")):
                self.send_response(302)
                self.send_header("Location", "https://127.0.0.1:%d/%s" % (self.server.server_port, "/".join(parts)))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if not os.path.isfile(os.path.join(site, parts[1], "latest-tag")):
                self.send_error(404)
                return
            with open(os.path.join(site, parts[1], "latest-tag")) as tag_file:
                tag = tag_file.read().strip()
            target = "/".join(parts[:2] + ["download", tag] + parts[4:])
            scheme = "http" if os.path.exists(os.path.join(site, "redirect-to-http")) else "https"
            self.send_response(302)
            self.send_header("Location", "%s://127.0.0.1:%d/%s" % (scheme, self.server.server_port, target))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = os.path.join(root, *parts)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as served:
            body = served.read()
        status = 200
        if os.path.isfile(os.path.join(site, "status")):
            with open(os.path.join(site, "status")) as status_file:
                status = int(status_file.read().strip())
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if os.path.exists(os.path.join(site, "trickle")) and parts[-1] in ("yt-dlp_linux", "yt-dlp.exe"):
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            time.sleep(3600)
            return
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print(server.server_port, flush=True)
server.serve_forever()
