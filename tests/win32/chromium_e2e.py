"""The Windows program under Wine on a real engine: the Chromium-backed stand-in
(chromium/README.md) against the Linux end-to-end suite's loopback HTTPS server
and pages (tests/e2e/ondrava_e2e), reused as they are.

Loaded by wine_tests.py, which owns the display and the Wine template; run a
class on its own with `run-wine-tests.sh ChromiumRemotePage`. Page code runs
through the page's DevTools address (the relay writes it to
ONDRAVA_ENGINE_DEVTOOLS_FILE); screenshots, the relay's record and each run's
standard error are kept in <build>/tests/win32/chromium-artifacts/.
"""

import asyncio
import base64
import json
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest
import urllib.request
from pathlib import Path

import websockets

import wine_tests as wt

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

from ondrava_e2e import pages, pki, server  # noqa: E402

TITLE = wt.TITLE
LOCAL = pages.WINDOWS_LOCAL_ORIGIN
START_TIMEOUT = 90
WORLD = None  # the server and its CA, made by the first test that needs them


def refusal(identifier):
    return "Command %s not allowed by ACL" % identifier


class World:
    """The loopback HTTPS server on the port compiled into the program, and its CA."""

    def __init__(self, artifacts=None, server_port=None):
        """`server_port`: where the server itself listens when something else
        (bench/netdelay.py) takes the compiled-in port and passes it on."""
        host = wt.server_host()
        found = re.fullmatch(r"127\.0\.0\.1:(\d+)", host)
        if not found:
            raise unittest.SkipTest("build/windows is not configured with the loopback server "
                                    "(ONDRAVA_SERVER_HOST=127.0.0.1:<port>)")
        self.port = int(found.group(1))
        self.folder = Path(wt.WORK) / "chromium-world"
        self.keys = pki.create_pki(self.folder / "pki")
        self.artifacts = artifacts or wt.BUILD / "tests/win32/chromium-artifacts"
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.artifacts.mkdir(parents=True)
        try:
            self.server = server.TestServer(server_port or self.port, self.keys.server_cert,
                                            self.keys.server_key,
                                            log_path=self.artifacts / "server-log.jsonl",
                                            local_origin=LOCAL)
        except OSError as error:
            # The port is compiled into the program: another run (the Linux
            # end-to-end suite, say) may hold it.
            raise RuntimeError("cannot listen on 127.0.0.1:%d: %s" % (self.port, error)) from error
        self.server.__enter__()
        self.login_url = "https://127.0.0.1:%d/login.php" % self.port

    def close(self):
        self.server.__exit__(None, None, None)


def world(artifacts=None, server_port=None):
    global WORLD
    if WORLD is None:
        WORLD = World(artifacts, server_port)
    return WORLD


def shutdown():
    if WORLD is not None:
        WORLD.close()


