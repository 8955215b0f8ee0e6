#!/usr/bin/env python3
"""Reads a vCard file with python3-vobject, a reader independent of the
program's own, and prints every property of every card as one JSON array
per line: [card index, key, value]. Keys: N.family, N.given, N.additional,
N.prefix, N.suffix, FN, ORG.0, ORG.1, ..., ADR.<types>.<part> (box,
extended, street, city, region, code, country), EMAIL.<types>, TEL.<types>,
NOTE, and every other property by its name. <types> are the TYPE values in
upper case, sorted and joined by commas. Exits with 77 when vobject is
missing, with 1 when the file does not parse."""
import json
import sys

try:
    import vobject
except ImportError:
    sys.exit(77)


def text(v):
    # A part that vobject read as a list would show its commas; the
    # program's own texts never come out as lists.
    if isinstance(v, list):
        return ",".join(v)
    return v


def main():
    with open(sys.argv[1], encoding="utf-8", newline="") as f:
        data = f.read()
    out = []
    for i, card in enumerate(vobject.readComponents(data)):
        for line in card.getChildren():
            name = line.name.upper()
            types = ",".join(sorted(t.upper() for t in line.params.get("TYPE", [])))
            v = line.value
            if name == "N":
                for part in ("family", "given", "additional", "prefix", "suffix"):
                    out.append([i, "N." + part, text(getattr(v, part))])
            elif name == "ADR":
                for part in ("box", "extended", "street", "city", "region", "code", "country"):
                    out.append([i, "ADR.%s.%s" % (types, part), text(getattr(v, part))])
            elif name == "ORG":
                for k, part in enumerate(v if isinstance(v, list) else [v]):
                    out.append([i, "ORG.%d" % k, part])
            elif name in ("EMAIL", "TEL"):
                out.append([i, "%s.%s" % (name, types), text(v)])
            else:
                out.append([i, name, text(v)])
    for row in out:
        print(json.dumps(row, ensure_ascii=True))


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # noqa: BLE001 - any failure to read is the answer
        print("vobject: %s" % e, file=sys.stderr)
        sys.exit(1)
