#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into fuzz/seeds/<harness>/,
from the case files of tests/cases and tests/input/data and from a few
hand-made front-end sessions and response files. Run from anywhere:
    python3 fuzz/make_seeds.py [BUILD]
The snapshot seeds are snapshots that the test cases' programs write: they
are written only when a build folder holding those programs is given (for
example build-test); the others need no build.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEEDS = os.path.join(ROOT, "fuzz", "seeds")


def write(harness, name, data):
    folder = os.path.join(SEEDS, harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def case_folders():
    folders = []
    base = os.path.join(ROOT, "tests", "cases")
    for name in sorted(os.listdir(base)):
        if os.path.isdir(os.path.join(base, name)):
            folders.append((name, os.path.join(base, name)))
    folders.append(("scan", os.path.join(ROOT, "tests", "input", "data", "scan")))
    return folders


def case_seeds():
    for name, folder in case_folders():
        files = sorted(os.listdir(folder))
        maps = [f for f in files if f.endswith(".map")]
        if not maps:
            continue
        text = open(os.path.join(folder, maps[0])).read()
        for f in files:
            if f.endswith(".dta"):
                text += "%%% " + f + "\n" + open(os.path.join(folder, f)).read()
        write("case", name, text)


def freeformat_seeds():
    shapes = "01234567"
    k = 0
    for name, folder in case_folders():
        lines = []
        for f in sorted(os.listdir(folder)):
            if f.endswith(".dta") or f.endswith(".map"):
                for line in open(os.path.join(folder, f)):
                    line = line.rstrip("\n")
                    if line.strip() and not line.startswith("!"):
                        lines.append(shapes[k % 8] + line)
                        k += 1
        write("freeformat", name, "\n".join(lines) + "\n")
    write("freeformat", "hand", "\n".join([
        "0 12 3.5 name",
        "1 1.0 2*3.0 , , 4.0 / the rest",
        "2 1 2 3 4 5 6.25",
        "3 .TRUE. (1.0,-2.5) 'quoted text'",
        "4 'ab' \"cd\" ef 7",
        "5 words and more",
        "6 (0.5, 0.5) 1.0E-3 2.0D2 3 T 9",
        "1 3*",
        "0 -2147483648 1.0E400 toolongtext",
    ]) + "\n")


def response_seeds():
    write("response", "options", "-outtype 1 -out results -host localhost -port 5000\n")
    write("response", "nested", "-config second.cfg -id 3\n%%% second.cfg\n-host \"front end\" -outtype 0\n")
    write("response", "self", "-config start.cfg -config start.cfg -config start.cfg\n")
    write("response", "quotes", "\"a b\" '' \"\" \\\"x\\\" -out \"\" -port\n")
    write("response", "mutual",
          "-config a.cfg -config b.cfg\n%%% a.cfg\n-config b.cfg -config a.cfg\n%%% b.cfg\n-config a.cfg\n")


def harmonic_seeds():
    write("harmonics", "three", b"\x03" + b"1 2 3 header with numbers\n1.0 10.0 100.0\n2.0, 20.0,\n 200.0\n3 30 300\n9 9 9\n")
    write("harmonics", "none", b"\x00header\n")
    write("harmonics", "short", b"\x02header\n1 2 3\n")
    write("harmonics", "bad", b"\x01header\n1 x 3\n")


def ints(*values):
    return b"".join(struct.pack("<i", v) for v in values)


def real(x):
    return struct.pack("<d", x)


def text(s):
    return s.encode() + b"\0"


def framed(body):
    return struct.pack("<i", len(body) + 4) + body


def link_seeds():
    hello = ints(0x12345678) + real(3.14159265359)
    setup = [
        framed(ints(10) + text("case.map")),
        framed(ints(13) + text("results")),
        framed(ints(14)),
        framed(ints(17, 2, 1, 1, 1, 1)),
        framed(ints(18, 1, 1, 2, 3)),
        framed(ints(30, 2) + real(1.5) + real(-2.0)),
        framed(ints(19)),
    ]
    run = [
        framed(ints(1, 50)),
        framed(ints(2, 1, 1, 1)),
        framed(ints(8)),
        framed(ints(1, 1000)),
        framed(ints(22, 0)),
    ]
    write("link", "session", hello + b"".join(setup) + b"".join(run))
    write("link", "setup_only", hello + b"".join(setup))
    write("link", "stop", hello + framed(ints(10) + text("case.map")) + framed(ints(19)) + framed(ints(0)))
    big_start = struct.pack(">i", 10) + text("case.map")
    write("link", "big_endian",
          struct.pack(">i", 0x12345678) + struct.pack(">d", 3.14159265359) +
          struct.pack(">i", len(big_start) + 4) + big_start + struct.pack(">i", 8) + struct.pack(">i", 19) +
          struct.pack(">i", 12) + struct.pack(">i", 1) + struct.pack(">i", 100))
    write("link", "meters", hello + framed(ints(17, 738197507, 0, 0, 0, 0)) + framed(ints(19)))


# Cases whose snapshots seed the snapshot harness, with the instant of the
# snapshot (half their finish time): two subsystems, a transformer, lines
# of the Bergeron and the frequency-dependent models, control blocks.
SNAPSHOT_CASES = [
    ("two_subsystems", "1.0E-3"),
    ("turns_ratio", "0.05"),
    ("nameplate_ratio", "0.1"),
    ("line_pair", "1.5E-3"),
    ("fd_lines", "1.5E-3"),
    ("control_blocks", "0.005"),
]


# The snapshot harness passes over inputs with a "/" that could begin a name
# or lead out of a folder: one that follows neither a letter, a digit, "_"
# or "-", nor stands between a blank and a blank or the end of its line.
def leaves_folder(data):
    for k, c in enumerate(data):
        if c != "/":
            continue
        if k == 0:
            return True
        before = data[k - 1]
        after = data[k + 1] if k + 1 < len(data) else "\n"
        in_name = before.isalnum() or before in "_-"
        alone = before == " " and after in " \r\n"
        if not in_name and not alone:
            return True
    return False


def snapshot_seeds(build):
    for name, at in SNAPSHOT_CASES:
        built = os.path.join(os.path.abspath(build), "tests", "cases", name)
        program = os.path.join(built, "kalvo_case_" + name)
        if not os.path.exists(program):
            print("no program " + program + ": snapshot seed of " + name + " not written")
            continue
        maps = [f for f in os.listdir(built) if f.endswith(".map")]
        with tempfile.TemporaryDirectory() as folder:
            for f in os.listdir(built):
                if f.endswith(".map") or f.endswith(".dta"):
                    shutil.copy(os.path.join(built, f), folder)
            # A run from the case files with one snapshot, "mid", at the
            # instant given; an output file "full"; no plot, no variables.
            answers = "0\n1\n" + at + "\nmid\n" + maps[0] + "\n1\n1\nfull\n0\n0\n"
            subprocess.run([program, "-startup:alone"], cwd=folder, input=answers.encode(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            snap = open(os.path.join(folder, "mid.snp")).read()
        # The map file the snapshot names, for its map update (comment
        # lines the harness would pass over are left out).
        text = ""
        for line in open(os.path.join(built, maps[0])):
            if not (line.startswith("!") and leaves_folder(line)):
                text += line
        data = snap + "%%% " + maps[0] + "\n" + text
        assert not leaves_folder(data), name
        write("snapshot", name, data)
        if name == "two_subsystems":
            damaged_snapshot_seeds(data)


# The entry'th integer (integer rows: a blank and eleven columns each) of
# the record `offset` records after the first record that reads `label`.
def with_integer(data, label, offset, entry, value):
    lines = data.split("\n")
    at = lines.index(label) + offset
    field = 12 * (entry - 1)
    lines[at] = lines[at][:field] + "%12d" % value + lines[at][field + 12:]
    return "\n".join(lines)


# Snapshots of the two-subsystem case with one entry the reader once took
# back unchecked and the network or the case's routines used as an index.
def damaged_snapshot_seeds(data):
    write("snapshot", "two_subsystems_ief", with_integer(data, " !IEF", 1, 3, 2147483647))
    write("snapshot", "two_subsystems_iet", with_integer(data, " !IET", 1, 2, -2147483648))
    write("snapshot", "two_subsystems_thisbr", with_integer(data, " !THISBR", 1, 1, 2147483647))
    write("snapshot", "two_subsystems_nodemap", with_integer(data, " ! MAP ", 1, 3, -2147483648))


if __name__ == "__main__":
    case_seeds()
    freeformat_seeds()
    response_seeds()
    harmonic_seeds()
    link_seeds()
    if len(sys.argv) > 1:
        snapshot_seeds(sys.argv[1])
