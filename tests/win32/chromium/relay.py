#!/usr/bin/python3
"""Relay between the Windows program's engine stand-in DLL and headless Chromium.

The DLL (running under Wine) connects over loopback TCP and speaks the line
protocol of README.md; each connection is one engine environment with a
Chromium of its own, driven through the DevTools protocol on one WebSocket with
flattened target sessions.
"""

from __future__ import annotations

import argparse
import asyncio
import base64
import hashlib
import itertools
import json
import os
import pathlib
import re
import secrets
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
from typing import Any

import websockets

MAX_LINE = 64 * 1024 * 1024
START_TIMEOUT = 20.0
E_FAIL = -2147467259
E_FILE_NOT_FOUND = -2147024894  # HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)

# COREWEBVIEW2_WEB_RESOURCE_CONTEXT against the DevTools resource types.
RESOURCE_CONTEXTS = {
    "Document": 1, "Stylesheet": 2, "Image": 3, "Media": 4, "Font": 5, "Script": 6,
    "XHR": 7, "Fetch": 8, "TextTrack": 9, "EventSource": 10, "WebSocket": 11,
    "Manifest": 12, "SignedExchange": 13, "Ping": 14, "CSPViolationReport": 15,
}
CONTEXT_OTHER = 16
RESOURCE_TYPES = {context: name for name, context in RESOURCE_CONTEXTS.items()}
RESOURCE_TYPES[CONTEXT_OTHER] = "Other"

# COREWEBVIEW2_WEB_ERROR_STATUS for the network errors a navigation can end in.
WEB_ERRORS = {
    "net::ERR_CERT_COMMON_NAME_INVALID": 1,
    "net::ERR_CERT_DATE_INVALID": 2,
    "net::ERR_BAD_SSL_CLIENT_AUTH_CERT": 3,
    "net::ERR_CERT_REVOKED": 4,
    "net::ERR_CERT_AUTHORITY_INVALID": 5,
    "net::ERR_CERT_INVALID": 5,
    "net::ERR_ADDRESS_UNREACHABLE": 6,
    "net::ERR_TIMED_OUT": 7,
    "net::ERR_CONNECTION_TIMED_OUT": 7,
    "net::ERR_INVALID_RESPONSE": 8,
    "net::ERR_EMPTY_RESPONSE": 8,
    "net::ERR_CONNECTION_ABORTED": 9,
    "net::ERR_CONNECTION_RESET": 10,
    "net::ERR_CONNECTION_CLOSED": 10,
    "net::ERR_INTERNET_DISCONNECTED": 11,
    "net::ERR_CONNECTION_REFUSED": 12,
    "net::ERR_CONNECTION_FAILED": 12,
    "net::ERR_NAME_NOT_RESOLVED": 13,
    "net::ERR_ABORTED": 14,
    "net::ERR_TOO_MANY_REDIRECTS": 15,
    "net::ERR_UNSAFE_REDIRECT": 15,
}
WEB_ERROR_UNEXPECTED = 16
WEB_ERROR_CERTIFICATE_IS_INVALID = 5

# COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION against Security.handleCertificateError.
# DEFAULT would be the browser's own page, which cannot be asked for once the
# error is held: the request is cancelled instead (README.md).
CERTIFICATE_ACTIONS = {0: "continue", 1: "cancel", 2: "cancel"}

# Requests that answer the engine's own events: handled as they arrive, beside the
# connection's ordered requests.
ANSWERS_TO_THE_ENGINE = {"resource_response", "resource_continue", "new_window_handled",
                         "certificate_error_answer"}

# Fields whose contents may be secrets (the program's scripts and messages carry
# its bridge key): the log keeps their size and a short digest only.
SECRET_FIELDS = {"source", "json", "text", "body", "result_json"}  # an event's source is a URL

# The engine's own chrome.webview, run first in every document. It takes the
# binding and deletes the global before any page script runs; what it keeps is
# captured now, so a page that later replaces prototypes or globals changes
# nothing here. Host messages arrive through a frozen global function: a page
# calling it only sends messages to itself.
# Focuses the first (true) or last element of the document that Tab reaches.
FOCUS_EDGE_SCRIPT = """(function (first) {
  var selector = 'a[href], area[href], button, input:not([type=hidden]), select, textarea, ' +
      'iframe, [contenteditable=""], [contenteditable=true], [tabindex]';
  var all = Array.prototype.filter.call(document.querySelectorAll(selector), function (e) {
    return e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0;
  });
  var target = first ? all[0] : all[all.length - 1];
  if (target) target.focus();
})(%s)"""

