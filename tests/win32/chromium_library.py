"""The Chromium-backed engine library (chromium/engine_chromium.cpp) on its own, under Wine.

engine-library-probe.exe calls the library where the program does not (every event and its
arguments, handler removal, settings read back, message checks, filters by source kind, a dropped
connection); a scripted relay stands in for relay.py and Chromium, speaking the wire protocol of
chromium/README.md, so each answer and event is known exactly. Loaded by wine_tests.py; run with
`run-wine-tests.sh ChromiumEngineLibrary` (one prefix, about 10 s).
"""

import base64
import json
import socket
import threading
import unittest

import wine_tests as wt

__all__ = ["ChromiumEngineLibrary"]

# What the relay sends once the probe navigates, and what the probe prints for each.
EVENTS = [
    ({"event": "navigation_starting", "navigation_id": 1, "uri": "https://a.test/",
      "user_initiated": True, "redirected": False},
     "navigation_starting 1 https://a.test/ 1 0 cancel 0x80004001"),
    ({"event": "content_loading", "navigation_id": 1, "error_page": True}, "content_loading 1 1"),
    ({"event": "source_changed", "uri": "https://a.test/", "new_document": True},
     "source_changed https://a.test/ 0x00000000 1"),
    ({"event": "source_changed", "uri": "https://a.test/#part", "new_document": False},
     "source_changed https://a.test/#part 0x00000000 0"),
    ({"event": "source_changed", "uri": "https://a.test/"},
     "source_changed https://a.test/ 0x80004001 -1"),
    ({"event": "title_changed", "title": "A title"}, "title A title no arguments"),
    ({"event": "navigation_completed", "navigation_id": 1, "success": False,
      "web_error_status": 13, "http_status": 0},
     "navigation_completed 1 0 13"),
    ({"event": "web_message", "source": "https://a.test/", "json": '{"n":1}'},
     'web_message https://a.test/ {"n":1} 0x80070057'),
    ({"event": "web_message", "source": "https://a.test/", "json": '"hi"', "text": "hi"},
     'web_message https://a.test/ "hi" 0x00000000 hi'),
    ({"event": "resource_requested", "request": 7, "uri": "https://a.test/binary",
      "method": "POST", "headers": [], "context": 3},
     "resource https://a.test/binary POST 3"),
    ({"event": "resource_requested", "request": 8, "uri": "https://a.test/other",
      "method": "GET", "headers": [], "context": 1},
     "resource https://a.test/other GET 1"),
    ({"event": "resource_requested", "request": 9, "uri": "https://a.test/foreign",
      "method": "GET", "headers": [], "context": 0},
     "resource https://a.test/foreign GET 0 put 0x80070057"),
    ({"event": "resource_requested", "request": 10, "uri": "https://a.test/later",
      "method": "GET", "headers": [], "context": 1},
     "resource https://a.test/later GET 1"),
    ({"event": "new_window", "window": 6, "uri": "https://a.test/later", "user_initiated": True},
     "new_window https://a.test/later 1 handled 0"),
    ({"event": "new_window", "window": 4, "uri": "https://a.test/handled", "user_initiated": True},
     "new_window https://a.test/handled 1 handled 1"),
    ({"event": "new_window", "window": 5, "uri": "https://a.test/left", "user_initiated": False},
     "new_window https://a.test/left 0 handled 0"),
    ({"event": "close_requested"}, "close_requested"),
    ({"event": "process_failed", "kind": 1}, "process_failed 1"),
]

# A result far longer than one read from the socket: the line must arrive whole.
LONG_RESULT = '["' + "x" * (3 << 20) + '",2]'

# The library's answers to the events above, after which the relay drops the connection.
FOLLOW_UPS = 7


