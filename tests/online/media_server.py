"""Serves a folder on 127.0.0.1 for the online job's tests.

Usage: media_server.py FOLDER
Prints the port it listens on as the first line of its output. Files under
/nolength/ are sent without a Content-Length header, so a client cannot know
their size in advance; files under /slow/ come at about 1 MiB a second, so
a download lasts long enough to be watched; files under /broken/ announce
their whole size but the connection closes after half of it. Under /stall/
a file stops for a second and a half halfway and then goes on. Under
/resume/ and /restart/ the first request for a file is cut off halfway like
under /broken/; later ones are answered from the requested byte (/resume/),
or from the beginning whatever byte was asked for (/restart/). Under
/rate/N/ a file comes at N bytes a second (for benchmarks). Under /held/ a
file stops halfway until a file named after it with ".go" added appears
beside it (at most two minutes), so a test decides when a download may end.
Every request
under /error500/ is answered with a server error, whether the file exists
or not.
"""

import functools
import http.server
import os
import shutil
import re
import sys
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    cut_already = set()
    cut_lock = threading.Lock()

    def do_GET(self):
        if self.path.startswith("/error500/"):
            self.send_error(500)
            return
        if rate := re.match(r"/rate/(\d+)/", self.path):
            path = self.translate_path("/" + self.path[rate.end():])
            if not os.path.isfile(path):
                self.send_error(404, "File not found")
                return
            self.send_at_rate(path, max(1, int(rate.group(1))))
            return
        for prefix, send in (("/nolength/", self.send_without_length), ("/slow/", self.send_slowly),
                             ("/broken/", self.send_half), ("/stall/", self.send_with_a_stall),
                             ("/held/", self.send_half_then_wait),
                             ("/resume/", self.send_half_then_from_range),
                             ("/restart/", self.send_half_then_whole)):
            if self.path.startswith(prefix):
                path = self.translate_path("/" + self.path[len(prefix):])
                if not os.path.isfile(path):
                    self.send_error(404, "File not found")
                    return
                send(path)
                return
        super().do_GET()

    def start_whole_file(self, path):
        """The status line and headers of a plain answer with the whole file."""
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()

    def send_without_length(self, path):
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.end_headers()
        with open(path, "rb") as source:
            shutil.copyfileobj(source, self.wfile)
        self.close_connection = True

    def send_slowly(self, path):
        self.send_at_rate(path, 1024 * 1024)

    def send_half(self, path):
        size = os.path.getsize(path)
        self.start_whole_file(path)
        with open(path, "rb") as source:
            self.wfile.write(source.read(size // 2))
        self.close_connection = True

    def send_at_rate(self, path, rate):
        self.start_whole_file(path)
        start = time.monotonic()
        sent = 0
        with open(path, "rb") as source:
            while chunk := source.read(64 * 1024):
                try:
                    self.wfile.write(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    break  # yt-dlp's first look at a link reads only its start
                sent += len(chunk)
                # Paced against the start, so that slow writes are caught up.
                ahead = start + sent / rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
        self.close_connection = True

    def send_with_a_stall(self, path):
        size = os.path.getsize(path)
        self.start_whole_file(path)
        with open(path, "rb") as source:
            self.wfile.write(source.read(size // 2))
            self.wfile.flush()
            time.sleep(1.5)
            self.wfile.write(source.read())
        self.close_connection = True

    def send_half_then_wait(self, path):
        size = os.path.getsize(path)
        self.start_whole_file(path)
        with open(path, "rb") as source:
            try:
                self.wfile.write(source.read(size // 2))
                self.wfile.flush()
                deadline = time.monotonic() + 120
                while not os.path.exists(path + ".go") and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.wfile.write(source.read())
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client was stopped while it waited
        self.close_connection = True

    def first_request(self, path):
        with Handler.cut_lock:
            first = (self.path, path) not in Handler.cut_already
            Handler.cut_already.add((self.path, path))
            return first

    def send_half_then_from_range(self, path):
        if self.first_request(path):
            self.send_half(path)
            return
        size = os.path.getsize(path)
        match = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
        start = int(match.group(1)) if match else 0
        self.send_response(206 if match else 200)
        self.send_header("Content-Type", self.guess_type(path))
        if match:
            self.send_header("Content-Range", f"bytes {start}-{size - 1}/{size}")
        self.send_header("Content-Length", str(size - start))
        self.end_headers()
        with open(path, "rb") as source:
            source.seek(start)
            shutil.copyfileobj(source, self.wfile)
        self.close_connection = True

    def send_half_then_whole(self, path):
        if self.first_request(path):
            self.send_half(path)
            return
        self.start_whole_file(path)
        with open(path, "rb") as source:
            shutil.copyfileobj(source, self.wfile)
        self.close_connection = True

    def log_message(self, format, *args):
        pass


def main():
    handler = functools.partial(Handler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        print(server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
