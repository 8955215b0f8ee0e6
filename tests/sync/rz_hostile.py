#!/usr/bin/env python3
"""A scripted server for the tests of the connection to a contacts server:
a Digest login in front of Radicale, and the answers of a hostile server.

Usage: rz_hostile.py FOLDER UPSTREAM_PORT [CERT KEY]

Listens on 127.0.0.1 on free ports: MAIN (plain HTTP), OTHER (plain HTTP,
a second origin on the same host) and, with CERT and KEY, TLS (HTTPS with
that certificate, the same answers as MAIN). Prints "MAIN OTHER TLS" (TLS 0
without a certificate) once all of them listen, and runs until its standard
input is closed.

MAIN and TLS answer by the path:
  /endless/...       207 and an answer that never ends (chunked)
  /huge/...          207, one card of 65 MiB in an addressbook-multiget answer
  /entity/...        207 whose DOCTYPE declares entities ("billion laughs")
  /to-port/...       after a login: 301 to the same host, port OTHER
  /to-http/...       after a login: 301 to http on port OTHER
  /to-host/...       after a login: 301 to "localhost" (another host name),
                     same scheme and port, path /seen/
  /seen/...          like OTHER
  /home-elsewhere/   after a login: 207 naming an address book home on OTHER
  /drip/...          207 and then one byte every half second, as long as the
                     client stays
  anything else      Digest login (RFC 7616, MD5, qop=auth; users as in
                     rz_server.py, "NAME:pw-NAME"), then forwarded to the
                     Radicale on UPSTREAM_PORT with the same user
"After a login" means: without an Authorization header the answer is 401
asking for Basic or Digest; any Authorization header is taken.

OTHER asks for a login (401, Basic or Digest) and keeps every Authorization
header it is sent; GET /__seen__ on MAIN lists them, one a line. After a
login, OTHER answers a PROPFIND of /home/ as an address book home that holds
one address book, /home/book/ ("Elsewhere").
"""
import base64
import hashlib
import http.client
import os
import secrets
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REALM = "rz"
MULTI = b'<?xml version="1.0" encoding="utf-8"?>\n<d:multistatus xmlns:d="DAV:" ' \
        b'xmlns:c="urn:ietf:params:xml:ns:carddav">'


class State:
    lock = threading.Lock()
    nonces = set()
    seen = []           # Authorization headers that reached OTHER
    upstream = 0
    other = 0
    main = 0
    tls = 0


def md5(s):
    return hashlib.md5(s.encode()).hexdigest()


def digest_params(value):
    """The name=value pairs of a Digest Authorization header."""
    out = {}
    rest = value.strip()
    while rest:
        name, _, rest = rest.partition("=")
        name = name.strip().lower()
        rest = rest.lstrip()
        if rest.startswith('"'):
            end = rest.find('"', 1)
            val, rest = rest[1:end], rest[end + 1:]
        else:
            val, _, rest = rest.partition(",")
            rest = "," + rest
        out[name] = val.strip()
        rest = rest.lstrip().lstrip(",").lstrip()
    return out


