"""A local page (the probe build's bundle) calling the bridge: granted calls are
answered, calls outside the local grants are refused."""

from __future__ import annotations

import unittest

from ondrava_e2e import pages, session


class LocalPageBridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        # Closed again by unittest, also when the set-up below fails.
        cls.session = cls.enterClassContext(
            session.Session("probe", app_variable="ONDRAVA_E2E_PROBE_APP"))
        run = cls.session.start([["go_probe"]])
        try:
            cls.probe = cls.session.wait_for_report("probe")[0]
            cls.window = cls.session.inspector.top_levels(run.process.pid)[0]
        finally:
            cls.status = cls.session.close(run)
            cls.stderr = run.stderr

    def test_probe_runs_on_the_local_origin(self) -> None:
        self.assertEqual(self.probe["origin"], pages.LOCAL_ORIGIN)
        self.assertEqual(self.probe["href"], pages.LOCAL_ORIGIN + "/probe.html")

    def test_granted_calls_are_answered(self) -> None:
        cases = {
            "title": "Ondrava Manager",
            "version": "1.0.20",
            "join": "alpha/beta/gamma.txt",
        }
        for key, expected in cases.items():
            with self.subTest(call=key):
                self.assertEqual(self.probe[key], {"ok": True, "value": expected})

    def test_call_outside_the_grants_is_refused(self) -> None:
        self.assertEqual(self.probe["setTitle"],
                         {"ok": False,
                          "error": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(self.probe["titleAfter"], {"ok": True, "value": "Ondrava Manager"})
        self.assertEqual(self.window.title, "Ondrava Manager")

    def test_process_ends_with_status_0(self) -> None:
        self.assertEqual(self.status, 0, self.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()
