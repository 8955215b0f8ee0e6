#!/usr/bin/env python3
"""Radicale and a fault-injecting proxy in front of it, for the sync tests.

Usage: rz_server.py FOLDER [CERT KEY]

Writes an htpasswd file (plain passwords) into FOLDER, starts Radicale on
127.0.0.1 with a free port and its storage in FOLDER/storage (with TLS when
CERT and KEY are given), waits until the port answers, starts the proxy on
another free port, and prints "RADICALE_PORT PROXY_PORT" on one line. Runs
until its standard input is closed, then stops Radicale.

The proxy forwards every request unchanged unless a fault is armed with
"POST /__rz_fault__" and a body "KIND METHOD N [ARG]": the N-th request of
METHOD from then on (counting from 1) is answered by the fault, once:
  cut     forward it, then send the headers and only part of the body and close
  delay   wait ARG seconds, then forward it
  status  answer ARG (500, 503, 412, ...) without forwarding
  mangle  (METHOD REPORT, ARG a card's name) the card's text in that
          answer loses its END:VCARD line
  nosync  (no METHOD) every REPORT that asks for sync-collection is
          answered 501, as by a server without it; stays armed
  clear   (alone) disarms every fault
"""
import base64
import re
import http.client
import secrets
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

USERS = ["alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy",
         "mallory", "oscar", "peggy", "trent", "victor", "walter"]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for_port(port, proc, deadline=60.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)   # polling a state, bounded by the deadline
    return False


def answers_as_ours(port, tls, token):
    """Whether the Radicale on `port` is the one started here: it knows the
    check user's password, which is new for every start. Another test's
    Radicale that took the same free port first would not."""
    import ssl
    try:
        if tls:
            conn = http.client.HTTPSConnection("127.0.0.1", port, context=ssl._create_unverified_context(), timeout=30)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        auth = base64.b64encode(f"rz-check:{token}".encode()).decode()
        conn.request("PROPFIND", "/", headers={"Authorization": "Basic " + auth, "Depth": "0"})
        status = conn.getresponse().status
        conn.close()
        return status == 207
    except OSError:
        return False


class Fault:
    lock = threading.Lock()
    kind = None
    method = None
    left = 0
    arg = None
    nosync = False


class Proxy(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    target = None
    tls = False

    def log_message(self, *args):
        pass

    def _forward(self, body):
        if self.tls:
            import ssl
            ctx = ssl._create_unverified_context()
            conn = http.client.HTTPSConnection("127.0.0.1", self.target, context=ctx, timeout=30)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.target, timeout=30)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection", "keep-alive")}
        conn.request(self.command, self.path, body=body, headers=headers)
        resp = conn.getresponse()
        data = resp.read()
        out = [(k, v) for k, v in resp.getheaders()
               if k.lower() not in ("connection", "keep-alive", "transfer-encoding", "content-length")]
        conn.close()
        return resp.status, resp.reason, out, data

    def _send(self, status, reason, headers, data, cut=False):
        if cut:
            # The headers and part of the body, then the connection ends.
            self.send_response(status, reason)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(data) + 100))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_response(status, reason)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        try:
            self._handle()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True   # the client gave up (a time-out under test)

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        if self.path == "/__rz_fault__":
            parts = body.decode().split()
            with Fault.lock:
                if parts[0] == "nosync":
                    Fault.nosync = True
                elif parts[0] == "clear":
                    Fault.nosync = False
                    Fault.kind = None
                else:
                    Fault.kind, Fault.method, Fault.left = parts[0], parts[1], int(parts[2])
                    Fault.arg = parts[3] if len(parts) > 3 else None
            self._send(200, "OK", [], b"armed")
            return
        fault = None
        with Fault.lock:
            if Fault.nosync and self.command == "REPORT" and body and b"sync-collection" in body:
                fault = ("status", "501")
            elif Fault.kind and Fault.method == self.command:
                Fault.left -= 1
                if Fault.left == 0:
                    fault = (Fault.kind, Fault.arg)
                    Fault.kind = None
        if fault and fault[0] == "status":
            self._send(int(fault[1]), "Fault", [], b"")
            return
        if fault and fault[0] == "delay":
            time.sleep(float(fault[1]))   # the fault itself: a server that stalls
        status, reason, headers, data = self._forward(body)
        if fault and fault[0] == "mangle":
            name = re.escape(fault[1].encode())
            data = re.sub(rb"(" + name + rb"</[^>]*href>.*?)END:VCARD", rb"\1END:VCARX", data, count=1,
                          flags=re.S)
        self._send(status, reason, headers, data, cut=bool(fault and fault[0] == "cut"))

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_MKCOL = do_POST = do_OPTIONS = handle_any
    do_PROPPATCH = do_HEAD = do_MOVE = handle_any


class ProxyServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that went away (killed or timed out under test) is no
        # fault of the proxy.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


def main():
    folder = sys.argv[1]
    tls = len(sys.argv) >= 4
    token = secrets.token_hex(12)
    with open(os.path.join(folder, "users"), "w") as f:
        for u in USERS:
            f.write(f"{u}:pw-{u}\n")
        f.write(f"rz-check:{token}\n")
    config = os.path.join(folder, "config")
    # A throw-away store needs no flush to disk after every card.
    cmd = ["radicale", "--config", config]
    if shutil.which("eatmydata"):
        cmd.insert(0, "eatmydata")
    log = open(os.path.join(folder, "radicale.log"), "w")
    # The free port may be taken by another test's server before Radicale
    # binds it: then that one answers, not knowing the check user, and
    # Radicale is started again on another port.
    proc = None
    for attempt in range(5):
        if proc:
            proc.terminate()
            proc.wait()
        port = free_port()
        with open(config, "w") as f:
            f.write("[server]\nhosts = 127.0.0.1:%d\n" % port)
            if tls:
                f.write("ssl = True\ncertificate = %s\nkey = %s\n" % (sys.argv[2], sys.argv[3]))
            f.write("[auth]\ntype = htpasswd\nhtpasswd_filename = %s\nhtpasswd_encryption = plain\ndelay = 0\n"
                    % os.path.join(folder, "users"))
            f.write("[rights]\ntype = owner_only\n")
            f.write("[storage]\nfilesystem_folder = %s\n" % os.path.join(folder, "storage"))
        proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        if wait_for_port(port, proc) and answers_as_ours(port, tls, token) and proc.poll() is None:
            break
    try:
        if proc.poll() is not None or not answers_as_ours(port, tls, token):
            print("0 0", flush=True)
            return 1
        Proxy.target = port
        Proxy.tls = tls
        server = ProxyServer(("127.0.0.1", 0), Proxy)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        print(f"{port} {server.server_address[1]}", flush=True)
        sys.stdin.read()
        return 0
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()


if __name__ == "__main__":
    sys.exit(main())
