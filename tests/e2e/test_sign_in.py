"""Signing in to a server beyond the page: the engine's own dialog for HTTP
authentication, and the program's choice of a client certificate, both answered
from the keyboard."""

from __future__ import annotations

import contextlib
import time
import unittest
from collections.abc import Iterator

from ondrava_e2e import pki, server, session, xdisplay, xinput


# On weston's X11 backend the keyboard's focus sometimes leaves the program's
# window a few seconds after it shows and does not come back (no wl_keyboard
# enter follows in the protocol log); this dialog, typed into from its first
# moment, lost its keys in two runs of three.
FOCUS_LOST = ("on weston the keyboard's focus at times leaves the window for good, and "
              "this class types every step")


class HttpAuthenticationTest(unittest.TestCase):
    def test_the_engine_asks_for_the_user_and_password_and_sends_them(self) -> None:
        session.needs_x11(FOCUS_LOST)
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
    file that holds it, and the server sees it. A file that holds none says why, and the
    user chooses again or goes on without."""

    CHOOSER = "Choose a certificate to sign in to 127.0.0.1"
    WHAT_NOW = " Choose another file, or continue without a certificate."

    @contextlib.contextmanager
    def _signing_in(self, world: session.Session) -> Iterator[tuple[session.Run, server.TestServer]]:
        """The program on a page that goes to a server asking for a certificate from the
        test CA; the files to choose are in the home folder."""
        # The file chooser keeps its settings; with no session bus for the desktop's
        # settings store, they stay in memory.
        world.env["GSETTINGS_BACKEND"] = "memory"
        keys = world.keys
        # The handshake waits while the user chooses, through every unusable file.
        other = server.TestServer(world.port + 2, keys.server_cert, keys.server_key,
                                  client_ca=keys.ca_cert, handshake_timeout=120)
        with other:
            world.server.other_origin = other.origin
            run = world.start([["go_whoami"]])
            try:
                yield run, other
            finally:
                world.close(run)

    def _window(self, world: session.Session, run: session.Run, title: str,
                seen: set[int]) -> xdisplay.TopLevel:
        """The program's window titled `title` that is none of `seen`, which it joins."""
        deadline = time.monotonic() + session.START_TIMEOUT
        while time.monotonic() < deadline:
            found = next((w for w in world.inspector.top_levels(run.process.pid)
                          if w.title == title and w.window_id not in seen), None)
            if found is not None:
                seen.add(found.window_id)
                time.sleep(1)  # keys typed before it is shown would be lost
                return found
            time.sleep(0.2)
        titles = [w.title for w in world.inspector.top_levels(run.process.pid)]
        self.fail(f"no new window titled {title!r}; the program shows {titles}")

    def _choose(self, run: session.Run, keyboard: xinput.Keyboard,
                chooser: xdisplay.TopLevel, name: str) -> None:
        # Ctrl+L opens the chooser's location field (or selects what it holds). The
        # files are kept in the home folder and typed from there: the field's completion
        # lists each folder on the way, and files that other programs make and remove in
        # /tmp meanwhile garble the typed path and leave GTK's completion leaking names.
        path = "~/" + name
        for attempt in range(3):
            before = session.keys_pressed(run)
            keyboard.key(chooser.window_id, "ctrl+l")
            time.sleep(1)
            if attempt:
                keyboard.key(chooser.window_id, "ctrl+a")  # what the last attempt typed
            keyboard.type(chooser.window_id, path)
            # Every key must arrive before Return chooses what was typed: Control and L,
            # (Control and A,) then a key or more a character.
            if session.keys_arrived(run, before, 2 + 2 * bool(attempt) + len(path)):
                break
        time.sleep(1)
        keyboard.key(chooser.window_id, "Return")

    def _texts(self, keyboard: xinput.Keyboard, dialog: xdisplay.TopLevel) -> list[str] | None:
        """The dialog's texts as the keyboard reaches them: a text label takes the focus
        with its text selected, which makes it the PRIMARY selection. None on Wayland,
        which has no PRIMARY selection that the test can read."""
        if keyboard.primary_selection() is None:
            return None
        texts: list[str] = []
        for _ in range(5):
            keyboard.key(dialog.window_id, "Tab")
            text = keyboard.primary_selection()
            if text and text not in texts:
                texts.append(text)
        return texts

    def test_the_chosen_certificate_reaches_the_server(self) -> None:
        with session.Session("client-certificate") as world:
            pki.create_client_certificate(world.keys, "agent-desk-7").replace(
                world.home / "agent-desk-7.pem")
            with self._signing_in(world) as (run, other):
                keyboard = xinput.Keyboard(world.xvfb.name)
                chooser = self._window(world, run, self.CHOOSER, set())
                world.screenshot("client-certificate-choice")
                self._choose(run, keyboard, chooser, "agent-desk-7.pem")
                seen = other.wait_for(lambda events: other.requests("/whoami.php"), 30)
            self.assertTrue(seen, "the page did not reach the server")
            self.assertEqual(seen[0]["client"], "agent-desk-7")

    def test_files_that_hold_no_usable_certificate_say_why_until_one_does(self) -> None:
        with session.Session("client-certificate-again") as world:
            made = pki.create_client_certificate(world.keys, "agent-desk-7")
            pki.with_encrypted_key(made, world.home / "agent-desk-7-protected.pem")
            pki.as_der(made, world.home / "agent-desk-7.der")
            made.replace(world.home / "agent-desk-7.pem")
            unusable = [
                ("agent-desk-7-protected.pem",
                 "Its private key is protected by a password, which Ondrava Manager cannot "
                 "ask for."),
                ("agent-desk-7.der",
                 "It is not a PEM text file. Ondrava Manager reads the certificate and its "
                 "private key from a PEM file, or from a PKCS #12 file (.p12) without a "
                 "password."),
            ]
            with self._signing_in(world) as (run, other):
                keyboard = xinput.Keyboard(world.xvfb.name)
                windows: set[int] = set()
                for name, reason in unusable:
                    chooser = self._window(world, run, self.CHOOSER, windows)
                    self._choose(run, keyboard, chooser, name)
                    problem = self._window(world, run,
                                           f"The certificate in {name} cannot be used", windows)
                    world.screenshot("client-certificate-problem-" + name)
                    texts = self._texts(keyboard, problem)
                    if texts is not None:
                        self.assertIn(reason + self.WHAT_NOW, texts)
                    self.assertFalse(other.requests("/whoami.php"),
                                     "the page went on while the user was choosing")
                    keyboard.key(problem.window_id, "alt+c")  # Choose another file
                chooser = self._window(world, run, self.CHOOSER, windows)
                self._choose(run, keyboard, chooser, "agent-desk-7.pem")
                seen = other.wait_for(lambda events: other.requests("/whoami.php"), 30)
            self.assertTrue(seen, "the page did not reach the server")
            self.assertEqual([request["client"] for request in seen], ["agent-desk-7"])

    def test_continuing_without_after_an_unusable_file_goes_on_without_a_certificate(
            self) -> None:
        with session.Session("client-certificate-without") as world:
            (world.home / "notes.pem").write_text("desk 7: ask the office for the certificate\n")
            with self._signing_in(world) as (run, other):
                keyboard = xinput.Keyboard(world.xvfb.name)
                windows: set[int] = set()
                chooser = self._window(world, run, self.CHOOSER, windows)
                self._choose(run, keyboard, chooser, "notes.pem")
                problem = self._window(world, run, "The certificate in notes.pem cannot be used",
                                       windows)
                texts = self._texts(keyboard, problem)
                if texts is not None:
                    self.assertIn("It holds no certificate." + self.WHAT_NOW, texts)
                keyboard.key(problem.window_id, "alt+w")  # Continue without
                seen = other.wait_for(lambda events: other.requests("/whoami.php"), 30)
            self.assertTrue(seen, "the page did not reach the server")
            self.assertEqual([request["client"] for request in seen], [None])


if __name__ == "__main__":
    unittest.main()
