"""The bridge against the real engine: page scripts cannot watch it, a page's
origin is its own document's, and page state ends with its document."""

from __future__ import annotations

import os
import unittest

from ondrava_e2e import session


def refusal(identifier: str) -> str:
    return f"Command {identifier} not allowed by ACL"


class HostilePageTest(unittest.TestCase):
    """A remote page that listens everywhere and patches built-ins."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("hostile-page"))
        run = cls.session.start([["hostile"]])
        try:
            cls.hostile = cls.session.wait_for_report("hostile")[0]
            cls.failed = cls.session.server.reports("action_failed")
        finally:
            cls.status = cls.session.close(run)
            cls.stderr = run.stderr

    def test_hooks_were_live_and_saw_no_message(self) -> None:
        self.assertEqual(self.failed, [])
        # The hooks did run: they saw the page's own arguments.
        self.assertGreater(self.hostile["hooked"], 0)
        self.assertEqual(self.hostile["bodies"], [])
        self.assertEqual(self.hostile["relayEvents"], 0)
        self.assertEqual(self.hostile["mutations"], 0)

    def test_the_bridge_still_answers_under_the_hooks(self) -> None:
        outcomes = self.hostile["outcomes"]
        self.assertEqual(outcomes, [
            {"ok": False, "error": refusal("plugin:window|title")},
            {"ok": False, "error": refusal("plugin:app|version")},
            {"ok": False, "error": refusal("plugin:event|listen")},
        ])

    def test_process_ends_with_status_0(self) -> None:
        self.assertEqual(self.status, 0, self.stderr[-2000:])


class NavigationBurstTest(unittest.TestCase):
    """A remote page fires calls without pause while it navigates to the local
    origin, again and again: every answer it gets is a refusal."""

    # A sanitizer build answers each call many times slower than a page can
    # make one: its pages pace their calls, and fewer visits keep the run short.
    SANITIZED = os.environ.get("ONDRAVA_E2E_SANITIZED") == "ON"
    VISITS = 5 if SANITIZED else 20
    ACTION = "burst_paced" if SANITIZED else "burst"

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("navigation-burst"))
        # Each visit leaves for the local holding page, which comes back.
        run = cls.session.start([[cls.ACTION]] * cls.VISITS + [[]])
        try:
            cls.session.wait_for_report("load", count=cls.VISITS + 1, timeout=180)
            cls.bursts = cls.session.wait_for_report("burst", count=cls.VISITS, timeout=30)
        finally:
            cls.status = cls.session.close(run)
            cls.stderr = run.stderr

    def test_nothing_was_granted(self) -> None:
        self.assertEqual(len(self.bursts), self.VISITS)
        for burst in self.bursts:
            with self.subTest(visit=burst["visit"]):
                self.assertEqual(burst["granted"], 0, burst)
                self.assertEqual(burst["other"], 0, burst)
        # The answers did reach the leaving pages: the check ran while they left.
        self.assertGreater(sum(burst["refused"] for burst in self.bursts), 0)

    def test_process_ends_with_status_0(self) -> None:
        self.assertEqual(self.status, 0, self.stderr[-2000:])


class RestoredPageTest(unittest.TestCase):
    """A page restored from the back-forward cache is a new document to the
    window: its calls are answered again, and to it."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("restored-page"))
        run = cls.session.start([["away_and_back"]])
        try:
            cls.before = cls.session.wait_for_report("call_before_leaving")[0]
            cls.after = cls.session.wait_for_report("call_after_return")
        finally:
            cls.status = cls.session.close(run)
            cls.stderr = run.stderr

    def test_answered_before_leaving_and_after_return(self) -> None:
        expected = {"available": True, "ok": False, "error": refusal("plugin:app|version")}
        outcome = ("available", "ok", "error")
        self.assertEqual({key: self.before.get(key) for key in outcome}, expected)
        self.assertEqual([{key: after.get(key) for key in outcome} for after in self.after],
                         [expected])

    def test_process_ends_with_status_0(self) -> None:
        self.assertEqual(self.status, 0, self.stderr[-2000:])


class DocumentStateTest(unittest.TestCase):
    """A local page's listeners and unanswered calls end when it navigates to
    another local page (the probe build)."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(
            session.Session("document-state", app_variable="ONDRAVA_E2E_PROBE_APP"))
        run = cls.session.start([["go_listen"]])
        try:
            cls.first = cls.session.wait_for_report("listen_first")[0]
            cls.second = cls.session.wait_for_report("listen_second")[0]
        finally:
            cls.status = cls.session.close(run)
            cls.stderr = run.stderr

    def test_the_first_page_heard_its_own_event(self) -> None:
        self.assertEqual(self.first["heard"], ["to-first"])

    def test_the_next_page_gets_none_of_its_events_or_answers(self) -> None:
        self.assertEqual(self.second["stray"], [])
        self.assertEqual(self.second["answers"], 300)
        self.assertEqual(self.second["wrong"], [])
        # Its own listener works.
        self.assertEqual(self.second["own"], ["own"])

    def test_process_ends_with_status_0(self) -> None:
        self.assertEqual(self.status, 0, self.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()
