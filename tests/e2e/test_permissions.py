"""What pages ask of the program: the permission bar, the answers kept in the
profile, the page's notifications on the desktop's notification service, and
spell checking in the page's fields."""

from __future__ import annotations

import pathlib
import subprocess
import time
import unittest

from ondrava_e2e import bus, server, session, xinput

ALLOW_KEY = "alt+a"  # the bar's buttons answer Alt and their underlined letter
BLOCK_KEY = "alt+b"
# The bar takes no answer for a second after it shows a request; a little more.
BAR_READY_SECONDS = 1.4


class PageAsks:
    """Shared steps: a session with a private session bus and a notification service."""

    session: session.Session
    keyboard: xinput.Keyboard
    service: bus.NotificationService

    @classmethod
    def open_world(cls, name: str) -> None:
        cls.session = cls.enterClassContext(session.Session(name))  # type: ignore[attr-defined]
        world = cls.session
        address = cls.enterClassContext(bus.SessionBus(world.home / "bus")).address  # type: ignore[attr-defined]
        world.env["DBUS_SESSION_BUS_ADDRESS"] = address
        cls.service = cls.enterClassContext(bus.NotificationService(address))  # type: ignore[attr-defined]
        cls.keyboard = xinput.Keyboard(world.xvfb.name)

    def start(self, actions: list[str]) -> session.Run:
        run = self.session.start([actions])
        self.addCleanup(self.session.close, run)  # type: ignore[attr-defined]
        self.session.wait_for_report("load")
        time.sleep(0.5)
        return run

    def resizes(self) -> list[int]:
        return [r["innerHeight"] for r in self.session.server.reports("resize")]

    def ask(self, run: session.Run, answer_key: str | None) -> tuple[dict, list[int]]:
        """Clicks the page, which asks; answers on the bar when a key is given. Returns
        the page's report of the answer and the page's heights since the click."""
        before = len(self.resizes())
        self.keyboard.click(run.window.window_id, 1, 400, 500)
        if answer_key is not None:
            # The bar takes its room from the page, which reports the smaller height.
            shown = self.session.server.wait_for(lambda events: len(self.resizes()) > before, 30)
            assert shown, "no bar appeared above the page"
            time.sleep(BAR_READY_SECONDS)
            self.keyboard.key(run.window.window_id, answer_key)
        answer = self.session.wait_for_report("permission")[-1]
        time.sleep(0.5)
        return answer, self.resizes()[before:]

    def answers_path(self) -> pathlib.Path:
        return self.session.profile_dir / "permissions.tsv"

    def answers_file(self) -> str:
        path = self.answers_path()
        return path.read_text() if path.exists() else ""

    def write_answers(self, text: str) -> None:
        self.answers_path().parent.mkdir(parents=True, exist_ok=True)
        self.answers_path().write_text(text)


class AllowTest(PageAsks, unittest.TestCase):
    """Allowed once, notifications reach the desktop and come back as clicks; the answer
    is given again after a restart without a bar."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.open_world("permission-allow")

    def test_allowed_page_notifies_and_the_answer_is_kept(self) -> None:
        run = self.start(["notify"])
        full_height = run.window.height
        answer, heights = self.ask(run, ALLOW_KEY)
        self.assertEqual(answer["state"], "granted")
        self.assertLess(heights[0], full_height, heights)

        shown = self.service.wait_for_notification()
        self.assertIsNotNone(shown, "no notification reached the notification service")
        self.assertEqual((shown["summary"], shown["body"]),
                         ("New booking 4711", "Prague, 2 nights, 3 guests"))
        self.assertIn("default", shown["actions"])
        self.service.click(shown["id"])
        self.session.wait_for_report("notification_click")
        # The page's close() withdraws it from the desktop.
        with self.service.lock:
            self.service.lock.wait_for(lambda: shown["id"] in self.service.closed, 10)
            self.assertIn(shown["id"], self.service.closed)
        origin = self.session.server.origin
        self.assertEqual(self.answers_file(), f"{origin}\tnotifications\tallow\n")
        # The bar went away once answered: the page has its height back.
        self.session.server.wait_for(lambda events: self.resizes()[-1] > heights[0], 10)
        self.assertEqual(self.resizes()[-1], full_height, self.resizes())
        self.session.close(run)

        again = self.start(["notify"])
        answer, heights = self.ask(again, None)
        self.assertEqual(answer["state"], "granted")
        self.assertEqual(heights, [], "the bar asked again")
        self.assertIsNotNone(self.service.wait_for_notification(2))


class BlockTest(PageAsks, unittest.TestCase):
    """Blocked once, the page is refused again after a restart without a bar; a frame of
    another origin is refused without a bar."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.open_world("permission-block")
        keys = cls.session.keys
        cls.other = cls.enterClassContext(
            server.TestServer(cls.session.port + 1, keys.server_cert, keys.server_key))
        cls.session.server.other_origin = cls.other.origin

    def test_a_frame_of_another_origin_is_refused_without_a_bar(self) -> None:
        run = self.start(["notify_frame"])
        self.assertTrue(self.other.wait_for_report("frame_ready", 30), "the frame did not load")
        time.sleep(0.5)
        before = len(self.resizes())
        self.keyboard.click(run.window.window_id, 1, 400, 500)
        reports = self.other.wait_for_report("frame_permission", 30)
        self.assertTrue(reports, "the frame reported nothing")
        self.assertEqual(reports[-1]["state"], "denied")
        time.sleep(0.5)
        self.assertEqual(self.resizes()[before:], [], "a bar appeared for the frame")
        self.assertEqual(self.answers_file(), "")

    def test_blocked_page_is_refused_again_after_a_restart(self) -> None:
        run = self.start(["notify"])
        self.assertEqual(self.ask(run, BLOCK_KEY)[0]["state"], "denied")
        self.assertEqual(self.answers_file(), f"{self.session.server.origin}\tnotifications\tblock\n")
        self.session.close(run)

        again = self.start(["notify"])
        answer, heights = self.ask(again, None)
        self.assertEqual(answer["state"], "denied")
        self.assertEqual(heights, [], "the bar asked again")
        self.assertIsNone(self.service.wait_for_notification(1, timeout=1))


