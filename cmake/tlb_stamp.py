"""widl writes the time of its run into every type library it makes, as a text ("Created by WIDL
version 7.0 at <date>") and, in the custom data entry right after it, as a 32-bit time value. Two
builds of one commit would differ by them. This replaces both, in place: the date with a fixed one
of the same length, the time value with 0.
Usage: python3 tlb_stamp.py FILE.tlb
"""
import re
import sys

FIXED = b"Thu Jan  1 00:00:00 1970"
STAMP = re.compile(
    rb"(Created by WIDL version [^\n\x00]* at )[A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}"
    rb"(\n?W*\x13\x00)....",  # then the padding, the VT_UI4 tag and the time value
    re.DOTALL,
)


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    fixed, count = STAMP.subn(lambda m: m.group(1) + FIXED + m.group(2) + bytes(4), data)
    if len(fixed) != len(data):
        sys.exit(f"{path}: the date stamp has an unexpected length")
    if count:
        with open(path, "wb") as f:
            f.write(fixed)


if __name__ == "__main__":
    main(sys.argv[1])
