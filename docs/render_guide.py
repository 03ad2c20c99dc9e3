"""Renders the user guide's Markdown as one self-contained HTML page, which a double-click opens in
any web browser: the styles sit in the page, and every picture the Markdown shows is embedded as
data, so the page needs no file beside it. The same Markdown always gives the same bytes.

Usage: python3 render_guide.py GUIDE.md OUT.html
"""
import base64
import html
import os
import re
import sys

try:
    from markdown_it import MarkdownIt
except ImportError:
    sys.exit("render_guide: needs Debian's python3-markdown-it under /usr/bin/python3 (bash scripts/deps.sh release)")

STYLE = """
body { margin: 0; background: #f4f5f7; color: #1d2125; font: 16px/1.5 "Segoe UI", Tahoma, Arial, sans-serif; }
main { max-width: 60em; margin: 0 auto; padding: 1.5em 2.5em 3em; background: #fff; }
h1 { font-size: 1.7em; margin-top: 0.5em; border-bottom: 3px solid #2f6fa7; padding-bottom: 0.2em; }
h2 { font-size: 1.3em; margin-top: 2em; border-bottom: 1px solid #c9d1da; padding-bottom: 0.15em; color: #23527c; }
table { border-collapse: collapse; margin: 0.8em 0 1.2em; font-size: 0.95em; }
th, td { border: 1px solid #c9d1da; padding: 0.35em 0.6em; vertical-align: top; text-align: left; }
th { background: #e8eef5; }
tr:nth-child(even) td { background: #f7f9fb; }
code { font-family: Consolas, "Courier New", monospace; font-size: 0.92em; background: #eef1f4; padding: 0 0.2em; }
pre { background: #eef1f4; padding: 0.7em 1em; overflow-x: auto; font-size: 0.85em; }
pre code { padding: 0; background: none; font-size: 1em; }
img { max-width: 100%; border: 1px solid #c9d1da; }
@media print { body { background: #fff; } main { max-width: none; padding: 0; } }
"""

PICTURE_TYPES = {".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".gif": "image/gif"}


def embed_pictures(body, folder):
    """Every <img src="FILE"> with FILE beside the guide becomes a data URL of that file."""

    def embed(match):
        name = html.unescape(match.group(2))
        kind = PICTURE_TYPES.get(os.path.splitext(name)[1].lower())
        if kind is None or re.match(r"[a-z]+:", name):
            raise SystemExit(f"render_guide: cannot embed the picture '{name}'")
        with open(os.path.join(folder, name), "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        return f'{match.group(1)}data:{kind};base64,{data}{match.group(3)}'

    return re.sub(r'(<img\b[^>]*?\bsrc=")([^"]+)(")', embed, body)


def main():
    if len(sys.argv) != 3:
        print("usage: render_guide.py GUIDE.md OUT.html", file=sys.stderr)
        return 2
    source, target = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    title = next((line[2:].strip() for line in text.splitlines() if line.startswith("# ")), "User guide")
    # CommonMark, as the Markdown reads on the project's pages, with their tables; no raw HTML.
    body = MarkdownIt("commonmark", {"html": False}).enable("table").render(text)
    body = embed_pictures(body, os.path.dirname(os.path.abspath(source)))
    page = (f'<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            f'<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n"
            f"<body>\n<main>\n{body}\n</main>\n</body>\n</html>\n")
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
