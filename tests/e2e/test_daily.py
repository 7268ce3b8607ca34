"""A day at the agency: the error page that recovers by itself, the browser keys,
downloads, the process name, and centring under a window manager. Keys and mouse
buttons are real X input events."""

from __future__ import annotations

import pathlib
import subprocess
import time
import unittest

from Xlib import X, display as xdisplay

from ondrava_e2e import launcher, pages, pki, session, xinput

CONTENT = (1280, 820)


def comm_of(pid: int) -> str:
    return subprocess.run(["ps", "-o", "comm=", "-p", str(pid)], capture_output=True,
                          text=True, timeout=10).stdout.strip()


NO_PAGE_TEXT = "Wayland: the page's text is read through the X PRIMARY selection"


class ErrorPageTest(unittest.TestCase):
    """The server is down at start: the product's error page shows, and the login
    page loads by itself once the server is back."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("error-page"))
        cls.keyboard = xinput.Keyboard(cls.session.xvfb.name)
        cls.session.server.stop_listening()
        cls.run_ = cls.session.start([[]])
        cls.addClassCleanup(cls.session.close, cls.run_)
        time.sleep(4)  # the refused load, then the error page
        cls.shot, cls.painted = cls.session.screenshot("error-page", cls.run_.window)
        cls.keyboard.key(cls.run_.window.window_id, "ctrl+a")
        time.sleep(0.5)
        cls.page_text = cls.keyboard.primary_selection()
        cls.comm = comm_of(cls.run_.process.pid)
        cls.session.server.start_listening()
        cls.recovered_at = time.monotonic()
        cls.loads = cls.session.server.wait_for_report("load", timeout=45)
        cls.recovery_seconds = time.monotonic() - cls.recovered_at

    def test_error_page_says_what_happened_and_offers_a_retry(self) -> None:
        self.assertTrue(self.painted, f"nothing painted; see {self.shot}")
        if self.page_text is None:
            self.skipTest(NO_PAGE_TEXT)
        self.assertIn("The Ondrava server is not answering", self.page_text)
        self.assertIn("Try again", self.page_text)
        self.assertIn(f"127.0.0.1:{self.session.port}/login.php", self.page_text)
        # The engine's own message is shown, as text, as the detail.
        self.assertIn("Details:", self.page_text)

    def test_login_page_loads_by_itself_when_the_server_is_back(self) -> None:
        self.assertEqual(len(self.loads), 1)
        self.assertLess(self.recovery_seconds, 40)

    def test_process_keeps_the_program_name(self) -> None:
        self.assertEqual(self.comm, "ondrava-manager")


class CertificateErrorTest(unittest.TestCase):
    """The test CA is not trusted: the page explains, offers no way around the
    check, and "Try again" tries the same page again."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("certificate-error"))
        cls.keyboard = xinput.Keyboard(cls.session.xvfb.name)
        cls.session.trust_bundle = pki.SYSTEM_CA_BUNDLE  # the host's own, without the test CA
        cls.run_ = cls.session.start([[]])
        cls.addClassCleanup(cls.session.close, cls.run_)
        window_id = cls.run_.window.window_id
        time.sleep(4)
        cls.session.screenshot("certificate-error", cls.run_.window)
        cls.keyboard.key(window_id, "ctrl+a")
        time.sleep(0.5)
        cls.page_text = cls.keyboard.primary_selection()
        cls.handshakes_before = len(cls.tls_errors())
        time.sleep(3)
        cls.handshakes_idle = len(cls.tls_errors())
        # The focused "Try again" button, pressed from the keyboard.
        cls.keyboard.key(window_id, "Return")
        cls.retried = cls.session.server.wait_for(
            lambda events: len([e for e in events if e["kind"] == "tls_error"])
            > cls.handshakes_idle, 15)

    @classmethod
    def tls_errors(cls) -> list[dict]:
        return [e for e in cls.session.server.snapshot() if e["kind"] == "tls_error"]

    def test_the_failure_is_explained_without_a_way_around_it(self) -> None:
        if self.page_text is None:
            self.skipTest(NO_PAGE_TEXT)
        self.assertIn("The connection is not secure", self.page_text)
        self.assertIn("issuer is not trusted", self.page_text)
        for bypass in ("anyway", "proceed", "continue", "accept"):
            self.assertNotIn(bypass, self.page_text.lower())
        self.assertEqual(self.session.server.requests("/login.php"), [])

    def test_no_retry_on_a_timer_but_try_again_retries_the_page(self) -> None:
        self.assertGreater(self.handshakes_before, 0)
        self.assertEqual(self.handshakes_idle, self.handshakes_before)
        self.assertTrue(self.retried, "Try again did not try the page again")
        self.assertEqual(self.session.server.requests("/login.php"), [])