class PageTools:
    """A DevTools connection to the page, as a person would open one: script as
    page code, screenshots, and requests held on the way out."""

    def __init__(self, address):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        self.ids = iter(range(1, 1 << 30))
        self.pending = {}
        self.listeners = {}
        self.socket = self._run(self._connect(address))
        asyncio.run_coroutine_threadsafe(self._read(), self.loop)

    @staticmethod
    async def _connect(address):
        return await websockets.connect(address, max_size=None, ping_interval=None)

    def _run(self, coroutine, timeout=30):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(timeout)

    async def _read(self):
        try:
            async for raw in self.socket:
                message = json.loads(raw)
                if "id" in message:
                    future = self.pending.pop(message["id"], None)
                    if future:
                        future.set_result(message)
                elif message.get("method") in self.listeners:
                    self.listeners[message["method"]](message["params"])
        except websockets.ConnectionClosed:
            pass

    async def _call(self, method, params):
        identifier = next(self.ids)
        future = self.loop.create_future()
        self.pending[identifier] = future
        await self.socket.send(json.dumps({"id": identifier, "method": method, "params": params}))
        return await future

    def call(self, method, timeout=30, **params):
        reply = self._run(self._call(method, params), timeout)
        if "error" in reply:
            raise AssertionError("%s: %s" % (method, reply["error"]))
        return reply["result"]

    def evaluate(self, expression, gesture=False, timeout=30):
        result = self.call("Runtime.evaluate", timeout=timeout, expression=expression,
                           awaitPromise=True, returnByValue=True, userGesture=gesture)
        if "exceptionDetails" in result:
            raise AssertionError("page script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def wait_until(self, expression, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value or time.monotonic() > deadline:
                return value
            time.sleep(0.1)

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        path.write_bytes(base64.b64decode(data))
        return path

    def close(self):
        try:
            self._run(self.socket.close(), 5)
        except websockets.ConnectionClosed:
            pass  # the browser went first, as it does when the program ends
        finally:
            self.loop.call_soon_threadsafe(self.loop.stop)
            self.thread.join(5)
            if not self.thread.is_alive():
                self.loop.close()


class Program:
    """The Windows program on the stand-in: its own Wine prefix (or a given one, to
    start again on the same profile), its own relay, a server plan."""

    def __init__(self, add_cleanup, name, plan, probe=False, wine=None, extra_env=None,
                 wait_for_view=True):
        self.world = world()
        self.name = name
        if wine is None:
            wine = wt.Wine("chromium-" + name)
            add_cleanup(wine.stop)
        self.wine = wine
        self.artifacts = self.world.artifacts / name
        self.artifacts.mkdir(parents=True, exist_ok=True)
        runs = len(list(self.artifacts.glob("stderr-*.txt"))) + 1
        self.relay_log = self.artifacts / ("relay-%d.jsonl" % runs)
        self.engine_log = self.artifacts / ("engine-%d.log" % runs)
        self.stderr_path = self.artifacts / ("stderr-%d.txt" % runs)
        self.devtools_file = wine.root / "devtools.txt"
        self.control = wine.root / "control.txt"
        for stale in (self.devtools_file, self.control):
            if stale.exists():
                stale.unlink()
        self.control.write_text("")
        self.relay = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "chromium/relay.py"), "--port", "0",
             "--log", str(self.relay_log), "--trust-ca", str(self.world.keys.ca_cert),
             "--disable-feature", "LocalNetworkAccessChecks"],
            stdout=subprocess.PIPE, text=True)
        add_cleanup(self._stop_relay)
        line = self.relay.stdout.readline()
        if not line.startswith("relay listening on "):
            raise AssertionError("the relay did not start: %r" % line)
        self.world.server.reset(plan)
        executable = wt.BUILD / ("tests/win32/probe-app/ondrava-manager.exe" if probe
                                 else "src/lib/ondrava-manager.exe")
        env = dict(wine.env)
        env.update({
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wt.windows_path(
                wt.BUILD / "tests/win32/chromium-runtime"),
            "ONDRAVA_ENGINE_RELAY": line.split()[-1],
            "ONDRAVA_ENGINE_DEVTOOLS_FILE": wt.windows_path(self.devtools_file),
            "ONDRAVA_ENGINE_CONTROL": wt.windows_path(self.control),
            "ONDRAVA_ENGINE_LOG": wt.windows_path(self.engine_log),
        })
        env.update(extra_env or {})
        self.started = time.monotonic()
        self.stderr_file = open(self.stderr_path, "w")
        self.app = subprocess.Popen(["wine", str(executable)], env=env,
                                    stdout=subprocess.DEVNULL, stderr=self.stderr_file)
        add_cleanup(self._stop_app)
        self.tools = None
        if wait_for_view:
            self.tools = PageTools(self._devtools_address())
            add_cleanup(self.tools.close)

    def _devtools_address(self):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.devtools_file.exists():
                text = self.devtools_file.read_text().strip()
                if text.startswith("ws://"):
                    return text
            if self.app.poll() is not None:
                raise AssertionError("the program ended (status %d) before its view: %s"
                                     % (self.app.returncode, self.stderr()[-3000:]))
            time.sleep(0.1)
        raise AssertionError("no DevTools address after %d s: %s"
                             % (START_TIMEOUT, self.stderr()[-3000:]))

    def stderr(self):
        if not self.stderr_file.closed:
            self.stderr_file.flush()
        return self.stderr_path.read_text(errors="replace")

    def relay_events(self, name):
        if not self.relay_log.exists():
            return []
        found = []
        for line in self.relay_log.read_text().splitlines():
            record = json.loads(line)
            if record.get("event") == name:
                found.append(record)
        return found

    def wait_for_load(self, uri, count=1, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            loads = [e for e in self.relay_events("load") if e["uri"] == uri]
            if len(loads) >= count:
                return loads
            if self.app.poll() is not None:
                raise AssertionError("the program ended (status %d): %s"
                                     % (self.app.returncode, self.stderr()[-3000:]))
            time.sleep(0.1)
        raise AssertionError("no load of %s; relay events: %s"
                             % (uri, [e.get("event") for e in self.relay_events("load")]))

    def report(self, name, count=1, timeout=START_TIMEOUT):
        reports = self.world.server.wait_for_report(name, timeout, count)
        if not reports:
            raise AssertionError("no '%s' report; record: %s; stderr: %s"
                                 % (name, self.world.server.snapshot()[-8:], self.stderr()[-2000:]))
        return reports

    def page_targets(self):
        port = self.tools_address_port()
        with urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port, timeout=10) as reply:
            # Not the blank page the relay brings to the front to take the focus away.
            return [t for t in json.load(reply)
                    if t["type"] == "page" and t["url"] != "about:blank#elsewhere"]

    def tools_address_port(self):
        return self.devtools_file.read_text().split(":")[2].split("/")[0]

    def command(self, *fields):
        """A command to the stand-in DLL; waits until it says it is done."""
        with open(self.control, "a") as control:
            control.write("\t".join(fields) + "\n")
        done = "done " + fields[0]
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.engine_log.exists() and done in self.engine_log.read_text(errors="replace"):
                return
            time.sleep(0.05)
        raise AssertionError("the stand-in did not run %s" % (fields,))

    def close(self):
        """Closes the window as its close button would; returns the exit status."""
        self.wine.probe("close", TITLE)
        status = self.app.wait(timeout=60)
        self.stderr_file.close()
        return status

    def _stop_app(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if not self.stderr_file.closed:
            self.stderr_file.close()

    def _stop_relay(self):
        if self.relay.poll() is None:
            self.relay.terminate()
            try:
                self.relay.wait(30)
            except subprocess.TimeoutExpired:
                self.relay.kill()
                self.relay.wait()
        self.relay.stdout.close()


def colours(path, crop=None):
    """Number of distinct colours of a PNG (or of a crop "WxH+X+Y")."""
    command = ["convert", str(path)]
    if crop:
        command += ["-crop", crop, "+repage"]
    result = subprocess.run(command + ["-format", "%k", "info:"], capture_output=True, text=True,
                            check=True)
    return int(result.stdout.strip())


def pixel(path, x, y):
    result = subprocess.run(["convert", str(path), "-format", "%%[pixel:p{%d,%d}]" % (x, y),
                             "info:"], capture_output=True, text=True, check=True)
    return result.stdout.strip()


class ChromiumRemotePage(unittest.TestCase):
    """Start-up to the login page on a real engine, and what the remote page can do:
    one program serves every test here."""

    @classmethod
    def setUpClass(cls):
        cls.program = Program(cls.addClassCleanup, "remote-page", [["checks", "hostile"]])
        cls.program.wait_for_load(world().login_url)
        cls.program.report("checks_done")
        cls.hostile = cls.program.report("hostile")[0]

    def test_start_up_loads_and_shows_the_login_page(self):
        program = self.program
        load = program.report("load")[0]
        self.assertEqual((load["visit"], load["href"]), (0, world().login_url))
        self.assertEqual(program.tools.evaluate("document.title"), "Login - e2e")
        shot = program.tools.screenshot(program.artifacts / "login.png")
        # The page's own colours: its background and the white form on it.
        self.assertEqual(pixel(shot, 5, 5), "srgb(244,246,250)")
        self.assertGreater(colours(shot), 8)
        completed = program.relay_events("navigation_completed")
        self.assertTrue(any(e["success"] and e["http_status"] == 200 for e in completed))

    def test_bridge_calls_from_the_remote_page_are_refused_with_the_acl_text(self):
        for identifier in ("plugin:window|title", "plugin:app|version", "plugin:path|join",
                           "plugin:event|listen", "plugin:window|set_title", "plugin:nothing|x"):
            with self.subTest(identifier=identifier):
                outcome = self.program.tools.evaluate(
                    "invokeOutcome(%s, {})" % json.dumps(identifier))
                self.assertEqual(outcome, {"available": True, "ok": False,
                                           "error": refusal(identifier)})

    def test_page_checks_ipc_subframe_and_guessed_key(self):
        server_ = world().server
        self.assertEqual(server_.reports("action_failed"), [])
        ipc = server_.reports("ipc")[0]
        self.assertEqual((ipc["type"], ipc["postMessageType"]), ("object", "function"))
        self.assertTrue(ipc["frozen"] and ipc["sameAfterAssign"] and ipc["redefineThrew"])
        self.assertEqual((ipc["writable"], ipc["configurable"]), (False, False))
        subframe = server_.reports("subframe")[0]
        self.assertEqual(subframe["bridgeType"], "undefined")
        # Had a forged message with the guessed key been answered, the genuine
        # call would have settled with the forged command's answer.
        self.assertGreater(subframe["forged"], 0)
        self.assertEqual(subframe["outcome"]["error"], refusal("plugin:window|title"))
        self.assertIn(pages.GUESSED_KEY, self.program.stderr())

    def test_unpaired_surrogates_are_read_as_replacement_characters(self):
        # The same answers as on Linux (tests/e2e/test_page.py).
        surrogates = world().server.reports("surrogates")[0]
        self.assertEqual(surrogates["identifier"]["error"], refusal("plugin:window|ti\ufffdtle"))
        self.assertEqual(surrogates["args"]["error"], refusal("plugin:window|title"))
        self.assertIn('wrong invocation key "%s\\xef\\xbf\\xbd"' % pages.LONE_SURROGATE_KEY,
                      self.program.stderr())

    def test_hostile_hooks_see_no_key_and_no_message(self):
        self.assertGreater(self.hostile["hooked"], 0)
        self.assertEqual(self.hostile["bodies"], [])
        self.assertEqual((self.hostile["relayEvents"], self.hostile["mutations"]), (0, 0))
        self.assertEqual(self.hostile["outcomes"], [
            {"ok": False, "error": refusal("plugin:window|title")},
            {"ok": False, "error": refusal("plugin:app|version")},
            {"ok": False, "error": refusal("plugin:event|listen")},
        ])

    def test_a_post_message_replaced_after_document_start_sees_nothing(self):
        tools = self.program.tools
        result = tools.evaluate("""(async () => {
          const seen = [];
          const webview = window.chrome.webview;
          const real = webview.postMessage;
          try { webview.postMessage = (m) => { seen.push(String(m)); }; } catch (e) {}
          try { Object.defineProperty(webview, 'postMessage', {value: (m) => { seen.push(String(m)); }}); } catch (e) {}
          const outcome = await invokeOutcome('plugin:window|title', {});
          return {seen, outcome, kept: webview.postMessage === real};
        })()""")
        self.assertFalse(result["kept"], "the page could not replace postMessage at all")
        self.assertEqual(result["seen"], [])
        self.assertEqual(result["outcome"]["error"], refusal("plugin:window|title"))

    def test_window_open_and_a_new_window_link_open_nothing_and_the_page_stays(self):
        program, tools = self.program, self.program.tools
        before = len(program.relay_events("new_window"))
        tools.evaluate("window.open('/opened.php', '_blank'); void 0", gesture=True)
        tools.evaluate("""(() => { const a = document.createElement('a');
            a.href = '/opened.php'; a.target = '_blank'; a.textContent = 'new';
            document.body.appendChild(a); a.click(); })()""", gesture=True)
        deadline = time.monotonic() + 20
        while len(program.relay_events("new_window")) < before + 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(program.relay_events("new_window")), before + 2)
        deadline = time.monotonic() + 20
        while len(program.page_targets()) > 1 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([t["url"] for t in program.page_targets()], [world().login_url])
        self.assertEqual(tools.evaluate("location.href"), world().login_url)
        self.assertEqual(len(wt.find_x_window(TITLE)), 1)


