"""The Windows program over a long run, under Wine: the offer to restart an updated
engine, the end of the user's session, the restart after a system update and the
administrator's single sign-on switch. On the engine double (the calls, in order)
and on the Chromium-backed stand-in (the profile, so the sign-in, kept).

Loaded by wine_tests.py, which owns the display and the Wine template; run a
class on its own with `run-wine-tests.sh EngineLifetime`.
"""

import re
import time
import unittest
from pathlib import Path

import chromium_e2e as ce
import wine_tests as wt

TITLE = wt.TITLE
UPDATE_BAR = "OndravaManagerUpdateNotice"
POLICY_VALUE = "SingleSignOnWithWindowsAccount"


def identifier():
    text = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    return re.search(r'^set\(ONDRAVA_IDENTIFIER "([^"]+)"\)', text, re.M).group(1)


def wait_for_bar(wine, state, timeout=15):
    deadline = time.monotonic() + timeout
    shown = ""
    while time.monotonic() < deadline:
        shown = wine.probe("shown", TITLE, UPDATE_BAR)
        if shown.startswith(state):
            return shown.split()
        time.sleep(0.2)
    raise AssertionError("the update bar is not %s: %s" % (state, shown))


class EngineLifetime(unittest.TestCase):
    """On the double: `newversion` raises NewBrowserVersionAvailable, `endsession` sends
    the end of a session to the program's window; closing the controller makes the
    double raise BrowserProcessExited a little later."""

    def test_update_bar_shows_its_texts_and_later_holds_until_the_next_start(self):
        engine = wt.EngineDouble(self.addCleanup)
        self.assertIn("ICoreWebView2Environment.add_NewBrowserVersionAvailable", engine.lines())
        self.assertEqual(engine.wine.probe("shown", TITLE, UPDATE_BAR).strip(), "none")
        start = len(engine.lines())
        self.assertIn("NewBrowserVersionAvailable raised=1", engine.send("newversion"))
        shown = wait_for_bar(engine.wine, "visible")
        self.assertEqual(shown[:4], ["visible", "0", "0", "1280"])
        engine.wait_for(lambda lines: "ICoreWebView2Controller.put_Bounds=0 0 1280 %d"
                        % (820 - int(shown[4])) in lines[start:], "the view below the bar")
        texts = engine.wine.probe("texts", TITLE).splitlines()
        for text in ("Static\tAn update of Ondrava Manager's web engine is ready",
                     "Button\tRe&start", "Button\t&Later"):
            self.assertIn(text, texts)
        # Nothing else happens while it shows: no restart on a guess.
        time.sleep(0.5)
        self.assertNotIn("ICoreWebView2Controller.Close", engine.lines()[start:])
        # Alt+L chooses Later: the bar goes, the view gets its whole area back.
        window, = wt.find_x_window(TITLE)
        wt.xdotool("windowfocus", "--sync", window)
        wt.xdotool("key", "alt+l")
        wait_for_bar(engine.wine, "hidden")
        engine.wait_for(lambda lines: "ICoreWebView2Controller.put_Bounds=0 0 1280 820"
                        in lines[start:], "the view's whole area")
        # Another update in the same run is not offered again.
        self.assertIn("NewBrowserVersionAvailable raised=1", engine.send("newversion"))
        time.sleep(0.5)
        self.assertTrue(engine.wine.probe("shown", TITLE, UPDATE_BAR).startswith("hidden"))
        self.assertNotIn("ICoreWebView2Controller.Close", engine.lines()[start:])

    def test_restart_waits_for_the_old_browser_and_brings_the_page_back_in_a_new_one(self):
        engine = wt.EngineDouble(self.addCleanup)
        page = "https://%s/login.php?section=hosts" % wt.server_host()
        engine.load(page)
        engine.send("newversion")
        wait_for_bar(engine.wine, "visible")
        start = len(engine.lines())
        engine.wine.probe("click", TITLE, "Re&start")
        # The update event is heard once the new view is set up, after its navigation.
        def set_up(lines):
            after = lines[start:]
            return ("ICoreWebView2.Navigate=" + page in after and "environment=2" in after and
                    "ICoreWebView2Environment.add_NewBrowserVersionAvailable"
                    in after[after.index("environment=2"):])
        engine.wait_for(set_up, "the page in the new engine", timeout=30)
        lines = engine.lines()[start:]
        # The view closed, the old browser process ended, then a new environment on
        # the same profile folder.
        close = lines.index("ICoreWebView2Controller.Close")
        exited = lines.index("BrowserProcessExited raised=1")
        created = lines.index("environment=2")
        self.assertLess(close, exited)
        self.assertLess(exited, created)
        self.assertIn("ICoreWebView2Environment.remove_BrowserProcessExited=removed", lines)
        folders = [line for line in engine.lines() if line.startswith("profile_folder=")]
        self.assertEqual(len(folders), 2)
        self.assertEqual(folders[0], folders[1])
        # The new engine's updates are heard, the old one's no more.
        self.assertIn("ICoreWebView2Environment.remove_NewBrowserVersionAvailable=removed",
                      lines)
        self.assertIn("ICoreWebView2Environment.add_NewBrowserVersionAvailable", lines[created:])
        wait_for_bar(engine.wine, "hidden")
        self.assertIn("NewBrowserVersionAvailable raised=1", engine.send("newversion"))
        wait_for_bar(engine.wine, "visible")

    def test_the_end_of_a_session_closes_the_view_and_waits_for_the_browser(self):
        engine = wt.EngineDouble(self.addCleanup)
        record = engine.send("endsession")
        self.assertIn("WM_QUERYENDSESSION answered=1", record)
        ended = record.index("WM_ENDSESSION returned")
        # Before the announcement returned: the view closed and the browser process
        # ended, so the profile is written before the system ends the process.
        self.assertLess(record.index("ICoreWebView2Controller.Close"), ended)
        self.assertLess(record.index("BrowserProcessExited raised=1"), ended)
        self.assertNotIn("The web engine's browser process did not end", engine.wine.stderr_path
                         .read_text())


