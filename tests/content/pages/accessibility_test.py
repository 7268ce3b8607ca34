"""The bundle's pages against axe-core's WCAG 2.2 AA rules and best practices,
in headless Chromium, and what a screen reader hears of the error page's
countdown.

The pages are written by bundle_pages_render as the program shows them. The
holding page sends the view on to the login page at once; that request is
aborted before it reaches the network, so that the page itself stays to be
checked.
"""

import argparse
import fcntl
import json
import os
import pathlib
import select
import subprocess
import sys
import tempfile
import time
import unittest

ARGS: argparse.Namespace

# Every rule of WCAG 2.0, 2.1 and 2.2 at levels A and AA, and the best practices.
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"]

# Samples the text of every live region (polite or assertive) from the start
# of the document: what a screen reader would be handed to announce.
LIVE_REGION_PROBE = r"""
(() => {
  const samples = window.__liveSamples = [];
  const politeness = (element) => {
    const live = element.getAttribute('aria-live');
    if (live) return live === 'off' ? null : live;
    const role = element.getAttribute('role');
    if (role === 'status' || role === 'log') return 'polite';
    if (role === 'alert') return 'assertive';
    return null;
  };
  const sample = (phase) => {
    for (const element of document.querySelectorAll('*')) {
      const kind = politeness(element);
      if (kind) samples.push({phase, kind, id: element.id, text: element.textContent.trim()});
    }
  };
  document.addEventListener('DOMContentLoaded', () => sample('parsed'));
  setInterval(() => sample('later'), 100);
})();
"""


