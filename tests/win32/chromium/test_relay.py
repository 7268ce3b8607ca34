#!/usr/bin/python3
"""The relay on its own: a client speaking the line protocol as the DLL does,
against real headless Chromium, pages answered through the resource filter and
the end-to-end suite's loopback HTTPS server.

Run: /usr/bin/python3 tests/win32/chromium/test_relay.py -v
"""

from __future__ import annotations

import base64
import json
import pathlib
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request
from typing import Any

import asyncio

import websockets

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(HERE))

import relay  # noqa: E402
from ondrava_e2e import pki as e2e_pki  # noqa: E402
from ondrava_e2e import server as e2e_server  # noqa: E402

LOCAL = "https://ondrava.localhost"
TIMEOUT = 15.0


def _free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class RelayProcess:
    def __init__(self, folder: pathlib.Path, trust_ca: pathlib.Path | None):
        self.log = folder / "relay.log"
        command = [sys.executable, str(HERE / "relay.py"), "--port", "0", "--log", str(self.log)]
        if trust_ca:
            command += ["--trust-ca", str(trust_ca)]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("relay listening on 127.0.0.1:"):
            raise RuntimeError(f"relay did not start: {line!r}")
        self.address = line.split()[-1]

    def stop(self) -> None:
        self.process.terminate()
        self.process.wait(30)


class Client:
    """What the DLL does on the wire: numbered requests, answers and events read on a
    thread of their own; paused requests for LOCAL answered from `pages`."""

    def __init__(self, address: str, pages: dict[str, str] | None = None):
        host, port = address.split(":")
        self.socket = socket.create_connection((host, int(port)))
        self.reader = self.socket.makefile("rb")
        self.ids = iter(range(1, 1 << 30))
        self.send_lock = threading.Lock()
        self.lock = threading.Condition()
        self.answers: dict[int, dict[str, Any]] = {}
        self.events: list[dict[str, Any]] = []
        self.closed = False
        self.pages = pages if pages is not None else {}
        self.served: list[str] = []
        self.responder: queue.Queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._respond, daemon=True).start()

    def _read(self) -> None:
        for line in self.reader:
            message = json.loads(line)
            with self.lock:
                if "event" in message:
                    self.events.append(message)
                    if message["event"] == "resource_requested":
                        self.responder.put(message)
                else:
                    self.answers[message["id"]] = message
                self.lock.notify_all()
        with self.lock:
            self.closed = True
            self.lock.notify_all()

    def _respond(self) -> None:
        while True:
            event = self.responder.get()
            if self.closed:
                return
            if not event["uri"].startswith(LOCAL + "/"):
                self.send("resource_continue", request=event["request"])
                continue
            path = event["uri"][len(LOCAL):].split("?")[0]
            self.served.append(path)
            page = self.pages.get(path)
            status, reason = (200, "OK") if page is not None else (404, "Not Found")
            if self.closed:
                return
            self.send("resource_response", request=event["request"], status=status,
                      reason=reason,
                      headers="Content-Type: text/html; charset=utf-8\r\nX-Ondrava: 1",
                      body=base64.b64encode((page or "").encode()).decode())

    def send(self, op: str, **fields: Any) -> dict[str, Any]:
        with self.send_lock:
            identifier = next(self.ids)
            self.socket.sendall(json.dumps({"id": identifier, "op": op, **fields}).encode()
                                + b"\n")
        deadline = time.monotonic() + 40
        with self.lock:
            while identifier not in self.answers:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f"no answer to {op}")
                self.lock.wait(left)
            return self.answers.pop(identifier)

    def ok(self, op: str, **fields: Any) -> dict[str, Any]:
        answer = self.send(op, **fields)
        if not answer["ok"]:
            raise AssertionError(f"{op} failed: {answer}")
        return answer

    def mark(self) -> int:
        with self.lock:
            return len(self.events)

    def wait_event(self, name: str, start: int = 0, timeout: float = TIMEOUT,
                   **fields: Any) -> dict[str, Any]:
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for event in self.events[start:]:
                    if event["event"] == name and all(event.get(k) == v
                                                      for k, v in fields.items()):
                        return event
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f"no {name} {fields}; got {self.events[start:]}")
                self.lock.wait(left)

    def since(self, start: int, name: str) -> list[dict[str, Any]]:
        with self.lock:
            return [e for e in self.events[start:] if e["event"] == name]

    def evaluate(self, source: str) -> Any:
        return json.loads(self.ok("execute_script", source=source)["result_json"])

    def close(self) -> None:
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # closed already
        self.socket.close()