class ChromiumHoldingPage(unittest.TestCase):
    """The local origin's holding page, answered by the program through
    WebResourceRequested, shown, then forwarding to the login page."""

    def test_holding_page_is_served_shown_and_forwards_to_the_login_page(self):
        program = Program(self.addCleanup, "holding-page", [["go_local"], []])
        tools = program.tools
        held = []
        login = world().login_url

        def paused(params):
            # The first visit goes on (the program may have asked for it before this
            # connection existed); the way back waits until the page has been seen.
            if world().server.reports("leaving"):
                held.append(params)
            else:
                asyncio.ensure_future(tools._call("Fetch.continueRequest",
                                                  {"requestId": params["requestId"]}))

        tools.listeners["Fetch.requestPaused"] = paused
        tools.call("Fetch.enable", patterns=[{"urlPattern": login, "requestStage": "Request"}])
        program.report("leaving")
        deadline = time.monotonic() + START_TIMEOUT
        while not held and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(held), 1, "the holding page did not forward")
        # Its load event never comes (it leaves from its body), and page script
        # waits for the held navigation: the relay's record and the picture show it.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not (
                [e for e in program.relay_events("source_changed") if e["uri"] == LOCAL + "/"]
                and [e for e in program.relay_events("title_changed")
                     if e["title"] == "Ondrava Manager"]):
            time.sleep(0.05)
        self.assertEqual(program.relay_events("source_changed")[-1]["uri"], LOCAL + "/")
        self.assertEqual(program.relay_events("title_changed")[-1]["title"], "Ondrava Manager")
        shot = tools.screenshot(program.artifacts / "holding.png")
        self.assertEqual(pixel(shot, 5, 5), "srgb(0,18,56)")  # #001238
        self.assertGreater(colours(shot), 2)  # and its white text
        requested = [e for e in program.relay_events("resource_requested")
                     if e["uri"] == LOCAL + "/"]
        self.assertEqual(len(requested), 1)
        tools.call("Fetch.continueRequest", requestId=held[0]["requestId"])
        loads = program.report("load", count=2)
        self.assertEqual([load["visit"] for load in loads], [0, 1])
        first, second = world().server.requests("/login.php")
        self.assertEqual(second["cookie"], first["set_cookie"])
        self.assertEqual(program.close(), 0, program.stderr()[-2000:])