WEBVIEW_SCRIPT = r"""
(() => {
  const bindingName = %(binding)s;
  const send = globalThis[bindingName];
  delete globalThis[bindingName];
  if (typeof send !== "function") return;
  // Every built-in is called through Reflect.apply taken now, never through a
  // method looked up later (a page may replace Function.prototype.call), and
  // every object handed to a built-in has no prototype (a page may put a
  // toJSON or getters on Object.prototype): what a page posts is its own, but
  // the text the program's scripts post must reach no page code.
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const sendText = (text) => apply(send, globalThis, [text]);
  const loc = globalThis.location;
  const hrefGet = Object.getOwnPropertyDescriptor(loc, "href").get;
  const href = () => apply(hrefGet, loc, []);
  const defineProperty = Object.defineProperty;
  const target = new EventTarget();
  const dispatch = EventTarget.prototype.dispatchEvent;
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const MessageEventCtor = MessageEvent;
  const TypeErrorCtor = TypeError;
  // Ordinary methods, as the engine's are: a page may replace them in its own
  // document; the program's scripts take them at document start.
  const method = (value) => ({__proto__: null, value, writable: true, configurable: true});
  const webview = {};
  defineProperty(webview, "postMessage", method(function postMessage(message) {
    if (arguments.length < 1) throw new TypeErrorCtor("postMessage needs a message");
    const json = stringify(message);
    if (json === undefined) throw new TypeErrorCtor("The message has no JSON form");
    sendText(stringify({__proto__: null, kind: "message", url: href(), json,
                        string: typeof message === "string"}));
  }));
  defineProperty(webview, "addEventListener", method(function addEventListener(type, listener, options) {
    apply(add, target, [type, listener, options]);
  }));
  defineProperty(webview, "removeEventListener", method(function removeEventListener(type, listener, options) {
    apply(remove, target, [type, listener, options]);
  }));
  const chrome = globalThis.chrome || {};
  if (!globalThis.chrome) defineProperty(globalThis, "chrome", {value: chrome, writable: true, configurable: true});
  defineProperty(chrome, "webview", {value: webview, enumerable: true, configurable: true});
  defineProperty(globalThis, %(deliver)s, {value: function (json) {
    apply(dispatch, target, [new MessageEventCtor("message", {__proto__: null, data: parse(json)})]);
  }});
  if (globalThis === globalThis.top) {
    // Title changes are only a hint: the relay reads the title from the browser.
    const titleGet = Object.getOwnPropertyDescriptor(Document.prototype, "title").get;
    const title = () => apply(titleGet, document, []);
    let lastTitle = title();
    const hint = () => {
      const now = title();
      if (now !== lastTitle) { lastTitle = now; sendText(stringify({__proto__: null, kind: "title"})); }
    };
    new MutationObserver(hint).observe(document, {subtree: true, childList: true,
                                                  characterData: true});
    defineProperty(globalThis, "close", method(function close() {
      sendText(stringify({__proto__: null, kind: "close"}));
    }));
  }
})();
"""


def wire_text(value: Any) -> Any:
    """`value` for the line protocol. Page text may hold unpaired surrogates, which
    UTF-8 cannot carry: such a string goes as {"utf16": [code unit, ...]}, which
    the DLL hands the program unchanged, as the engine does."""
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            data = value.encode("utf-16-le", "surrogatepass")
            return {"utf16": [int.from_bytes(data[at:at + 2], "little")
                              for at in range(0, len(data), 2)]}
        return value
    if isinstance(value, dict):
        return {key: wire_text(item) for key, item in value.items()}
    if isinstance(value, list):
        return [wire_text(item) for item in value]
    return value


def _redacted(message: dict[str, Any]) -> dict[str, Any]:
    shown = {}
    for key, value in message.items():
        secret = key in SECRET_FIELDS and not (key == "source" and "event" in message)
        if secret and isinstance(value, str):
            digest = hashlib.sha256(value.encode("utf-8", "surrogatepass")).hexdigest()[:12]
            shown[key] = f"<{len(value)} chars, sha256 {digest}>"
        else:
            shown[key] = value
    return shown


class Log:
    def __init__(self, path: str | None):
        self._file = open(path, "a", encoding="utf-8", buffering=1) if path else None

    def write(self, connection: int, direction: str, message: dict[str, Any]) -> None:
        if self._file:
            record = {"t": time.monotonic(), "connection": connection, "dir": direction,
                      **_redacted(message)}
            self._file.write(json.dumps(record) + "\n")


class Failure(Exception):
    def __init__(self, text: str, hresult: int = E_FAIL):
        super().__init__(text)
        self.hresult = hresult


def parse_headers(text: str) -> list[dict[str, str]]:
    headers = []
    for line in re.split(r"\r?\n", text or ""):
        if not line.strip():
            continue
        name, sep, value = line.partition(":")
        if not sep or not name.strip():
            raise Failure(f"malformed header line: {line!r}")
        headers.append({"name": name.strip(), "value": value.strip()})
    return headers


def merge_feature_lists(arguments: list[str], disabled: list[str]) -> list[str]:
    """Chromium honours only the last --disable-features (and --enable-features):
    the program's lists and the relay's are joined into one of each."""
    lists: dict[str, list[str]] = {"--disable-features": list(disabled), "--enable-features": []}
    others = []
    for argument in arguments:
        name, sep, value = argument.partition("=")
        if sep and name in lists:
            lists[name] += [v for v in value.split(",") if v]
        else:
            others.append(argument)
    return others + [f"{name}={','.join(values)}" for name, values in lists.items() if values]


def same_origin(url: str, origin: str) -> bool:
    parts = urllib.parse.urlsplit(url)
    if not parts.scheme or not parts.netloc:
        return False
    port = parts.port
    default = {"http": 80, "https": 443}.get(parts.scheme)
    host = parts.hostname or ""
    if ":" in host:
        host = f"[{host}]"
    claimed = f"{parts.scheme}://{host}" + (f":{port}" if port and port != default else "")
    return claimed == origin