def devtools(address: str, method: str, reply: bool = True, **params: Any) -> dict[str, Any]:
    """One DevTools command on the page's own address, as a person or test would."""
    async def run() -> dict[str, Any]:
        async with websockets.connect(address, max_size=None) as page:
            await page.send(json.dumps({"id": 1, "method": method, "params": params}))
            while reply:
                answer = json.loads(await page.recv())
                if answer.get("id") == 1:
                    return answer
            return {}
    return asyncio.run(asyncio.wait_for(run(), TIMEOUT))


def html(body: str, title: str = "page", head: str = "") -> str:
    return (f"<!doctype html><html><head><title>{title}</title>{head}</head>"
            f"<body>{body}</body></html>")


def browser_processes(profile: pathlib.Path) -> list[str]:
    result = subprocess.run(["pgrep", "-f", "--", f"--user-data-dir={profile}"], capture_output=True,
                            text=True)
    return result.stdout.split()


class ArgumentTest(unittest.TestCase):
    def test_feature_lists_are_joined_since_chromium_honours_only_the_last(self) -> None:
        cases = [
            ([], [], []),
            (["--a"], ["X"], ["--a", "--disable-features=X"]),
            (["--disable-features=A,B", "--x", "--disable-features=C"], ["X"],
             ["--x", "--disable-features=X,A,B,C"]),
            (["--enable-features=E", "--enable-features=F,"], [],
             ["--enable-features=E,F"]),
            (["--disable-features-other=1"], [], ["--disable-features-other=1"]),
        ]
        for arguments, disabled, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(relay.merge_feature_lists(arguments, disabled), expected)

    def test_header_text_in_the_engine_format(self) -> None:
        self.assertEqual(relay.parse_headers("A: 1\r\nB:two: three\n\nC:"),
                         [{"name": "A", "value": "1"}, {"name": "B", "value": "two: three"},
                          {"name": "C", "value": ""}])
        for bad in ("no colon", ": no name"):
            with self.subTest(bad=bad), self.assertRaises(relay.Failure):
                relay.parse_headers(bad)

    def test_a_claimed_address_must_be_of_the_senders_origin(self) -> None:
        cases = [("https://a.test/x", "https://a.test", True),
                 ("https://a.test:443/x", "https://a.test", True),
                 ("https://a.test:8443/x", "https://a.test:8443", True),
                 ("http://a.test/x", "https://a.test", False),
                 ("https://a.test.evil/x", "https://a.test", False),
                 ("https://user@b.test/x", "https://a.test", False),
                 ("about:blank", "null", False),
                 ("https://[::1]:9/x", "https://[::1]:9", True)]
        for url, origin, same in cases:
            with self.subTest(url=url, origin=origin):
                self.assertIs(relay.same_origin(url, origin), same)


class RelayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="ondrava-relay-test-"))
        cls.pki = e2e_pki.create_pki(cls.folder / "pki")
        cls.relay = RelayProcess(cls.folder, cls.pki.ca_cert)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.relay.stop()

    def open(self, pages: dict[str, str] | None = None, name: str | None = None,
             **start: Any) -> tuple[Client, pathlib.Path]:
        data = self.folder / (name or self.id().rsplit(".", 1)[-1])
        client = Client(self.relay.address, pages)
        self.addCleanup(client.close)
        answer = client.send("start", user_data_folder="C:\\data", unix_user_data_folder=str(data),
                             additional_arguments="", language="", browser=start.get("browser", ""),
                             devtools_file=str(data / "devtools.txt"))
        if start.get("browser"):
            return client, answer  # type: ignore[return-value]
        self.assertTrue(answer["ok"], answer)
        self.assertIn("Chrome", answer["version"])
        client.ok("create_view", width=800, height=600)
        return client, data

    def navigate(self, client: Client, url: str) -> dict[str, Any]:
        start = client.mark()
        client.ok("navigate", url=url)
        return client.wait_event("navigation_completed", start=start)

    def test_profile_devtools_address_and_clean_close(self) -> None:
        client, data = self.open()
        profile = data / "EBWebView"
        self.assertTrue((profile / "Local State").exists() or (profile / "Default").exists(),
                        sorted(p.name for p in profile.iterdir()))
        self.assertTrue(browser_processes(profile))
        address = (data / "devtools.txt").read_text().strip()
        reply = devtools(address, "Runtime.evaluate", expression="1 + 2", returnByValue=True)
        self.assertEqual(reply["result"]["result"]["value"], 3)
        client.ok("close")
        self.assertEqual(browser_processes(profile), [])

    def test_connection_end_closes_the_browser(self) -> None:
        client, data = self.open()
        client.close()
        deadline = time.monotonic() + TIMEOUT
        while browser_processes(data / "EBWebView") and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(browser_processes(data / "EBWebView"), [])

    def test_relay_stopped_with_a_connection_open_leaves_no_browser(self) -> None:
        (self.folder / "own-relay").mkdir()
        own = RelayProcess(self.folder / "own-relay", None)
        client = Client(own.address)
        self.addCleanup(client.close)
        data = self.folder / "own-relay" / "data"
        client.ok("start", user_data_folder="C:\\data", unix_user_data_folder=str(data),
                  additional_arguments="", language="", browser="", devtools_file="")
        self.assertTrue(browser_processes(data / "EBWebView"))
        own.stop()
        self.assertEqual(own.process.returncode, 0)
        self.assertEqual(browser_processes(data / "EBWebView"), [])

    def test_resource_answer_reaches_the_page_and_navigation_events(self) -> None:
        client, _ = self.open({"/a.html": html("<p id=p>answered</p>", title="Answered")})
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        start = client.mark()
        completed = self.navigate(client, LOCAL + "/a.html")
        names = [e["event"] for e in client.events[start:]
                 if e["event"] in ("navigation_starting", "source_changed", "content_loading",
                                   "navigation_completed")]
        self.assertEqual(names, ["navigation_starting", "source_changed", "content_loading",
                                 "navigation_completed"])
        starting = client.since(start, "navigation_starting")[0]
        self.assertEqual(starting["uri"], LOCAL + "/a.html")
        self.assertEqual(starting["navigation_id"], completed["navigation_id"])
        self.assertEqual((completed["success"], completed["http_status"]), (True, 200))
        client.wait_event("source_changed", start=start, uri=LOCAL + "/a.html", new_document=True)
        client.wait_event("title_changed", start=start, title="Answered")
        client.wait_event("load", start=start, uri=LOCAL + "/a.html")
        request = client.since(start, "resource_requested")[0]
        self.assertEqual((request["method"], request["context"]), ("GET", 1))
        self.assertEqual(client.evaluate("document.getElementById('p').textContent"), "answered")
        # A missing page is the server's 404, a completed but unsuccessful navigation.
        missing = self.navigate(client, LOCAL + "/missing.html")
        self.assertEqual((missing["success"], missing["http_status"]), (False, 404))

    def test_document_scripts_run_first_in_order_in_every_frame(self) -> None:
        record = "(window.order = window.order || []).push(%r + (typeof chrome.webview));"
        client, _ = self.open({
            "/top.html": html("<script>order.push('page')</script>"
                              "<iframe src='/frame.html'></iframe>"),
            "/frame.html": html("<script>order.push('page')</script>"),
        })
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        first = client.ok("add_script", source=record % "first:")["script_id"]
        second = client.ok("add_script", source=record % "second:")["script_id"]
        removed = client.ok("add_script", source=record % "removed:")["script_id"]
        client.ok("remove_script", script_id=removed)
        self.assertEqual(len({first, second, removed}), 3)
        self.navigate(client, LOCAL + "/top.html")
        expected = ["first:object", "second:object", "page"]
        self.assertEqual(client.evaluate("window.order"), expected)
        self.assertEqual(client.evaluate("frames[0].order"), expected)

    def test_messages_from_the_top_document_only_with_its_address(self) -> None:
        client, _ = self.open({
            "/top.html": html("<iframe src='/frame.html'></iframe>"),
            "/frame.html": html("<script>chrome.webview.postMessage({from: 'frame'})</script>"),
        })
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        self.navigate(client, LOCAL + "/top.html")
        start = client.mark()
        client.evaluate("history.pushState(null, '', '/moved.html');"
                        "chrome.webview.postMessage({n: 1}); chrome.webview.postMessage('text')")
        client.wait_event("source_changed", start=start, uri=LOCAL + "/moved.html",
                          new_document=False)
        client.wait_event("web_message", start=start, json='"text"')
        messages = client.since(start, "web_message")
        self.assertEqual([(m["source"], m["json"], m.get("text")) for m in messages],
                         [(LOCAL + "/moved.html", '{"n":1}', None),
                          (LOCAL + "/moved.html", '"text"', "text")])
        self.assertFalse([m for m in client.events if "frame" in m.get("json", "")])
        self.assertEqual(client.evaluate(
            "Object.getOwnPropertyNames(window).filter(n => /^b[0-9a-f]{24}$/.test(n))"), [])

    def test_text_with_unpaired_surrogates_arrives_as_its_code_units(self) -> None:
        client, _ = self.open({"/p.html": html("")})
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        self.navigate(client, LOCAL + "/p.html")
        start = client.mark()
        client.evaluate("chrome.webview.postMessage('a\\ud800b');"
                        "chrome.webview.postMessage('\\ud83d\\ude00\\udc00');"
                        "chrome.webview.postMessage('done')")
        client.wait_event("web_message", start=start, text="done")
        messages = client.since(start, "web_message")
        self.assertEqual([m.get("text") for m in messages],
                         [{"utf16": [0x61, 0xd800, 0x62]}, {"utf16": [0xd83d, 0xde00, 0xdc00]},
                          "done"])
        # The JSON form is JSON.stringify's, whose escapes are plain text.
        self.assertEqual(messages[0]["json"], '"a\\ud800b"')
        self.assertEqual(client.ok("execute_script", source="'x\\udfff'")["result_json"],
                         {"utf16": [0x22, 0x78, 0xdfff, 0x22]})

    def test_host_messages_reach_the_top_document_listeners(self) -> None:
        client, _ = self.open({"/top.html": html(
            "<script>window.got = []; const l = e => got.push(e.data);"
            "chrome.webview.addEventListener('message', l);"
            "window.stop = () => chrome.webview.removeEventListener('message', l);</script>")})
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        self.navigate(client, LOCAL + "/top.html")
        cases = [({"json": '{"a": [1, "</script>"]}'}, {"a": [1, "</script>"]}),
                 ({"text": "plain \"quoted\" `text` ${x}"}, "plain \"quoted\" `text` ${x}")]
        for fields, _ in cases:
            client.ok("post_message", **fields)
        self.assertEqual(client.evaluate("got"), [data for _, data in cases])
        client.evaluate("stop()")
        client.ok("post_message", text="after")
        self.assertEqual(len(client.evaluate("got")), 2)
        self.assertFalse(client.send("post_message", json="{not json")["ok"])

    def test_execute_script_results(self) -> None:
        client, _ = self.open({"/p.html": html("")})
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        self.navigate(client, LOCAL + "/p.html")
        cases = [("1 + 1", "2"), ("'a' + 'b'", '"ab"'), ("({a: [1, null]})", '{"a":[1,null]}'),
                 ("undefined", "null"), ("throw new Error('x')", "null"), ("NaN", "null"),
                 ("(() => 1)", "null"), ("({toJSON() { return 'j' }})", '"j"'),
                 ("document.title", '"page"')]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(client.ok("execute_script", source=source)["result_json"],
                                 expected)

    def test_new_windows_are_reported_and_closed_when_handled(self) -> None:
        client, data = self.open({"/p.html": html(
            "<a id=a href='/other.html' target='_blank'>x</a>")})
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        self.navigate(client, LOCAL + "/p.html")
        address = (data / "devtools.txt").read_text().strip()
        port = address.split(":")[2].split("/")[0]
        for script in ["window.open('/opened.html')", "document.getElementById('a').click()"]:
            with self.subTest(script=script):
                start = client.mark()
                devtools(address, "Runtime.evaluate", expression=script, userGesture=True)
                window = client.wait_event("new_window", start=start)
                self.assertTrue(window["user_initiated"])
                client.ok("new_window_handled", window=window["window"], handled=True)
                deadline = time.monotonic() + TIMEOUT
                while time.monotonic() < deadline:
                    pages = [t for t in json.load(urllib.request.urlopen(
                        f"http://127.0.0.1:{port}/json/list")) if t["type"] == "page"]
                    if len(pages) == 1:
                        break
                    time.sleep(0.1)
                self.assertEqual([p["url"] for p in pages], [LOCAL + "/p.html"])
        self.assertEqual(client.since(0, "source_changed")[-1]["uri"], LOCAL + "/p.html")

    def test_close_request_and_renderer_crash(self) -> None:
        client, data = self.open({"/p.html": html("")})
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        self.navigate(client, LOCAL + "/p.html")
        start = client.mark()
        client.evaluate("window.close()")
        client.wait_event("close_requested", start=start)
        self.assertEqual(client.evaluate("location.href"), LOCAL + "/p.html")
        devtools((data / "devtools.txt").read_text().strip(), "Page.crash", reply=False)
        client.wait_event("process_failed", start=start, kind=1)

    def test_certificates_trusted_only_through_the_test_authority(self) -> None:
        port = _free_port()
        other = e2e_pki.create_pki(self.folder / "other-pki")
        with e2e_server.TestServer(port, self.pki.server_cert, self.pki.server_key) as server:
            client, data = self.open(name="trusted")
            completed = self.navigate(client, f"https://127.0.0.1:{port}/login.php")
            self.assertEqual((completed["success"], completed["http_status"]), (True, 200))
            client.ok("close")
            # The cookie the login page set is in the profile and comes back on a new start.
            again, _ = self.open(name="trusted")
            self.navigate(again, f"https://127.0.0.1:{port}/login.php")
            first, second = server.requests("/login.php")
            self.assertEqual(second["cookie"], first["set_cookie"])
        with e2e_server.TestServer(port, other.server_cert, other.server_key):
            client, _ = self.open(name="untrusted")
            completed = self.navigate(client, f"https://127.0.0.1:{port}/login.php")
            self.assertEqual((completed["success"], completed["web_error_status"]), (False, 5))

    def test_certificate_errors_wait_for_the_answer_while_handled(self) -> None:
        port = _free_port()
        other = e2e_pki.create_pki(self.folder / "held-pki")
        wrong_name = e2e_pki.create_server_certificate(self.pki, "other.example", "held")
        url = f"https://127.0.0.1:{port}/login.php"

        def answer_until_completed(client: Client, start: int, action: int) -> dict[str, Any]:
            # Each error waits for its own answer (an allowed one may be asked again
            # for the connection Chromium then makes).
            answered: set[int] = set()
            deadline = time.monotonic() + TIMEOUT
            while not client.since(start, "navigation_completed"):
                self.assertLess(time.monotonic(), deadline, client.since(start, "load"))
                for held in client.since(start, "server_certificate_error"):
                    if held["request"] not in answered:
                        answered.add(held["request"])
                        client.ok("certificate_error_answer", request=held["request"],
                                  action=action)
                time.sleep(0.05)
            return client.since(start, "navigation_completed")[0]

        with e2e_server.TestServer(port, other.server_cert, other.server_key) as server:
            client, _ = self.open(name="held")
            client.ok("certificate_errors", handled=True)
            for served, status in ((None, 5), (wrong_name, 1)):
                with self.subTest(status=status):
                    if served:
                        server.serve_certificate(*served)
                    start = client.mark()
                    client.ok("navigate", url=url)
                    error = client.wait_event("server_certificate_error", start=start)
                    self.assertEqual((error["uri"], error["web_error_status"]), (url, status))
                    completed = answer_until_completed(client, start, 1)
                    # Cancelled: no page of the browser's, no request after the handshake.
                    self.assertEqual((completed["success"], completed["web_error_status"]),
                                     (False, 14))
                    self.assertEqual(server.requests("/login.php"), [])
                    self.assertNotIn("chrome-error", client.evaluate("location.href"))
            # Unhandled: the browser's own page, and nothing is held.
            client.ok("certificate_errors", handled=False)
            start = client.mark()
            completed = self.navigate(client, url)
            self.assertEqual((completed["success"], completed["web_error_status"]), (False, 1))
            self.assertEqual(client.since(start, "server_certificate_error"), [])
            self.assertIn("chrome-error", client.evaluate("location.href"))
            # Allowed: the page loads.
            client.ok("certificate_errors", handled=True)
            start = client.mark()
            client.ok("navigate", url=url)
            completed = answer_until_completed(client, start, 0)
            self.assertEqual(completed["success"], True)
            self.assertEqual(len(server.requests("/login.php")), 1)

    def test_navigate_to_string_shows_the_text_as_a_data_address(self) -> None:
        client, _ = self.open()
        start = client.mark()
        client.ok("navigate_to_string", html=html("<p id=p>\u017elu\u0165ou\u010dk\u00fd</p>"))
        client.wait_event("navigation_completed", start=start, success=True)
        self.assertEqual(client.evaluate("document.getElementById('p').textContent"),
                         "\u017elu\u0165ou\u010dk\u00fd")
        self.assertTrue(client.evaluate("location.href").startswith("data:text/html"))

    def test_settings(self) -> None:
        client, _ = self.open({"/p.html": html("<script>window.ran = true</script>")})
        client.ok("add_filter", uri=LOCAL + "/*", context=0, source_kinds=1)
        cases = [("UserAgent", "OndravaTest/1", True), ("IsZoomControlEnabled", False, True),
                 ("AreDefaultScriptDialogsEnabled", False, True),
                 ("IsStatusBarEnabled", False, False), ("IsScriptEnabled", False, True)]
        for name, value, applied in cases:
            with self.subTest(name=name):
                self.assertEqual(client.ok("setting", name=name, value=value)["applied"], applied)
        self.navigate(client, LOCAL + "/p.html")
        request = [e for e in client.events if e["event"] == "resource_requested"][-1]
        self.assertIn(["User-Agent", "OndravaTest/1"], request["headers"])
        self.assertIsNone(client.evaluate("window.ran === true ? true : null"))

    def test_a_browser_that_cannot_start(self) -> None:
        client, answer = self.open(name="nobrowser", browser="/nonexistent/chromium")
        self.assertEqual((answer["ok"], answer["hresult"]), (False, -2147024894))
        self.assertIn("/nonexistent/chromium", answer["error"])


if __name__ == "__main__":
    unittest.main()