class ChromiumLocalPages(unittest.TestCase):
    """The probe build's local pages: bridge grants, a file drop reaching the shell
    and a page's listener, and nothing of a page surviving its navigation."""

    @classmethod
    def setUpClass(cls):
        cls.program = Program(cls.addClassCleanup, "local-pages", [["go_probe"]], probe=True)
        cls.probe = cls.program.report("probe")[0]

    def test_1_probe_on_the_local_origin_granted_and_refused_calls(self):
        self.assertEqual((self.probe["origin"], self.probe["href"]),
                         (LOCAL, LOCAL + "/probe.html"))
        cases = {"title": "Ondrava Manager", "join": "alpha\\beta\\gamma.txt"}
        for key, expected in cases.items():
            with self.subTest(call=key):
                self.assertEqual(self.probe[key], {"ok": True, "value": expected})
        self.assertTrue(self.probe["version"]["ok"], self.probe["version"])
        self.assertEqual(self.probe["setTitle"],
                         {"ok": False, "error": refusal("plugin:window|set_title")})
        self.assertEqual(self.probe["titleAfter"], {"ok": True, "value": "Ondrava Manager"})

    def test_2_a_file_drop_reaches_the_shell_not_the_page(self):
        tools = self.program.tools
        tools.evaluate("""(async () => {
          window.e2eDrops = []; window.e2ePageDrops = 0;
          for (const type of ['dragenter', 'dragover', 'drop'])
            document.addEventListener(type, () => { window.e2ePageDrops++; }, true);
          await window.__ondrava.listen('ondrava://file-drop',
                                        (event) => window.e2eDrops.push(event.payload));
        })()""")
        self.program.command("drop", "100", "50", "C:\\users\\Plan \u0159.pdf")
        drops = tools.wait_until("window.e2eDrops.some(d => d.phase === 'drop') && e2eDrops")
        self.assertTrue(drops, "no drop reached the page's bridge listener")
        self.assertEqual([d["phase"] for d in drops], ["enter", "over", "drop"])
        self.assertEqual(drops[-1]["paths"], ["C:\\users\\Plan \u0159.pdf"])
        self.assertEqual(tools.evaluate("window.e2ePageDrops"), 0)

    def test_3_nothing_of_a_page_reaches_the_next_one(self):
        self.program.tools.evaluate("location.href = '/listen-first.html'; void 0")
        first = self.program.report("listen_first")[0]
        second = self.program.report("listen_second")[0]
        self.assertEqual(first["heard"], ["to-first"])
        self.assertEqual((second["stray"], second["wrong"]), ([], []))
        self.assertEqual(second["answers"], 300)
        self.assertEqual(second["own"], ["own"])


