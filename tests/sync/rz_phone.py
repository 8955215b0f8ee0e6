#!/usr/bin/env python3
"""A second CardDAV client, as a phone would be: plain HTTP from Python.

Usage: rz_phone.py BOOK_URL USER PASSWORD COMMAND [ARG]
  mkbook        create the address book (extended MKCOL)
  put NAME      write the vCard read from standard input as BOOK_URL/NAME
  get NAME      print the card BOOK_URL/NAME
  list          print "NAME ETAG" for every card
  dump          print every card, one after the other
  summary       every card as an independent reader (vobject) reads it: one
                line "UID<TAB>property<TAB>parameters<TAB>value" per property,
                binary values as their length and SHA-1, REV left out
  delete NAME   delete BOOK_URL/NAME (no NAME: the address book itself)
Exits 1 with the status on stderr when the server refuses.
"""
import base64
import hashlib
import sys
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

MKCOL = """<?xml version="1.0" encoding="utf-8"?>
<D:mkcol xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:set><D:prop>
<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>
<D:displayname>Telefon</D:displayname></D:prop></D:set></D:mkcol>"""

PROPFIND = """<?xml version="1.0" encoding="utf-8"?>
<D:propfind xmlns:D="DAV:"><D:prop><D:getetag/></D:prop></D:propfind>"""


def call(method, url, user, password, body=None, headers=None):
    req = urllib.request.Request(url, data=body, method=method)
    token = base64.b64encode(f"{user}:{password}".encode()).decode()
    req.add_header("Authorization", "Basic " + token)
    for k, v in (headers or {}).items():
        req.add_header(k, v)
    try:
        with urllib.request.urlopen(req, timeout=30) as resp:
            return resp.status, resp.headers, resp.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def main():
    book, user, password, cmd = sys.argv[1:5]
    if not book.endswith("/"):
        book += "/"
    arg = sys.argv[5] if len(sys.argv) > 5 else ""
    if cmd == "mkbook":
        st, _, _ = call("MKCOL", book, user, password, MKCOL.encode(), {"Content-Type": "application/xml"})
        ok = st in (201, 405)
    elif cmd == "put":
        st, h, _ = call("PUT", book + arg, user, password, sys.stdin.buffer.read(),
                        {"Content-Type": "text/vcard; charset=utf-8"})
        ok = 200 <= st < 300
        if ok:
            print(h.get("ETag", ""))
    elif cmd == "get":
        st, _, data = call("GET", book + arg, user, password)
        ok = st == 200
        if ok:
            sys.stdout.buffer.write(data)
    elif cmd == "delete":
        st, _, _ = call("DELETE", book + arg, user, password)
        ok = 200 <= st < 300
    elif cmd == "summary":
        import vobject
        st, _, data = call("PROPFIND", book, user, password, PROPFIND.encode(),
                           {"Depth": "1", "Content-Type": "application/xml"})
        ok = st == 207
        out = []
        for r in ET.fromstring(data).findall("{DAV:}response") if ok else []:
            href = r.find("{DAV:}href").text
            if href.endswith("/"):
                continue
            st, _, card = call("GET", book + href.rstrip("/").rsplit("/", 1)[-1], user, password)
            ok = ok and st == 200
            for vc in vobject.readComponents(card.decode("utf-8")):
                uid = vc.uid.value if hasattr(vc, "uid") else ""
                for child in vc.getChildren():
                    if child.name in ("REV",):
                        continue
                    value = child.value
                    if isinstance(value, bytes) or child.name in ("PHOTO", "LOGO", "SOUND", "KEY"):
                        raw = value if isinstance(value, bytes) else str(value).encode()
                        value = "%d:%s" % (len(raw), hashlib.sha1(raw).hexdigest())
                    params = ";".join("%s=%s" % (k, ",".join(sorted(v))) for k, v in sorted(child.params.items()))
                    name = (child.group + "." if child.group else "") + child.name
                    out.append("%s\t%s\t%s\t%s" % (uid, name.upper(), params, str(value).replace("\n", "\\n")))
        sys.stdout.write("".join(line + "\n" for line in sorted(out)))
    elif cmd in ("list", "dump"):
        st, _, data = call("PROPFIND", book, user, password, PROPFIND.encode(),
                           {"Depth": "1", "Content-Type": "application/xml"})
        ok = st == 207
        if ok:
            ns = {"D": "DAV:"}
            for r in ET.fromstring(data).findall("D:response", ns):
                href = r.find("D:href", ns).text
                name = href.rstrip("/").rsplit("/", 1)[-1]
                if href.endswith("/"):
                    continue
                etag = r.find(".//D:getetag", ns)
                if cmd == "list":
                    print(name, etag.text if etag is not None else "")
                    continue
                st, _, card = call("GET", book + name, user, password)
                if st != 200:
                    ok = False
                sys.stdout.buffer.write(card)
    else:
        st, ok = 0, False
    if not ok:
        print(f"status {st}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
