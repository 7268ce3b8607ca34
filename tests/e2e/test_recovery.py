"""A page whose process dies comes back by itself, signed in, until it keeps
dying; a page stuck in a script loop is named, and the user chooses between
waiting and reloading. Processes are ended with real signals and the notice's
buttons are pressed with real keys."""

from __future__ import annotations

import os
import signal
import time
import unittest

from ondrava_e2e import launcher, session, xinput

# The page comes back within two seconds of its process' death; a sanitizer
# build's host reacts more slowly on a loaded machine.
RECOVERY_LIMIT = 2.0 * (3 if os.environ.get("ONDRAVA_E2E_SANITIZED") == "ON" else 1)


def web_processes(pid: int) -> list[int]:
    """The live page processes of the program."""
    return [child for child, name in launcher.running_tree(pid) if name == "WebKitWebProces"]


class RecoveryCase(unittest.TestCase):
    session: session.Session
    run_: session.Run

    def login_requests(self) -> list[dict]:
        return self.session.server.requests("/login.php")

    def web_process(self) -> int:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if processes := web_processes(self.run_.process.pid):
                return processes[0]
            time.sleep(0.1)
        self.fail("the program has no page process")

    def wait_for_login_requests(self, count: int, timeout: float) -> bool:
        return self.session.server.wait_for(
            lambda events: len([e for e in events if e["kind"] == "request"
                                and e["path"] == "/login.php"]) >= count, timeout)


class PageProcessDeathTest(RecoveryCase):
    """SIGKILL of the signed-in page's process, three times within a minute."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("page-process-death"))
        cls.keyboard = xinput.Keyboard(cls.session.xvfb.name)
        cls.run_ = cls.session.start([[]] * 6)
        cls.addClassCleanup(cls.session.close, cls.run_)

    def test_deaths_in_order(self) -> None:
        server = self.session.server
        self.session.wait_for_report("load", timeout=60)
        self.assertIsNotNone(self.login_requests()[0].get("set_cookie"))

        # The first two deaths: the login page comes back by itself, signed in.
        for death in (1, 2):
            killed = self.web_process()
            os.kill(killed, signal.SIGKILL)
            killed_at = time.monotonic()
            self.assertTrue(self.wait_for_login_requests(death + 1, 30),
                            f"death {death}: the page did not come back")
            seconds = time.monotonic() - killed_at
            print(f"death {death}: page requested again after {seconds:.2f} s", flush=True)
            self.assertLess(seconds, RECOVERY_LIMIT)
            self.assertTrue(self.login_requests()[-1]["had_cookie"],
                            "the page came back without its sign-in")
            self.session.wait_for_report("load", count=death + 1, timeout=30)
            self.assertNotIn(killed, web_processes(self.run_.process.pid))

        # The third within the minute: the stopped page, no loop.
        os.kill(self.web_process(), signal.SIGKILL)
        time.sleep(4)
        self.assertEqual(len(self.login_requests()), 3, "the page was loaded again")
        self.session.screenshot("stopped-page", self.run_.window)
        self.keyboard.key(self.run_.window.window_id, "ctrl+a")
        time.sleep(0.5)
        page_text = self.keyboard.primary_selection()
        if page_text is not None:  # None on Wayland, where the look above stands alone
            self.assertIn("This page stopped working", page_text)
            self.assertIn(f"127.0.0.1:{self.session.port}/login.php", page_text)

        # Its focused Reload button, pressed from the keyboard, loads the page.
        self.keyboard.key(self.run_.window.window_id, "Return")
        loads = self.session.wait_for_report("load", count=4, timeout=30)
        self.assertTrue(loads[-1]["hadCookie"])
        self.assertEqual(server.reports("action_failed"), [])


class NotRespondingTest(RecoveryCase):
    """A page spinning in a script loop: the notice, Wait, then Reload."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("not-responding"))
        cls.keyboard = xinput.Keyboard(cls.session.xvfb.name)
        cls.run_ = cls.session.start([["spin"], []])
        cls.addClassCleanup(cls.session.close, cls.run_)

    def poke_until_notice(self) -> None:
        """Keys the page cannot answer; the engine notices those, and the
        notice comes ten seconds after the page stopped answering."""
        for _ in range(3):
            self.keyboard.key(self.run_.window.window_id, "a")
            time.sleep(1)
        time.sleep(11)

    def test_wait_then_reload(self) -> None:
        window_id = self.run_.window.window_id
        self.session.wait_for_report("spinning", timeout=60)
        spinning = self.web_process()

        self.poke_until_notice()
        self.session.screenshot("not-responding", self.run_.window)
        # Wait hides the notice and leaves the page alone: its Reload key is gone.
        self.keyboard.key(window_id, "alt+w")
        time.sleep(1)
        self.keyboard.key(window_id, "alt+r")
        time.sleep(3)
        self.assertEqual(len(self.login_requests()), 1, "the page was reloaded after Wait")
        self.assertIn(spinning, web_processes(self.run_.process.pid))

        # Still stuck a full period later: named again, and Reload ends the
        # process and brings the page back, signed in.
        time.sleep(8)
        self.session.screenshot("not-responding-again", self.run_.window)
        self.keyboard.key(window_id, "alt+r")
        self.assertTrue(self.wait_for_login_requests(2, 30), "Reload did not load the page")
        self.assertTrue(self.login_requests()[-1]["had_cookie"])
        self.session.wait_for_report("load", count=2, timeout=30)
        self.assertNotIn(spinning, web_processes(self.run_.process.pid))


if __name__ == "__main__":
    unittest.main()
