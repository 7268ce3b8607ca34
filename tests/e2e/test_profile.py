"""The browsing profile across launches, and command-line arguments."""

from __future__ import annotations

import shutil
import unittest

from ondrava_e2e import session

# Arguments a user, a desktop file or another program might pass: none of them
# may change what the application does.
IGNORED_ARGUMENTS = (
    "--help", "--version", "https://example.invalid/other.php", "--profile=/tmp/elsewhere",
    "--disable-web-security", "-v", "",
)


class ProfileTest(unittest.TestCase):
    def test_cookie_survives_a_restart_and_not_a_deleted_profile(self) -> None:
        with session.Session("profile") as world:
            first = self._launch(world)
            self.assertFalse(first["had_cookie"])
            self.assertTrue(first.get("set_cookie"))
            self.assertTrue(world.profile_dir.is_dir(), "no profile folder after the first run")

            second = self._launch(world)
            self.assertEqual(second["cookie"], first["set_cookie"])

            shutil.rmtree(world.profile_dir)
            third = self._launch(world)
            self.assertFalse(third["had_cookie"])
            self.assertNotEqual(third.get("set_cookie"), first["set_cookie"])
            self.assertTrue(world.profile_dir.is_dir(), "profile folder not recreated")

    def _launch(self, world: session.Session, args: tuple[str, ...] = ()) -> dict:
        run = world.start([[]], args=args)
        try:
            world.wait_for_report("load")
        finally:
            status = world.close(run)
        self.assertEqual(status, 0, run.stderr[-2000:])
        requests = world.server.requests("/login.php")
        self.assertEqual(len(requests), 1)
        return requests[0]


class ArgumentsTest(unittest.TestCase):
    def test_arguments_change_nothing(self) -> None:
        with session.Session("arguments") as world:
            plain = world.start([[]])
            try:
                world.wait_for_report("load")
                plain_window = world.inspector.top_levels(plain.process.pid)[0]
            finally:
                self.assertEqual(world.close(plain), 0, plain.stderr[-2000:])
            token = world.server.requests("/login.php")[0]["set_cookie"]

            with_args = world.start([[]], args=IGNORED_ARGUMENTS)
            try:
                load = world.wait_for_report("load")[0]
                window = world.inspector.top_levels(with_args.process.pid)[0]
            finally:
                status = world.close(with_args)

            self.assertEqual(status, 0, with_args.stderr[-2000:])
            self.assertEqual(load["href"], world.server.login_url)
            self.assertEqual([r["path"] for r in world.server.snapshot()
                              if r["kind"] == "request"], ["/login.php"])
            # Same profile: the first run's cookie comes back.
            self.assertEqual(world.server.requests("/login.php")[0]["cookie"], token)
            # On Wayland the compositor, not the program, places each window.
            placed = world.display != "wayland"
            self.assertEqual(
                (window.title, window.x if placed else 0, window.y if placed else 0,
                 window.width, window.height, window.min_size, window.icons),
                (plain_window.title, plain_window.x if placed else 0,
                 plain_window.y if placed else 0, plain_window.width, plain_window.height,
                 plain_window.min_size, plain_window.icons))


if __name__ == "__main__":
    unittest.main()
