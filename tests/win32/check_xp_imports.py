#!/usr/bin/env python3
"""Checks that Windows XP SP3 can load the given programs: every function each one imports, from
every DLL, must be in the list (tests/win32/xp_imports.csv) with a Windows no newer than XP SP3, and
the header must ask for no newer subsystem than XP's (5.1).
The loader refuses a whole program over one missing function, so one is enough to fail.

Usage: check_xp_imports.py --objdump OBJDUMP --list xp_imports.csv PROGRAM...
Runs natively: it reads the import tables with objdump -p and runs nothing.
"""
import argparse
import csv
import os
import re
import subprocess
import sys

# Oldest first; the programs must load on everything up to and including the newest allowed one.
VERSIONS = ["NT 3.1", "NT 4.0", "2000", "XP", "XP SP1", "XP SP2", "XP SP3", "Vista", "7", "8", "8.1", "10"]
NEWEST_ALLOWED = "XP SP3"
XP_SUBSYSTEM = (5, 1)


def read_list(path):
    """The list as {(dll, function): since}; a malformed line is an error naming it."""
    entries = {}
    errors = []
    with open(path, newline="") as f:
        lines = [(n, line) for n, line in enumerate(f, 1) if line.strip() and not line.startswith("#")]
    rows = csv.reader(line for _, line in lines)
    header = next(rows, None)
    if header != ["dll", "function", "since", "documented", "source"]:
        errors.append(f"{path}: the first line must be dll,function,since,documented,source (is {header})")
    for (number, _), row in zip(lines[1:], rows):
        if len(row) != 5 or row[2] not in VERSIONS or row[3] not in VERSIONS + ["-", "none"] or not row[4]:
            errors.append(f"{path}:{number}: expected DLL,function,one of {'|'.join(VERSIONS)},"
                          f"the documented version or - or none,the page or why there is none: {row}")
            continue
        entries[(row[0].lower(), row[1])] = row[2]
    return entries, errors


def dump(objdump, program):
    run = subprocess.run([objdump, "-p", program], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"{objdump} -p {program} failed: {run.stderr.strip()}")
    return run.stdout


def subsystem_version(text):
    """The (major, minor) subsystem version of the header: the loader refuses an image that asks for a
    newer system than it is."""
    major = re.search(r"^MajorSubsystemVersion\s+(\d+)", text, re.M)
    minor = re.search(r"^MinorSubsystemVersion\s+(\d+)", text, re.M)
    return (int(major.group(1)), int(minor.group(1))) if major and minor else None


def imports(text):
    """[(dll, function or None, ordinal text)] from objdump's interpreted import tables."""
    found = []
    dll = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name:\s*(\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        if line.startswith("The Export Tables") or line.startswith("The Function Table"):
            dll = None
        if dll is None:
            continue
        # "\t88644\t    3  HidD_GetAttributes" by name; "\t80000010\t   16  <none>" by ordinal.
        m = re.match(r"\t[0-9a-f]+\t\s*(\d+)\s+(\S+)", line)
        if m:
            name = m.group(2)
            found.append((dll, None if name == "<none>" else name, m.group(1)))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    allowed, problems = read_list(args.list)
    limit = VERSIONS.index(NEWEST_ALLOWED)
    for program in args.programs:
        name = os.path.basename(program)
        text = dump(args.objdump, program)
        version = subsystem_version(text)
        if version is None or version > XP_SUBSYSTEM:
            asked = f"{version[0]}.{version[1]}" if version else "(none found)"
            problems.append(f"{name}: its header asks for subsystem version {asked}; Windows XP is "
                            f"{XP_SUBSYSTEM[0]}.{XP_SUBSYSTEM[1]} and refuses anything newer")
        found = imports(text)
        if not found:
            problems.append(f"{name}: no import table found")
        for dll, function, ordinal in sorted(set(found), key=lambda i: (i[0], i[1] or "", i[2])):
            if function is None:
                problems.append(f"{name}: imports ordinal {ordinal} of {dll}, which the list cannot check")
                continue
            since = allowed.get((dll, function))
            if since is None:
                problems.append(f"{name}: imports {function} from {dll}, which {os.path.basename(args.list)} "
                                f"does not hold: add it with the oldest Windows that documents it")
            elif VERSIONS.index(since) > limit:
                problems.append(f"{name}: imports {function} from {dll}, which came with Windows {since}: "
                                f"Windows XP SP3 refuses to load {name}")
        if found:
            print(f"{name}: {len(set(found))} imported functions from "
                  f"{len({d for d, _, _ in found})} DLLs")
    for problem in problems:
        print("FAILED: " + problem)
    if problems:
        return 1
    print(f"every import is documented for Windows {NEWEST_ALLOWED} or older")
    return 0


if __name__ == "__main__":
    sys.exit(main())
