"""Every character the page can show is drawn by one of its embedded fonts.

Reads the text of the page's sources in src/web and every folder under it
(markup text and placeholders in *.html, string and template literals in the
*.js modules, strings in *.css) and the fonts that
fonts.css declares, each limited to its unicode-range, and lists each
character no font holds, with where it stands. A pictogram belongs in
views/icons.js as SVG; a new text with a character outside the fonts fails here.

    python3 check_glyphs.py path/to/src/web
"""
import html.parser
import pathlib
import re
import sys
import unicodedata

from fontTools.ttLib import TTFont

FAMILIES = ("Vazirmatn", "JetBrains Mono")


def font_faces(sheet):
    """(file name, set of code points in its unicode-range) per @font-face."""
    faces = []
    for block in re.findall(r"@font-face\s*{([^}]*)}", sheet):
        source = re.search(r"url\(/fonts/([^)]+)\)", block).group(1)
        ranges = set()
        for item in re.search(r"unicode-range:\s*([^;]+);", block).group(1).split(","):
            bounds = item.strip()[2:].split("-")
            first = int(bounds[0], 16)
            last = int(bounds[-1], 16)
            ranges.update(range(first, last + 1))
        faces.append((source, ranges))
    return faces


def covered(web):
    points = set()
    for source, ranges in font_faces((web / "fonts.css").read_text(encoding="utf-8")):
        cmap = TTFont(str(web / "fonts" / source)).getBestCmap()
        points.update(p for p in cmap if p in ranges)
    return points


ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "b": "\b", "f": "\f", "v": "\v", "0": "\0"}
# After these a "/" starts a regular expression, not a division.
REGEX_AFTER = set("(,=:[!&|?{};+-*%<>~^") | {"", "return", "typeof", "case", "of", "in"}


def unescape(text):
    def one(match):
        body = match.group(1)
        if body[0] == "u":
            return chr(int(body[2:-1] if body[1] == "{" else body[1:], 16))
        if body[0] == "x":
            return chr(int(body[1:], 16))
        return ESCAPES.get(body, body)

    return re.sub(r"\\(u\{[0-9a-fA-F]+\}|u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|.)", one, text, flags=re.S)


def js_strings(source):
    """(line, text) of every string and template literal piece, comments and
    regular expressions left out."""
    out = []
    i = 0
    n = len(source)
    last = ""  # the last significant token, to tell a regex from a division
    depth = []  # open template literals: brace depth at which each resumes

    def line_at(pos):
        return source.count("\n", 0, pos) + 1

    def read_template(start):
        # From just after ` (or a closing }), up to the closing ` or ${.
        j = start
        while j < n:
            if source[j] == "\\":
                j += 2
                continue
            if source[j] == "`":
                out.append((line_at(start), unescape(source[start:j])))
                return j + 1, False
            if source.startswith("${", j):
                out.append((line_at(start), unescape(source[start:j])))
                return j + 2, True
            j += 1
        raise ValueError("unclosed template literal")

    braces = 0
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
        elif source.startswith("/*", i):
            i = source.index("*/", i) + 2
        elif c in "'\"":
            j = i + 1
            while source[j] != c:
                j += 2 if source[j] == "\\" else 1
            out.append((line_at(i), unescape(source[i + 1:j])))
            i = j + 1
            last = "str"
        elif c == "`":
            i, opened = read_template(i + 1)
            if opened:
                depth.append(braces)
            last = "str"
        elif c == "/" and last in REGEX_AFTER:
            j = i + 1
            in_class = False
            while source[j] != "/" or in_class:
                if source[j] == "\\":
                    j += 1
                elif source[j] == "[":
                    in_class = True
                elif source[j] == "]":
                    in_class = False
                j += 1
            i = j + 1
            while i < n and source[i].isalpha():
                i += 1
            last = "regex"
        elif c == "}" and depth and braces == depth[-1]:
            depth.pop()
            i, opened = read_template(i + 1)
            if opened:
                depth.append(braces)
            last = "str"
        elif c.isspace():
            i += 1
        elif c.isalnum() or c in "_$":
            j = i
            while j < n and (source[j].isalnum() or source[j] in "_$"):
                j += 1
            last = source[i:j]
            i = j
        else:
            if c == "{":
                braces += 1
            elif c == "}":
                braces -= 1
            last = c
            i += 1
    return out


class MarkupText(html.parser.HTMLParser):
    """(line, text) of text between tags and of shown attributes."""

    SHOWN = ("placeholder", "title", "value", "alt")

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in self.SHOWN and value:
                self.found.append((self.getpos()[0], value))

    def handle_data(self, data):
        self.found.append((self.getpos()[0], data))


def html_strings(source):
    parser = MarkupText()
    parser.feed(source)
    return parser.found


def css_strings(source):
    source = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), source, flags=re.S)
    return [(source.count("\n", 0, m.start()) + 1, m.group(2))
            for m in re.finditer(r"(['\"])(.*?)\1", source)]


def shown(text):
    # Controls and format characters (joiners, marks, the byte-order mark)
    # draw no glyph of their own.
    return [ch for ch in text if unicodedata.category(ch) not in ("Cc", "Cf")]


def self_check():
    """The reader finds the texts of a small script that has every hard case."""
    sample = (
        "const a = 'one' + \"two\"; // 'not this'\n"
        "/* 'nor this' */ const r = /[\",]/g.test(x) ? a / 2 : `t${f('in')}x${`deep`}`;\n"
        "const b = '\\u2014\\'q';\n"
    )
    found = [text for _, text in js_strings(sample)]
    expected = ["one", "two", "t", "in", "x", "deep", "", "\u2014'q"]
    if found != expected:
        sys.exit(f"the script reader is broken: {found!r} != {expected!r}")


def main(web):
    self_check()
    style = (web / "style.css").read_text(encoding="utf-8")
    for prop in ("--font", "--mono"):
        stack = re.search(prop + r":\s*([^;]+);", style).group(1)
        if not all(family in stack for family in FAMILIES):
            sys.exit(f"{prop} must list both embedded families, so each covers the other: {stack}")

    fonts = covered(web)
    readers = {".html": html_strings, ".js": js_strings, ".css": css_strings}
    missing = {}
    count = set()
    files = 0
    for path in sorted(web.rglob("*")):
        reader = readers.get(path.suffix)
        if not reader or path.name == "fonts.css":
            continue
        files += 1
        name = path.relative_to(web).as_posix()
        for line, text in reader(path.read_text(encoding="utf-8")):
            for ch in shown(text):
                count.add(ch)
                if ord(ch) not in fonts:
                    missing.setdefault(ch, []).append(f"{name}:{line}")
    for ch, places in sorted(missing.items()):
        name = unicodedata.name(ch, "unnamed")
        print(f"U+{ord(ch):04X} {ch} {name}: no embedded font holds it ({', '.join(places[:6])})")
    if missing:
        print("Draw pictograms with views/icons.js; keep texts to characters the fonts hold.")
        return 1
    print(f"{len(count)} characters in {files} files, all held by the embedded fonts")
    return 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