class BrowserKeysTest(unittest.TestCase):
    """Back from an inline PDF by key and by mouse button, reload, find and print."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("browser-keys"))
        cls.keyboard = xinput.Keyboard(cls.session.xvfb.name)
        plan = [["go_pdf"], ["go_pdf"], [], ["watch_selection"]]
        cls.run_ = cls.session.start(plan)
        cls.addClassCleanup(cls.session.close, cls.run_)
        cls.window_id = cls.run_.window.window_id

    def wait_for_requests(self, path: str, count: int, timeout: float = 30) -> None:
        found = self.session.server.wait_for(
            lambda events: len([e for e in events if e["kind"] == "request"
                                and e["path"] == path]) >= count, timeout)
        self.assertTrue(found, f"{path} was not requested {count} times: "
                               f"{self.session.server.snapshot()[-8:]}")

    def wait_for_login_page(self, shown: int) -> None:
        """Waits until the login page has been shown `shown` times, loaded or restored."""
        found = self.session.server.wait_for(
            lambda events: len([e for e in events if e["kind"] == "report"
                                and e["report"]["name"] in ("load", "restored")]) >= shown, 30)
        self.assertTrue(found, f"the login page did not come back: "
                               f"{self.session.server.snapshot()[-6:]}")

    def test_keys_in_order(self) -> None:
        server = self.session.server
        # Visit 0 leaves for the PDF; Alt+Left comes back (visit 1).
        self.wait_for_requests("/document.pdf", 1)
        time.sleep(2)
        self.session.screenshot("inline-pdf", self.run_.window)
        self.keyboard.key(self.window_id, "alt+Left")
        self.wait_for_login_page(2)

        # Visit 1 leaves for the PDF again; the mouse's back button comes back.
        self.wait_for_requests("/document.pdf", 2)
        time.sleep(2)
        self.keyboard.click(self.window_id, 8)
        self.wait_for_login_page(3)

        # F5 reloads: the server sees one more request for the login page.
        time.sleep(1)
        self.keyboard.key(self.window_id, "F5")
        self.session.wait_for_report("watching", timeout=30)
        self.assertEqual(len(server.requests("/login.php")), 4)

        # Ctrl+F opens the find bar (the page gets shorter); typing finds the word.
        time.sleep(1)
        heights = len(server.reports("resize"))
        self.keyboard.key(self.window_id, "ctrl+f")
        self.keyboard.type(self.window_id, "Management")
        self.keyboard.key(self.window_id, "Return")
        selections = self.session.wait_for_report("selection", timeout=15)
        self.assertEqual(selections[-1]["text"].lower(), "management")
        resized = server.wait_for_report("resize", timeout=10, count=heights + 1)
        self.assertLess(resized[-1]["innerHeight"], CONTENT[1])
        self.session.screenshot("find-bar", self.run_.window)
        # Escape closes it: the page is full height again.
        self.keyboard.key(self.window_id, "Escape")
        resized = server.wait_for_report("resize", timeout=10, count=heights + 2)
        self.assertEqual(resized[-1]["innerHeight"], CONTENT[1])

        # Ctrl+P opens the print dialog, a second top-level of the process.
        self.keyboard.key(self.window_id, "ctrl+p")
        deadline = time.monotonic() + 20
        dialogs = []
        while time.monotonic() < deadline and not dialogs:
            dialogs = [w for w in self.session.inspector.top_levels(self.run_.process.pid)
                       if w.window_id != self.window_id]
            time.sleep(0.2)
        self.assertTrue(dialogs, "no print dialog appeared")
        self.session.screenshot("print-dialog")
        self.assertIn("Print", dialogs[0].title or "")
        self.keyboard.key(dialogs[0].window_id, "Escape")


class ZoomHeldTest(unittest.TestCase):
    """The main window holds the zoom at 100 %: zoom chords and Ctrl+wheel change nothing."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("zoom-held"))
        cls.keyboard = xinput.Keyboard(cls.session.xvfb.name)
        cls.run_ = cls.session.start([[]])
        cls.addClassCleanup(cls.session.close, cls.run_)
        cls.window_id = cls.run_.window.window_id
        cls.session.wait_for_report("load")

    def test_zoom_chords_and_the_wheel_leave_the_page_as_it_is(self) -> None:
        server = self.session.server
        time.sleep(1)
        before = len(server.reports("resize"))
        # A zoom changes the page's size in CSS pixels, which fires a resize.
        self.keyboard.key(self.window_id, "ctrl+plus", "ctrl+equal", "ctrl+KP_Add",
                          "ctrl+minus", "ctrl+KP_Subtract")
        self.keyboard.scroll_with_control(self.window_id, 4)
        self.keyboard.scroll_with_control(self.window_id, 5)
        time.sleep(1.5)
        after_zoom_keys = len(server.reports("resize"))
        # The page does report a resize: the find bar takes room from it.
        self.keyboard.key(self.window_id, "ctrl+f")
        self.assertTrue(server.wait_for_report("resize", timeout=10, count=before + 1),
                        "the page reported no resize at all")
        self.assertEqual(after_zoom_keys, before,
                         f"the page was resized: {server.reports('resize')}")


