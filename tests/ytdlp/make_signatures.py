#!/usr/bin/env python3
"""Release keys and signatures that gpg will not make: an RSA key made here
(its v4 public key packet, binary) and signatures of DATA by it whose
subpackets and times the cases choose. Every signature's value is genuine,
so a check that refuses one refuses it for what the case changed.

    make_signatures.py OUT_DIR DATA_FILE

writes to OUT_DIR:
  key.pgp, future-key.pgp     made a day ago, and 30 days from now
  good.sig                    as gpg makes it: issuer fingerprint signed,
                              issuer key id unsigned
  before-key.sig              made an hour before its key
  by-future-key.sig           by future-key.pgp, made when it was
  fingerprint-unhashed.sig    the issuer named only by a fingerprint in the
                              unhashed area
  critical-unhashed.sig       good.sig with an unknown critical subpacket in
                              the unhashed area
"""

import hashlib
import os
import secrets
import struct
import sys
import time

SMALL_PRIMES = [p for p in range(3, 2000, 2) if all(p % d for d in range(3, int(p**0.5) + 1, 2))]


def probably_prime(n):
    if any(n % p == 0 for p in SMALL_PRIMES):
        return False
    d, r = n - 1, 0
    while d % 2 == 0:
        d, r = d // 2, r + 1
    for _ in range(40):
        x = pow(secrets.randbelow(n - 3) + 2, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def prime(bits):
    while True:
        candidate = secrets.randbits(bits) | (3 << (bits - 2)) | 1
        if probably_prime(candidate):
            return candidate


class Key:
    def __init__(self, created, bits=2048):
        self.created = created
        self.e = 65537
        while True:
            p, q = prime(bits // 2), prime(bits // 2)
            phi = (p - 1) * (q - 1)
            if p != q and phi % self.e:
                break
        self.n = p * q
        self.d = pow(self.e, -1, phi)
        body = bytes([4]) + struct.pack(">I", created) + bytes([1]) + mpi(self.n) + mpi(self.e)
        self.body = body
        self.fingerprint = hashlib.sha1(b"\x99" + struct.pack(">H", len(body)) + body).digest()
        self.key_id = self.fingerprint[-8:]
        # A user id certified by the key itself, so that gpg takes it too.
        user = b"Release Test <release@test.invalid>"
        certified = b"\x99" + struct.pack(">H", len(body)) + body + b"\xb4" + struct.pack(">I", len(user)) + user
        self.packet = packet(6, body) + packet(13, user) + signature(
            self, certified, issuer_fingerprint(self) + created_at(created) + subpacket(27, b"\x03"),
            issuer_id(self), kind=0x13)


def mpi(value):
    return struct.pack(">H", value.bit_length()) + value.to_bytes((value.bit_length() + 7) // 8, "big")


def packet(tag, body):
    """A new-format packet."""
    if len(body) < 192:
        length = bytes([len(body)])
    elif len(body) < 8384:
        length = bytes([((len(body) - 192) >> 8) + 192, (len(body) - 192) & 0xFF])
    else:
        length = b"\xff" + struct.pack(">I", len(body))
    return bytes([0xC0 | tag]) + length + body


def subpacket(kind, value, critical=False):
    content = bytes([kind | (0x80 if critical else 0)]) + value
    assert len(content) < 192
    return bytes([len(content)]) + content


def created_at(when):
    return subpacket(2, struct.pack(">I", when))


def issuer_id(key):
    return subpacket(16, key.key_id)


def issuer_fingerprint(key):
    return subpacket(33, b"\x04" + key.fingerprint)


SHA256_INFO = bytes.fromhex("3031300d060960864801650304020105000420")


def signature(key, data, hashed, unhashed, kind=0x00):
    """A v4 RSA/SHA-256 signature of `data` by `key`, a binary document's by
    default."""
    hashed_part = bytes([4, kind, 1, 8]) + struct.pack(">H", len(hashed)) + hashed
    digest = hashlib.sha256(data + hashed_part + b"\x04\xff" + struct.pack(">I", len(hashed_part))).digest()
    size = (key.n.bit_length() + 7) // 8
    info = SHA256_INFO + digest
    encoded = b"\x00\x01" + b"\xff" * (size - len(info) - 3) + b"\x00" + info
    value = pow(int.from_bytes(encoded, "big"), key.d, key.n)
    body = hashed_part + struct.pack(">H", len(unhashed)) + unhashed + digest[:2] + mpi(value)
    return packet(2, body)


def main():
    out, data_file = sys.argv[1], sys.argv[2]
    with open(data_file, "rb") as f:
        data = f.read()
    now = int(time.time())
    key = Key(now - 24 * 3600)
    future = Key(now + 30 * 24 * 3600)
    files = {
        "key.pgp": key.packet,
        "future-key.pgp": future.packet,
        "good.sig": signature(key, data, issuer_fingerprint(key) + created_at(now), issuer_id(key)),
        "before-key.sig": signature(
            key, data, issuer_fingerprint(key) + created_at(key.created - 3600), issuer_id(key)),
        "by-future-key.sig": signature(
            future, data, issuer_fingerprint(future) + created_at(future.created), issuer_id(future)),
        "fingerprint-unhashed.sig": signature(key, data, created_at(now), issuer_fingerprint(key)),
        "critical-unhashed.sig": signature(
            key, data, issuer_fingerprint(key) + created_at(now),
            issuer_id(key) + subpacket(101, b"\x01", critical=True)),
    }
    os.makedirs(out, exist_ok=True)
    for name, content in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