class DevTools:
    """One WebSocket to the browser; commands go to the browser or to a session."""

    def __init__(self, socket: Any, on_event: Any):
        self._socket = socket
        self._ids = itertools.count(1)
        self._pending: dict[int, asyncio.Future] = {}
        self._on_event = on_event
        self.closed = asyncio.get_running_loop().create_future()
        self._reader = asyncio.create_task(self._read())

    async def _read(self) -> None:
        try:
            async for raw in self._socket:
                message = json.loads(raw)
                if "id" in message:
                    future = self._pending.pop(message["id"], None)
                    if future and not future.done():
                        future.set_result(message)
                else:
                    self._on_event(message)
        except websockets.ConnectionClosed:
            pass
        finally:
            for future in self._pending.values():
                if not future.done():
                    future.set_exception(Failure("the browser's DevTools connection closed"))
            self._pending.clear()
            if not self.closed.done():
                self.closed.set_result(None)

    def send(self, method: str, params: dict[str, Any] | None = None,
             session: str | None = None) -> asyncio.Future:
        identifier = next(self._ids)
        future = asyncio.get_running_loop().create_future()
        if self.closed.done():
            future.set_exception(Failure("the browser's DevTools connection closed"))
            return future
        self._pending[identifier] = future
        message: dict[str, Any] = {"id": identifier, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        asyncio.ensure_future(self._socket.send(json.dumps(message)))
        return future

    async def call(self, method: str, params: dict[str, Any] | None = None,
                   session: str | None = None) -> dict[str, Any]:
        reply = await self.send(method, params, session)
        if "error" in reply:
            raise Failure(f"{method}: {reply['error'].get('message', 'failed')}")
        return reply.get("result", {})

    async def close(self) -> None:
        await self._socket.close()
        self._reader.cancel()


class Environment:
    """One connection from the DLL: one browser, one page."""

    def __init__(self, relay: "Relay", number: int, writer: asyncio.StreamWriter):
        self.relay = relay
        self.number = number
        self.writer = writer
        self.process: asyncio.subprocess.Process | None = None
        self.devtools_file = ""
        self.devtools: DevTools | None = None
        self.devtools_port = 0
        self.page_target = ""
        self.page_session = ""
        self.main_frame = ""
        self.frame_sessions: set[str] = set()  # out-of-process frames
        self.binding = "b" + secrets.token_hex(12)
        self.deliver = "d" + secrets.token_hex(12)
        self.scripts: dict[str, dict[str, str]] = {}  # our id -> session -> DevTools id
        self.script_order: list[tuple[str, str]] = []
        self.script_ids = itertools.count(1)
        self.filters: list[tuple[str, int, int]] = []
        self.contexts: dict[int, dict[str, Any]] = {}  # page session's contexts
        self.windows: dict[str, str] = {}  # our window id -> target id
        self.elsewhere = ""  # a blank page brought to the front to take the focus away
        self.window_ids = itertools.count(1)
        self.requests: dict[str, str] = {}  # our request id -> DevTools request id
        self.request_sessions: dict[str, str] = {}  # our request id -> its session
        self.request_ids = itertools.count(1)
        self.holding_certificate_errors = False
        self.certificate_errors: dict[str, int] = {}  # our id -> DevTools event id
        self.certificate_ids = itertools.count(1)
        self.navigation_ids = itertools.count(1)
        self.navigations: dict[str, dict[str, Any]] = {}  # loader id -> state
        self.current_loader = ""
        self.source = ""
        self.title = ""
        self.dialogs_enabled = True
        self.closing = False
        self.failed = False
        self.settings: dict[str, Any] = {}
        self.stderr_task: asyncio.Task | None = None
        self.exit_task: asyncio.Task | None = None

    # -- output to the DLL -------------------------------------------------------
    def emit(self, message: dict[str, Any]) -> None:
        direction = "event" if "event" in message else "answer"
        self.relay.log.write(self.number, direction, message)
        if self.writer.is_closing():
            return
        self.writer.write(json.dumps(wire_text(message)).encode() + b"\n")

    def event(self, name: str, **fields: Any) -> None:
        self.emit({"event": name, **fields})

    # -- requests ----------------------------------------------------------------
    async def handle(self, request: dict[str, Any]) -> None:
        self.relay.log.write(self.number, "request", request)
        identifier = request.get("id")
        op = request.get("op")
        handler = getattr(self, f"op_{op}", None) if isinstance(op, str) else None
        try:
            if handler is None:
                raise Failure(f"unknown request {op!r}", -2147467263)  # E_NOTIMPL
            result = await handler(request) or {}
            self.emit({"id": identifier, "ok": True, **result})
        except Failure as error:
            self.emit({"id": identifier, "ok": False, "hresult": error.hresult,
                       "error": str(error)})
        except (KeyError, TypeError, ValueError) as error:
            self.emit({"id": identifier, "ok": False, "hresult": -2147024809,  # E_INVALIDARG
                       "error": f"bad request: {error!r}"})

    def _need_view(self) -> DevTools:
        if not self.devtools or not self.page_session:
            raise Failure("no web view: create_view has not succeeded", -2147418113)  # E_UNEXPECTED
        return self.devtools

    async def op_start(self, request: dict[str, Any]) -> dict[str, Any]:
        if self.process:
            raise Failure("the environment has started already")
        folder = request["unix_user_data_folder"]
        if not folder:
            raise Failure("no user data folder", -2147024809)
        browser = request.get("browser") or "chromium"
        executable = shutil.which(browser) if "/" not in browser else browser
        if not executable or not os.access(executable, os.X_OK):
            raise Failure(f"cannot start the browser {browser}: no such executable",
                          E_FILE_NOT_FOUND)
        profile = pathlib.Path(folder) / "EBWebView"
        profile.mkdir(parents=True, exist_ok=True)
        arguments = [
            executable, "--headless", f"--user-data-dir={profile}",
            "--remote-debugging-port=0", "--password-store=basic", "--no-first-run",
            "--no-default-browser-check", "--disable-popup-blocking",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--noerrdialogs",
        ]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        if request.get("language"):
            arguments.append(f"--lang={request['language']}")
        arguments += merge_feature_lists(shlex.split(request.get("additional_arguments") or ""),
                                         self.relay.disabled_features)
        arguments.append("about:blank")
        self.devtools_file = request.get("devtools_file") or ""
        try:
            self.process = await asyncio.create_subprocess_exec(
                *arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE, env=self.relay.browser_environment(),
                start_new_session=True)
        except OSError as error:
            raise Failure(f"cannot start the browser {browser}: {error.strerror}",
                          E_FILE_NOT_FOUND if isinstance(error, FileNotFoundError) else E_FAIL)
        try:
            address = await asyncio.wait_for(self._devtools_address(), START_TIMEOUT)
        except asyncio.TimeoutError:
            await self._kill()
            raise Failure(f"the browser {browser} did not answer the DevTools protocol "
                          f"within {START_TIMEOUT:.0f} s")
        if not address:
            status = await self.process.wait()
            raise Failure(f"the browser {browser} exited with status {status} at start-up")
        self.stderr_task = asyncio.create_task(self._drain_stderr())
        socket = await websockets.connect(address, max_size=None, ping_interval=None)
        self.devtools = DevTools(socket, self._on_devtools)
        self.exit_task = asyncio.create_task(self._watch_exit())
        version = await self.devtools.call("Browser.getVersion")
        await self.devtools.call("Target.setDiscoverTargets", {"discover": True})
        return {"version": version.get("product", "")}

    async def _devtools_address(self) -> str:
        assert self.process and self.process.stderr
        while True:
            line = await self.process.stderr.readline()
            if not line:
                return ""
            match = re.search(rb"DevTools listening on (ws://\S+)", line)
            if match:
                address = match.group(1).decode()
                self.devtools_port = urllib.parse.urlsplit(address).port or 0
                return address

    async def _drain_stderr(self) -> None:
        assert self.process and self.process.stderr
        while await self.process.stderr.read(65536):
            pass

    async def _watch_exit(self) -> None:
        assert self.process
        await self.process.wait()
        if not self.closing and not self.failed:
            self.failed = True
            self.event("process_failed", kind=0)

    async def op_create_view(self, request: dict[str, Any]) -> None:
        if not self.devtools:
            raise Failure("the environment has not started", -2147418113)
        if self.page_session:
            raise Failure("the web view exists already")
        targets = (await self.devtools.call("Target.getTargets"))["targetInfos"]
        pages = [t for t in targets if t["type"] == "page"]
        if not pages:
            raise Failure("the browser has no page")
        self.page_target = pages[0]["targetId"]
        attached = await self.devtools.call(
            "Target.attachToTarget", {"targetId": self.page_target, "flatten": True})
        session = self.page_session = attached["sessionId"]
        dt = self.devtools
        await dt.call("Page.enable", session=session)
        await dt.call("Page.setLifecycleEventsEnabled", {"enabled": True}, session=session)
        await dt.call("Network.enable", session=session)
        await dt.call("Inspector.enable", session=session)
        await self._prepare_session(session)
        tree = await dt.call("Page.getFrameTree", session=session)
        self.main_frame = tree["frameTree"]["frame"]["id"]
        self.source = tree["frameTree"]["frame"]["url"]
        await dt.call("Runtime.enable", session=session)
        await dt.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                               "flatten": True}, session=session)
        await self._set_size(request["width"], request["height"])
        if self.devtools_file:
            address = f"ws://127.0.0.1:{self.devtools_port}/devtools/page/{self.page_target}"
            pathlib.Path(self.devtools_file).write_text(address + "\n")

    async def _prepare_session(self, session: str) -> None:
        """Binding and document scripts for a page or an out-of-process frame."""
        dt = self._need_devtools()
        await dt.call("Runtime.addBinding", {"name": self.binding}, session=session)
        own = WEBVIEW_SCRIPT % {"binding": json.dumps(self.binding),
                                "deliver": json.dumps(self.deliver)}
        await dt.call("Page.addScriptToEvaluateOnNewDocument", {"source": own}, session=session)
        for script_id, source in self.script_order:
            added = await dt.call("Page.addScriptToEvaluateOnNewDocument", {"source": source},
                                  session=session)
            self.scripts[script_id][session] = added["identifier"]
        if self.filters:
            await dt.call("Fetch.enable", {"patterns": self._patterns()}, session=session)

    def _need_devtools(self) -> DevTools:
        if not self.devtools:
            raise Failure("the environment has not started", -2147418113)
        return self.devtools

    async def _set_size(self, width: int, height: int) -> None:
        await self._need_view().call("Emulation.setDeviceMetricsOverride", {
            "width": int(width), "height": int(height), "deviceScaleFactor": 1,
            "mobile": False}, session=self.page_session)

    async def op_bounds(self, request: dict[str, Any]) -> None:
        await self._set_size(request["width"], request["height"])

    async def op_focus(self, request: dict[str, Any]) -> None:
        """The page takes the focus (a headless page starts without it), and with reason 1
        or 2 its first or last element that Tab reaches takes the keyboard."""
        dt = self._need_view()
        reason = int(request["reason"])
        await dt.call("Page.bringToFront", session=self.page_session)
        if reason in (1, 2):
            await dt.call("Runtime.evaluate", {
                "expression": FOCUS_EDGE_SCRIPT % ("true" if reason == 1 else "false"),
                "awaitPromise": False}, session=self.page_session)

    async def op_blur(self, request: dict[str, Any]) -> None:
        """The page loses the focus, as when another page of the browser comes to the front."""
        dt = self._need_view()
        if not self.elsewhere:
            created = await dt.call("Target.createTarget", {"url": "about:blank#elsewhere"})
            self.elsewhere = created["targetId"]
        await dt.call("Target.activateTarget", {"targetId": self.elsewhere})

    async def op_setting(self, request: dict[str, Any]) -> dict[str, Any]:
        name, value = request["name"], request["value"]
        dt = self._need_view()
        self.settings[name] = value
        if name == "IsScriptEnabled":
            await dt.call("Emulation.setScriptExecutionDisabled", {"value": not value},
                          session=self.page_session)
            return {"applied": True}
        if name == "UserAgent":
            await dt.call("Emulation.setUserAgentOverride", {"userAgent": str(value)},
                          session=self.page_session)
            return {"applied": True}
        if name == "AreDefaultScriptDialogsEnabled":
            # Dialogs are dismissed either way: headless Chromium cannot show one.
            self.dialogs_enabled = bool(value)
            return {"applied": not value}
        if name == "IsZoomControlEnabled":
            # Headless Chromium takes no zoom input, so only "off" is honoured.
            return {"applied": not value}
        return {"applied": False}

    async def op_add_script(self, request: dict[str, Any]) -> dict[str, Any]:
        dt = self._need_view()
        source = request["source"]
        script_id = str(next(self.script_ids))
        self.scripts[script_id] = {}
        self.script_order.append((script_id, source))
        for session in [self.page_session, *self.frame_sessions]:
            added = await dt.call("Page.addScriptToEvaluateOnNewDocument", {"source": source},
                                  session=session)
            self.scripts[script_id][session] = added["identifier"]
        return {"script_id": script_id}

    async def op_remove_script(self, request: dict[str, Any]) -> None:
        dt = self._need_view()
        script_id = request["script_id"]
        sessions = self.scripts.pop(script_id, None)
        if sessions is None:
            raise Failure(f"no script {script_id}", -2147024809)
        self.script_order = [(i, s) for i, s in self.script_order if i != script_id]
        for session, identifier in sessions.items():
            try:
                await dt.call("Page.removeScriptToEvaluateOnNewDocument",
                              {"identifier": identifier}, session=session)
            except Failure:
                pass  # the frame is gone

    async def op_navigate(self, request: dict[str, Any]) -> None:
        dt = self._need_view()
        # Not awaited: the navigation's own request may be paused for the DLL, whose
        # answer comes in a later request of this connection.
        reply = dt.send("Page.navigate", {"url": request["url"]}, session=self.page_session)
        reply.add_done_callback(lambda f: f.exception() if not f.cancelled() else None)

    async def op_navigate_to_string(self, request: dict[str, Any]) -> None:
        dt = self._need_view()
        encoded = base64.b64encode(request["html"].encode()).decode()
        reply = dt.send("Page.navigate", {"url": f"data:text/html;charset=utf-8;base64,{encoded}"},
                        session=self.page_session)
        reply.add_done_callback(lambda f: f.exception() if not f.cancelled() else None)

    async def op_certificate_errors(self, request: dict[str, Any]) -> None:
        """With a handler, each certificate error waits for the program's answer;
        without one the browser shows its own page."""
        dt = self._need_view()
        handled = bool(request["handled"])
        self.holding_certificate_errors = handled
        if handled:
            await dt.call("Security.enable", session=self.page_session)
        await dt.call("Security.setOverrideCertificateErrors", {"override": handled},
                      session=self.page_session)
        if not handled:
            # An enabled domain still reports errors it does not hold.
            await dt.call("Security.disable", session=self.page_session)

    async def op_certificate_error_answer(self, request: dict[str, Any]) -> None:
        ours = str(request["request"])
        held = self.certificate_errors.pop(ours, None)
        if held is None:
            raise Failure(f"no certificate error {ours}", -2147024809)
        action = CERTIFICATE_ACTIONS.get(int(request["action"]))
        if action is None:
            raise Failure(f"no certificate error action {request['action']!r}", -2147024809)
        try:
            await self._need_view().call("Security.handleCertificateError",
                                         {"eventId": held, "action": action},
                                         session=self.page_session)
        except Failure:
            pass  # the request went away meanwhile

    async def op_execute_script(self, request: dict[str, Any]) -> dict[str, Any]:
        dt = self._need_view()
        try:
            evaluated = await dt.call("Runtime.evaluate", {
                "expression": request["source"], "awaitPromise": False,
                "returnByValue": False}, session=self.page_session)
        except Failure:
            return {"result_json": "null"}
        if "exceptionDetails" in evaluated:
            return {"result_json": "null"}
        result = evaluated["result"]
        if "objectId" not in result:
            if result.get("type") in ("undefined", "symbol") or "value" not in result:
                return {"result_json": "null"}  # also NaN, Infinity and BigInt
            return {"result_json": json.dumps(result["value"], ensure_ascii=False)}
        try:
            text = await dt.call("Runtime.callFunctionOn", {
                "objectId": result["objectId"], "returnByValue": True,
                "functionDeclaration":
                    "function () { const t = JSON.stringify(this); return t === undefined ? 'null' : t; }",
            }, session=self.page_session)
            await dt.call("Runtime.releaseObject", {"objectId": result["objectId"]},
                          session=self.page_session)
        except Failure:
            return {"result_json": "null"}
        if "exceptionDetails" in text:
            return {"result_json": "null"}
        return {"result_json": text["result"].get("value", "null")}

    async def op_post_message(self, request: dict[str, Any]) -> None:
        dt = self._need_view()
        if "json" in request:
            json.loads(request["json"])  # ValueError answers the request as invalid
            payload = request["json"]
        else:
            payload = json.dumps(request["text"])
        context = self._top_context()
        if context is None:
            return  # no document to deliver to
        # The payload travels as a string literal and is parsed in the page: nothing
        # of it is ever evaluated as code.
        expression = f"globalThis[{json.dumps(self.deliver)}]({json.dumps(payload)})"
        try:
            await dt.call("Runtime.evaluate", {"expression": expression, "contextId": context},
                          session=self.page_session)
        except Failure:
            pass  # the document went away meanwhile: the message was for it alone

    def _top_context(self) -> int | None:
        for identifier, context in self.contexts.items():
            aux = context.get("auxData", {})
            if aux.get("frameId") == self.main_frame and aux.get("isDefault"):
                return identifier
        return None

    def _patterns(self) -> list[dict[str, Any]]:
        patterns = []
        for uri, context, _kinds in self.filters:
            pattern: dict[str, Any] = {"urlPattern": uri, "requestStage": "Request"}
            if context:
                pattern["resourceType"] = RESOURCE_TYPES.get(context, "Other")
            patterns.append(pattern)
        return patterns

    async def _apply_filters(self) -> None:
        dt = self._need_view()
        for session in [self.page_session, *self.frame_sessions]:
            if self.filters:
                await dt.call("Fetch.enable", {"patterns": self._patterns()}, session=session)
            else:
                await dt.call("Fetch.disable", session=session)

    async def op_add_filter(self, request: dict[str, Any]) -> None:
        self.filters.append((request["uri"], int(request["context"]),
                             int(request.get("source_kinds", 1))))
        await self._apply_filters()

    async def op_remove_filter(self, request: dict[str, Any]) -> None:
        key = (request["uri"], int(request["context"]), int(request.get("source_kinds", 1)))
        if key not in self.filters:
            raise Failure("no such filter", -2147024809)
        self.filters.remove(key)
        await self._apply_filters()

    def _take_request(self, request: dict[str, Any]) -> tuple[str, str]:
        ours = str(request["request"])
        if ours not in self.requests:
            raise Failure(f"no paused request {ours}", -2147024809)
        return self.requests.pop(ours), self.request_sessions.pop(ours)

    async def op_resource_response(self, request: dict[str, Any]) -> None:
        headers = parse_headers(request.get("headers", ""))
        body = request.get("body", "")
        base64.b64decode(body, validate=True)
        paused, session = self._take_request(request)
        params: dict[str, Any] = {"requestId": paused, "responseCode": int(request["status"]),
                                  "responseHeaders": headers, "body": body}
        if request.get("reason"):
            params["responsePhrase"] = request["reason"]
        try:
            await self._need_view().call("Fetch.fulfillRequest", params, session=session)
        except Failure as error:
            if "Invalid InterceptionId" not in str(error):
                raise
            # The page went away meanwhile: nothing waits for the answer.

    async def op_resource_continue(self, request: dict[str, Any]) -> None:
        paused, session = self._take_request(request)
        try:
            await self._need_view().call("Fetch.continueRequest", {"requestId": paused},
                                         session=session)
        except Failure as error:
            if "Invalid InterceptionId" not in str(error):
                raise

    async def op_new_window_handled(self, request: dict[str, Any]) -> None:
        window = str(request["window"])
        target = self.windows.pop(window, None)
        if target is None:
            raise Failure(f"no new window {window}", -2147024809)
        if request.get("handled"):
            try:
                await self._need_devtools().call("Target.closeTarget", {"targetId": target})
            except Failure:
                pass  # closed itself already

    async def op_close(self, request: dict[str, Any]) -> None:
        await self.shut_down()

    async def op_kill(self, request: dict[str, Any]) -> None:
        """The browser ended as the system ends every process when the user's session
        ends: at once, with nothing written out (even while a close is under way)."""
        await self._kill()
        await self.shut_down()

    async def shut_down(self) -> None:
        """Ends the browser gracefully (profile written out), then whatever is left."""
        if self.closing:
            return
        self.closing = True
        if self.devtools and self.process and self.process.returncode is None:
            try:
                await asyncio.wait_for(self.devtools.call("Browser.close"), 5)
            except (Failure, asyncio.TimeoutError):
                pass
        if self.process:
            try:
                await asyncio.wait_for(self.process.wait(), 10)
            except asyncio.TimeoutError:
                pass
        await self._kill()
        if self.devtools:
            await self.devtools.close()
        if self.stderr_task:
            self.stderr_task.cancel()

    async def _kill(self) -> None:
        if not self.process:
            return
        # The browser's helpers share its process group; none may outlive it.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.process.returncode is None:
            await self.process.wait()

    # -- DevTools events ---------------------------------------------------------
    def _on_devtools(self, message: dict[str, Any]) -> None:
        method = message.get("method", "")
        params = message.get("params", {})
        session = message.get("sessionId", "")
        handler = getattr(self, "on_" + method.replace(".", "_"), None)
        if handler:
            try:
                handler(params, session)
            except Exception as error:  # noqa: BLE001 - one bad event must not end the relay
                print(f"relay: {method}: {error!r}", file=sys.stderr)

    def on_Target_attachedToTarget(self, params: dict[str, Any], session: str) -> None:
        info = params["targetInfo"]
        child = params["sessionId"]
        if info["type"] != "iframe":
            if params.get("waitingForDebugger"):
                self._need_devtools().send("Runtime.runIfWaitingForDebugger", session=child)
            return
        self.frame_sessions.add(child)
        asyncio.create_task(self._prepare_frame(child))

    async def _prepare_frame(self, session: str) -> None:
        dt = self._need_devtools()
        try:
            await dt.call("Page.enable", session=session)
            await self._prepare_session(session)
            await dt.call("Target.setAutoAttach", {"autoAttach": True,
                                                   "waitForDebuggerOnStart": True,
                                                   "flatten": True}, session=session)
        except Failure:
            pass
        dt.send("Runtime.runIfWaitingForDebugger", session=session)

    def on_Target_detachedFromTarget(self, params: dict[str, Any], session: str) -> None:
        self.frame_sessions.discard(params.get("sessionId", ""))

    def on_Target_targetCreated(self, params: dict[str, Any], session: str) -> None:
        info = params["targetInfo"]
        if info["type"] != "page" or info.get("openerId") != self.page_target or not self.page_target:
            return
        window = str(next(self.window_ids))
        self.windows[window] = info["targetId"]
        self.event("new_window", window=int(window), uri=info.get("url", ""),
                   user_initiated=bool(self.last_window_gesture))

    last_window_gesture = False

    def on_Page_windowOpen(self, params: dict[str, Any], session: str) -> None:
        self.last_window_gesture = bool(params.get("userGesture"))

    def on_Target_targetInfoChanged(self, params: dict[str, Any], session: str) -> None:
        info = params["targetInfo"]
        if info["targetId"] != self.page_target:
            return
        if info.get("title", "") != self.title:
            self.title = info.get("title", "")
            self.event("title_changed", title=self.title)

    def _check_title(self) -> None:
        if self.title_check and not self.title_check.done():
            self.title_again = True
            return
        self.title_again = False
        self.title_check = asyncio.ensure_future(self._read_title())

    title_check: asyncio.Future | None = None
    title_again = False

    async def _read_title(self) -> None:
        try:
            info = await self._need_devtools().call("Target.getTargetInfo",
                                                    {"targetId": self.page_target})
        except Failure:
            return
        title = info["targetInfo"].get("title", "")
        if title != self.title:
            self.title = title
            self.event("title_changed", title=title)
        if self.title_again:
            self.title_again = False
            await self._read_title()

    def on_Page_domContentEventFired(self, params: dict[str, Any], session: str) -> None:
        if session == self.page_session:
            self._check_title()

    def on_Target_targetCrashed(self, params: dict[str, Any], session: str) -> None:
        if params.get("targetId") == self.page_target:
            self._renderer_gone()

    def on_Inspector_targetCrashed(self, params: dict[str, Any], session: str) -> None:
        if session == self.page_session:
            self._renderer_gone()

    def _renderer_gone(self) -> None:
        if not self.failed and not self.closing:
            self.failed = True
            self.event("process_failed", kind=1)

    def on_Runtime_executionContextCreated(self, params: dict[str, Any], session: str) -> None:
        if session == self.page_session:
            context = params["context"]
            self.contexts[context["id"]] = context

    def on_Runtime_executionContextDestroyed(self, params: dict[str, Any], session: str) -> None:
        if session == self.page_session:
            self.contexts.pop(params.get("executionContextId"), None)

    def on_Runtime_executionContextsCleared(self, params: dict[str, Any], session: str) -> None:
        if session == self.page_session:
            self.contexts.clear()

    def on_Runtime_bindingCalled(self, params: dict[str, Any], session: str) -> None:
        if params.get("name") != self.binding or session != self.page_session:
            return  # out-of-process frames never speak to the host
        context = self.contexts.get(params.get("executionContextId"))
        if not context:
            return
        aux = context.get("auxData", {})
        if aux.get("frameId") != self.main_frame or not aux.get("isDefault"):
            return  # embedded frames' messages do not reach WebMessageReceived
        try:
            message = json.loads(params["payload"])
        except ValueError:
            return
        if not isinstance(message, dict):
            return
        if message.get("kind") == "close":
            self.event("close_requested")
            return
        if message.get("kind") == "title":
            self._check_title()
            return
        url, body = message.get("url"), message.get("json")
        if message.get("kind") != "message" or not isinstance(url, str) or not isinstance(body, str):
            return
        if not same_origin(url, context.get("origin", "")):
            return  # a document claiming another origin's address
        fields: dict[str, Any] = {"source": url, "json": body}
        if message.get("string"):
            try:
                text = json.loads(body)
            except ValueError:
                return
            if isinstance(text, str):
                fields["text"] = text
        self.event("web_message", **fields)

    def on_Fetch_requestPaused(self, params: dict[str, Any], session: str) -> None:
        ours = str(next(self.request_ids))
        self.requests[ours] = params["requestId"]
        self.request_sessions[ours] = session
        request = params["request"]
        self.event("resource_requested", request=int(ours), uri=request["url"],
                   method=request.get("method", "GET"),
                   headers=[[name, value] for name, value in request.get("headers", {}).items()],
                   context=RESOURCE_CONTEXTS.get(params.get("resourceType", ""), CONTEXT_OTHER))

    def on_Security_certificateError(self, params: dict[str, Any], session: str) -> None:
        if session != self.page_session or not self.holding_certificate_errors:
            return
        ours = str(next(self.certificate_ids))
        self.certificate_errors[ours] = params["eventId"]
        self.event("server_certificate_error", request=int(ours), uri=params.get("requestURL", ""),
                   web_error_status=WEB_ERRORS.get("net::" + params.get("errorType", ""),
                                                   WEB_ERROR_CERTIFICATE_IS_INVALID))

    def on_Page_javascriptDialogOpening(self, params: dict[str, Any], session: str) -> None:
        self._need_devtools().send("Page.handleJavaScriptDialog", {"accept": False},
                                   session=session)

    def on_Network_requestWillBeSent(self, params: dict[str, Any], session: str) -> None:
        if session != self.page_session or params.get("type") != "Document":
            return
        if params.get("frameId") != self.main_frame or params["requestId"] != params.get("loaderId"):
            return
        loader = params["loaderId"]
        redirected = "redirectResponse" in params
        state = self.navigations.get(loader)
        if state is None:
            state = {"id": next(self.navigation_ids), "status": 0, "error": "", "done": False}
            self.navigations[loader] = state
        self.event("navigation_starting", navigation_id=state["id"],
                   uri=params["request"]["url"],
                   user_initiated=bool(params.get("hasUserGesture")), redirected=redirected)

    def on_Network_responseReceived(self, params: dict[str, Any], session: str) -> None:
        state = self.navigations.get(params.get("requestId", ""))
        if state is not None and session == self.page_session:
            state["status"] = params["response"].get("status", 0)

    def on_Network_loadingFailed(self, params: dict[str, Any], session: str) -> None:
        state = self.navigations.get(params.get("requestId", ""))
        if state is None or session != self.page_session:
            return
        state["error"] = params.get("errorText", "")
        if state["error"] == "net::ERR_ABORTED" and not state["done"]:
            # Abandoned: no document (and no error page) follows.
            state["done"] = True
            self.event("navigation_completed", navigation_id=state["id"], success=False,
                       web_error_status=WEB_ERRORS["net::ERR_ABORTED"],
                       http_status=state["status"])

    def on_Page_frameNavigated(self, params: dict[str, Any], session: str) -> None:
        frame = params["frame"]
        if session != self.page_session or frame.get("parentId") or frame["id"] != self.main_frame:
            return
        loader = frame.get("loaderId", "")
        self.current_loader = loader
        state = self.navigations.get(loader)
        error_page = bool(frame.get("unreachableUrl"))
        if state is None:
            # A navigation not seen starting (e.g. the first about:blank).
            state = {"id": next(self.navigation_ids), "status": 0, "error": "", "done": False}
            self.navigations[loader] = state
        state["error_page"] = error_page
        # The engine's order: the new address (SourceChanged), then ContentLoading,
        # whose handlers read the address of the document that starts.
        # The engine's address has the fragment, which DevTools keeps apart.
        url = frame.get("unreachableUrl") or frame.get("url", "") + frame.get("urlFragment", "")
        self._source(url, new_document=True)
        self.event("content_loading", navigation_id=state["id"], error_page=error_page)

    def on_Page_navigatedWithinDocument(self, params: dict[str, Any], session: str) -> None:
        if session == self.page_session and params.get("frameId") == self.main_frame:
            self._source(params.get("url", ""), new_document=False)

    def _source(self, url: str, new_document: bool) -> None:
        if url != self.source:
            self.source = url
            self.event("source_changed", uri=url, new_document=new_document)

    def on_Page_loadEventFired(self, params: dict[str, Any], session: str) -> None:
        if session != self.page_session:
            return
        self.event("load", uri=self.source)
        self._check_title()
        state = self.navigations.get(self.current_loader)
        if state is None or state["done"]:
            return
        state["done"] = True
        error = state["error"]
        failed = bool(state.get("error_page")) or bool(error)
        status = state["status"]
        self.event("navigation_completed", navigation_id=state["id"],
                   success=not failed and status < 400,
                   web_error_status=WEB_ERRORS.get(error, WEB_ERROR_UNEXPECTED) if failed else 0,
                   http_status=status)