class DownloadTest(unittest.TestCase):
    """The same file downloaded twice gives two files; the window shows the downloads."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("downloads"))
        cls.run_ = cls.session.start([["download_twice"]])
        cls.addClassCleanup(cls.session.close, cls.run_)
        found = cls.session.server.wait_for(
            lambda events: len([e for e in events if e["kind"] == "request"
                                and e["path"] == "/report.csv"]) >= 2, 30)
        if not found:
            raise AssertionError(f"the page did not ask twice: {cls.session.server.snapshot()}")
        cls.folder = cls.session.home / "Downloads"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and len(cls.files()) < 2:
            time.sleep(0.2)
        time.sleep(1)
        cls.shot, _ = cls.session.screenshot("downloads", cls.run_.window)

    @classmethod
    def files(cls) -> list[pathlib.Path]:
        if not cls.folder.is_dir():
            return []
        return sorted(p for p in cls.folder.iterdir() if not p.name.endswith(".wkdownload"))

    def test_two_files_with_distinct_names_and_the_full_content(self) -> None:
        names = [p.name for p in self.files()]
        self.assertEqual(names, ["report (2).csv", "report.csv"])
        for path in self.files():
            self.assertEqual(path.read_bytes(), pages.REPORT_CSV, path.name)
            self.assertEqual(path.stat().st_mode & 0o111, 0, f"{path.name} is executable")

    def test_the_window_shows_the_downloads(self) -> None:
        # The download bar takes room from the page.
        heights = [r["innerHeight"] for r in self.session.server.reports("resize")]
        self.assertTrue(heights, "the page was never resized")
        self.assertLess(heights[-1], CONTENT[1])

    def test_the_page_stays(self) -> None:
        self.assertEqual(len(self.session.server.requests("/login.php")), 1)


class LongNameDownloadTest(unittest.TestCase):
    """A suggested name too long for the file system arrives shortened, extension kept."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("download-long-name"))
        cls.run_ = cls.session.start([["download_long_name"]])
        cls.addClassCleanup(cls.session.close, cls.run_)
        if not cls.session.server.wait_for(
                lambda events: any(e["kind"] == "request" and e["path"] == "/long-name.csv"
                                   for e in events), 30):
            raise AssertionError(f"the page did not ask: {cls.session.server.snapshot()}")
        cls.folder = cls.session.home / "Downloads"
        # Complete once the engine renamed its in-progress file.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not (cls.finished() and not cls.in_progress()):
            time.sleep(0.2)

    @classmethod
    def finished(cls) -> list[pathlib.Path]:
        if not cls.folder.is_dir():
            return []
        return [p for p in cls.folder.iterdir() if not p.name.endswith(".wkdownload")]

    @classmethod
    def in_progress(cls) -> list[pathlib.Path]:
        if not cls.folder.is_dir():
            return []
        return [p for p in cls.folder.iterdir() if p.name.endswith(".wkdownload")]

    def test_the_file_arrives_complete_under_a_shortened_name(self) -> None:
        files = self.finished()
        self.assertEqual(len(files), 1, f"downloads: {[p.name for p in files]}")
        name = files[0].name
        self.assertEqual(self.in_progress(), [])
        self.assertTrue(name.endswith(".csv"), name)
        self.assertTrue(name.startswith("bookings-xxx"), name)
        self.assertLess(len(name), len(pages.LONG_NAME))
        # Room left for the engine's suffix while a download runs.
        self.assertLessEqual(len(name.encode()) + len(".wkdownload"), 255, name)
        self.assertEqual(files[0].read_bytes(), pages.REPORT_CSV)


