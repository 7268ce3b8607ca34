"""The keyboard and a screen reader in the main window: Tab and Shift+Tab walk
from the page through each shown bar's controls and back, one named stop per
press; F6 moves between the page and the bars; a closing bar gives the focus
back to the page; the permission bar and the not-responding notice are
announced when they appear. Keys are real X key presses; what has the focus is
what a screen reader hears of it: the AT-SPI focus events on the session's
accessibility bus."""

from __future__ import annotations

import time
import unittest

from ondrava_e2e import accessibility, bus, session, wayland, xinput

# The program's name on the accessibility bus: on Wayland the program takes the
# identifier as its name, which is also its app id.
APP = session.IDENTIFIER if wayland.mode() == "wayland" else "ondrava-manager"
PRESS_SETTLE = 0.8  # a key's focus events, the page process' included
BAR_READY_SECONDS = 1.4  # the permission bar takes no answer for a second
ANNOUNCING_ROLES = ("notification", "alert")
# The page's two fields, as its labels name them.
USER = "User"
PASSWORD = "Password"
PAGE_TITLE = "Login - e2e"


class KeyboardCase(unittest.TestCase):
    session: session.Session
    keyboard: xinput.Keyboard
    listener: accessibility.Listener
    run_: session.Run

    @classmethod
    def open_world(cls, name: str) -> None:
        cls.session = cls.enterClassContext(session.Session(name))  # type: ignore[attr-defined]
        world = cls.session
        address = cls.enterClassContext(  # type: ignore[attr-defined]
            bus.SessionBus(world.home / "bus")).address
        world.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The toolkit's bridge to the accessibility bus, which other classes keep off.
        world.env.pop("NO_AT_BRIDGE", None)
        cls.listener = accessibility.Listener(address)
        cls.addClassCleanup(cls.listener.close)  # type: ignore[attr-defined]
        cls.keyboard = xinput.Keyboard(world.xvfb.name)

    def start(self, actions: list[str], report: str) -> None:
        self.run_ = self.session.start([actions])
        self.addCleanup(self.session.close, self.run_)
        self.session.wait_for_report(report)
        self.assertTrue(self.listener.registered(APP, 10),
                        "the program is not on the accessibility bus; its standard error: "
                        f"{self.run_.stderr[-1000:]}")
        self.listener.pump(1.0)

    def press(self, chord: str) -> accessibility.Seen:
        """Presses a chord; the one control that took the focus, named and with a role.
        The page's own object, named by its title, takes it too on the way in."""
        mark = self.listener.mark()
        self.keyboard.key(self.run_.window.window_id, chord)
        self.listener.pump(PRESS_SETTLE)
        seen = [str(s) for s in self.listener.focus_since(mark)]
        stops: list[accessibility.Seen] = []
        for stop in self.listener.focus_since(mark):
            self.assertTrue(stop.name.strip(), f"{chord}: an unnamed object took the focus: {seen}")
            if not stops or (stops[-1].name, stops[-1].role) != (stop.name, stop.role):
                stops.append(stop)
        controls = [stop for stop in stops if not self.is_page(stop)]
        self.assertLessEqual(len(controls), 1, f"{chord}: more than one stop: {seen}")
        self.assertTrue(stops, f"{chord}: nothing took the focus")
        # The view's report and the page's come from two processes, in either
        # order on a loaded machine: the control is the stop, wherever it falls.
        return controls[0] if controls else stops[-1]

    @staticmethod
    def is_page(stop: accessibility.Seen) -> bool:
        return stop.name == PAGE_TITLE and stop.role in ("filler", "document web", "panel")

    def walk(self, chords: list[str]) -> list[str]:
        return [self.press(chord).name for chord in chords]

    def announced(self, mark: int, text: str, timeout: float) -> accessibility.Seen | None:
        return self.listener.wait_for(
            lambda seen: seen.kind == "object:state-changed:showing" and seen.detail == 1
            and seen.role in ANNOUNCING_ROLES and text in seen.name, mark, timeout)

    def left_to_right(self, *names: str) -> list[str]:
        """The named push buttons of the program's window as drawn, left to right."""
        found = self.listener.buttons(APP, names)
        self.assertEqual(sorted(found), sorted(names), f"buttons found: {found}")
        return [name for name, _ in sorted(found.items(), key=lambda item: item[1])]