# As many answers as a profile keeps, with origins as long as an answer's may be
# (512 characters): a file of about 2 MiB.
def full_answers(last_line: str) -> str:
    lines = []
    for at in range(1, 4096):
        origin = f"https://{at}."
        lines.append(origin + "o" * (512 - len(origin)) + "\tscreen-sharing\tblock\n")
    return "".join(lines) + last_line


class AnswersFileTest(PageAsks, unittest.TestCase):
    """A full answers file is read to its end; one that cannot be read whole is never
    written over."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.open_world("permission-file")

    def test_a_full_file_of_long_origins_is_read_to_the_end(self) -> None:
        self.write_answers(full_answers(f"{self.session.server.origin}\tnotifications\tblock\n"))
        run = self.start(["notify"])
        answer, heights = self.ask(run, None)
        self.assertEqual(answer["state"], "denied")
        self.assertEqual(heights, [], "the bar asked about an answer the file holds")

    def test_a_file_read_only_in_part_is_not_written_over(self) -> None:
        # Larger than the program ever writes: whatever follows the part read
        # would be lost.
        text = full_answers("#" * (3 * 1024 * 1024))
        self.write_answers(text)
        run = self.start(["notify"])
        answer, heights = self.ask(run, ALLOW_KEY)
        self.assertEqual(answer["state"], "granted")
        self.assertTrue(heights, "no bar")
        self.session.close(run)
        self.assertTrue(self.answers_file() == text, "the answers file was written over")
        self.assertIn("cannot read the permission answers", run.stderr)


class OneAnswerTest(PageAsks, unittest.TestCase):
    """Two requests in a row: a double press of Alt+A, or a held Alt+A, answers the
    first only; the second waits on the bar for an answer of its own."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.open_world("permission-one-answer")

    def test_repeated_presses_answer_the_first_request_only(self) -> None:
        presses = {
            "double": lambda window: self.keyboard.key(window, ALLOW_KEY, ALLOW_KEY),
            # What a held key sends: presses every few hundredths of a second.
            "held": lambda window: self.keyboard.repeat(window, ALLOW_KEY, 12, 0.04),
        }
        server = self.session.server

        def answers() -> list[dict]:
            return server.reports("permission")[self.seen["permission"]:] + \
                server.reports("location")[self.seen["location"]:]

        for name, press in presses.items():
            with self.subTest(name):
                self.answers_path().unlink(missing_ok=True)
                run = self.start(["ask_twice"])
                try:
                    self.seen = {kind: len(server.reports(kind))
                                 for kind in ("permission", "location")}
                    before = len(self.resizes())
                    self.keyboard.click(run.window.window_id, 1, 400, 500)
                    shown = server.wait_for(lambda events: len(self.resizes()) > before, 30)
                    self.assertTrue(shown, "no bar appeared above the page")
                    time.sleep(BAR_READY_SECONDS)
                    press(run.window.window_id)
                    self.assertTrue(server.wait_for(lambda events: answers(), 10), "no answer")
                    time.sleep(2)
                    self.assertEqual([a["state"] for a in answers()], ["granted"],
                                     "the second request was answered by the same press")
                    first = answers()[0]["name"]
                    self.assertEqual(len(self.answers_file().splitlines()), 1, self.answers_file())
                    # The second is still asked, and takes its own answer.
                    self.keyboard.key(run.window.window_id, BLOCK_KEY)
                    self.assertTrue(server.wait_for(lambda events: len(answers()) > 1, 20),
                                    "the second request got no answer")
                    self.assertEqual([(a["name"], a["state"]) for a in answers()],
                                     [(first, "granted"),
                                      ("location" if first == "permission" else "permission",
                                       "denied")])
                    # The page hears the answer before the program has written it.
                    deadline = time.monotonic() + 10
                    while len(self.answers_file().splitlines()) < 2 and \
                            time.monotonic() < deadline:
                        time.sleep(0.2)
                    self.assertEqual(sorted(self.answers_file().splitlines()),
                                     sorted([f"{server.origin}\tnotifications\t" +
                                             ("allow" if first == "permission" else "block"),
                                             f"{server.origin}\tlocation\t" +
                                             ("allow" if first == "location" else "block")]))
                finally:
                    # The next round starts its own program.
                    self.session.close(run)


