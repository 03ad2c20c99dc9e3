"""Checks a release zip: its entries, the checksums, the DLL's and the check tool's PE headers
(32-bit, no debug sections, no time stamp), the DLL's imports and exports (tests/win32/check_dll.cmake),
that Windows XP SP3 has every function both programs import (tests/win32/check_xp_imports.py), their
version resource, and that the guide's HTML page stands alone and says what its Markdown says.
Usage: python3 check_release.py ZIP --version X.Y.Z [--objdump OBJDUMP]
"""
import argparse
import base64
import hashlib
import html.parser
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = ["LICENSE.txt", "OrvaneK7V.dll", "SHA256SUMS", "dialog.png", "k7v-check.exe", "third-party-notices.txt",
            "user-guide.html", "user-guide.md"]
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


class PE:
    """The little of a PE file this check needs: machine, time stamp, sections, resources."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        self.machine, count, self.timestamp = struct.unpack_from("<HHI", data, pe + 4)
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if self.magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(count):
            raw_name, vsize, rva, rsize, roff = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((raw_name.rstrip(b"\0").decode("latin-1"), rva, max(vsize, rsize), roff))

    def offset(self, rva):
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def version_block(self):
        """The raw VS_VERSIONINFO: resource type 16, its first name, its first language."""
        base = self.offset(self.resource_rva)

        def first_entry(directory, wanted_id=None):
            named, ids = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if wanted_id is None or (not name & 0x80000000 and name == wanted_id):
                    return target
            return None

        level = first_entry(base, 16)
        if level is None:
            return None
        level = first_entry(base + (level & 0x7FFFFFFF))
        leaf = first_entry(base + (level & 0x7FFFFFFF))
        rva, size = struct.unpack_from("<II", self.data, base + leaf)
        start = self.offset(rva)
        return self.data[start:start + size]


def version_strings(block):
    """The fixed file version and every string of the version resource's string tables."""
    strings = {}
    fixed = {}

    def node(offset, end_limit):
        length, value_length, kind = struct.unpack_from("<HHH", block, offset)
        end = offset + length
        p = offset + 6
        key_end = p
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[p:key_end].decode("utf-16-le")
        p = (key_end + 2 + 3) & ~3
        if key == "VS_VERSION_INFO" and value_length >= 52:
            sig, _, ms, ls = struct.unpack_from("<IIII", block, p)
            fixed.update(signature=sig, file_version=(ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
        value_bytes = value_length * 2 if kind == 1 else value_length
        if kind == 1 and value_length:
            strings[key] = block[p:p + value_bytes].decode("utf-16-le").rstrip("\0")
        p = (p + value_bytes + 3) & ~3
        while p < end:
            p = (node(p, end) + 3) & ~3
        return end

    node(0, len(block))
    return fixed, strings


def plain(text):
    return " ".join(text.split())


def markdown_text(inline):
    """Inline Markdown as a reader sees it: code spans kept as written, emphasis, links and
    backslash escapes taken away."""
    parts = re.split(r"(`[^`]*`)", inline)
    for i, part in enumerate(parts):
        if part.startswith("`"):
            parts[i] = part[1:-1]
        else:
            part = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", part)
            part = re.sub(r"\*\*|__", "", part)
            parts[i] = re.sub(r"\\(.)", r"\1", part)
    return plain("".join(parts))


def markdown_outline(text):
    """The headings and the table rows (cells joined by ' | ') of a Markdown text, outside code blocks."""
    headings, rows, fenced = [], [], False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif fenced:
            continue
        elif re.match(r"#{1,6} ", line):
            headings.append(markdown_text(line.lstrip("#")))
        elif line.startswith("|"):
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                rows.append(" | ".join(markdown_text(c.replace("\\|", "|")) for c in cells))
    return headings, rows


class PageOutline(html.parser.HTMLParser):
    """The same of an HTML page, with its pictures, its style sheets and whatever it would load."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headings, self.rows, self.pictures, self.loads, self.styles = [], [], [], [], 0
        self.heading = self.row = self.cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if re.fullmatch(r"h[1-6]", tag):
            self.heading = []
        elif tag == "tr":
            self.row = []
        elif tag in ("td", "th"):
            self.cell = []
        elif tag == "style":
            self.styles += 1
        if tag == "img":
            self.pictures.append(attrs.get("src") or "")
        if tag in ("script", "link", "iframe", "object", "embed") or not (attrs.get("src") or "data:").startswith("data:"):
            self.loads.append(f"<{tag}> {attrs.get('src') or attrs.get('href') or ''}".strip())

    def handle_endtag(self, tag):
        if re.fullmatch(r"h[1-6]", tag) and self.heading is not None:
            self.headings.append(plain("".join(self.heading)))
            self.heading = None
        elif tag in ("td", "th") and self.cell is not None and self.row is not None:
            self.row.append(plain("".join(self.cell)))
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.rows.append(" | ".join(self.row))
            self.row = None

    def handle_data(self, data):
        for text in (self.heading, self.cell):
            if text is not None:
                text.append(data)


def check_guide_page(files):
    """The HTML guide needs no other file, shows the dialog's picture, and has every heading and table
    row of the Markdown guide, in its order."""
    markdown = files.get("user-guide.md", b"").decode("utf-8", "replace")
    page = PageOutline()
    page.feed(files.get("user-guide.html", b"").decode("utf-8", "replace"))
    check(page.styles > 0 and not page.loads, "user-guide.html carries its styles and loads nothing from elsewhere"
          + (f" (loads {', '.join(page.loads)})" if page.loads else ""))
    check("](dialog.png)" in markdown, "user-guide.md shows the dialog's picture dialog.png")
    embedded = [base64.b64decode(src.split(",", 1)[1]) for src in page.pictures if src.startswith("data:image/png;base64,")]
    check(files.get("dialog.png") is not None and embedded == [files.get("dialog.png")],
          "user-guide.html embeds the dialog's picture, the same as dialog.png")
    headings, rows = markdown_outline(markdown)
    for what, wanted, has in (("heading", headings, page.headings), ("table row", rows, page.rows)):
        missing = [w for w in wanted if w not in has]
        detail = f"; missing: {missing[:3]}" if missing else "" if wanted == has else "; the page's differ in order or number"
        check(wanted == has and len(wanted) > 0, f"user-guide.html has the {len(wanted)} {what}s of user-guide.md, in order{detail}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("--version", required=True)
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    args = parser.parse_args()

    name = f"OrvaneK7V-{args.version}-win32"
    check(os.path.basename(args.zip) == name + ".zip", f"the zip is named {name}.zip")
    with zipfile.ZipFile(args.zip) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        check(names == sorted(names), "the entries are in sorted order")
        check(all(n.startswith(name + "/") for n in names), f"every entry is in the folder {name}/")
        files = {n[len(name) + 1:]: z.read(n) for n in names}
        check(sorted(files) == EXPECTED, f"the zip holds exactly {', '.join(EXPECTED)} (has {', '.join(sorted(files))})")
        check(len({i.date_time for i in infos}) == 1, "every entry has the same time stamp")

    # Every file but SHA256SUMS is listed with its checksum, and only those.
    sums = {}
    for line in files.get("SHA256SUMS", b"").decode("ascii").splitlines():
        digest, _, file = line.partition("  ")
        sums[file] = digest
    listed = sorted(f for f in files if f != "SHA256SUMS")
    check(sorted(sums) == listed, "SHA256SUMS lists every other file")
    for file in listed:
        check(sums.get(file) == hashlib.sha256(files[file]).hexdigest(), f"the checksum of {file} matches")
    outer = os.path.join(os.path.dirname(os.path.abspath(args.zip)), "SHA256SUMS")
    if os.path.exists(outer):
        with open(args.zip, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(outer) as f:
            check(f"{digest}  {name}.zip" in f.read().splitlines(), "SHA256SUMS beside the zip holds its checksum")

    for program in ("OrvaneK7V.dll", "k7v-check.exe"):
        if program not in files:
            continue
        pe = PE(files[program])
        check(pe.machine == 0x14C and pe.magic == 0x10B, f"{program} is a 32-bit x86 program")
        check(pe.timestamp == 0, f"{program} carries no link time stamp")
        debug = [s[0] for s in pe.sections if s[0].startswith(".debug") or s[0].startswith("/")]
        check(not debug, f"{program} carries no debug sections {debug if debug else ''}")

    dll = files.get("OrvaneK7V.dll")
    if dll:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "OrvaneK7V.dll")
            with open(path, "wb") as f:
                f.write(dll)
            run = subprocess.run(["cmake", f"-DOBJDUMP={args.objdump}", f"-DDLL={path}", "-DFORMAT=PE32", "-P",
                                  os.path.join(HERE, "..", "win32", "check_dll.cmake")],
                                 capture_output=True, text=True)
            check(run.returncode == 0, "the DLL imports only system DLLs and exports exactly the entry points"
                  + ("" if run.returncode == 0 else "\n" + run.stdout + run.stderr))

    # Windows XP SP3 loads both programs: every function they import is in its list.
    shipped = [p for p in ("OrvaneK7V.dll", "k7v-check.exe") if p in files]
    if shipped:
        with tempfile.TemporaryDirectory() as folder:
            for program in shipped:
                with open(os.path.join(folder, program), "wb") as f:
                    f.write(files[program])
            run = subprocess.run([sys.executable, os.path.join(HERE, "..", "win32", "check_xp_imports.py"), "--objdump",
                                  args.objdump, "--list", os.path.join(HERE, "..", "win32", "xp_imports.csv")]
                                 + [os.path.join(folder, p) for p in shipped], capture_output=True, text=True)
            check(run.returncode == 0, "Windows XP SP3 has every function the programs import"
                  + ("" if run.returncode == 0 else "\n" + run.stdout + run.stderr))

    for program in ("OrvaneK7V.dll", "k7v-check.exe"):
        if program not in files:
            continue
        block = PE(files[program]).version_block()
        check(block is not None, f"{program} has a version resource")
        if not block:
            continue
        fixed, strings = version_strings(block)
        major, minor, patch = (int(x) for x in args.version.split("."))
        check(fixed.get("signature") == 0xFEEF04BD and fixed.get("file_version") == (major, minor, patch, 0),
              f"{program}: the fixed file version is {args.version}.0 (is {fixed.get('file_version')})")
        check(strings.get("FileVersion") == args.version, f"{program}: FileVersion is {args.version}")
        product = strings.get("ProductVersion", "")
        check(re.fullmatch(re.escape(args.version) + r" \([A-Za-z0-9._+-]+\)", product) is not None,
              f"{program}: ProductVersion carries the version and the build id ({product})")
        check(strings.get("OriginalFilename") == program, f"{program}: OriginalFilename is {program}")

    check_guide_page(files)
    guide = files.get("user-guide.md", b"").decode("utf-8", "replace")
    for topic in ("## Installing", "## The seven settings", "## Uninstalling", "regsvr32 /u", "## Troubleshooting",
                  "## Reading the diagnostics", "## The pendant check tool"):
        check(topic in guide, f"the user guide covers '{topic}'")
    check(b"Copyright (c) 2026 the K7V pendant plug-in developers" in files.get("LICENSE.txt", b""), "the license is ours")
    notices = files.get("third-party-notices.txt", b"")
    for part in (b"mingw-w64", b"winpthreads", b"GCC RUNTIME LIBRARY EXCEPTION", b"libstdc++"):
        check(part in notices, f"the notices name {part.decode()}")

    print(f"{len(failures)} check(s) failed" if failures else "release zip: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
