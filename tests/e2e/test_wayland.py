"""The program on a Wayland desktop: the name it gives its window, the page at
its size, and no reach for an X server."""

from __future__ import annotations

import os
import pathlib
import re
import subprocess
import unittest

from ondrava_e2e import bus, launcher, session, wayland

CONTENT = (1280, 820)


def socket_inodes(pids: list[int]) -> set[int]:
    inodes = set()
    for pid in pids:
        try:
            descriptors = list(pathlib.Path(f"/proc/{pid}/fd").iterdir())
        except OSError:
            continue
        for descriptor in descriptors:
            try:
                target = os.readlink(descriptor)
            except OSError:
                continue
            match = re.fullmatch(r"socket:\[(\d+)\]", target)
            if match:
                inodes.add(int(match.group(1)))
    return inodes


def servers_connected_to(pids: list[int]) -> list[str]:
    """The paths of the listening sockets the processes hold connections to:
    a connection shows at the server's end with the path it was made to and
    the client's socket as peer."""
    ours = socket_inodes(pids)
    listing = subprocess.run(["ss", "-x", "-a", "-n", "-H"], capture_output=True, text=True,
                             timeout=30, check=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split()
        # Netid State Recv-Q Send-Q Local-Address Local-Port Peer-Address Peer-Port
        if len(fields) >= 8 and fields[7].isdigit() and int(fields[7]) in ours \
                and fields[4] != "*":
            found.append(fields[4])
    return found


class WaylandWindowTest(unittest.TestCase):
    """One launch on weston, the program seeing only WAYLAND_DISPLAY."""

    @classmethod
    def setUpClass(cls) -> None:
        if wayland.mode() != "wayland":
            raise unittest.SkipTest("Wayland only: the run with ONDRAVA_E2E_DISPLAY=wayland")
        cls.session = cls.enterClassContext(session.Session("wayland-window"))
        cls.run_ = cls.session.start([[]])
        cls.load = cls.session.wait_for_report("load")[0]
        cls.shot, cls.painted = cls.session.screenshot("login-page", cls.run_.window)
        tree = [pid for pid, _ in launcher.running_tree(cls.run_.process.pid)]
        cls.servers = servers_connected_to(tree)
        cls.log = cls.session.inspector.log(cls.run_.process.pid)
        cls.session.close(cls.run_)

    def test_app_id_is_the_identifier_and_the_desktop_file_name(self) -> None:
        app_ids = [args[0] for _, args in self.log.requests("xdg_toplevel", "set_app_id")]
        # Sent once, as the window is made: it never shows under another name.
        self.assertEqual(app_ids, [session.IDENTIFIER])
        entry = os.environ.get("ONDRAVA_E2E_DESKTOP_ENTRY")
        if entry:
            self.assertEqual(pathlib.Path(entry).name, session.IDENTIFIER + ".desktop")

    def test_page_has_its_size_at_density_one(self) -> None:
        self.assertEqual((self.load["innerWidth"], self.load["innerHeight"]), CONTENT)
        self.assertEqual(self.load["scale"], 1)

    def test_login_page_is_painted(self) -> None:
        self.assertTrue(self.painted, f"window area of {self.shot} holds a single colour")

    def test_only_the_wayland_display_is_reached(self) -> None:
        # The compositor's socket shows, which proves the reading works.
        self.assertTrue(any(path.endswith("/" + wayland.SOCKET) for path in self.servers),
                        self.servers)
        self.assertEqual([path for path in self.servers if ".X11-unix" in path], [])
        # A GDK X11 call on a Wayland display fails its type check loudly.
        self.assertNotRegex(self.run_.stderr, r"Gdk-(CRITICAL|WARNING)|Gtk-CRITICAL|gdk_x11_")

    def test_closing_the_window_ends_the_process_with_status_0(self) -> None:
        self.assertEqual(self.run_.exit_status, 0, self.run_.stderr[-2000:])



class WaylandSecondStartTest(unittest.TestCase):
    """A second start with the desktop's activation token hands over to the
    program that runs, which asks the compositor to bring its window forward
    with that token. On sway: weston 10 offers no xdg_activation_v1."""

    TOKEN = "e2e-activation-31"

    @classmethod
    def setUpClass(cls) -> None:
        if wayland.mode() != "wayland":
            raise unittest.SkipTest("Wayland only: the run with ONDRAVA_E2E_DISPLAY=wayland")
        cls.session = cls.enterClassContext(session.Session("wayland-second-start",
                                                            display="sway"))
        cls.bus = cls.enterClassContext(bus.SessionBus(cls.session.home / "bus"))
        cls.session.env["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.address
        cls.first = cls.session.start([[]])
        cls.addClassCleanup(launcher.stop_tree, cls.first.process)
        cls.session.wait_for_report("load")
        stderr = cls.session.artifacts / "run-second-stderr.txt"
        second = launcher.launch([cls.session.app], cls.session.trust_bundle,
                                 {**cls.session.env, "XDG_ACTIVATION_TOKEN": cls.TOKEN}, stderr)
        try:
            cls.second_status = second.wait(timeout=30)
        except subprocess.TimeoutExpired:
            launcher.stop_tree(second)
            cls.second_status = None
        cls.second_stderr = stderr.read_text(errors="replace")
        cls.first_running = cls.first.process.poll() is None
        cls.windows = cls.session.inspector.top_levels(cls.first.process.pid)
        cls.log = cls.session.inspector.log(cls.first.process.pid)
        cls.session.close(cls.first)

    def test_second_start_ends_with_zero_and_the_first_keeps_its_one_window(self) -> None:
        self.assertEqual(self.second_status, 0, self.second_stderr[-2000:])
        self.assertNotIn("xdg_toplevel", self.second_stderr)  # it drew nothing
        self.assertTrue(self.first_running)
        self.assertEqual(len(self.windows), 1, self.windows)
        self.assertEqual(self.first.exit_status, 0)

    def test_window_comes_forward_with_the_token(self) -> None:
        self.assertIn("xdg_activation_v1", self.log.globals_offered())
        activations = self.log.requests("xdg_activation_v1", "activate")
        self.assertIn(self.TOKEN, [args[0] for _, args in activations])


if __name__ == "__main__":
    unittest.main()
