#!/usr/bin/env python3
"""Writes the zip archives of the unpacking tests into the folder given."""
import os
import sys
import warnings
import zipfile

DENO = b"#!/bin/sh\necho deno 2.5.4\n" * 20


def entry(name, mode, system=3, extra_attributes=0):
    info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    info.create_system = system
    info.external_attr = (mode << 16) | extra_attributes
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def write(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in entries:
            archive.writestr(info, data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    regular = 0o100755
    write(at("good.zip"), [(entry("README", 0o100644), b"read me\n"), (entry("deno", regular), DENO)])
    write(at("from-windows.zip"), [(entry("deno.exe", 0, system=0, extra_attributes=0x20), DENO)])
    write(at("symlink.zip"), [(entry("deno", 0o120777), b"/bin/sh")])
    write(at("folder.zip"), [(entry("deno", 0o040755, extra_attributes=0x10), b"")])
    write(at("device.zip"), [(entry("deno", 0o020644), b"")])
    write(at("path-in-name.zip"), [(entry("deno/../deno", regular), DENO), (entry("bin/deno", regular), DENO)])
    write(at("oversized.zip"), [(entry("deno", regular), b"\0" * (2 << 20))])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # zipfile warns of the duplicate name
        write(at("duplicate.zip"), [(entry("deno", regular), DENO), (entry("deno", regular), b"other")])
    with open(at("not-a-zip.zip"), "wb") as out:
        out.write(b"this is not a zip archive\n" * 40)
    # The file's bytes changed after its checksum was taken: stored, so that
    # only the CRC-32 can tell.
    stored = entry("deno", regular)
    stored.compress_type = zipfile.ZIP_STORED
    write(at("damaged.zip"), [(stored, DENO)])
    with open(at("damaged.zip"), "r+b") as out:
        data = bytearray(out.read())
        at_data = data.find(DENO)
        data[at_data + 5] ^= 0x01
        out.seek(0)
        out.write(data)
    good = open(at("good.zip"), "rb").read()
    with open(at("truncated.zip"), "wb") as out:
        out.write(good[: len(good) // 2])


if __name__ == "__main__":
    main(sys.argv[1])
