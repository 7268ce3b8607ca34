"""The main window as the display server sees it, on a large and on a small
screen, and at twice the density."""

from __future__ import annotations

import os
import pathlib
import struct
import time
import unittest

from ondrava_e2e import session, wayland

TITLE = "Ondrava Manager"
CONTENT = (1280, 820)
MINIMUM = (1024, 700)


def centred_offset(available: int, outer: int) -> int:
    return int((available - outer) / 2)  # truncates toward zero


# The images of icon.ico that the program gives its window besides the first.
LARGER_ICON_SIDES = (32, 48, 64, 128)


def icon_images_argb(ico: pathlib.Path) -> list[tuple[int, int, list[int]]]:
    """The 32-bit bitmap images of an .ico file, in directory order, as
    _NET_WM_ICON words; PNG images are left out."""
    data = ico.read_bytes()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1 or count < 1:
        raise ValueError(f"{ico} is no icon file")
    images = []
    for index in range(count):
        width, height, _, _, _, _, _, offset = struct.unpack_from("<BBBBHHII", data,
                                                                6 + 16 * index)
        width, height = width or 256, height or 256
        if data[offset:offset + 4] == b"\x89PNG":
            continue
        header_size, _, _, _, bpp = struct.unpack_from("<IiiHH", data, offset)
        if bpp != 32:
            raise ValueError(f"image {index + 1} of {ico} has {bpp} bits per pixel")
        pixels = []
        rows = data[offset + header_size: offset + header_size + width * height * 4]
        for row in reversed(range(height)):  # bitmap rows are stored bottom up
            for column in range(width):
                b, g, r, a = rows[(row * width + column) * 4:(row * width + column) * 4 + 4]
                pixels.append((a << 24) | (r << 16) | (g << 8) | b)
        images.append((width, height, pixels))
    return images


class WindowIconChecks:
    """The window's icon on X11: the first image of icon.ico, and its larger
    images for the title bar at a higher scale and for task switchers."""

    def check_window_icons(self, window) -> None:
        if self.session.display == "wayland":
            self.skipTest("Wayland: GTK 3 gives a window no icon of its own there; the "
                          "desktop file's Icon= names it, found by the app id")
        icon_file = os.environ.get("ONDRAVA_E2E_ICON")
        if not icon_file:
            self.skipTest("ONDRAVA_E2E_ICON is not set")
        images = icon_images_argb(pathlib.Path(icon_file))
        expected = [images[0]] + [image for image in images if image[0] in LARGER_ICON_SIDES]
        shown = {(w, h): pixels for w, h, pixels in window.icons}
        self.assertEqual(sorted(shown), sorted((w, h) for w, h, _ in expected))
        for width, height, pixels in expected:
            with self.subTest(size=width):
                self.assertEqual(shown[(width, height)], pixels)


class MainWindowTest(WindowIconChecks, unittest.TestCase):
    """One launch on a 1920 x 1080 screen: what the window is, then closing it."""

    @classmethod
    def setUpClass(cls) -> None:
        # Closed again by unittest, also when the set-up below fails.
        cls.session = cls.enterClassContext(session.Session("main-window"))
        cls.run_ = cls.session.start([[]])
        cls.session.wait_for_report("load")
        cls.shot, cls.painted = cls.session.screenshot("login-page", cls.run_.window)
        cls.window = cls.session.inspector.top_levels(cls.run_.process.pid)[0]
        cls.session.close(cls.run_)

    def test_title(self) -> None:
        self.assertEqual(self.window.title, TITLE)

    def test_content_size(self) -> None:
        load = self.session.server.reports("load")[0]
        self.assertEqual((load["innerWidth"], load["innerHeight"]), CONTENT)
        self.assertEqual((self.window.width, self.window.height), CONTENT)

    def test_centred_on_the_screen(self) -> None:
        if self.session.display == "wayland":
            self.skipTest("Wayland: the compositor places windows, not the program")
        screen = (self.session.xvfb.width, self.session.xvfb.height)
        # No window manager, so no frame: the content rectangle is centred.
        self.assertEqual((self.window.x, self.window.y),
                         (centred_offset(screen[0], CONTENT[0]),
                          centred_offset(screen[1], CONTENT[1])))

    def test_minimum_size_hint(self) -> None:
        if self.session.display == "wayland":
            # In window geometry, title bar included; 0 is no maximum.
            self.assertEqual(self.window.min_size, (MINIMUM[0], MINIMUM[1] + wayland.TITLE_BAR))
            self.assertIn(self.window.max_size, (None, (0, 0)))
            return
        self.assertEqual(self.window.min_size, MINIMUM)
        self.assertIsNone(self.window.max_size)

    def test_icon_is_the_first_image_of_the_icon_file_and_its_larger_ones(self) -> None:
        self.check_window_icons(self.window)

    def test_close_button_message_is_accepted(self) -> None:
        if self.session.display == "wayland":
            self.skipTest("Wayland: every toplevel gets the compositor's close; the "
                          "close button's click is the closing test below")
        self.assertIn("WM_DELETE_WINDOW", self.window.protocols)

    def test_login_page_loaded_over_https(self) -> None:
        requests = self.session.server.requests("/login.php")
        self.assertEqual(len(requests), 1)
        load = self.session.server.reports("load")[0]
        self.assertEqual(load["href"], self.session.server.login_url)

    def test_login_page_is_painted(self) -> None:
        # A person looking at the screen sees the page, not a blank window.
        self.assertTrue(self.painted, f"window area of {self.shot} holds a single colour")

    def test_closing_the_window_ends_the_process_with_status_0(self) -> None:
        self.assertEqual(self.run_.exit_status, 0, self.run_.stderr[-2000:])