class DevToolsPipe:
    """Chromium's DevTools protocol over --remote-debugging-pipe: one JSON
    message per NUL-terminated record on two inherited descriptors."""

    def __init__(self, chromium: str, profile: str):
        to_chromium_read, self._to_chromium = os.pipe()
        self._from_chromium, from_chromium_write = os.pipe()

        def as_descriptors_3_and_4() -> None:
            # Chromium takes commands on descriptor 3 and answers on 4; the
            # pipes are first moved above both so that neither is overwritten.
            reading = fcntl.fcntl(to_chromium_read, fcntl.F_DUPFD, 10)
            writing = fcntl.fcntl(from_chromium_write, fcntl.F_DUPFD, 10)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-pipe", f"--user-data-dir={profile}", "about:blank"],
            preexec_fn=as_descriptors_3_and_4, pass_fds=(3, 4),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chromium_read)
        os.close(from_chromium_write)
        self._buffer = b""
        self._next_id = 0
        self.events: list[dict] = []

    def close(self) -> None:
        # Asked to close, Chromium ends its helper processes before it exits;
        # killed, it leaves them writing into the profile being removed.
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError, TimeoutError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_chromium)
        os.close(self._from_chromium)

    def _read(self, deadline: float) -> dict:
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_chromium], [], [], left)[0]:
                raise TimeoutError("Chromium did not answer in time")
            chunk = os.read(self._from_chromium, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self._buffer += chunk
        record, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(record)

    def call(self, method: str, params: dict | None = None, session: str | None = None) -> dict:
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_chromium, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + 30
        while True:
            answer = self._read(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, method: str, timeout: float = 20) -> dict:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for index, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(index)
            try:
                self.events.append(self._read(deadline))
            except TimeoutError:
                break
        raise TimeoutError(f"no {method} within {timeout} s")


class BundlePages(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        # A helper process of Chromium that outlives it must not fail the test.
        cls.folder = tempfile.TemporaryDirectory(ignore_cleanup_errors=True)
        pages = pathlib.Path(cls.folder.name) / "pages"
        pages.mkdir()
        subprocess.run([ARGS.render, str(pages)], check=True)
        cls.pages = pages
        cls.axe = pathlib.Path(ARGS.axe).read_text(encoding="utf-8")
        cls.devtools = DevToolsPipe(ARGS.chromium, os.path.join(cls.folder.name, "profile"))

    @classmethod
    def tearDownClass(cls) -> None:
        cls.devtools.close()
        cls.folder.cleanup()

    def open_page(self, name: str, until: str = "Page.loadEventFired") -> tuple[str, dict]:
        """A new tab on the page; returns its session and the event `until`
        (by default the page's load event)."""
        devtools = self.devtools
        target = devtools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.addCleanup(devtools.call, "Target.closeTarget", {"targetId": target})
        session = devtools.call("Target.attachToTarget",
                                {"targetId": target, "flatten": True})["sessionId"]
        devtools.call("Page.enable", session=session)
        # Requests to the network (the holding page's redirect) are paused.
        devtools.call("Fetch.enable", {"patterns": [{"urlPattern": "http*"}]}, session=session)
        devtools.call("Page.addScriptToEvaluateOnNewDocument", {"source": LIVE_REGION_PROBE},
                      session=session)
        devtools.call("Page.navigate", {"url": (self.pages / name).as_uri()}, session=session)
        event = devtools.wait_for(until)
        if until == "Fetch.requestPaused":
            # An aborted navigation leaves the page that started it in place.
            devtools.call("Fetch.failRequest", {"requestId": event["params"]["requestId"],
                                                "errorReason": "Aborted"}, session=session)
            deadline = time.monotonic() + 20
            while self.evaluate(session, "document.readyState") != "complete":
                self.assertLess(time.monotonic(), deadline, "the page did not finish loading")
                time.sleep(0.1)
        return session, event

    def evaluate(self, session: str, expression: str):
        result = self.devtools.call("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True}, session=session)
        if "exceptionDetails" in result:
            raise AssertionError(f"script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def violations(self, session: str) -> list[str]:
        self.evaluate(session, self.axe + "\n;0")
        found = self.evaluate(session, """
            axe.run(document, {runOnly: {type: 'tag', values: %s}}).then((results) =>
              results.violations.map((rule) => rule.id + ': ' + rule.help + ' (' +
                rule.nodes.map((node) => node.target.join(' ')).join(', ') + ')'))
        """ % json.dumps(AXE_TAGS))
        ran = self.evaluate(session, "axe.getRules(%s).length" % json.dumps(AXE_TAGS))
        self.assertGreater(ran, 50, "axe-core ran too few rules to mean anything")
        return found

    def test_every_page_passes_the_rules(self) -> None:
        # The holding page leaves for the login page as it is parsed, before
        # its load event: it is checked once that navigation is refused.
        for name, until in [("holding.html", "Fetch.requestPaused"),
                            ("error-retrying.html", "Page.loadEventFired"),
                            ("error-certificate.html", "Page.loadEventFired"),
                            ("stopped.html", "Page.loadEventFired")]:
            with self.subTest(page=name):
                session, _ = self.open_page(name, until)
                self.assertEqual(self.violations(session), [])

    def test_the_holding_page_is_checked_before_it_leaves(self) -> None:
        session, paused = self.open_page("holding.html", "Fetch.requestPaused")
        self.assertTrue(paused["params"]["request"]["url"].startswith("https://"))
        self.assertEqual(self.evaluate(session, "location.protocol"), "file:")
        self.assertEqual(self.evaluate(session, "document.querySelector('h1').textContent"),
                         "Opening Ondrava Manager...")

    def test_the_retry_is_announced_politely_once(self) -> None:
        session, _ = self.open_page("error-retrying.html")
        # Long enough for the visible count to change twice (it starts at 4 s).
        time.sleep(2.5)
        samples = self.evaluate(session, "window.__liveSamples")
        self.assertEqual([s for s in samples if s["kind"] == "assertive"], [])
        parsed = [s["text"] for s in samples if s["phase"] == "parsed"]
        self.assertTrue(parsed and all(text == "" for text in parsed),
                        f"text present at load is not announced: {parsed}")
        said = {s["text"] for s in samples if s["phase"] == "later" and s["text"]}
        self.assertEqual(len(said), 1, f"announced: {sorted(said)}")
        self.assertRegex(said.pop(), r"^Trying again in \d seconds?\.$")
        timer = self.evaluate(session, "document.getElementById('countdown').getAttribute('role')")
        self.assertEqual(timer, "timer")

    def test_nothing_is_announced_without_a_retry(self) -> None:
        session, _ = self.open_page("error-certificate.html")
        time.sleep(0.5)
        samples = self.evaluate(session, "window.__liveSamples")
        self.assertEqual({s["text"] for s in samples if s["text"]}, set())


def main() -> None:
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True, help="the bundle_pages_render program")
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--axe", required=True, help="axe-core's axe.min.js")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