class KeyboardFocusTest(KeyboardCase):
    """A page of two fields (the password field, its last, focused) with its
    permission bar above it and the find bar below it."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.open_world("keyboard-focus")

    def test_permission_bar(self) -> None:
        self.start(["ask_from_field"], "field_focused")
        mark = self.listener.mark()
        self.keyboard.key(self.run_.window.window_id, "Return")
        bar = self.announced(mark, "wants to", 30)
        self.assertIsNotNone(bar, "the permission bar was not announced: "
                             f"{[str(s) for s in self.listener.since(mark)]}")
        time.sleep(BAR_READY_SECONDS)
        first, second = self.left_to_right("Allow", "Block")

        # From the page's last field into the bar above it (the order wraps),
        # through its buttons as drawn, and back into the page at its first field.
        self.assertEqual(self.walk(["Tab", "Tab", "Tab"]), [first, second, USER])
        self.assertEqual(self.walk(["shift+Tab", "shift+Tab", "shift+Tab"]),
                         [second, first, PASSWORD])
        # F6 jumps from the page to the bar and back to the field the user left.
        self.assertEqual(self.walk(["F6", "F6", "shift+F6", "shift+F6"]),
                         [first, PASSWORD, first, PASSWORD])

        # Answered from the keyboard, the bar closes and the page has the focus.
        block_press = ["F6"] + (["Tab"] if first != "Block" else [])
        self.walk(block_press)
        answer = self.press("space")
        self.assertEqual(answer.name, PASSWORD, answer)
        self.assertEqual(self.session.wait_for_report("permission")[-1]["state"], "denied")

    def test_find_bar(self) -> None:
        self.start(["ask_from_field"], "field_focused")
        # Opened and closed by its keys, the bar gives the focus back to the field.
        self.assertEqual(self.walk(["ctrl+f", "Escape"]), ["Search", PASSWORD])
        # Below the page: Tab leaves the bar for the page's first field, Shift+Tab
        # from there reaches the bar's last control; the page's last field leads
        # into the bar again.
        self.assertEqual(self.walk(["ctrl+f", "Tab", "Tab", "Tab", "Tab"]),
                         ["Search", "Up", "Down", "Close", USER])
        self.assertEqual(self.walk(["shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab"]),
                         ["Close", "Down", "Up", "Search"])
        self.assertEqual(self.walk(["shift+Tab", "Tab"]), [PASSWORD, "Search"])
        # F6 goes to the page and back to the bar's first control.
        self.assertIn(self.press("F6").name, (PASSWORD, PAGE_TITLE))
        self.assertEqual(self.press("F6").name, "Search")
        closed = self.press("Escape")
        self.assertIn(closed.name, (PASSWORD, PAGE_TITLE), closed)
        # With no bar shown F6 leaves the focus where it is.
        mark = self.listener.mark()
        self.keyboard.key(self.run_.window.window_id, "F6")
        self.listener.pump(PRESS_SETTLE)
        self.assertEqual([str(s) for s in self.listener.focus_since(mark)
                          if (s.name, s.role) != (closed.name, closed.role)], [],
                         "F6 moved the focus with no bar shown")


class NotRespondingNoticeTest(KeyboardCase):
    """A page stuck in a script loop: the notice is announced and reached by F6."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.open_world("keyboard-not-responding")

    def test_notice_is_announced_and_reachable(self) -> None:
        self.start(["spin"], "spinning")
        mark = self.listener.mark()
        # Keys the page cannot answer: the engine notices those.
        for _ in range(3):
            self.keyboard.key(self.run_.window.window_id, "a")
            time.sleep(1)
        notice = self.announced(mark, "not responding", 30)
        self.assertIsNotNone(notice, "the notice was not announced: "
                             f"{[str(s) for s in self.listener.since(mark)]}")
        first, second = self.left_to_right("Wait", "Reload")
        self.assertEqual(self.walk(["F6", "Tab", "shift+Tab"]), [first, second, first])
        # Reload ends the stuck process and loads the page again.
        self.keyboard.key(self.run_.window.window_id, "alt+r")
        self.session.wait_for_report("load", count=2, timeout=60)


if __name__ == "__main__":
    unittest.main()