class SmallScreenTest(unittest.TestCase):
    """On a screen smaller than the window the window keeps its size and its
    centring offsets come out negative; nothing shrinks it. The odd screen size
    makes both differences odd (-257, -53): the half pixel is lost toward zero,
    giving -128 and -26 where rounding down would give -129 and -27."""

    def test_window_overhangs_every_edge_evenly(self) -> None:
        session.needs_x11("the program centres its window itself only where the display "
                          "server lets it; on Wayland the compositor places it")
        with session.Session("small-screen", screen=(1023, 767)) as world:
            run = world.start([[]])
            try:
                world.wait_for_report("load")
                window = world.inspector.top_levels(run.process.pid)[0]
            finally:
                status = world.close(run)
            self.assertEqual((window.width, window.height), CONTENT)
            self.assertEqual((window.x, window.y), (-128, -26))
            self.assertEqual(status, 0, run.stderr[-2000:])


class SingleWindowTest(unittest.TestCase):
    """window.open from the page opens nothing: still one window, no request."""

    def test_window_open_opens_nothing(self) -> None:
        with session.Session("window-open") as world:
            run = world.start([["checks"]])
            try:
                report = world.wait_for_report("window_open")[0]
                world.wait_for_report("checks_done")
                time.sleep(1.0)  # time for a stray second window to map
                windows = world.inspector.top_levels(run.process.pid)
            finally:
                world.close(run)
            self.assertTrue(report["isNull"], report)
            self.assertIsNone(report["threw"])
            self.assertEqual(len(windows), 1, windows)
            self.assertEqual(world.server.requests("/opened.php"), [])



class HighDensityTest(WindowIconChecks, unittest.TestCase):
    """At twice the density (weston's scale 2 on Wayland, GDK_SCALE=2 on X11),
    on a screen of 2800 x 1900 device pixels that holds the window with the
    shadow GTK draws around it on Wayland."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.session = cls.enterClassContext(
            session.Session("high-density", screen=(2800, 1900), scale=2))
        cls.run_ = cls.session.start([[]])
        cls.load = cls.session.wait_for_report("load")[0]
        cls.window = cls.session.inspector.top_levels(cls.run_.process.pid)[0]
        cls.shot, cls.painted = cls.session.screenshot("login-page", cls.window)
        cls.session.close(cls.run_)

    def test_page_is_its_size_in_css_pixels_at_ratio_2(self) -> None:
        self.assertEqual((self.load["innerWidth"], self.load["innerHeight"]), CONTENT)
        self.assertEqual(self.load["scale"], 2)

    def test_window_is_inside_the_screen(self) -> None:
        # The X server counts device pixels; the Wayland log, logical ones.
        # On Wayland the title bar GTK draws above the content is the window's too.
        factor = 2 if self.session.display == "wayland" else 1
        width, height = self.window.width * factor, self.window.height * factor
        self.assertEqual((width, height), (CONTENT[0] * 2, CONTENT[1] * 2))
        top = self.window.y - (wayland.TITLE_BAR * 2 if self.session.display == "wayland" else 0)
        self.assertGreaterEqual(min(self.window.x, top), 0, self.window)
        self.assertLessEqual(self.window.x + width, self.session.xvfb.width, self.window)
        self.assertLessEqual(self.window.y + height, self.session.xvfb.height, self.window)

    def test_login_page_is_painted(self) -> None:
        self.assertTrue(self.painted, f"window area of {self.shot} holds a single colour")

    def test_window_icon_comes_in_the_larger_sizes_too(self) -> None:
        # The title bar at scale 2 shows the 32 x 32 image rather than the
        # 16 x 16 one scaled up.
        self.check_window_icons(self.window)

    def test_closing_the_window_ends_the_process_with_status_0(self) -> None:
        self.assertEqual(self.run_.exit_status, 0, self.run_.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()
