#!/usr/bin/env python3
"""Writes a minimal 64-bit Windows program (PE32+, no code) whose one
section, .rsrc, holds a version resource, and damaged variants of it.

    make_pe.py OUTPUT [--file-version TEXT] [--product-version TEXT]
               [--resource-type N] [--damage WHAT]
"""
import argparse
import struct

SECTION_ADDRESS = 0x1000
FILE_ALIGNMENT = 0x200


def utf16z(text):
    return (text + "\0").encode("utf-16-le")


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def block(key, value=b"", children=b"", text=False):
    """One version-resource block: wLength, wValueLength, wType, key, value, children."""
    head_key = pad4(b"\0" * 6 + utf16z(key))
    body = head_key[6:] + pad4(value) + children
    value_length = len(value) // 2 if text else len(value)
    length = 6 + len(body)
    return pad4(struct.pack("<HHH", length, value_length, 1 if text else 0) + body)


def version_info(file_version, product_version):
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 2025 << 16 | 10, 22 << 16, 2025 << 16 | 10, 22 << 16,
                        0x3F, 0, 4, 1, 0, 0, 0)
    strings = b""
    if file_version is not None:
        strings += block("FileVersion", utf16z(file_version), text=True)
    if product_version is not None:
        strings += block("ProductVersion", utf16z(product_version), text=True)
    strings += block("ProductName", utf16z("yt-dlp"), text=True)
    table = block("040904B0", children=strings)
    string_info = block("StringFileInfo", children=table)
    var_info = block("VarFileInfo", children=block("Translation", struct.pack("<HH", 0x409, 1200)))
    return block("VS_VERSION_INFO", fixed, string_info + var_info)


def resource_section(resource_type, data):
    """Type directory, name directory, language directory, data entry, data."""
    def directory(entry_id, target):
        return struct.pack("<IIHHHH", 0, 0, 4, 0, 0, 1) + struct.pack("<II", entry_id, target)
    root, names, languages, entry, payload = 0, 24, 48, 72, 88
    section = directory(resource_type, 0x80000000 | names)
    section += directory(1, 0x80000000 | languages)
    section += directory(0x409, entry)
    section += struct.pack("<IIII", SECTION_ADDRESS + payload, len(data), 0, 0)
    assert len(section) == payload and root == 0
    return section + data


def program(resource, damage):
    raw_size = len(resource) + (-len(resource) % FILE_ALIGNMENT)
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40)
    coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x22)
    optional = struct.pack("<HBBIIIII", 0x20B, 14, 0, 0, raw_size, 0, 0, SECTION_ADDRESS)
    optional += struct.pack("<QIIHHHHHHIIIIHHQQQQII", 0x140000000, 0x1000, FILE_ALIGNMENT, 6, 0, 0, 0, 6, 0, 0,
                            SECTION_ADDRESS + 0x1000 + raw_size, FILE_ALIGNMENT, 0, 3, 0x8160,
                            0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = [(0, 0)] * 16
    resource_address = SECTION_ADDRESS
    if damage == "resource-address-outside":
        resource_address = 0x7FFFF000
    directories[2] = (resource_address, len(resource))
    optional += b"".join(struct.pack("<II", *entry) for entry in directories)
    assert len(optional) == 240
    section = struct.pack("<8sIIIIIIHHI", b".rsrc", len(resource), SECTION_ADDRESS, raw_size,
                          FILE_ALIGNMENT, 0, 0, 0, 0, 0x40000040)
    headers = dos + b"PE\0\0" + coff + optional + section
    image = bytearray(headers + b"\0" * (FILE_ALIGNMENT - len(headers)) + resource + b"\0" * (raw_size - len(resource)))
    if damage == "data-size-huge":
        struct.pack_into("<I", image, FILE_ALIGNMENT + 72 + 4, 0xFFFFFFF0)
    elif damage == "entry-offset-outside":
        struct.pack_into("<I", image, FILE_ALIGNMENT + 20, 0x80000000 | 0x7FFFFFF0)
    elif damage == "directory-loop":
        struct.pack_into("<I", image, FILE_ALIGNMENT + 24 + 20, 0x80000000)
    elif damage == "block-length-huge":
        struct.pack_into("<H", image, FILE_ALIGNMENT + 88, 0xFFFF)
    elif damage == "section-offset-outside":
        struct.pack_into("<I", image, len(dos) + 4 + len(coff) + len(optional) + 20, 0x7FFFFF00)
    elif damage == "pe-offset-outside":
        struct.pack_into("<I", image, 0x3C, 0xFFFFFFF0)
    elif damage == "truncated":
        del image[FILE_ALIGNMENT + 100:]
    return bytes(image)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--file-version")
    parser.add_argument("--product-version")
    parser.add_argument("--resource-type", type=int, default=16)
    parser.add_argument("--damage")
    arguments = parser.parse_args()
    resource = resource_section(arguments.resource_type,
                                version_info(arguments.file_version, arguments.product_version))
    with open(arguments.output, "wb") as out:
        out.write(program(resource, arguments.damage))


if __name__ == "__main__":
    main()