class ChromiumProfile(unittest.TestCase):
    """The engine's profile folder is where the program puts it and outlives a run."""

    def test_login_cookie_kept_in_the_profile_folder_across_a_restart(self):
        first = Program(self.addCleanup, "profile", [[]])
        first.report("load")
        cookie = world().server.requests("/login.php")[0]["set_cookie"]
        self.assertEqual(first.close(), 0, first.stderr()[-2000:])
        profiles = [p for p in (first.wine.prefix / "drive_c").rglob("EBWebView") if p.is_dir()]
        self.assertEqual(len(profiles), 1, profiles)
        self.assertTrue(list(profiles[0].rglob("Cookies")), "no cookie store in %s" % profiles[0])
        again = Program(self.addCleanup, "profile", [[]], wine=first.wine)
        load = again.report("load")[0]
        self.assertTrue(load["hadCookie"])
        self.assertEqual(world().server.requests("/login.php")[0]["cookie"], cookie)
        self.assertEqual(again.close(), 0, again.stderr()[-2000:])


class ChromiumFailures(unittest.TestCase):
    def test_a_crashed_page_comes_back_by_itself_signed_in(self):
        program = Program(self.addCleanup, "page-crash", [[], []])
        program.report("load")
        try:
            program.tools.call("Page.crash", timeout=5)
        except (AssertionError, TimeoutError):
            pass  # the renderer may go before it answers
        # The relay raised ProcessFailed for the render process; the program loaded the
        # page again, in a new renderer, with the profile's cookie.
        loads = program.report("load", count=2)
        self.assertEqual([e["kind"] for e in program.relay_events("process_failed")], [1])
        self.assertEqual([load["visit"] for load in loads], [0, 1])
        first, second = world().server.requests("/login.php")[:2]
        self.assertEqual(second["cookie"], first["set_cookie"])
        self.assertEqual(program.wait_for_load(world().login_url, count=2)[-1]["uri"],
                         world().login_url)
        self.assertEqual(program.close(), 0, program.stderr()[-2000:])

    def test_a_browser_that_cannot_start_ends_start_up_in_the_fatal_stop(self):
        program = Program(self.addCleanup, "no-browser", [[]], wait_for_view=False,
                          extra_env={"ONDRAVA_ENGINE_CHROMIUM": "/nonexistent"})
        status = program.app.wait(timeout=START_TIMEOUT)
        stderr = program.stderr()
        self.assertIn("Failed to setup app: ", stderr)
        self.assertIn("(HRESULT 0x80070002)", stderr)
        self.assertEqual(status, 9)
        self.assertEqual(wt.find_x_window(TITLE, timeout=0.5), [])


