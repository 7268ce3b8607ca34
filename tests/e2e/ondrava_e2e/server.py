"""Loopback HTTPS stand-in for the management system.

It serves /login.php (with a persistent cookie and the page checks of
pages.py), a same-origin subframe, and /report, where pages post what they
observed. Every request and report is kept in `events`; tests wait on it with
`wait_for`. Run it on its own (python3 -m ondrava_e2e.server) to poke at it by
hand: GET /log returns the record as JSON.
"""

from __future__ import annotations

import http.cookies
import http.server
import base64
import json
import pathlib
import secrets
import socket
import ssl
import threading
import time
import urllib.parse
from typing import Any, Callable

from . import pages

COOKIE_NAME = "ondrava_e2e"
MAX_REPORT_BYTES = 64 * 1024
# The user and password /auth.php accepts.
AUTH_USER = "agent"
AUTH_PASSWORD = "Tr4vel-desk"
AUTH_CREDENTIALS = f"{AUTH_USER}:{AUTH_PASSWORD}"
# How long /slow.php keeps its answer back.
SLOW_PAGE_SECONDS = 8


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: "_Server"

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002 - base class name
        pass  # the record in TestServer.events is the log

    def _cors_headers(self) -> list[tuple[str, str]]:
        origin = self.headers.get("Origin")
        # The program's local content origin and the server's own may post reports.
        allowed = (self.server.owner.local_origin, self.server.owner.origin)
        if origin in allowed:
            return [("Access-Control-Allow-Origin", origin), ("Vary", "Origin")]
        return []

    def _send(self, status: int, body: bytes, content_type: str,
              extra: list[tuple[str, str]] | None = None, store: bool = False) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if not store:
            self.send_header("Cache-Control", "no-store")
        for name, value in (extra or []):
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _cookie(self) -> str | None:
        jar = http.cookies.SimpleCookie()
        try:
            jar.load(self.headers.get("Cookie", ""))
        except http.cookies.CookieError:
            return None
        morsel = jar.get(COOKIE_NAME)
        return morsel.value if morsel else None

    def _record_request(self, **extra: Any) -> dict[str, Any]:
        url = urllib.parse.urlsplit(self.path)
        return self.server.owner.record(
            "request", method=self.command, path=url.path, query=url.query,
            referer=self.headers.get("Referer"), origin=self.headers.get("Origin"),
            user_agent=self.headers.get("User-Agent"), cookie=self._cookie(), **extra)

    def do_OPTIONS(self) -> None:  # noqa: N802 - http.server's naming
        self._record_request()
        self._send(204, b"", "text/plain", self._cors_headers() + [
            ("Access-Control-Allow-Methods", "POST, GET"),
            ("Access-Control-Allow-Headers", "Content-Type"),
            ("Access-Control-Max-Age", "600")])

    def do_GET(self) -> None:  # noqa: N802
        owner = self.server.owner
        path = urllib.parse.urlsplit(self.path).path
        if path == "/login.php":
            cookie = self._cookie()
            with owner.lock:
                visit = sum(1 for e in owner.events
                            if e["kind"] == "request" and e["path"] == "/login.php")
            entry = self._record_request(visit=visit, had_cookie=cookie is not None)
            extra = []
            if cookie is None:
                token = secrets.token_hex(8)
                entry["set_cookie"] = token
                # Ten years: a session cookie would not show that the profile persists.
                extra.append(("Set-Cookie", f"{COOKIE_NAME}={token}; Max-Age=315360000; "
                                            "Path=/; Secure; HttpOnly; SameSite=Lax"))
            actions = owner.actions_for_visit(visit)
            body = pages.login_page(visit=visit, actions=actions,
                                    had_cookie=cookie is not None,
                                    local_origin=owner.local_origin,
                                    other_origin=owner.other_origin)
            # The engine keeps no page served with no-store for the way back.
            self._send(200, body.encode(), "text/html; charset=utf-8", extra,
                       store="away_and_back" in actions)
        elif path in pages.FILES:
            self._record_request()
            body, content_type, disposition = pages.FILES[path]
            self._send(200, body, content_type,
                       [("Content-Disposition", disposition)] if disposition else [])
        elif path == "/auth.php":
            # Basic authentication; only whether the credentials matched is kept.
            expected = "Basic " + base64.b64encode(AUTH_CREDENTIALS.encode()).decode()
            authorized = self.headers.get("Authorization") == expected
            self._record_request(authorized=authorized)
            if authorized:
                self._send(200, pages.auth_page().encode(), "text/html; charset=utf-8")
            else:
                self._send(401, b"sign in", "text/plain",
                           [("WWW-Authenticate", 'Basic realm="Ondrava test"')])
        elif path == "/whoami.php":
            peer = self.connection.getpeercert() if hasattr(self.connection, "getpeercert") \
                else None
            names = [value for field in (peer or {}).get("subject", ()) for key, value in field
                     if key == "commonName"]
            self._record_request(client=names[0] if names else None)
            self._send(200, b"<!doctype html><title>whoami</title>ok", "text/html; charset=utf-8")
        elif path == "/notify-frame.php":
            self._record_request()
            self._send(200, pages.notify_frame_page("/report").encode(),
                       "text/html; charset=utf-8")
        elif path == "/leaving-asker.php":
            self._record_request()
            self._send(200, pages.leaving_asker_page().encode(), "text/html; charset=utf-8")
        elif path == "/slow.php":
            # Answers late, so that the page that asked for it is still shown
            # while it loads.
            self._record_request()
            time.sleep(SLOW_PAGE_SECONDS)
            self._send(200, b"<!doctype html><title>slow</title>slow", "text/html; charset=utf-8")
        elif path == "/app.php":
            self._record_request()
            self._send(200, pages.app_page().encode(), "text/html; charset=utf-8")
        elif path == "/frame.php":
            self._record_request()
            self._send(200, pages.frame_page().encode(), "text/html; charset=utf-8")
        elif path == "/log":
            body = json.dumps(owner.snapshot()).encode()
            self._send(200, body, "application/json")
        else:
            self._record_request()
            self._send(404, b"not found", "text/plain")

    def do_POST(self) -> None:  # noqa: N802
        path = urllib.parse.urlsplit(self.path).path
        length_text = self.headers.get("Content-Length", "0")
        length = int(length_text) if length_text.isdigit() else -1
        if path != "/report" or not 0 <= length <= MAX_REPORT_BYTES:
            self._record_request()
            self._send(400, b"bad report", "text/plain", self._cors_headers())
            return
        raw = self.rfile.read(length)
        try:
            report = json.loads(raw)
        except (UnicodeDecodeError, json.JSONDecodeError):
            report = {"name": "unparsable", "raw": raw.decode("utf-8", "replace")}
        if not isinstance(report, dict):
            report = {"name": "unparsable", "raw": report}
        self.server.owner.record("report", origin=self.headers.get("Origin"),
                                 cookie=self._cookie(), report=report)
        self._send(204, b"", "text/plain", self._cors_headers())


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, owner: "TestServer", address: tuple[str, int], context: ssl.SSLContext,
                 handshake_timeout: float):
        self.owner = owner
        self.context = context
        self.handshake_timeout = handshake_timeout
        super().__init__(address, _Handler)

    def finish_request(self, request: socket.socket, client_address: Any) -> None:
        # The TLS handshake runs here, on the request's own thread, so a client
        # that connects and stays silent cannot stall the accept loop.
        request.settimeout(self.handshake_timeout)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.owner.record("tls_error", error=str(error))
            return
        # The TLS socket owns the connection now: it is the one to end.
        with self.owner.lock:
            self.owner.connections.add(tls)
        try:
            super().finish_request(tls, client_address)
        finally:
            with self.owner.lock:
                self.owner.connections.discard(tls)
            tls.close()

    def handle_error(self, request: Any, client_address: Any) -> None:
        pass  # clients dropping keep-alive connections are routine


