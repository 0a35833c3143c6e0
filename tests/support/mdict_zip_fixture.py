#!/usr/bin/env python3
"""Writes a ZIP for the MDict import tests with Python's zipfile, then patches what zipfile will not
write (flags, CRC, sizes, raw name bytes) in the finished archive.

usage: mdict_zip_fixture.py OUT.zip SPEC.json

SPEC: {"zip64": false, "entries": [ENTRY...]}
ENTRY: {"name": "en/Dict.mdx",            # stored name
        "source": "/path" | "text": "..." | "zeros": N,   # the data
        "method": 0 | 8 | 12,             # stored, deflated, bzip2
        "rawName": "hex bytes",           # replaces the name's bytes (same length as "name")
        "patch": {"flags": F, "crc": C, "size": S}}   # central directory fields
"""
import json
import struct
import sys
import zipfile


def data_of(entry):
    if "source" in entry:
        with open(entry["source"], "rb") as f:
            return f.read()
    if "zeros" in entry:
        return bytes(entry["zeros"])
    return entry.get("text", "").encode("utf-8")


def central_records(blob):
    """(offset of each central header, zip64 flag) from the end records."""
    end = blob.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", blob, end + 10)
    locator = end - 20
    if locator >= 0 and blob[locator:locator + 4] == b"PK\x06\x07":
        (record,) = struct.unpack_from("<Q", blob, locator + 8)
        count, size, offset = struct.unpack_from("<QQQ", blob, record + 32)
    records = []
    p = offset
    for _ in range(count):
        assert blob[p:p + 4] == b"PK\x01\x02"
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", blob, p + 28)
        records.append(p)
        p += 46 + name_len + extra_len + comment_len
    return records


def patch_record(blob, p, patch):
    name_len, extra_len = struct.unpack_from("<HH", blob, p + 28)
    local = struct.unpack_from("<I", blob, p + 42)[0]
    if "flags" in patch:
        struct.pack_into("<H", blob, p + 8, int(patch["flags"]))
        struct.pack_into("<H", blob, local + 6, int(patch["flags"]))
    if "crc" in patch:
        struct.pack_into("<I", blob, p + 16, int(patch["crc"]))
    if "size" in patch:
        if struct.unpack_from("<I", blob, p + 24)[0] == 0xFFFFFFFF:
            # ZIP64: the uncompressed size is the extra field's first value.
            e = p + 46 + name_len
            end = e + extra_len
            while e < end:
                tag, length = struct.unpack_from("<HH", blob, e)
                if tag == 1:
                    struct.pack_into("<Q", blob, e + 4, int(patch["size"]))
                    break
                e += 4 + length
        else:
            struct.pack_into("<I", blob, p + 24, int(patch["size"]))


def main():
    out, spec_path = sys.argv[1], sys.argv[2]
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    if spec.get("zip64"):
        # Every size and offset above the limit: zipfile writes the ZIP64 fields and end records.
        zipfile.ZIP64_LIMIT = 0
        zipfile.ZIP_FILECOUNT_LIMIT = 0
    with zipfile.ZipFile(out, "w") as z:
        for entry in spec["entries"]:
            info = zipfile.ZipInfo(entry["name"], date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = 0 if entry["name"].endswith("/") else entry.get("method", 8)
            with z.open(info, "w", force_zip64=bool(spec.get("zip64"))) as dest:
                dest.write(data_of(entry))
    with open(out, "rb") as f:
        blob = bytearray(f.read())
    for entry in spec["entries"]:
        if "rawName" in entry:
            placeholder = entry["name"].encode("utf-8")
            raw = bytes.fromhex(entry["rawName"])
            assert len(raw) == len(placeholder) and blob.count(placeholder) == 2
            blob = bytearray(bytes(blob).replace(placeholder, raw))
    records = central_records(bytes(blob))
    for entry, p in zip(spec["entries"], records):
        if "patch" in entry:
            patch_record(blob, p, entry["patch"])
    with open(out, "wb") as f:
        f.write(blob)


if __name__ == "__main__":
    main()