class LeavingPageTest(PageAsks, unittest.TestCase):
    """A page of another origin starts leaving for the login page's origin and asks
    while that page loads: the bar and the kept answer name the page that asked."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.open_world("permission-leaving")
        keys = cls.session.keys
        cls.other = cls.enterClassContext(
            server.TestServer(cls.session.port + 2, keys.server_cert, keys.server_key))
        cls.session.server.other_origin = cls.other.origin

    def test_the_page_that_asks_is_named_while_another_loads(self) -> None:
        run = self.start(["go_leaving_asker"])
        ready = self.other.wait_for_report("asker_ready", 30)
        self.assertTrue(ready, "the asking page did not load")
        time.sleep(0.5)
        # A click that a busy compositor drops is made again; one that the page saw
        # is not, since each starts another request.
        for _ in range(3):
            self.clicked = time.monotonic()
            self.keyboard.click(run.window.window_id, 1, 400, 500)
            if self.other.wait_for_report("asker_clicked", 5):
                break
        else:
            self.fail("no click reached the asking page")
        # The leaving page's own reports are cancelled with its loads; the kept
        # answer says whom the bar named. The slow page commits only later.
        self.assertTrue(self.session.server.wait_for(
            lambda events: self.session.server.requests("/slow.php"), 5), "the page did not leave")
        time.sleep(1 + BAR_READY_SECONDS)
        self.keyboard.key(run.window.window_id, ALLOW_KEY)
        time.sleep(1)
        self.assertLess(time.monotonic() - self.clicked, server.SLOW_PAGE_SECONDS,
                        "the slow page may have committed before the answer")
        self.assertEqual(self.answers_file(), f"{self.other.origin}\tnotifications\tallow\n")


class SpellingTest(unittest.TestCase):
    """With an English dictionary installed and an English locale, a misspelt word in a
    text field is marked (a red underline) and a correct one is not."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(session.Session("spelling"))
        cls.session.env["LANG"] = "en_US.UTF-8"
        cls.keyboard = xinput.Keyboard(cls.session.xvfb.name)

    def red_pixels(self, name: str, box: dict) -> int:
        shot, _ = self.session.screenshot(name)
        left = int(self.run_.window.x + box["x"])
        top = int(self.run_.window.y + box["y"])
        crop = f"{int(box['width'])}x{int(box['height']) + 4}+{left}+{top}"
        # Pixels much redder than they are green or blue.
        result = subprocess.run(
            ["convert", str(shot), "-crop", crop, "+repage", "-fx",
             "(r - max(g, b)) > 0.35 ? 1 : 0", "-format", "%[fx:mean*w*h]", "info:"],
            capture_output=True, text=True, timeout=60)
        return round(float(result.stdout.strip() or 0))

    def test_a_misspelt_word_is_marked(self) -> None:
        self.run_ = self.session.start([["focus_user"]])
        self.addCleanup(self.session.close, self.run_)
        box = self.session.wait_for_report("user_field")[-1]
        self.keyboard.type(self.run_.window.window_id, "booking travel ")
        time.sleep(1.5)
        self.assertEqual(self.red_pixels("spelling-correct", box), 0)
        self.keyboard.key(self.run_.window.window_id, "ctrl+a")
        self.keyboard.type(self.run_.window.window_id, "bokking travvel ")
        deadline = time.monotonic() + 10
        marked = 0
        while marked == 0 and time.monotonic() < deadline:
            time.sleep(0.5)
            marked = self.red_pixels("spelling-misspelt", box)
        self.assertGreater(marked, 0, "no word was marked as misspelt")


if __name__ == "__main__":
    unittest.main()
