#!/usr/bin/env python3
"""debian-src-sources.py CODENAME [ETC_APT]: prints, in deb822 form, deb-src entries for the
Debian archives that this machine's apt already uses for CODENAME (its sources.list and the
*.list and *.sources files in sources.list.d, one-line and deb822 forms alike), so a private
apt state can fetch source packages from the same archive or mirror. Exits 1 when none is found."""

import glob
import os
import re
import sys

# Suites of the release itself, its updates and its security archive; third-party archives
# (whose suites are named otherwise) are left out.
def release_suite(suite, codename):
    return re.fullmatch(re.escape(codename) + r"(-updates|-security|/updates)?", suite) is not None


def one_line_entries(text):
    for raw in text.splitlines():
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        options = {}
        m = re.match(r"(deb|deb-src)\s+\[([^\]]*)\]\s+(.*)", line)
        if m:
            kind, opts, rest = m.groups()
            for opt in opts.split():
                key, _, value = opt.partition("=")
                options[key.lower()] = value
        else:
            kind, _, rest = line.partition(" ")
        words = rest.split()
        if kind not in ("deb", "deb-src") or len(words) < 2:
            continue
        yield {"types": [kind], "uris": [words[0]], "suites": [words[1]], "components": words[2:],
               "signed-by": options.get("signed-by", ""), "trusted": options.get("trusted", ""),
               "enabled": "yes"}


def deb822_entries(text):
    stanza, field = {}, None
    for raw in text.splitlines() + [""]:
        if raw.startswith("#"):
            continue
        if not raw.strip():
            if stanza:
                yield stanza
            stanza, field = {}, None
        elif raw[0] in " \t" and field:
            stanza[field] += "\n" + raw
        else:
            field, _, value = raw.partition(":")
            field = field.strip().lower()
            stanza[field] = value.strip()
    return


def deb822_to_entry(stanza):
    return {"types": stanza.get("types", "").split(), "uris": stanza.get("uris", "").split(),
            "suites": stanza.get("suites", "").split(), "components": stanza.get("components", "").split(),
            "signed-by": stanza.get("signed-by", ""), "trusted": stanza.get("trusted", ""),
            "enabled": stanza.get("enabled", "yes").lower()}


def configured_entries(etc):
    files = [os.path.join(etc, "sources.list")] + sorted(glob.glob(os.path.join(etc, "sources.list.d", "*")))
    for path in files:
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        # apt reads only these two kinds of file from the folder.
        if path.endswith(".sources"):
            yield from (deb822_to_entry(s) for s in deb822_entries(text))
        elif path.endswith(".list") or path == files[0]:
            yield from one_line_entries(text)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    codename = sys.argv[1]
    etc = sys.argv[2] if len(sys.argv) == 3 else "/etc/apt"

    stanzas, seen = [], set()
    for entry in configured_entries(etc):
        if entry["enabled"] == "no" or "main" not in entry["components"]:
            continue
        if not set(entry["types"]) & {"deb", "deb-src"}:
            continue
        for uri in entry["uris"]:
            for suite in entry["suites"]:
                key = (uri.rstrip("/"), suite)
                if not release_suite(suite, codename) or key in seen:
                    continue
                seen.add(key)
                lines = ["Types: deb-src", "URIs: " + uri, "Suites: " + suite, "Components: main"]
                if entry["signed-by"]:
                    # An embedded key starts on the next line.
                    sep = "" if entry["signed-by"].startswith("\n") else " "
                    lines.append("Signed-By:" + sep + entry["signed-by"])
                if entry["trusted"]:
                    lines.append("Trusted: " + entry["trusted"])
                stanzas.append("\n".join(lines))

    if not stanzas:
        sys.stderr.write("no Debian %s archive with 'main' in %s/sources.list or sources.list.d\n" % (codename, etc))
        sys.exit(1)
    print("\n\n".join(stanzas))


if __name__ == "__main__":
    main()
