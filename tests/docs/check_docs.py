"""The README and the user guide against the program: what each table lists must be what the code has.

One table of checks, each a Markdown table and the code it restates:
  - the guide's diagnostics table against every diag::Log format in src/ (and the `-- log:` lines of
    the example traces must be lines those formats give);
  - the guide's exit-code table against the ExitCode enum of the check tool;
  - the README's session-language table against the words and fields hostsim's session reader takes.
Every item missing on one side is reported with the file and line where it stands on the other.

Usage: python3 check_docs.py SOURCE_DIR
"""
import glob
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


# ---- the Markdown side ----------------------------------------------------------------------------


def split_row(line):
    """The cells of a Markdown table row; `\\|` stays inside its cell."""
    cells = re.split(r"(?<!\\)\|", line.strip())
    return [c.strip() for c in cells[1:-1]]


def table_in_section(path, heading, first_header):
    """The rows (line number, cells) of the table under `## heading` whose first header cell is
    `first_header`."""
    lines = read(path).split("\n")
    start = next((i for i, l in enumerate(lines) if l.strip() == "## " + heading), None)
    if start is None:
        raise LookupError(f"{path}: no section '## {heading}'")
    rows = None
    for i in range(start + 1, len(lines)):
        line = lines[i]
        if line.startswith("## "):
            break
        if rows is None:
            if line.startswith("|") and split_row(line)[0] == first_header:
                rows = []
            continue
        if not line.startswith("|"):
            break
        cells = split_row(line)
        if not all(re.fullmatch(r":?-+:?", c) for c in cells):
            rows.append((i + 1, cells))
    if rows is None:
        raise LookupError(f"{path}: no table with the column '{first_header}' in the section '## {heading}'")
    return rows


def code_spans(cell):
    return [s.replace("\\|", "|") for s in re.findall(r"`([^`]+)`", cell)]


# ---- the code side --------------------------------------------------------------------------------


def c_string_literals(text, offset):
    """The adjacent string literals starting at `offset` (after white space), joined and unescaped,
    or None when no literal starts there."""
    m = re.compile(r'\s*((?:"(?:[^"\\]|\\.)*"\s*)+)').match(text, offset)
    if not m:
        return None
    joined = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(1)))
    return re.sub(r"\\(.)", lambda e: {"n": "\n", "t": "\t"}.get(e.group(1), e.group(1)), joined)


def enclosing_function(text, offset):
    """The name and the header's offset of the function whose body holds `offset`: the last
    definition header before it."""
    headers = [m for m in re.finditer(r"\b(\w+)\(([^()]*)\)\s*(?:const\s*)?\{", text[:offset])
               if m.group(1) not in ("if", "for", "while", "switch", "catch")]
    return (headers[-1].group(1), headers[-1].start(1)) if headers else (None, -1)


def log_formats():
    """(format, where) for every line the plug-in can log. A format that starts with %s belongs to
    a helper that prefixes it: each call of the helper with a string literal gives one line."""
    found, errors = [], []
    for path in sorted(glob.glob(os.path.join(ROOT, "src", "**", "*.*"), recursive=True)):
        rel = os.path.relpath(path, ROOT)
        if rel.startswith(os.path.join("src", "diag") + os.sep) or not rel.endswith((".cpp", ".h")):
            continue
        text = read(rel)
        for call in re.finditer(r"\bdiag::Log\(", text):
            where = f"{rel}:{line_of(text, call.start())}"
            fmt = c_string_literals(text, call.end())
            if fmt is None:
                errors.append(f"{where}: diag::Log is given a format that is not a string literal; "
                              "this check reads only literal formats")
                continue
            if not fmt.startswith("%s"):
                found.append((fmt, where))
                continue
            helper, definition = enclosing_function(text, call.start())
            callers = []
            for other in sorted(glob.glob(os.path.join(ROOT, "src", "**", "*.cpp"), recursive=True)):
                other_rel = os.path.relpath(other, ROOT)
                other_text = read(other_rel)
                for use in re.finditer(r"\b%s\(" % re.escape(helper or "?"), other_text):
                    if (other_rel, use.start()) == (rel, definition):
                        continue
                    use_where = f"{other_rel}:{line_of(other_text, use.start())}"
                    quote = other_text.find('"', use.end(), other_text.find(";", use.end()))
                    prefix = c_string_literals(other_text, quote) if quote >= 0 else None
                    if prefix is None:
                        errors.append(f"{use_where}: {helper} is called without a string literal, so this check "
                                      "cannot tell how its log line begins")
                    else:
                        callers.append((prefix + fmt[2:], use_where))
            if not callers:
                errors.append(f"{where}: diag::Log's format starts with %s, and no call of {helper} "
                              "with a string literal says how the line begins")
            found.extend(callers)
    return found, errors


