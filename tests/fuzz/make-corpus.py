#!/usr/bin/env python3
"""Writes the crafted setStateInformation cases into corpus/ (one blob per file)."""
import pathlib
import struct

MAGIC = 0x21324356
PARAMS = [("Bypass", "0.0"), ("Input Gain", "0.0"), ("Output Gain", "0.0"), ("Decay", "1.0"),
          ("Mix", "0.3300000131130219"), ("Pre Delay", "0.0"), ("Lowpass", "20000.0"),
          ("Highpass", "20.0"), ("Modulate", "1.0"), ("HiFi", "0.0"), ("Drive", "1.0")]


def state(root_attrs='presetName="Surf" SelectedIR="5"', params=None, tag="op", extra=""):
    params = PARAMS if params is None else params
    children = "".join(f'<PARAM id="{i}" value="{v}"/>' if v is not None else f'<PARAM id="{i}"/>'
                       for i, v in params)
    return f'<?xml version="1.0" encoding="UTF-8"?><{tag} {root_attrs}>{children}{extra}</{tag}>'.encode()


def blob(text, length=None, terminate=True, magic=MAGIC):
    length = len(text) if length is None else length
    return struct.pack("<II", magic, length & 0xffffffff) + text + (b"\0" if terminate else b"")


def with_param(name, value):
    return state(params=[(i, value if i == name else v) for i, v in PARAMS])


DESIGN = ('<DESIGN base="23" springs="3" length="40" tension="3.2" dispersion="0.8" decay="4" '
          'damping="0.4" drip="6" width="0.9"/>')


def design(**changes):
    text = DESIGN
    for key, value in changes.items():
        if value is None:
            text = text.replace(f' {key}="', ' x-' + key + '="')
        else:
            start = text.index(f' {key}="') + len(key) + 3
            text = text[:start] + value + text[text.index('"', start):]
    return blob(state('presetName="Mine" SelectedIR="23"', extra=text))


valid = state()
cases = {
    "valid": blob(valid),
    "valid-no-selection": blob(state('presetName=""')),
    "empty": b"",
    "header-only": struct.pack("<II", MAGIC, 5),
    "nine-bytes": blob(b"<"),
    "wrong-magic": blob(valid, magic=MAGIC ^ 1),
    "length-zero": blob(valid, length=0),
    "length-negative": blob(valid, length=0x80000000),
    "length-huge": blob(valid, length=0x7fffffff),
    "length-short": blob(valid, length=len(valid) // 2),
    "length-without-terminator": blob(valid, terminate=False),
    "not-xml": blob(b"just some words, no markup at all"),
    "unclosed": blob(valid[:-5]),
    "other-root": blob(state(tag="ops")),
    "root-only": blob(b'<?xml version="1.0"?><op/>'),
    "selected-word": blob(state('SelectedIR="five"')),
    "selected-38": blob(state('SelectedIR="38"')),
    "selected-negative": blob(state('SelectedIR="-1"')),
    "selected-huge": blob(state('SelectedIR="99999999999999999999"')),
    "selected-fraction": blob(state('SelectedIR="2.5"')),
    "param-word": blob(with_param("Mix", "loud")),
    "param-nan": blob(with_param("Lowpass", "nan")),
    "param-inf": blob(with_param("Drive", "inf")),
    "param-overflow": blob(with_param("Pre Delay", "1e999")),
    "param-above": blob(with_param("Input Gain", "1000")),
    "param-below": blob(with_param("Highpass", "-20000")),
    "param-no-value": blob(with_param("Decay", None)),
    "param-missing": blob(state(params=PARAMS[:5])),
    "param-duplicate": blob(state(extra='<PARAM id="Mix" value="nan"/>')),
    "param-other-type": blob(state(extra='<FOO id="Mix" value="inf"/>')),
    "param-duplicate-attribute": blob(valid.replace(b'id="Mix" value=', b'id="Mix" value="nan" value=')),
    "param-unknown-id": blob(state(extra='<PARAM id="Volume" value="3"/>')),
    "deep-nesting": blob(b"<op>" + b"<a>" * 60000),
    "many-attributes": blob(b"<op " + b" ".join(b'a%d="1"' % i for i in range(5000)) + b"/>"),
    "doctype-entity": blob(b'<?xml version="1.0"?><!DOCTYPE op [<!ENTITY a "&a;&a;">]><op presetName="&a;"/>'),
    "doctype-system": blob(b'<?xml version="1.0"?><!DOCTYPE op SYSTEM "/etc/passwd"><op presetName="&x;"/>'),
    "numeric-entities": blob(state('presetName="&#x110000;&#0;&#xFFFFFFFF;&#99999999999;"')),
    "entity-cut-at-end": blob(b'<?xml version="1.0"?><op presetName="x">&#x', terminate=False),
    "entity-unknown": blob(state('presetName="&nbsp;"')),
    "instruction-inside": blob(valid.replace(b'/><PARAM id="Mix"', b'/<?xml version="1.0"?>><PARAM id="Mix"')),
    "utf8-cut-at-end": blob(b'<?xml version="1.0"?><op presetName="x"/>\xf0\x9f', terminate=False),
    "utf8-invalid": blob(valid.replace(b'presetName="Surf"', b'presetName="\xff\xfe"')),
    "nul-inside": blob(valid[:60] + b"\0" + valid[61:]),
    "design": design(),
    "design-nan": design(decay="nan"),
    "design-missing": design(width=None),
    "design-huge-length": design(length="1e300"),
    "design-negative-decay": design(decay="-5"),
    "design-base-outside": design(base="99"),
    "design-base-fraction": design(base="2.5"),
    "design-springs-many": design(springs="4000000000"),
    "design-word": design(tension="high"),
    "design-twice": blob(state('SelectedIR="4"', extra=DESIGN + DESIGN.replace('base="23"', 'base="7"'))),
}

folder = pathlib.Path(__file__).resolve().parent / "corpus"
folder.mkdir(exist_ok=True)
for name, data in cases.items():
    (folder / f"{name}.bin").write_bytes(data)
print(f"{len(cases)} cases in {folder}")
