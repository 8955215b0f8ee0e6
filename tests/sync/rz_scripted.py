#!/usr/bin/env python3
"""A small CardDAV server of the sync tests' own, whose answers a test can
script: odd answers that the standard allows, which Radicale never gives.

Usage: rz_scripted.py

Listens on 127.0.0.1 with a free port, prints "PORT PORT" on one line once it
answers, and runs until its standard input is closed. One address book,
/book/, holds the cards in memory; every change gets the next number of the
book's change log, and a sync token names a number ("urn:rz:sync:N").
Requests of the program: PROPFIND (depth 0 and 1), REPORT sync-collection
and addressbook-multiget, GET, PUT (If-Match / If-None-Match), DELETE.

The test talks to "POST /__rz__" with a first line "COMMAND [ARG...]" and,
for "put", the card after it:
  put NAME            stores the card as another client would
  delete NAME         deletes it as another client would
  get NAME            answers the card
  dump                answers every card, one after the other
  list                answers "NAME ETAG" per card
  forget              old sync tokens are refused (the cards stay)
  wipe                the book is empty and forgets its change log (a
                      restored backup: old tokens are refused)
  omit-new-deleted    sync-collection leaves out members created and deleted
                      since the token (RFC 6578 allows it)
  fail NAME CODE      multiget answers that card with CODE (404, 500), or
                      leaves it out with CODE "missing"
  refuse NAME         PUT of that card is answered 412, always
  truncate N          a listing gives N members and a 507 for the book
  rename MODE         PUT of a new card stores it under a name of the
                      server's ("srv-N.vcf"); MODE "location" tells it in a
                      Location header, "silent" does not
  noetag              no ETag anywhere (headers and listings)
  gone                the address book answers 404 (moved away)
  clear               every mode off
Settings stay until "clear".
"""
import re
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

BOOK = "/book/"


class Book:
    lock = threading.Lock()
    cards = {}        # name -> [etag, text]
    created = {}      # name -> change number of its creation
    changed = {}      # name -> change number of its last change (deletion too)
    seq = 0
    base = 0          # tokens below this are no longer known
    modes = {}
    fails = {}        # name -> "404", "500", "missing"
    serial = 0

    @classmethod
    def change(cls, name, text):
        cls.seq += 1
        if text is None:
            cls.cards.pop(name, None)
        else:
            if name not in cls.cards:
                cls.created[name] = cls.seq
            cls.serial += 1
            cls.cards[name] = ['"e%d"' % cls.serial, text]
        cls.changed[name] = cls.seq