class ScriptedRelay:
    """One connection's relay: records each request and answers it (except an `execute_script`
    of "unanswered"); after `navigate` it sends EVENTS, answers FOLLOW_UPS more requests and
    drops the connection, as a relay whose browser died would."""

    def __init__(self, start_answer=None):
        self.start_answer = start_answer
        self.server = socket.create_server(("127.0.0.1", 0))
        self.address = "127.0.0.1:%d" % self.server.getsockname()[1]
        self.requests = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        connection, _ = self.server.accept()
        self.server.close()
        with connection, connection.makefile("rb") as reader:
            follow_ups = None
            for line in reader:
                request = json.loads(line)
                self.requests.append(request)
                if request["op"] == "create_view":
                    # The first page's address and title come before the view is made.
                    for event in ({"event": "source_changed", "uri": "about:blank",
                                   "new_document": True},
                                  {"event": "title_changed", "title": "Blank"}):
                        connection.sendall((json.dumps(event) + "\n").encode())
                answer = self.answer(request)
                if answer is not None:
                    connection.sendall((json.dumps(answer) + "\n").encode())
                if request["op"] == "close":
                    # What a browser might still say while closing, then its end.
                    for event, _ in EVENTS[:2] + EVENTS[-1:]:
                        connection.sendall((json.dumps(event) + "\n").encode())
                    connection.shutdown(socket.SHUT_RDWR)
                    return
                if request["op"] == "navigate":
                    for event, _ in EVENTS:
                        connection.sendall((json.dumps(event) + "\n").encode())
                    follow_ups = 0
                elif follow_ups is not None:
                    follow_ups += 1
                    if follow_ups == FOLLOW_UPS:
                        connection.shutdown(socket.SHUT_RDWR)
                        return

    def answer(self, request):
        op = request["op"]
        if op == "start" and self.start_answer is not None:
            return dict(self.start_answer, id=request["id"])
        if op == "execute_script" and request["source"] == "unanswered":
            return None
        answer = {"id": request["id"], "ok": True}
        answer.update({"start": {"version": "Test/1"}, "add_script": {"script_id": "s-1"},
                       "execute_script": {"result_json": LONG_RESULT},
                       "setting": {"applied": True}}.get(op, {}))
        return answer

    def of(self, op):
        return [request for request in self.requests if request["op"] == op]