def digest_user(method, header):
    """The user of a valid Digest Authorization header, else None."""
    if not header or not header.lower().startswith("digest "):
        return None
    p = digest_params(header[7:])
    user = p.get("username", "")
    with State.lock:
        if p.get("nonce") not in State.nonces:
            return None
    if p.get("realm") != REALM or p.get("qop") != "auth" or p.get("algorithm", "MD5").upper() != "MD5":
        return None
    ha1 = md5(f"{user}:{REALM}:pw-{user}")
    ha2 = md5(f"{method}:{p.get('uri', '')}")
    want = md5(f"{ha1}:{p['nonce']}:{p.get('nc', '')}:{p.get('cnonce', '')}:auth:{ha2}")
    return user if secrets.compare_digest(want, p.get("response", "")) else None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, headers=(), body=b""):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def challenge(self, basic=True):
        nonce = secrets.token_hex(16)
        with State.lock:
            State.nonces.add(nonce)
        headers = [("WWW-Authenticate", f'Digest realm="{REALM}", qop="auth", algorithm=MD5, nonce="{nonce}"')]
        if basic:
            headers.append(("WWW-Authenticate", f'Basic realm="{REALM}"'))
        self.answer(401, headers, b"login")

    def stream(self, head, part, total=None):
        """207, `head`, then `part` again and again (up to `total` bytes, or
        until the client goes), chunked."""
        self.send_response(207)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        sent = 0

        def chunk(data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

        chunk(head)
        while total is None or sent < total:
            chunk(part)
            sent += len(part)
        return chunk

    def handle_any(self):
        try:
            self._handle()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True   # the client ended the request

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        port = self.server.server_address[1]
        auth = self.headers.get("Authorization")
        if port == State.other or self.path.startswith("/seen/"):
            if auth:
                with State.lock:
                    State.seen.append(auth)
            if auth and port == State.other and self.command == "PROPFIND" and self.path.startswith("/home/"):
                book = ('<d:response><d:href>/home/book/</d:href><d:propstat><d:prop><d:resourcetype>'
                        '<d:collection/><c:addressbook/></d:resourcetype><d:displayname>Elsewhere</d:displayname>'
                        '</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>')
                home = ('<d:response><d:href>/home/</d:href><d:propstat><d:prop><d:resourcetype>'
                        '<d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status>'
                        '</d:propstat></d:response>')
                depth0 = self.headers.get("Depth") == "0"
                doc = MULTI.decode() + (home if depth0 else home + book) + '</d:multistatus>'
                self.answer(207, [("Content-Type", "application/xml")], doc.encode())
                return
            self.challenge()
            return
        path = self.path
        if path == "/__seen__":
            with State.lock:
                self.answer(200, [], "".join(s + "\n" for s in State.seen).encode())
            return
        if path.startswith("/endless/"):
            self.stream(MULTI, b"<d:response><d:href>/endless/x.vcf</d:href></d:response>\n" * 1000)
            return
        if path.startswith("/huge/"):
            line = (b"NOTE:" + b"x" * 70 + b"\r\n") * 1000
            head = MULTI + b"<d:response><d:href>/huge/a.vcf</d:href><d:propstat><d:prop>" \
                           b"<d:getetag>\"1\"</d:getetag><c:address-data>BEGIN:VCARD\r\nVERSION:3.0\r\n"
            chunk = self.stream(head, line, 65 << 20)
            chunk(b"END:VCARD\r\n</c:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                  b"</d:propstat></d:response></d:multistatus>")
            chunk(b"")
            return
        if path.startswith("/drip/"):
            self.send_response(207)
            self.send_header("Content-Type", "application/xml; charset=utf-8")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(MULTI), MULTI))
            while True:
                self.wfile.write(b"1\r\n \r\n")
                self.wfile.flush()
                time.sleep(0.5)
        if path.startswith("/entity/"):
            laughs = "".join(f'<!ENTITY l{i} "&l{i - 1};&l{i - 1};&l{i - 1};&l{i - 1};">' for i in range(1, 8))
            doc = ('<?xml version="1.0"?><!DOCTYPE d:multistatus [<!ENTITY l0 "ha">' + laughs + ']>'
                   '<d:multistatus xmlns:d="DAV:"><d:response><d:href>/entity/&l7;</d:href>'
                   '<d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop>'
                   '<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>')
            self.answer(207, [("Content-Type", "application/xml")], doc.encode())
            return
        hostile = {"/to-port/": f"http://127.0.0.1:{State.other}/book/",
                   "/to-http/": f"http://127.0.0.1:{State.other}/book/",
                   "/to-host/": f"{'https' if port == State.tls else 'http'}://localhost:{port}/seen/"}
        for prefix, target in hostile.items():
            if path.startswith(prefix):
                if not auth:
                    self.challenge()
                else:
                    self.answer(301, [("Location", target)])
                return
        if path.startswith("/home-elsewhere/"):
            if not auth:
                self.challenge()
                return
            doc = (MULTI.decode() + '<d:response><d:href>/home-elsewhere/</d:href><d:propstat><d:prop>'
                   f'<c:addressbook-home-set><d:href>http://127.0.0.1:{State.other}/home/</d:href>'
                   '</c:addressbook-home-set></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>'
                   '</d:response></d:multistatus>')
            self.answer(207, [("Content-Type", "application/xml")], doc.encode())
            return
        user = digest_user(self.command, auth)
        if not user:
            self.challenge(basic=False)
            return
        self.forward(user, body)

    def forward(self, user, body):
        conn = http.client.HTTPConnection("127.0.0.1", State.upstream, timeout=30)
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("connection", "keep-alive", "authorization", "host")}
        headers["Authorization"] = "Basic " + base64.b64encode(f"{user}:pw-{user}".encode()).decode()
        conn.request(self.command, self.path, body=body or None, headers=headers)
        resp = conn.getresponse()
        data = resp.read()
        out = [(k, v) for k, v in resp.getheaders()
               if k.lower() not in ("connection", "keep-alive", "transfer-encoding", "content-length")]
        conn.close()
        self.answer(resp.status, out, data)

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_MKCOL = do_POST = do_OPTIONS = handle_any
    do_PROPPATCH = do_HEAD = do_MOVE = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    State.upstream = int(sys.argv[2])
    main_server = Server(("127.0.0.1", 0), Handler)
    other_server = Server(("127.0.0.1", 0), Handler)
    State.main = main_server.server_address[1]
    State.other = other_server.server_address[1]
    serve(main_server)
    serve(other_server)
    tls_port = 0
    if len(sys.argv) >= 5:
        tls_server = Server(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[3], sys.argv[4])
        tls_server.socket = ctx.wrap_socket(tls_server.socket, server_side=True)
        tls_port = State.tls = tls_server.server_address[1]
        serve(tls_server)
    # The sockets listen from their creation on: ready.
    print(f"{State.main} {State.other} {tls_port}", flush=True)
    sys.stdin.read()
    return 0


if __name__ == "__main__":
    sys.exit(main())
