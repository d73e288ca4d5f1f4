#!/usr/bin/env python3
"""Usage: deb-src-entries.py CODENAME APT_ETC_DIR

Prints, as deb822 stanzas of Type deb-src, the archives the machine's apt
sources (APT_ETC_DIR/sources.list, sources.list.d/*.list and *.sources) name
for the Debian release CODENAME: the suites CODENAME and CODENAME-*. Other
repositories rarely publish sources, and one without would fail the update.
"""
import glob
import os
import re
import sys


# deb [ OPTION=VALUE ... ] URI SUITE [COMPONENT ...]
ONE_LINE = re.compile(r"(\S+)\s+(?:\[([^\]]*)\]\s*)?(\S+)\s+(\S+)\s*(.*)")


def one_line_entries(path):
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            match = ONE_LINE.fullmatch(line)
            if not match:
                sys.exit(f"{path}: not an apt source line: {line}")
            kind, options, uri, suite, components = match.groups()
            signed_by = [o.split("=", 1)[1] for o in (options or "").split()
                         if o.startswith("signed-by=")]
            yield {"types": [kind], "uris": [uri], "suites": [suite],
                   "components": components.split(), "signed-by": signed_by[0] if signed_by else None}


def deb822_stanzas(path):
    stanza, field = {}, None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if stanza:
                    yield stanza
                stanza, field = {}, None
            elif line[0] in " \t":
                # A continuation: kept as written, for an inline key in Signed-By.
                stanza[field] += "\n" + line
            else:
                field, _, value = line.partition(":")
                field = field.strip().lower()
                stanza[field] = value.strip()
    if stanza:
        yield stanza


def deb822_entries(path):
    for stanza in deb822_stanzas(path):
        if stanza.get("enabled", "yes").lower() in ("no", "false", "0"):
            continue
        yield {"types": stanza.get("types", "").split(), "uris": stanza.get("uris", "").split(),
               "suites": stanza.get("suites", "").split(),
               "components": stanza.get("components", "").split(),
               "signed-by": stanza.get("signed-by")}


def source_entries(codename, etc):
    files = [os.path.join(etc, "sources.list")]
    files += sorted(glob.glob(os.path.join(etc, "sources.list.d", "*.list"))
                    + glob.glob(os.path.join(etc, "sources.list.d", "*.sources")))
    for path in files:
        if not os.path.isfile(path):
            continue
        entries = deb822_entries(path) if path.endswith(".sources") else one_line_entries(path)
        for entry in entries:
            suites = [s for s in entry["suites"] if s == codename or s.startswith(codename + "-")]
            if "deb" in entry["types"] and suites and entry["components"]:
                yield {**entry, "suites": suites}


def stanza(entry):
    lines = ["Types: deb-src", "URIs: " + " ".join(entry["uris"]),
             "Suites: " + " ".join(entry["suites"]),
             "Components: " + " ".join(entry["components"])]
    signed_by = entry["signed-by"]
    if signed_by:
        # An inline key starts on the next line.
        lines.append("Signed-By:" + ("" if signed_by.startswith("\n") else " ") + signed_by)
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3 or not sys.argv[1]:
        sys.exit(__doc__.strip())
    codename, etc = sys.argv[1:]
    stanzas = [stanza(entry) for entry in source_entries(codename, etc)]
    if not stanzas:
        sys.exit(f"no deb entry for {codename} in the apt sources under {etc}")
    print("\n".join(stanzas), end="")


if __name__ == "__main__":
    main()