def find_client(connection, pid: int):
    """The application's client window and the window manager's frame around it."""
    root = connection.screen().root
    pid_atom = connection.intern_atom("_NET_WM_PID")
    for frame in root.query_tree().children:
        pending = [frame]
        while pending:
            window = pending.pop()
            try:
                value = window.get_full_property(pid_atom, X.AnyPropertyType)
                if value is not None and value.value[0] == pid and \
                        window.get_attributes().map_state == X.IsViewable:
                    return window, frame
                pending.extend(window.query_tree().children)
            except Exception:  # noqa: BLE001 - windows come and go
                continue
    return None, None


class WindowManagerTest(unittest.TestCase):
    """Under a window manager the outer window, title bar included, is centred."""

    @classmethod
    def setUpClass(cls) -> None:
        session.needs_x11("it runs an X11 window manager and reads its frame; on Wayland "
                          "the compositor places windows")
        cls.session = cls.enterClassContext(session.Session("window-manager"))
        cls.enterClassContext(xinput.WindowManager(cls.session.xvfb.name, str(cls.session.home)))
        cls.session.server.reset([[]])
        stderr = cls.session.artifacts / "run-stderr.txt"
        cls.process = launcher.launch([cls.session.app], cls.session.trust_bundle,
                                      cls.session.env, stderr)
        cls.addClassCleanup(launcher.stop_tree, cls.process)
        cls.connection = xdisplay.Display(cls.session.xvfb.name)
        cls.addClassCleanup(cls.connection.close)
        deadline = time.monotonic() + session.START_TIMEOUT
        cls.client = cls.frame = None
        while time.monotonic() < deadline and cls.client is None:
            cls.client, cls.frame = find_client(cls.connection, cls.process.pid)
            time.sleep(0.2)
        if cls.client is None:
            raise AssertionError(f"no window: {stderr.read_text(errors='replace')[-2000:]}")
        cls.session.wait_for_report("load")
        time.sleep(1)
        cls.session.screenshot("window-manager")

    def test_outer_window_is_centred(self) -> None:
        root = self.connection.screen().root
        extents = self.client.get_full_property(
            self.connection.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
        self.assertIsNotNone(extents, "the window manager drew no frame")
        left, right, top, _bottom = extents.value
        self.assertGreater(top, 0)
        work = root.get_full_property(self.connection.intern_atom("_NET_WORKAREA"),
                                      X.AnyPropertyType)
        wx, wy, ww, wh = (work.value[:4] if work is not None
                          else (0, 0, self.session.xvfb.width, self.session.xvfb.height))
        # The outer size counts the side borders and the title bar, as on Windows.
        outer = (CONTENT[0] + left + right, CONTENT[1] + top)
        expected = (wx + int((ww - outer[0]) / 2), wy + int((wh - outer[1]) / 2))
        position = root.translate_coords(self.client, 0, 0)
        frame_corner = (position.x - left, position.y - top)
        self.assertEqual(frame_corner, expected)
        geometry = self.client.get_geometry()
        self.assertEqual((geometry.width, geometry.height), CONTENT)


if __name__ == "__main__":
    unittest.main()
