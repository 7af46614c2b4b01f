#!/usr/bin/env python3
"""Runs Linux command-line tools for Windows test programs under Wine.

The test programs start ffmpeg.exe, ffprobe.exe, openssl.exe, gpg.exe,
gpgconf.exe, python3.exe (the tests' own scripts: fixtures and a release
host) or tls-relay.exe (tls-relay.py beside this script), which are
copies of tests/windows/tool_bridge.cpp: each sends its arguments here and
gets the real tool's output and exit status back. Arguments that are Windows
paths (C:\\...) are turned into the Linux paths Wine maps them to.

Usage: tool-bridge.py PORT_FILE   (writes the port it listens on, then serves)
"""
import atexit
import hashlib
import json
import os
import shutil
import signal
import tempfile
import re
import socketserver
import struct
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = {
    "ffmpeg": ["ffmpeg"],
    "ffprobe": ["ffprobe"],
    "openssl": ["openssl"],
    "gpg": ["gpg"],
    "gpgconf": ["gpgconf"],
    "python3": [sys.executable],
    "tls-relay": [sys.executable, os.path.join(HERE, "tls-relay.py")],
}
WINDOWS_PATH = re.compile(r"^([A-Za-z]):[\\/](.*)$", re.S)


def unix_path(text):
    match = WINDOWS_PATH.match(text)
    if not match:
        return text
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", match.group(1).lower() + ":"))
    return os.path.join(drive, match.group(2).replace("\\", "/"))


# gpg keeps its agent's sockets in its home folder when the system has no
# /run/user folder for the user, and a socket's path may hold 107 bytes at
# most: a home deep in the Wine prefix is reached through a short link.
short_links = tempfile.mkdtemp(prefix="gpg-")
atexit.register(shutil.rmtree, short_links, True)


def short_homes(arguments):
    arguments = list(arguments)
    for i in range(len(arguments) - 1):
        if arguments[i] == "--homedir" and len(arguments[i + 1]) > 40:
            home = arguments[i + 1]
            link = os.path.join(short_links, hashlib.sha256(home.encode()).hexdigest()[:12])
            if not os.path.islink(link):
                os.symlink(home, link)
            arguments[i + 1] = link
    return arguments


class Handler(socketserver.StreamRequestHandler):
    def send(self, channel, data):
        with self.lock:
            self.wfile.write(channel + struct.pack(">I", len(data)) + data)
            self.wfile.flush()

    def handle(self):
        self.lock = threading.Lock()
        request = json.loads(self.rfile.readline())
        tool = request["tool"].lower()
        if tool not in TOOLS:
            self.send(b"e", f"tool bridge: {tool} is not served\n".encode())
            self.send(b"x", b"127")
            return
        cwd = unix_path(request["cwd"])
        process = subprocess.Popen(TOOLS[tool] + short_homes(unix_path(a) for a in request["args"]),
                                   cwd=cwd if os.path.isdir(cwd) else None,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def forward(stream, channel):
            for chunk in iter(lambda: stream.read1(65536), b""):
                self.send(channel, chunk)

        def watch_client():
            # The Windows side closes the connection when it is killed.
            try:
                while self.rfile.read(1):
                    pass
            finally:
                if process.poll() is None:
                    process.kill()

        threads = [threading.Thread(target=forward, args=(process.stdout, b"o")),
                   threading.Thread(target=forward, args=(process.stderr, b"e"))]
        for thread in threads:
            thread.start()
        threading.Thread(target=watch_client, daemon=True).start()
        for thread in threads:
            thread.join()
        status = process.wait()
        try:
            self.send(b"x", str(status if status >= 0 else 128 - status).encode())
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Test processes run side by side and each may start several tools at
    # once; the default backlog of 5 would refuse some of them.
    request_queue_size = 64


def main():
    # Ended by the test runner: the short links go too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[1] + ".tmp", "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
