"""Signing in to a server beyond the page: the engine's own dialog for HTTP
authentication, and the program's choice of a client certificate, both answered
from the keyboard."""

from __future__ import annotations

import time
import unittest

from ondrava_e2e import pki, server, session, xinput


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


class ClientCertificateTest(unittest.TestCase):
    """A server that asks for a client certificate: the program lets the user choose the
    file that holds it, and the server sees it."""

    def test_the_chosen_certificate_reaches_the_server(self) -> None:
        with session.Session("client-certificate") as world:
            # The file chooser keeps its settings; with no session bus for the desktop's
            # settings store, they stay in memory.
            world.env["GSETTINGS_BACKEND"] = "memory"
            keys = world.keys
            # Kept in the home folder and typed from there: the location field's completion
            # lists each folder on the way, and files that other programs make and remove in
            # /tmp meanwhile garble the typed path and leave GTK's completion leaking names.
            chosen = world.home / "agent-desk-7.pem"
            pki.create_client_certificate(keys, "agent-desk-7").replace(chosen)
            other = server.TestServer(world.port + 2, keys.server_cert, keys.server_key,
                                      client_ca=keys.ca_cert)
            with other:
                world.server.other_origin = other.origin
                run = world.start([["go_whoami"]])
                try:
                    deadline = time.monotonic() + session.START_TIMEOUT
                    dialog = None
                    while dialog is None and time.monotonic() < deadline:
                        dialog = next((w for w in world.inspector.top_levels(run.process.pid)
                                       if w.window_id != run.window.window_id), None)
                        time.sleep(0.2)
                    self.assertIsNotNone(dialog, "no certificate choice appeared")
                    self.assertEqual(dialog.title, "Choose a certificate to sign in to 127.0.0.1")
                    world.screenshot("client-certificate-choice")
                    keyboard = xinput.Keyboard(world.xvfb.name)
                    # Ctrl+L opens the chooser's location field; keys typed before it is
                    # shown would be lost.
                    keyboard.key(dialog.window_id, "ctrl+l")
                    time.sleep(1)
                    keyboard.type(dialog.window_id, "~/" + chosen.name)
                    time.sleep(1)
                    world.screenshot("client-certificate-path")
                    keyboard.key(dialog.window_id, "Return")
                    seen = other.wait_for(lambda events: other.requests("/whoami.php"), 30)
                finally:
                    world.close(run)
            self.assertTrue(seen, "the page did not reach the server")
            self.assertEqual(seen[0]["client"], "agent-desk-7")


if __name__ == "__main__":
    unittest.main()