class TestServer:
    """The HTTPS server on 127.0.0.1:`port`, run on background threads."""

    def __init__(self, port: int, cert: pathlib.Path, key: pathlib.Path,
                 log_path: pathlib.Path | None = None,
                 local_origin: str = pages.LOCAL_ORIGIN, client_ca: pathlib.Path | None = None,
                 handshake_timeout: float = 15):
        """`handshake_timeout` bounds each connection's silences; a client that waits for
        its user to choose a certificate holds the handshake that long."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        if client_ca is not None:
            # Asks every client for a certificate from this CA, and serves one without.
            context.verify_mode = ssl.CERT_OPTIONAL
            context.load_verify_locations(client_ca)
            # TLS 1.3 asks after the handshake, which not every client answers.
            context.maximum_version = ssl.TLSVersion.TLSv1_2
        self.port = port
        self.origin = f"https://127.0.0.1:{port}"
        self.login_url = f"{self.origin}/login.php"
        self.local_origin = local_origin
        self.lock = threading.Condition()
        self.events: list[dict[str, Any]] = []
        self.plan: list[list[str]] = []
        self.connections: set[socket.socket] = set()
        self.log_path = log_path
        # The origin of a second server whose frames the login page may embed.
        self.other_origin = ""
        self._context = context
        self._handshake_timeout = handshake_timeout
        self._httpd: _Server | None = _Server(self, ("127.0.0.1", port), context,
                                              handshake_timeout)
        self._thread = threading.Thread(target=self._httpd.serve_forever, name="e2e-https",
                                        daemon=True)

    def __enter__(self) -> "TestServer":
        self._thread.start()
        return self

    def __exit__(self, *exc: Any) -> None:
        self.stop_listening()
        self.write_log()

    # Taking the server down and up again: connections are refused meanwhile.
    def stop_listening(self) -> None:
        if self._httpd is None:
            return
        self._httpd.shutdown()
        self._httpd.server_close()
        self._httpd = None

    def drop_connections(self) -> None:
        """Ends the connections clients keep open, as a server going down would."""
        with self.lock:
            connections = list(self.connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # already closed

    def start_listening(self) -> None:
        if self._httpd is not None:
            return
        self._httpd = _Server(self, ("127.0.0.1", self.port), self._context,
                              self._handshake_timeout)
        self._thread = threading.Thread(target=self._httpd.serve_forever, name="e2e-https",
                                        daemon=True)
        self._thread.start()

    def serve_certificate(self, cert: pathlib.Path, key: pathlib.Path) -> None:
        """The certificate the next handshakes present (those under way keep theirs)."""
        self._context.load_cert_chain(cert, key)

    # What the login page does on each visit, counted from 0 since the last reset.
    def reset(self, plan: list[list[str]]) -> None:
        with self.lock:
            self.write_log()
            self.events = []
            self.plan = plan

    def actions_for_visit(self, visit: int) -> list[str]:
        with self.lock:
            return list(self.plan[visit]) if visit < len(self.plan) else []

    def record(self, kind: str, **fields: Any) -> dict[str, Any]:
        entry = {"kind": kind, "time": time.time(), **fields}
        with self.lock:
            self.events.append(entry)
            self.lock.notify_all()
        return entry

    def snapshot(self) -> list[dict[str, Any]]:
        with self.lock:
            return [dict(e) for e in self.events]

    def write_log(self) -> None:
        if self.log_path is None:
            return
        with self.log_path.open("a") as log:
            for entry in self.snapshot():
                log.write(json.dumps(entry) + "\n")

    def wait_for(self, predicate: Callable[[list[dict[str, Any]]], Any],
                 timeout: float) -> Any:
        """Waits until predicate(events) gives a true value, and returns it (None on timeout)."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                value = predicate(self.events)
                if value:
                    return value
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.lock.wait(remaining)

    # Shorthands over the record.
    def requests(self, path: str) -> list[dict[str, Any]]:
        return [e for e in self.snapshot() if e["kind"] == "request" and e["path"] == path]

    def reports(self, name: str) -> list[dict[str, Any]]:
        return [e["report"] for e in self.snapshot()
                if e["kind"] == "report" and e["report"].get("name") == name]

    def wait_for_report(self, name: str, timeout: float, count: int = 1) -> list[dict[str, Any]]:
        found = self.wait_for(lambda events: (lambda r: r if len(r) >= count else None)(
            [e["report"] for e in events
             if e["kind"] == "report" and e["report"].get("name") == name]), timeout)
        return found or []


def main() -> None:
    import argparse
    import tempfile

    from . import pki

    parser = argparse.ArgumentParser(description="Run the end-to-end HTTPS server by hand.")
    parser.add_argument("--port", type=int, default=47443)
    parser.add_argument("--actions", default="checks",
                        help="comma-separated actions of the login page's first visit")
    parser.add_argument("--local-origin", default=pages.LOCAL_ORIGIN,
                        help=f"the program's local content origin (Windows: "
                             f"{pages.WINDOWS_LOCAL_ORIGIN})")
    parser.add_argument("--pki-dir", type=pathlib.Path,
                        help="where to make the CA and certificate (default: a new folder)")
    args = parser.parse_args()
    folder = args.pki_dir or pathlib.Path(tempfile.mkdtemp(prefix="ondrava-e2e-pki-"))
    keys = pki.create_pki(folder)
    with TestServer(args.port, keys.server_cert, keys.server_key,
                    local_origin=args.local_origin) as server:
        server.reset([args.actions.split(",")])
        print(f"serving {server.login_url}; trust bundle {keys.trust_bundle}; "
              f"CA {keys.ca_cert}", flush=True)
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
