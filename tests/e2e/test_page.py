"""What a remote page can do inside the application, and the way back from the
local content origin."""

from __future__ import annotations

import unittest

from ondrava_e2e import pages, session


def refusal(identifier: str) -> str:
    return f"Command {identifier} not allowed by ACL"


class RemotePageTest(unittest.TestCase):
    """The login page's own checks, run in one launch."""

    @classmethod
    def setUpClass(cls) -> None:
        # Closed again by unittest, also when the set-up below fails.
        cls.session = cls.enterClassContext(session.Session("remote-page"))
        cls.run_ = cls.session.start([["checks"]])
        cls.subframe = cls.session.wait_for_report("subframe")[0]
        cls.session.wait_for_report("checks_done")
        cls.session.close(cls.run_)
        cls.reports = {name: cls.session.server.reports(name)
                       for name in ("ipc", "acl", "surrogates", "action_failed")}

    def test_page_checks_ran_without_error(self) -> None:
        self.assertEqual(self.reports["action_failed"], [])

    def test_bridge_call_is_refused_with_the_acl_text(self) -> None:
        outcome = self.reports["acl"][0]["outcome"]
        self.assertEqual(outcome, {"available": True, "ok": False,
                                   "error": refusal("plugin:window|title")})

    def test_unpaired_surrogates_are_read_as_replacement_characters(self) -> None:
        # In a call's identifier and its arguments (escaped by the bridge
        # script), and raw in a message's key: the same on Windows.
        surrogates = self.reports["surrogates"][0]
        self.assertEqual(surrogates["identifier"], {
            "available": True, "ok": False, "error": refusal("plugin:window|ti\ufffdtle")})
        self.assertEqual(surrogates["args"], {
            "available": True, "ok": False, "error": refusal("plugin:window|title")})
        self.assertIn('wrong invocation key "%s\\xef\\xbf\\xbd"' % pages.LONE_SURROGATE_KEY,
                      self.run_.stderr)

    def test_ipc_object_is_frozen_and_cannot_be_replaced(self) -> None:
        ipc = self.reports["ipc"][0]
        self.assertEqual(ipc["type"], "object")
        self.assertEqual(ipc["postMessageType"], "function")
        self.assertTrue(ipc["frozen"])
        self.assertIs(ipc["writable"], False)
        self.assertIs(ipc["configurable"], False)
        self.assertTrue(ipc["sameAfterAssign"])
        self.assertTrue(ipc["postMessageSameAfterAssign"])
        self.assertTrue(ipc["redefineThrew"])

    def test_subframe_has_no_bridge(self) -> None:
        self.assertEqual(self.subframe["bridgeType"], "undefined")

    def test_messages_with_a_guessed_key_get_no_answer(self) -> None:
        # Had any forged message been answered, the genuine call would have been
        # settled by it, with the forged command's name in the text.
        self.assertGreater(self.subframe["forged"], 0)
        self.assertEqual(self.subframe["outcome"]["error"], refusal("plugin:window|title"))
        dropped = [line for line in self.run_.stderr.splitlines()
                   if pages.GUESSED_KEY in line]
        self.assertTrue(dropped, "no diagnostic names the guessed key on standard error")


class LocalOriginTest(unittest.TestCase):
    """A page that goes to the local origin gets the holding page, whose script
    sends the web view straight back to the login page. Nothing else in play
    requests /login.php a second time: the login page itself never does, and an
    unserved local origin would leave an error page. The notice itself is not
    checked on screen: with WebKitGTK the view stayed blank while the return
    navigation was pending, even when the server held its answer for seconds."""

    def test_holding_page_returns_to_the_login_page(self) -> None:
        with session.Session("local-origin") as world:
            run = world.start([["go_local"], []])
            try:
                leaving = world.wait_for_report("leaving")[0]
                loads = world.wait_for_report("load", count=2)
            finally:
                status = world.close(run)
            self.assertEqual(leaving["target"], pages.LOCAL_ORIGIN + "/")
            self.assertEqual([load["visit"] for load in loads], [0, 1])
            requests = world.server.requests("/login.php")
            self.assertEqual(len(requests), 2)
            # The same profile carries on: the return visit sends the first one's cookie.
            self.assertEqual(requests[1]["cookie"], requests[0]["set_cookie"])
            self.assertEqual(status, 0, run.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()