class MachinePolicy(unittest.TestCase):
    """The administrator's single sign-on switch, from HKLM\\SOFTWARE\\Policies, reaches the
    environment's options; the double records what the engine read."""

    def start(self, *value):
        wine = wt.Wine("policy")
        self.addCleanup(wine.stop)
        if value:
            key = r"HKLM\SOFTWARE\Policies\%s" % identifier()
            result = wine.run("reg", "add", key, "/v", POLICY_VALUE, *value, "/f", "/reg:64")
            self.assertEqual(result.returncode, 0, result.stderr)
        log = wine.root / "engine.log"
        app = wine.start_application({
            "ONDRAVA_ENGINE_DOUBLE_LOG": wt.windows_path(log),
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wt.windows_path(
                wt.BUILD / "tests/win32/fake-runtime")})
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            lines = log.read_text().splitlines() if log.exists() else []
            found = [line for line in lines
                     if line.startswith("AllowSingleSignOnUsingOSPrimaryAccount=")]
            if found:
                wine.probe("close", TITLE)
                app.wait(timeout=30)
                wine.stderr_file.close()
                return found, wine.stderr_path.read_text()
            time.sleep(0.1)
        raise AssertionError("the engine read no options")

    def test_single_sign_on_is_off_unless_the_administrator_turns_it_on(self):
        cases = [
            ((), "0", None),
            (("/t", "REG_DWORD", "/d", "1"), "1", None),
            (("/t", "REG_DWORD", "/d", "0"), "0", None),
            (("/t", "REG_SZ", "/d", "1"), "1", None),
            (("/t", "REG_DWORD", "/d", "2"), "0", '"2", not 1 (on) or 0 (off); it is ignored'),
            (("/t", "REG_SZ", "/d", "on"), "0", '"on", not 1 (on) or 0 (off); it is ignored'),
        ]
        for value, expected, report in cases:
            with self.subTest(value=value):
                read, stderr = self.start(*value)
                self.assertEqual(read, ["AllowSingleSignOnUsingOSPrimaryAccount=" + expected])
                if report:
                    self.assertIn("the machine policy %s is %s" % (POLICY_VALUE, report), stderr)
                else:
                    self.assertNotIn("machine policy", stderr)