class Relay:
    def __init__(self, log: Log, trust_ca: str | None, disabled_features: list[str]):
        self.log = log
        self.disabled_features = disabled_features
        self.connections = itertools.count(1)
        self.environments: set[Environment] = set()
        self.home = pathlib.Path(tempfile.mkdtemp(prefix="ondrava-relay-home-"))
        if trust_ca:
            self._trust(pathlib.Path(trust_ca))

    def _trust(self, ca: pathlib.Path) -> None:
        """An NSS database in the browser's private HOME with the CA as its only anchor
        beyond the built-in roots; certificate checking itself is untouched."""
        database = self.home / ".pki" / "nssdb"
        database.mkdir(parents=True)
        for command in (
                ["certutil", "-N", "-d", f"sql:{database}", "--empty-password"],
                ["certutil", "-A", "-d", f"sql:{database}", "-n", "ondrava-test-ca",
                 "-t", "C,,", "-i", str(ca)]):
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                raise SystemExit(f"relay: {' '.join(command[:2])} failed: {result.stderr.strip()}")

    def browser_environment(self) -> dict[str, str]:
        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith(("XDG_", "WINE", "DISPLAY", "WAYLAND"))}
        environment["HOME"] = str(self.home)
        environment["XDG_CONFIG_HOME"] = str(self.home / ".config")
        environment["XDG_CACHE_HOME"] = str(self.home / ".cache")
        return environment

    async def serve(self, reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
        environment = Environment(self, next(self.connections), writer)
        self.environments.add(environment)
        queue: asyncio.Queue = asyncio.Queue()
        worker = asyncio.create_task(self._work(environment, queue))
        answering: set[asyncio.Task] = set()
        try:
            while not environment.closing and not worker.done():
                try:
                    line = await reader.readline()
                except (ValueError, asyncio.LimitOverrunError, ConnectionError):
                    break  # over the line limit, or the peer is gone
                if not line:
                    break
                try:
                    request = json.loads(line)
                except ValueError:
                    break
                if not isinstance(request, dict):
                    break
                if request.get("op") == "kill":
                    # At once, whatever earlier requests wait for; the connection
                    # ends with it.
                    await environment.handle(request)
                    break
                if request.get("op") in ANSWERS_TO_THE_ENGINE:
                    # A paused request or window waits for this answer; an earlier
                    # request (a script run, say) may itself wait for that one.
                    task = asyncio.create_task(environment.handle(request))
                    answering.add(task)
                    task.add_done_callback(answering.discard)
                else:
                    queue.put_nowait(request)
        finally:
            queue.put_nowait(None)
            try:
                await asyncio.wait_for(asyncio.shield(worker), 1)
            except (asyncio.TimeoutError, ConnectionError):
                worker.cancel()
            for task in list(answering):
                task.cancel()
            await environment.shut_down()
            self.environments.discard(environment)
            writer.close()

    @staticmethod
    async def _work(environment: Environment, queue: asyncio.Queue) -> None:
        """The connection's requests, strictly in order."""
        while (request := await queue.get()) is not None:
            await environment.handle(request)
            try:
                await environment.writer.drain()
            except ConnectionError:
                return

    async def close_all(self) -> None:
        await asyncio.gather(*(e.shut_down() for e in list(self.environments)))
        shutil.rmtree(self.home, ignore_errors=True)


async def main_async(arguments: argparse.Namespace) -> None:
    relay = Relay(Log(arguments.log), arguments.trust_ca, arguments.disable_feature)
    server = await asyncio.start_server(relay.serve, "127.0.0.1", arguments.port, limit=MAX_LINE)
    port = server.sockets[0].getsockname()[1]
    print(f"relay listening on 127.0.0.1:{port}", flush=True)
    stop = asyncio.get_running_loop().create_future()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        asyncio.get_running_loop().add_signal_handler(
            signal_number, lambda: stop.done() or stop.set_result(None))
    await stop
    server.close()
    await relay.close_all()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", help="append every request, answer and event here")
    parser.add_argument("--trust-ca", help="PEM certificate the browser trusts as an anchor")
    parser.add_argument("--disable-feature", action="append", default=[], metavar="NAME",
                        help="a Chromium feature to turn off, joined with the program's "
                             "--disable-features (the loopback test server needs "
                             "LocalNetworkAccessChecks off: see README.md)")
    asyncio.run(main_async(parser.parse_args()))


if __name__ == "__main__":
    main()
