"""scripts/lib/deb-src-entries.py against small apt configurations, both formats."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "lib", "deb-src-entries.py")

# name, files under the apt folder, expected output (None: refused)
CASES = [
    ("deb822 as Debian writes it", {
        "sources.list.d/debian.sources": """\
Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
""",
    }, """\
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"""),
    ("deb822: disabled, other releases, third parties, any field case, inline key", {
        "sources.list.d/mirror.sources": """\
# A local mirror
types: deb deb-src
uris: http://mirror.example/debian
suites: bookworm-backports trixie bookwormish
components: main
# contrib: since the upgrade
 contrib
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: https://deb.nodesource.com/node_20.x
Suites: nodistro
Components: main
Signed-By: /usr/share/keyrings/nodesource.gpg
""",
    }, """\
Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm-backports
Components: main contrib
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----
"""),
    ("one-line: options, comments, deb-src lines, other releases and third parties", {
        "sources.list": """\
deb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://deb.debian.org/debian bookworm main contrib
deb-src http://deb.debian.org/debian bookworm main
# deb http://deb.debian.org/debian bookworm-backports main
deb\thttp://deb.debian.org/debian-security bookworm-security main  # the security archive
deb http://deb.debian.org/debian trixie main
deb [signed-by=/usr/share/keyrings/cloud.gpg] https://packages.cloud.example/apt cloud-sdk main
""",
    }, """\
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
"""),
    ("sources.list first, then the .list and .sources files in name order, no others", {
        "sources.list": "deb http://deb.debian.org/debian bookworm main\n",
        "sources.list.d/b.list": "deb http://b.example/debian bookworm-updates main\n",
        "sources.list.d/a.sources": "Types: deb\nURIs: http://a.example/debian\nSuites: bookworm\n"
                                    "Components: main\n",
        "sources.list.d/c.list.disabled-by-farm": "deb http://c.example/debian bookworm main\n",
        "sources.list.d/d.sources.save": "Types: deb\nURIs: http://d.example/debian\nSuites: bookworm\n"
                                         "Components: main\n",
    }, """\
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main

Types: deb-src
URIs: http://a.example/debian
Suites: bookworm
Components: main

Types: deb-src
URIs: http://b.example/debian
Suites: bookworm-updates
Components: main
"""),
    ("nothing of the release", {
        "sources.list": "deb http://deb.debian.org/debian trixie main\n",
        "sources.list.d/debian.sources.disabled-by-farm": "Types: deb\nURIs: http://deb.debian.org/debian\n"
                                                          "Suites: bookworm\nComponents: main\n",
    }, None),
]


class DebSrcEntries(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as etc:
                os.mkdir(os.path.join(etc, "sources.list.d"))
                for path, text in files.items():
                    with open(os.path.join(etc, path), "w", encoding="utf-8") as file:
                        file.write(text)
                run = subprocess.run([sys.executable, SCRIPT, "bookworm", etc],
                                     capture_output=True, text=True, check=False)
                if expected is None:
                    self.assertNotEqual(run.returncode, 0)
                    self.assertIn("no deb entry for bookworm", run.stderr)
                else:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.stdout, expected)


if __name__ == "__main__":
    unittest.main()
