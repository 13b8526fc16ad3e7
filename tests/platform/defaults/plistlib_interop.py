#!/usr/bin/env python3
"""Python's plistlib reads a suite that vx-defaults wrote, and vx-defaults reads one that plistlib wrote."""

import datetime
import json
import os
import plistlib
import subprocess
import sys
import tempfile

tool = sys.argv[1]


def run(*args, status=0):
    done = subprocess.run([tool, *args], capture_output=True, text=True, timeout=30)
    if done.returncode != status:
        sys.exit(f"{args}: status {done.returncode}, expected {status}; stderr: {done.stderr}")
    return done.stdout


with tempfile.TemporaryDirectory() as home:
    os.environ["XDG_CONFIG_HOME"] = home
    folder = os.path.join(home, "preferences")

    # The store writes; plistlib reads, and would write the very same bytes.
    run("vx.written", "write", "settings",
        '{"count":3,"names":["a","é","😀"],"ratio":0.5,"raw":{"$data":"AAEC"},"when":{"$date":0.25}}')
    run("vx.written", "write", "big", "18446744073709551615")
    run("vx.written", "write", "negative", "-1")
    run("vx.written", "write", "flag", "true")
    run("vx.written", "write", "count", "1")
    run("vx.written", "write", "count", "2")  # replaced in place
    with open(os.path.join(folder, "vx.written.plist"), "rb") as file:
        written = file.read()
    loaded = plistlib.loads(written)
    expected = {
        "settings": {"count": 3, "names": ["a", "é", "😀"], "ratio": 0.5, "raw": b"\x00\x01\x02",
                     "when": datetime.datetime(2001, 1, 1, 0, 0, 0, 250000)},
        "big": 2**64 - 1,
        "negative": -1,
        "flag": True,
        "count": 2,
    }
    if loaded != expected or list(loaded) != list(expected):
        sys.exit(f"plistlib read {loaded!r}, expected {expected!r}")
    if plistlib.dumps(loaded, fmt=plistlib.FMT_BINARY, sort_keys=False) != written:
        sys.exit("the store's layout differs from plistlib's")

    # plistlib writes; the store reads.
    source = {
        "text": "héllo\u0000wörld",
        "numbers": [0, 255, 256, 2**32, -2**63, 2**63, 1.0, -0.5],
        "nested": {"z": {"y": []}, "a": {}},
        "bytes": bytes(range(20)),
        "old": datetime.datetime(1901, 12, 14, 0, 0, 0, 500000),
        "yes": False,
    }
    with open(os.path.join(folder, "vx.python.plist"), "wb") as file:
        plistlib.dump(source, file, fmt=plistlib.FMT_BINARY, sort_keys=False)
    reads = {key: json.loads(run("vx.python", "read", key)) for key in source}
    wanted = {
        "text": "héllo\u0000wörld",
        "numbers": [0, 255, 256, 2**32, -2**63, 2**63, 1.0, -0.5],
        "nested": {"z": {"y": []}, "a": {}},
        "bytes": {"$data": "AAECAwQFBgcICQoLDA0ODxAREhM="},
        "old": {"$date": -3125779199.5},  # 1901-12-14T00:00:00.5Z
        "yes": False,
    }
    if reads != wanted:
        sys.exit(f"the store read {reads!r}, expected {wanted!r}")
    if list(json.loads(run("vx.python", "read", "nested"))) != ["z", "a"]:
        sys.exit("the store did not keep the order of keys")
    if run("vx.python", "read", "numbers").strip() != "[0,255,256,4294967296,-9223372036854775808,9223372036854775808,1.0,-0.5]":
        sys.exit("reals must print with a point")
    run("vx.python", "read", "missing", status=1)
    run("vx.python", "bogus", "k", status=64)

    # The same table from plistlib's XML, its default form. XML cannot hold a NUL and plistlib writes whole
    # seconds of a date, so those two rows differ.
    xml_source = dict(source, text="héllo wörld", old=datetime.datetime(1901, 12, 14, 0, 0, 0))
    xml_path = os.path.join(folder, "vx.xml.plist")
    with open(xml_path, "wb") as file:
        plistlib.dump(xml_source, file, sort_keys=False)
    reads = {key: json.loads(run("vx.xml", "read", key)) for key in source}
    xml_wanted = dict(wanted, text="héllo wörld", old={"$date": -3125779200.0})
    if reads != xml_wanted:
        sys.exit(f"the store read {reads!r} from XML, expected {xml_wanted!r}")
    if list(json.loads(run("vx.xml", "read", "nested"))) != ["z", "a"]:
        sys.exit("the store did not keep the order of keys from XML")
    # Reading sets nothing aside and makes no lock file.
    if sorted(os.listdir(folder)) != ["vx.python.plist", "vx.written.plist", "vx.written.plist.lock", "vx.xml.plist"]:
        sys.exit(f"reading changed the folder: {sorted(os.listdir(folder))}")
    # A write keeps every value and writes the binary form.
    run("vx.xml", "write", "added", "1")
    with open(xml_path, "rb") as file:
        rewritten = file.read()
    if not rewritten.startswith(b"bplist00") or plistlib.loads(rewritten) != dict(xml_source, added=1):
        sys.exit(f"the store rewrote the XML suite as {rewritten[:40]!r}")

    # Text that plistlib reads by XML's rules, read by the store and written back: reals past the range of a
    # double take their direction from their value, line ends read as LF.
    zeros = "0" * 400
    texts = {
        "tiny": f"<real>0.{zeros}1</real>",
        "negative tiny": f"<real>-0.{zeros}1</real>",
        "huge, negative exponent": f"<real>1{zeros}e-5</real>",
        "negative huge": f"<real>-1{zeros}</real>",
        "huge exponent": "<real>1e99999999999999999999</real>",
        "in range through its mantissa": "<real>0.0001e312</real>",
        "line ends": "<string>a\r\nb\rc\n\r</string>",
        "line ends in CDATA": "<string><![CDATA[x\r\ny\r]]></string>",
        "a referenced CR": "<string>&#13;\n</string>",
    }
    body = "".join(f"<key>{key}</key>{value}" for key, value in texts.items())
    document = f'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>{body}</dict></plist>'.encode()
    with open(os.path.join(folder, "vx.texts.plist"), "wb") as file:
        file.write(document)
    run("vx.texts", "write", "added", "1")
    with open(os.path.join(folder, "vx.texts.plist"), "rb") as file:
        stored = plistlib.loads(file.read())
    wanted = dict(plistlib.loads(document), added=1)
    # repr tells -0.0 from 0.0.
    if {k: repr(v) for k, v in stored.items()} != {k: repr(v) for k, v in wanted.items()}:
        sys.exit(f"the store read the XML text as {stored!r}, plistlib as {wanted!r}")

print("plistlib and the store agree")
