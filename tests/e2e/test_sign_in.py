"""Sign-in the engine offers by itself: its dialog for a server that asks for HTTP
authentication, answered from the keyboard."""

from __future__ import annotations

import time
import unittest

from ondrava_e2e import server, session, xinput


class HttpAuthenticationTest(unittest.TestCase):
    def test_the_engine_asks_for_the_user_and_password_and_sends_them(self) -> None:
        with session.Session("http-auth") as world:
            run = world.start([["go_auth"]])
            try:
                asked = world.server.wait_for(
                    lambda events: world.server.requests("/auth.php"), session.START_TIMEOUT)
                self.assertTrue(asked, "the page did not go to /auth.php")
                time.sleep(2)  # the dialog comes up over the page
                keyboard = xinput.Keyboard(world.xvfb.name)
                world.screenshot("http-auth-dialog")
                keyboard.type(run.window.window_id, server.AUTH_USER)
                keyboard.key(run.window.window_id, "Tab")
                keyboard.type(run.window.window_id, server.AUTH_PASSWORD)
                keyboard.key(run.window.window_id, "Return")
                world.wait_for_report("auth_ok")
            finally:
                world.close(run)
            self.assertEqual([r["authorized"] for r in world.server.requests("/auth.php")],
                             [False, True])


if __name__ == "__main__":
    unittest.main()