class ChromiumEngineLibrary(unittest.TestCase):
    def setUp(self):
        self.wine = wt.Wine("library")
        self.addCleanup(self.wine.stop)
        for variable in ("ONDRAVA_ENGINE_RELAY", "ONDRAVA_ENGINE_CHROMIUM",
                         "ONDRAVA_ENGINE_DEVTOOLS_FILE", "ONDRAVA_ENGINE_LOG",
                         "ONDRAVA_ENGINE_CONTROL"):
            self.wine.env.pop(variable, None)
        self.wine.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = wt.windows_path(
            wt.BUILD / "tests/win32/chromium-runtime")
        self.folder = self.wine.root / "user data"
        self.folder.mkdir()

    def probe(self, relay_address, *arguments):
        env = dict(self.wine.env)
        env.pop("ONDRAVA_ENGINE_RELAY", None)
        if relay_address is not None:
            env["ONDRAVA_ENGINE_RELAY"] = relay_address
        saved, self.wine.env = self.wine.env, env
        try:
            result = self.wine.run(str(wt.BUILD / "tests/win32/engine-library-probe.exe"),
                                   wt.windows_path(self.folder), *arguments, timeout=60)
        finally:
            self.wine.env = saved
        return result.stdout.splitlines()

    def test_every_event_reaches_its_handlers_and_every_answer_goes_back(self):
        relay = ScriptedRelay()
        printed = self.probe(relay.address)
        relay.thread.join(timeout=10)
        self.assertEqual(printed, [
            "environment 0x00000000",
            "version Test/1",
            # Another profile and private mode cannot be had: refused, not pretended.
            "options private 0x80004001 0x00000000 profile 0x80004001 0x00000000",
            "controller 0x00000000 about:blank Blank",
            "post_json 0x80070057 0x00000000",
            "post_string 0x00000000",
            "version 22 offered",
            "settings 0 1 Agent/1",
            "script_added 0x00000000 s-1",
            "execute_script answered 0x00000000 %d %s..%s" % (len(LONG_RESULT), LONG_RESULT[:8],
                                                              LONG_RESULT[-8:]),
            *[printed_line for _, printed_line in EVENTS],
            # The two deferrals, completed once each on a later turn.
            "completed 0x00000000 again 0x8007139F",
            "completed 0x00000000 again 0x8007139F",
            # The dropped connection fails what waits, then reports the browser gone.
            "execute_script unanswered 0x800704D4 null",
            "process_failed 0",
        ])

        self.assertEqual([request["op"] for request in relay.requests], [
            "start", "create_view", "post_message", "post_message", "add_filter", "setting",
            "setting", "add_script", "execute_script", "execute_script", "navigate",
            "resource_response", "resource_continue", "resource_continue", "new_window_handled",
            "new_window_handled", "resource_response", "new_window_handled"])
        start = relay.of("start")[0]
        self.assertEqual(start["user_data_folder"], wt.windows_path(self.folder))
        self.assertEqual(start["unix_user_data_folder"], str(self.folder.resolve()))
        self.assertEqual([start[key] for key in ("additional_arguments", "language", "browser",
                                                  "devtools_file")], ["", "", "", ""])
        self.assertEqual([{key: message.get(key) for key in ("json", "text")}
                          for message in relay.of("post_message")],
                         [{"json": '{"a":[1,"two"]}', "text": None},
                          {"json": None, "text": 'plain "text"'}])
        self.assertEqual({key: relay.of("add_filter")[0][key]
                          for key in ("uri", "context", "source_kinds")},
                         {"uri": "https://a.test/*", "context": 0, "source_kinds": 6})
        self.assertEqual([(setting["name"], setting["value"]) for setting in relay.of("setting")],
                         [("IsScriptEnabled", False), ("UserAgent", "Agent/1")])
        # The deferred request is answered with what was put before its deferral completed.
        for response, request in zip(relay.of("resource_response"), (7, 10), strict=True):
            self.assertEqual((response["request"], response["status"], response["reason"],
                              response["headers"]), (request, 201, "Made", "A: b\r\nC: d"))
            self.assertEqual(base64.b64decode(response["body"]), bytes(range(256)))
        self.assertEqual([answer["request"] for answer in relay.of("resource_continue")], [8, 9])
        self.assertEqual([(answer["window"], answer["handled"])
                          for answer in relay.of("new_window_handled")],
                         [(4, True), (5, False), (6, True)])

    def test_a_closed_view_raises_nothing_more_and_refuses_calls(self):
        relay = ScriptedRelay()
        printed = self.probe(relay.address, "close")
        relay.thread.join(timeout=10)
        self.assertEqual(printed, [
            "environment 0x00000000",
            "version Test/1",
            # Another profile and private mode cannot be had: refused, not pretended.
            "options private 0x80004001 0x00000000 profile 0x80004001 0x00000000",
            "controller 0x00000000 about:blank Blank",
            "close 0x00000000",
            "bounds 0x8007139F navigate 0x8007139F",
        ])
        self.assertEqual([request["op"] for request in relay.requests],
                         ["start", "create_view", "close"])

    def test_an_environment_that_cannot_start_completes_with_the_reason(self):
        unused = socket.create_server(("127.0.0.1", 0))
        refused = "127.0.0.1:%d" % unused.getsockname()[1]
        unused.close()
        cases = [
            ("no relay named", None, "0x800700CB"),
            ("nothing listening", refused, "0x8007274D"),
            ("the browser cannot start",
             ScriptedRelay({"ok": False, "hresult": -2147024894, "error": "no such executable"}),
             "0x80070002"),
            ("a failure given unsigned",
             ScriptedRelay({"ok": False, "hresult": 0x80004005, "error": "no answer"}),
             "0x80004005"),
        ]
        for name, relay, expected in cases:
            with self.subTest(name):
                address = relay.address if isinstance(relay, ScriptedRelay) else relay
                self.assertEqual(self.probe(address), ["environment " + expected])
