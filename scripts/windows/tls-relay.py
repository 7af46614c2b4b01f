#!/usr/bin/env python3
"""Puts TLS in front of a plain HTTP test server, for the Windows tests.

Under Wine, Windows' TLS (Schannel) works as a client but cannot serve: the
header tests' HTTPS server therefore listens in plain HTTP and this relay,
run on the Linux side through the tool bridge (as tls-relay.exe), accepts the
TLS connections with the test's certificate and passes the plain bytes on.
The client side, the one the program uses, stays Windows' own.

Usage: tls-relay.py CERTIFICATE KEY TARGET_PORT
Prints the port it listens on (one line), then relays until it is killed.
"""
import socket
import ssl
import sys
import threading


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for end, how in ((target, socket.SHUT_WR), (source, socket.SHUT_RD)):
            try:
                end.shutdown(how)
            except OSError:
                pass


def relay(client, context, target_port):
    try:
        secure = context.wrap_socket(client, server_side=True)
    except (OSError, ssl.SSLError):
        client.close()  # a client that refused the certificate
        return
    with secure, socket.create_connection(("127.0.0.1", target_port)) as plain:
        back = threading.Thread(target=pump, args=(plain, secure), daemon=True)
        back.start()
        pump(secure, plain)
        back.join()


def main():
    certificate, key, target_port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    listener = socket.create_server(("127.0.0.1", 0))
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=relay, args=(client, context, target_port), daemon=True).start()


if __name__ == "__main__":
    main()