class RestartAfterUpdate(unittest.TestCase):
    """Wine carries RegisterApplicationRestart out as a stub that names its arguments on
    its debug channel: the program's call, with its command line and flags, is read from
    there (what Windows does with it is not shown)."""

    def test_the_program_asks_to_come_back_after_an_update_but_not_after_a_crash(self):
        wine = wt.Wine("restart")
        self.addCleanup(wine.stop)
        app = wine.start_application({
            "WINEDEBUG": "-all,fixme+process",
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wt.windows_path(
                wt.BUILD / "tests/win32/fake-runtime")})
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        wt.find_x_window(TITLE)
        wine.probe("close", TITLE)
        self.assertEqual(app.wait(timeout=30), 0)
        wine.stderr_file.close()
        calls = re.findall(r"RegisterApplicationRestart (.*)", wine.stderr_path.read_text())
        # No command line; RESTART_NO_CRASH | RESTART_NO_HANG.
        self.assertEqual(calls, ['(L"",3)'])


class ChromiumEngineLifetime(unittest.TestCase):
    """On the Chromium-backed stand-in: `newversion` raises NewBrowserVersionAvailable;
    a closed view's browser ends (`close`: profile written) before the next environment
    may start on the same folder; `endsession` sends the end of a session to the
    program's window, then ends the process, and the browser with SIGKILL when it still
    runs, as the system would."""

    def test_restart_brings_the_page_back_in_a_new_browser_signed_in(self):
        program = ce.Program(self.addCleanup, "engine-restart", [[], []])
        program.report("load")
        program.command("newversion")
        wait_for_bar(program.wine, "visible")
        program.wine.probe("click", TITLE, "Re&start")
        loads = program.report("load", count=2)
        self.assertEqual([load["visit"] for load in loads], [0, 1])
        first, second = ce.world().server.requests("/login.php")[:2]
        self.assertEqual(second["cookie"], first["set_cookie"])
        log = program.engine_log.read_text(errors="replace")
        self.assertIn("environment=after the last one ended", log)
        self.assertLess(log.index("BrowserProcessExited raised=1"),
                        log.index("environment=after the last one ended"))
        wait_for_bar(program.wine, "hidden")
        self.assertEqual(program.close(), 0, program.stderr()[-2000:])

    def test_a_cookie_set_just_before_the_session_ends_is_sent_at_the_next_start(self):
        first = ce.Program(self.addCleanup, "session-end", [[]])
        first.report("load")
        cookie = ce.world().server.requests("/login.php")[0]["set_cookie"]
        self.assertTrue(cookie)
        # The session ends a moment after the sign-in: well before the browser would
        # write its cookies by itself.
        with open(first.control, "a") as control:
            control.write("endsession\n")
        first.app.wait(timeout=60)
        log = first.engine_log.read_text(errors="replace")
        self.assertIn("WM_QUERYENDSESSION answered=1", log)
        self.assertIn("session ended", log)
        again = ce.Program(self.addCleanup, "session-end", [[]], wine=first.wine)
        self.assertTrue(again.report("load")[0]["hadCookie"])
        self.assertEqual(ce.world().server.requests("/login.php")[0]["cookie"], cookie)
        self.assertEqual(again.close(), 0, again.stderr()[-2000:])


__all__ = ["EngineLifetime", "MachinePolicy", "RestartAfterUpdate", "ChromiumEngineLifetime"]