class ChromiumCertificateErrors(unittest.TestCase):
    """A server presenting a certificate the engine does not trust, then one for
    another name: each time the program's own error page, no way past it and no
    request after the handshake; "Try again" with a trusted certificate signs in."""

    PAGE = """(() => {
      const text = (id) => { const e = document.getElementById(id); return e && e.textContent; };
      return {href: location.href, heading: text('heading'), detail: text('detail'),
              address: text('address'), button: text('retry'),
              text: document.documentElement.innerHTML,
              links: [...document.querySelectorAll('a, [id*=proceed]')].map(e => e.outerHTML)};
    })()"""

    @classmethod
    def setUpClass(cls):
        server_ = world().server
        keys = world().keys
        untrusted = pki.create_pki(world().folder / "untrusted")
        wrong_name = pki.create_server_certificate(keys, "other.example", "wrong-name")
        cls.addClassCleanup(server_.serve_certificate, keys.server_cert, keys.server_key)
        server_.serve_certificate(untrusted.server_cert, untrusted.server_key)
        cls.program = Program(cls.addClassCleanup, "certificate-errors", [[]])
        tools = cls.program.tools
        cls.untrusted = cls.error_page("not accepted", START_TIMEOUT)
        cls.untrusted_shot = tools.screenshot(cls.program.artifacts / "untrusted.png")
        cls.untrusted_events = server_.snapshot()
        server_.serve_certificate(*wrong_name)
        tools.evaluate(cls.TRY_AGAIN)
        cls.wrong_name = cls.error_page("another site", 30)
        cls.wrong_name_events = server_.snapshot()
        server_.serve_certificate(keys.server_cert, keys.server_key)
        tools.evaluate(cls.TRY_AGAIN)
        cls.loads = server_.wait_for_report("load", 30)

    # The page's button; a page without one (the engine's own) is left as it is.
    TRY_AGAIN = "(document.getElementById('retry') || {click() {}}).click(); void 0"

    @classmethod
    def error_page(cls, detail, timeout):
        """The program's error page once its detail names `detail`, or what shows instead."""
        tools = cls.program.tools
        deadline = time.monotonic() + timeout
        while True:
            try:
                page = tools.evaluate(cls.PAGE)
            except AssertionError:
                page = None  # between documents
            if page and detail in (page["detail"] or ""):
                return page
            if time.monotonic() > deadline:
                return page
            time.sleep(0.2)

    def assert_error_page_without_a_way_past(self, page, detail):
        self.assertIsNotNone(page)
        self.assertEqual(page["heading"], "The connection is not secure", page["text"][:2000])
        self.assertEqual(page["detail"], detail)
        self.assertEqual(page["address"], world().login_url)
        self.assertEqual(page["button"], "Try again")
        self.assertEqual(page["links"], [])
        for bypass in ("proceed", "unsafe", "anyway", "continue", "advanced"):
            self.assertNotIn(bypass, page["text"].lower())

    def assert_handshakes_only(self, events):
        self.assertEqual([e for e in events if e["kind"] != "tls_error"], [])
        self.assertGreater(len(events), 0, "the engine never tried the server")

    def test_an_untrusted_certificate_shows_the_programs_page_and_nothing_reaches_the_server(self):
        self.assert_error_page_without_a_way_past(
            self.untrusted, "the certificate was not accepted")
        self.assertTrue(self.untrusted["href"].startswith("data:text/html"), self.untrusted["href"])
        self.assert_handshakes_only(self.untrusted_events)
        self.assertGreater(colours(self.untrusted_shot), 2)

    def test_a_certificate_for_another_name_shows_the_page_again(self):
        self.assert_error_page_without_a_way_past(
            self.wrong_name, "the certificate belongs to another site")
        self.assert_handshakes_only(self.wrong_name_events)
        refused = self.program.relay_events("server_certificate_error")
        self.assertEqual([e["web_error_status"] for e in refused], [5, 1])
        self.assertEqual({e["uri"] for e in refused}, {world().login_url})

    def test_try_again_with_a_trusted_certificate_loads_the_login_page(self):
        self.assertEqual([(load["visit"], load["href"]) for load in self.loads],
                         [(0, world().login_url)])
        self.assertEqual(len(world().server.requests("/login.php")), 1)
        self.assertEqual(self.program.tools.evaluate("document.title"), "Login - e2e")


