#!/usr/bin/env python3
"""debian-src-sources-test.py SCRIPT: the deb-src list derived from apt source files in both forms."""

import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]
KEY = "/usr/share/keyrings/debian-archive-keyring.gpg"

# (files under etc/apt, expected (URI, suite, Signed-By) triples in order); None: no entry found.
CASES = [
    ("deb822 as Debian 12 installs it", {
        "sources.list.d/debian.sources":
            "Types: deb\nURIs: http://mirror.test/debian\nSuites: bookworm bookworm-updates\nComponents: main\n"
            "Signed-By: %s\n\nTypes: deb\nURIs: http://mirror.test/debian-security\nSuites: bookworm-security\n"
            "Components: main\nSigned-By: %s\n" % (KEY, KEY)},
     [("http://mirror.test/debian", "bookworm", KEY), ("http://mirror.test/debian", "bookworm-updates", KEY),
      ("http://mirror.test/debian-security", "bookworm-security", KEY)]),
    ("one-line with options, comments, other releases and third-party archives", {
        "sources.list":
            "# deb http://commented.test/debian bookworm main\n"
            "deb [arch=amd64 signed-by=%s] http://local.test/debian/ bookworm main contrib\n"
            "deb http://local.test/debian bullseye main\n"
            "deb-src http://local.test/debian bookworm main\n"
            "deb http://vendor.test/apt cloud-sdk-bookworm main\n"
            "deb http://local.test/debian bookworm-backports main\n"
            "deb http://nonfree.test/debian bookworm non-free\n" % KEY},
     [("http://local.test/debian/", "bookworm", KEY)]),
    ("disabled stanzas, files apt ignores, an embedded key", {
        "sources.list.d/a.sources":
            "Enabled: no\nTypes: deb\nURIs: http://off.test/debian\nSuites: bookworm\nComponents: main\n\n"
            "Types: deb\nURIs: http://on.test/debian\nSuites: bookworm\nComponents: main\n"
            "Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n AAAA\n -----END PGP PUBLIC KEY BLOCK-----\n",
        "sources.list.d/b.list.disabled": "deb http://ignored.test/debian bookworm main\n",
        "sources.list.d/c.list": "deb http://on.test/debian bookworm main\n"},
     [("http://on.test/debian", "bookworm", "\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n AAAA\n -----END PGP PUBLIC KEY BLOCK-----")]),
    ("nothing usable", {"sources.list": "deb http://vendor.test/apt nodistro main\n"}, None),
]


def parse(output):
    result = []
    for stanza in output.strip().split("\n\n"):
        fields, last = {}, None
        for line in stanza.split("\n"):
            if line.startswith(" "):
                fields[last] += "\n" + line
            else:
                last, _, value = line.partition(":")
                fields[last] = value.strip()
        assert fields["Types"] == "deb-src" and fields["Components"] == "main", stanza
        result.append((fields["URIs"], fields["Suites"], fields.get("Signed-By", "")))
    return result


failures = 0
for name, files, expected in CASES:
    with tempfile.TemporaryDirectory() as etc:
        os.makedirs(os.path.join(etc, "sources.list.d"))
        for path, text in files.items():
            with open(os.path.join(etc, path), "w") as f:
                f.write(text)
        run = subprocess.run([sys.executable, SCRIPT, "bookworm", etc], capture_output=True, text=True)
        got = parse(run.stdout) if run.returncode == 0 else None
        if got != expected or (expected is None and run.returncode != 1):
            failures += 1
            print("FAIL %s:\n  expected %r\n  got      %r (exit %d) %s" % (name, expected, got, run.returncode, run.stderr))
        else:
            print("ok   %s" % name)
sys.exit(1 if failures else 0)
