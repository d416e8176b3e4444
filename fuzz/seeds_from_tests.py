#!/usr/bin/env python3
"""Writes the seed corpus of one fuzz target from the tests' fixtures: every string literal of
the given test sources (raw ones as written, ordinary ones with their escapes read as C++ reads
them, adjacent pieces joined) and the given fixture files, one seed file each.

usage: seeds_from_tests.py OUTPUT_DIRECTORY [--min BYTES] SOURCE_OR_FIXTURE...
"""
import hashlib
import pathlib
import re
import sys

RAW = re.compile(r'(?:u8)?R"([^()\\ \t\n]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'(?<![A-Za-z0-9_\'])(?:u8)?"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'", "?": b"?",
           "a": b"\a", "b": b"\b", "f": b"\f", "v": b"\v"}


def unescaped(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        kind = body[i + 1]
        if kind == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
            out.append(int(digits, 16) & 0xFF)
            i += 2 + len(digits)
        elif kind in "uU":
            width = 4 if kind == "u" else 8
            out += chr(int(body[i + 2:i + 2 + width], 16)).encode("utf-8", "surrogatepass")
            i += 2 + width
        elif kind in "01234567" and re.match(r"[0-7]{1,3}", body[i + 1:]).group(0) != "0":
            digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(int(digits, 8) & 0xFF)
            i += 1 + len(digits)
        else:
            out += ESCAPES.get(kind, kind.encode())
            i += 2
    return bytes(out)


def literals(source):
    """The string literals of a C++ source in order, adjacent ones joined."""
    found = []  # (start, end, bytes)
    for match in RAW.finditer(source):
        found.append((match.start(), match.end(), match.group(2).encode()))
    taken = [(start, end) for start, end, _ in found]
    for match in PLAIN.finditer(source):
        if any(start <= match.start() < end for start, end in taken):
            continue
        try:
            found.append((match.start(), match.end(), unescaped(match.group(1))))
        except (AttributeError, IndexError, ValueError):
            continue
    found.sort()
    joined = []
    for start, end, value in found:
        if joined and source[joined[-1][1]:start].strip() == "":
            joined[-1] = (joined[-1][0], end, joined[-1][2] + value)
        else:
            joined.append((start, end, value))
    return [value for _, _, value in joined]


def main(arguments):
    output = pathlib.Path(arguments[0])
    rest = arguments[1:]
    least = 4
    if rest[:1] == ["--min"]:
        least, rest = int(rest[1]), rest[2:]
    output.mkdir(parents=True, exist_ok=True)
    for old in output.iterdir():
        old.unlink()
    seeds = set()
    for name in rest:
        path = pathlib.Path(name)
        if path.suffix in (".cpp", ".h"):
            source = "\n".join(line for line in path.read_text(encoding="utf-8").splitlines()
                                if not line.lstrip().startswith("#include"))
            seeds.update(value for value in literals(source) if len(value) >= least)
        elif path.exists():
            seeds.add(path.read_bytes())
    for seed in seeds:
        (output / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
    print(f"{output.name}: {len(seeds)} seeds")


if __name__ == "__main__":
    main(sys.argv[1:])