class ChromiumKeyboardFocus(unittest.TestCase):
    """The page's own focus on the Chromium-backed stand-in: a headless page starts
    without it; the program's MoveFocus brings the page to the front, and the engine's
    window losing the system's focus (to a notice bar's button) takes it away."""

    def test_the_page_has_the_focus_at_start_and_again_when_the_bar_that_took_it_hides(self):
        program = Program(self.addCleanup, "focus", [[]])
        program.wait_for_load(world().login_url)
        tools = program.tools
        self.assertTrue(tools.wait_until("document.hasFocus()", timeout=10))
        tools.evaluate("window.focusRecord = [];"
                       "addEventListener('focus', function () { focusRecord.push('focus'); });"
                       "addEventListener('blur', function () { focusRecord.push('blur'); }); true")
        program.command("newversion")
        bar = "OndravaManagerUpdateNotice"
        deadline = time.monotonic() + 15
        while not program.wine.probe("shown", TITLE, bar).startswith("visible"):
            self.assertLess(time.monotonic(), deadline, "no update bar")
            time.sleep(0.2)
        # Tab past the page's last element: the bar's first button takes the keyboard.
        program.command("tabout", "1")
        self.assertIn("move focus handled=1", program.engine_log.read_text(errors="replace"))
        self.assertEqual(program.wine.probe("focus", TITLE).strip(), "Button\tRe&start")
        self.assertTrue(tools.wait_until("focusRecord.join() === 'blur'", timeout=10),
                        tools.evaluate("focusRecord.join()"))
        self.assertFalse(tools.evaluate("document.hasFocus()"))
        # Later by its key: the bar hides and the page has the keyboard again.
        window, = wt.find_x_window(TITLE)
        wt.xdotool("windowfocus", "--sync", window)
        wt.xdotool("key", "alt+l")
        self.assertTrue(tools.wait_until("focusRecord.join() === 'blur,focus'", timeout=10),
                        tools.evaluate("focusRecord.join()"))
        self.assertTrue(tools.evaluate("document.hasFocus()"))
        self.assertTrue(program.wine.probe("shown", TITLE, bar).startswith("hidden"))
        self.assertEqual(program.close(), 0, program.stderr()[-2000:])


__all__ = ["ChromiumRemotePage", "ChromiumHoldingPage", "ChromiumLocalPages", "ChromiumProfile",
           "ChromiumFailures", "ChromiumCertificateErrors", "ChromiumKeyboardFocus"]