def format_regex(fmt):
    """A printf format as a pattern for the guide's quotation of its line: %s stands for a
    placeholder such as <path> or for plain text, a number for digits, N or a placeholder."""
    parts = []
    for token in re.split(r"(%[-+ 0#]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[a-zA-Z%])", fmt):
        if not token.startswith("%") or len(token) < 2:
            parts.append(re.escape(token))
        elif token == "%%":
            parts.append("%")
        elif token.endswith("s"):
            parts.append(r"(?:<[^<>]+>|[^<>]*?)")
        elif token[-1] in "diouxX":
            parts.append(r"(?:-?[0-9A-Fa-f]+|N|<[^<>]+>)")
        elif token[-1] in "fgeFGE":
            parts.append(r"(?:-?[0-9.]+|N|<[^<>]+>)")
        else:
            parts.append(r"(?:<[^<>]+>|.)")
    return re.compile("".join(parts))


def trace_log_lines():
    lines = []
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "*.trace"))):
        rel = os.path.relpath(path, ROOT)
        for n, line in enumerate(read(rel).split("\n"), 1):
            m = re.search(r"-- log: (.*)$", line)
            if m:
                lines.append((m.group(1), f"{rel}:{n}"))
    return lines


# ---- the three checks -----------------------------------------------------------------------------


def check_log_lines():
    doc, section = "docs/user-guide.md", "Reading the diagnostics"
    formats, problems = log_formats()
    patterns = [(fmt, where, format_regex(fmt)) for fmt, where in formats]
    quoted = [(span, f"{doc}:{n}") for n, cells in table_in_section(doc, section, "Line") for span in code_spans(cells[0])]
    for span, where in quoted:
        if not any(p.fullmatch(span) for _, _, p in patterns):
            problems.append(f"{where}: the guide quotes the log line `{span}`, which no diag::Log format in src/ writes")
    for fmt, where, pattern in patterns:
        if not any(pattern.fullmatch(span) for span, _ in quoted):
            problems.append(f"{where}: the log line \"{fmt}\" is missing from the table in {doc}, "
                            f"section '{section}'")
    # The formats read from the source must be the lines the plug-in really writes.
    for line, where in trace_log_lines():
        if not any(p.fullmatch(line) for _, _, p in patterns):
            problems.append(f"{where}: the trace's log line \"{line}\" matches no diag::Log format in src/")
    return problems


def check_exit_codes():
    doc, section, header = "docs/user-guide.md", "The pendant check tool", "tools/check/pendant_check.h"
    text = read(header)
    enum = {int(m.group(2)): (m.group(1), f"{header}:{line_of(text, m.start())}")
            for m in re.finditer(r"\b(kExit\w+)\s*=\s*(\d+)", text)}
    listed = {}
    for n, cells in table_in_section(doc, section, "Exit code"):
        listed[int(cells[0])] = f"{doc}:{n}"
    problems = [f"{where}: exit code {code} ({name}) is missing from the table in {doc}, section '{section}'"
                for code, (name, where) in sorted(enum.items()) if code not in listed]
    problems += [f"{where}: the guide lists exit code {code}, which the ExitCode enum in {header} does not have"
                 for code, where in sorted(listed.items()) if code not in enum]
    return problems


def check_session_words():
    doc, section, reader = "README.md", "The simulated host", "tools/hostsim/session.cpp"
    text = read(reader)
    taken = {}
    for m in re.finditer(r'\b(?:w|key) == "([^"]+)"', text):
        word = m.group(1) + ("=" if m.group(0).startswith("key") else "")
        taken.setdefault(word, f"{reader}:{line_of(text, m.start())}")
    listed = {}
    for n, cells in table_in_section(doc, section, "Line"):
        for span in code_spans(cells[0]):
            listed.setdefault(span.split()[0], f"{doc}:{n}")
            for field in re.findall(r"(?:^|[\s\[])(\w+)=", span):
                listed.setdefault(field + "=", f"{doc}:{n}")
    problems = [f"{where}: the session {'field' if w.endswith('=') else 'word'} '{w}' is missing from the "
                f"table in {doc}, section '{section}'" for w, where in sorted(taken.items()) if w not in listed]
    problems += [f"{where}: the README lists the session {'field' if w.endswith('=') else 'word'} '{w}', "
                 f"which {reader} does not take" for w, where in sorted(listed.items()) if w not in taken]
    return problems


CHECKS = [
    ("the guide's log lines are the plug-in's diag::Log formats", check_log_lines),
    ("the guide's exit codes are the check tool's ExitCode enum", check_exit_codes),
    ("the README's session lines are the words hostsim reads", check_session_words),
]


def main():
    failed = 0
    for name, run in CHECKS:
        try:
            problems = run()
        except (LookupError, OSError, ValueError) as e:
            problems = [str(e)]
        print(("ok    " if not problems else "FAIL  ") + name)
        for p in problems:
            print("      " + p)
        failed += bool(problems)
    print(f"{len(CHECKS) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