def xml_text(s):
    return escape(s).replace("\r", "&#13;")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def multistatus(self, parts, token=None):
        body = '<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:" ' \
               'xmlns:C="urn:ietf:params:xml:ns:carddav">' + "".join(parts)
        if token is not None:
            body += "<D:sync-token>%s</D:sync-token>" % token
        body += "</D:multistatus>"
        self.reply(207, body, [("Content-Type", "application/xml; charset=utf-8")])

    def member(self, name, data=None):
        etag, text = Book.cards[name]
        prop = "" if "noetag" in Book.modes else "<D:getetag>%s</D:getetag>" % xml_text(etag)
        if data:
            prop += "<C:address-data>%s</C:address-data>" % xml_text(text)
        return "<D:response><D:href>%s%s</D:href><D:propstat><D:prop>%s</D:prop>" \
               "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (BOOK, name, prop)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n).decode("utf-8", "replace") if n else ""

    def name(self):
        path = self.path.split("?")[0]
        if not path.startswith(BOOK):
            return None
        return path[len(BOOK):]

    def do_POST(self):
        if self.path != "/__rz__":
            return self.reply(405)
        text = self.body()
        first, _, card = text.partition("\n")
        args = first.split()
        with Book.lock:
            cmd = args[0] if args else ""
            if cmd == "put":
                Book.change(args[1], card)
            elif cmd == "delete":
                Book.change(args[1], None)
            elif cmd == "get":
                return self.reply(200, Book.cards[args[1]][1] if args[1] in Book.cards else "")
            elif cmd == "dump":
                return self.reply(200, "".join(c[1] for c in Book.cards.values()))
            elif cmd == "list":
                return self.reply(200, "".join("%s %s\n" % (n, c[0]) for n, c in sorted(Book.cards.items())))
            elif cmd == "forget":
                Book.base = Book.seq = Book.seq + 1
            elif cmd == "wipe":
                Book.cards.clear()
                Book.created.clear()
                Book.changed.clear()
                Book.base = Book.seq = Book.seq + 1
            elif cmd == "fail":
                Book.fails[args[1]] = args[2]
            elif cmd == "refuse":
                Book.fails[args[1]] = "412"
            elif cmd == "clear":
                Book.modes.clear()
                Book.fails.clear()
            elif cmd in ("omit-new-deleted", "truncate", "rename", "noetag", "gone"):
                Book.modes[cmd] = args[1] if len(args) > 1 else ""
            else:
                return self.reply(400, "unknown command")
        self.reply(200)

    def gone(self):
        if "gone" in Book.modes and self.path.startswith(BOOK):
            self.reply(404)
            return True
        return False

    def do_PROPFIND(self):
        self.body()
        if self.gone():
            return
        if self.name() != "":
            return self.reply(404)
        own = "<D:response><D:href>%s</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>" \
              "<C:addressbook/></D:resourcetype><D:displayname>Kontakte</D:displayname>" \
              "<D:supported-report-set><D:supported-report><D:report><D:sync-collection/></D:report>" \
              "</D:supported-report></D:supported-report-set></D:prop>" \
              "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % BOOK
        with Book.lock:
            parts = [own]
            if self.headers.get("Depth", "0") != "0":
                parts += [self.member(n) for n in sorted(Book.cards)]
            self.multistatus(parts)

    def do_REPORT(self):
        body = self.body()
        if self.gone():
            return
        with Book.lock:
            if "addressbook-multiget" in body:
                parts = []
                for href in re.findall(r"<(?:\w+:)?href>([^<]*)</", body):
                    name = href[len(BOOK):] if href.startswith(BOOK) else href
                    fail = Book.fails.get(name)
                    if fail == "missing":
                        continue
                    if fail or name not in Book.cards:
                        parts.append("<D:response><D:href>%s</D:href><D:status>HTTP/1.1 %s Fehler</D:status>"
                                     "</D:response>" % (href, fail or "404"))
                        continue
                    parts.append(self.member(name, True))
                return self.multistatus(parts)
            m = re.search(r"<(?:\w+:)?sync-token>([^<]*)</", body)
            token = m.group(1).strip() if m else ""
            since = 0
            if token:
                t = re.match(r"urn:rz:sync:(\d+)$", token)
                if not t or int(t.group(1)) < Book.base or int(t.group(1)) > Book.seq:
                    return self.reply(403, '<?xml version="1.0"?><D:error xmlns:D="DAV:"><D:valid-sync-token/>'
                                           '</D:error>', [("Content-Type", "application/xml")])
                since = int(t.group(1))
            parts = []
            for name in sorted(Book.changed, key=lambda n: Book.changed[n]):
                if Book.changed[name] <= since:
                    continue
                if name in Book.cards:
                    parts.append(self.member(name))
                elif not token:
                    continue
                elif "omit-new-deleted" in Book.modes and Book.created.get(name, 0) > since:
                    continue
                else:
                    parts.append("<D:response><D:href>%s%s</D:href><D:status>HTTP/1.1 404 Not Found"
                                 "</D:status></D:response>" % (BOOK, name))
            if "truncate" in Book.modes:
                parts = parts[:int(Book.modes["truncate"])]
                parts.append("<D:response><D:href>%s</D:href><D:status>HTTP/1.1 507 Insufficient Storage"
                             "</D:status></D:response>" % BOOK)
            self.multistatus(parts, "urn:rz:sync:%d" % Book.seq)

    def do_GET(self):
        if self.gone():
            return
        with Book.lock:
            name = self.name()
            if name not in Book.cards:
                return self.reply(404)
            self.reply(200, Book.cards[name][1], [("Content-Type", "text/vcard")])

    def do_PUT(self):
        text = self.body()
        if self.gone():
            return
        with Book.lock:
            name = self.name()
            if not name:
                return self.reply(405)
            exists = name in Book.cards
            if Book.fails.get(name) == "412":
                return self.reply(412)
            match = self.headers.get("If-Match")
            if self.headers.get("If-None-Match") == "*" and exists:
                return self.reply(412)
            if match is not None and (not exists or match not in ("*", Book.cards[name][0])):
                return self.reply(412)
            headers = []
            if not exists and "rename" in Book.modes:
                Book.serial += 1
                name = "srv-%d.vcf" % Book.serial
                if Book.modes["rename"] == "location":
                    headers.append(("Location", "http://%s%s%s" % (self.headers.get("Host"), BOOK, name)))
            Book.change(name, text)
            if "noetag" not in Book.modes:
                headers.append(("ETag", Book.cards[name][0]))
            self.reply(204 if exists else 201, b"", headers)

    def do_DELETE(self):
        if self.gone():
            return
        with Book.lock:
            name = self.name()
            if name not in Book.cards:
                return self.reply(404)
            match = self.headers.get("If-Match")
            if match is not None and match not in ("*", Book.cards[name][0]):
                return self.reply(412)
            Book.change(name, None)
            self.reply(204)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ready once a connection is taken.
    socket.create_connection(("127.0.0.1", port), timeout=10).close()
    print("%d %d" % (port, port), flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
