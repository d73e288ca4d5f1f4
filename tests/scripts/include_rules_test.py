"""Which rooms of src/ each room may include, so that the layout keeps saying what the code does."""
import os
import re
import sys
import unittest

SRC = os.path.join(os.path.dirname(__file__), "..", "..", "src")

# room: the rooms its files may include besides their own. "<httplib>" is the
# HTTP library; "generated" the build's own headers (version.h, the page).
MAY_INCLUDE = {
    "platform": set(),
    "base": {"platform"},
    "net": {"base", "platform"},
    "http": {"base", "net", "<httplib>"},
    "catalog": {"base", "net", "http"},
    "monitor": {"base", "net", "http"},
    "metrics": {"base", "platform"},
    "speed": {"base", "net", "http"},
    "lab": {"base", "net", "http", "catalog"},
    "demo": {"base", "net", "catalog", "lab"},
    "history/store": {"base", "platform"},  # private files, which file is open
    "history": {"base", "history/store", "http", "<httplib>"},
    "report": {"base", "history", "history/store", "http"},
    "shell": {"base", "net", "http", "platform", "generated"},
    "app": None,  # wires everything together
}

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
HTTPLIB = re.compile(r"^\s*#\s*include\s+<httplib\.h>")


def room_of(relative_dir):
    return relative_dir.replace(os.sep, "/")


def includes_of(path):
    with open(path, encoding="utf-8") as source:
        for line in source:
            match = QUOTED.match(line)
            if match:
                folder = os.path.dirname(match.group(1))
                yield folder if folder else "generated"
            elif HTTPLIB.match(line):
                yield "<httplib>"


def breaches():
    found = []
    for folder, _, files in os.walk(SRC):
        room = room_of(os.path.relpath(folder, SRC))
        if room == "." or room.startswith("web"):
            continue
        allowed = MAY_INCLUDE.get(room, "unknown")
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            if allowed == "unknown":
                found.append(f"src/{room}/{name}: a room the rules do not name")
                continue
            if allowed is None:
                continue
            for included in includes_of(os.path.join(folder, name)):
                if included != room and included not in allowed:
                    found.append(f"src/{room}/{name} includes {included}")
    return found


class IncludeRules(unittest.TestCase):
    def test_every_room_includes_only_what_it_may(self):
        self.assertEqual(breaches(), [])

    def test_the_rules_name_only_rooms_that_exist(self):
        for room in MAY_INCLUDE:
            self.assertTrue(os.path.isdir(os.path.join(SRC, room)), room)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
