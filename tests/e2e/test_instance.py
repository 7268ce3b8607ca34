"""One program per user and profile: a second start hands itself over to the
program that runs, through the session bus, or is kept off the profile by its
lock where there is no bus."""

from __future__ import annotations

import subprocess
import time
import unittest

from Xlib import X, display as xdisplay, protocol

from ondrava_e2e import bus, launcher, session, xinput
from test_daily import find_client

ICONIC_STATE = 3


class SecondStartTest(unittest.TestCase):
    """The first program runs minimised under a window manager, with a session bus."""

    @classmethod
    def setUpClass(cls) -> None:
        session.needs_x11("minimising and the active window are read from an X11 window "
                          "manager; test_wayland.WaylandSecondStartTest is the Wayland case")
        cls.session = cls.enterClassContext(session.Session("second-start"))
        cls.bus = cls.enterClassContext(bus.SessionBus(cls.session.home / "bus"))
        cls.session.env["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.address
        cls.enterClassContext(xinput.WindowManager(cls.session.xvfb.name, str(cls.session.home)))
        cls.session.server.reset([[]])
        stderr = cls.session.artifacts / "run-first-stderr.txt"
        cls.first = launcher.launch([cls.session.app], cls.session.trust_bundle, cls.session.env,
                                    stderr)
        cls.addClassCleanup(launcher.stop_tree, cls.first)
        cls.connection = xdisplay.Display(cls.session.xvfb.name)
        cls.addClassCleanup(cls.connection.close)
        cls.root = cls.connection.screen().root
        deadline = time.monotonic() + session.START_TIMEOUT
        cls.client = None
        while time.monotonic() < deadline and cls.client is None:
            cls.client, _frame = find_client(cls.connection, cls.first.pid)
            time.sleep(0.2)
        if cls.client is None:
            raise AssertionError(f"no window: {stderr.read_text(errors='replace')[-2000:]}")
        cls.session.wait_for_report("load")

    def second_start(self, name: str, env: dict[str, str]) -> tuple[int | None, str]:
        stderr = self.session.artifacts / f"run-{name}-stderr.txt"
        process = launcher.launch([self.session.app], self.session.trust_bundle, env, stderr)
        try:
            status = process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            launcher.stop_tree(process)
            status = None
        return status, stderr.read_text(errors="replace")

    def client_viewable(self) -> bool:
        return self.client.get_attributes().map_state == X.IsViewable

    def active_window(self) -> int:
        value = self.root.get_full_property(self.connection.intern_atom("_NET_ACTIVE_WINDOW"),
                                            X.AnyPropertyType)
        return value.value[0] if value is not None and len(value.value) else 0

    def window_owners(self) -> list[int]:
        """The processes of every viewable client window on the display."""
        pid_atom = self.connection.intern_atom("_NET_WM_PID")
        owners, pending = [], list(self.root.query_tree().children)
        while pending:
            window = pending.pop()
            try:
                pid = window.get_full_property(pid_atom, X.AnyPropertyType)
                if pid is not None and window.get_attributes().map_state == X.IsViewable:
                    owners.append(pid.value[0])
                pending.extend(window.query_tree().children)
            except Exception:  # noqa: BLE001 - windows come and go
                continue
        return owners

    def wait_until(self, condition, timeout: float = 10) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.1)
        return condition()

    def test_1_second_start_brings_the_minimised_window_forward_and_ends_with_zero(self) -> None:
        change_state = protocol.event.ClientMessage(
            window=self.client, client_type=self.connection.intern_atom("WM_CHANGE_STATE"),
            data=(32, [ICONIC_STATE, 0, 0, 0, 0]))
        self.root.send_event(change_state,
                             event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.connection.flush()
        self.assertTrue(self.wait_until(lambda: not self.client_viewable()),
                        "the window manager did not minimise the window")
        self.assertNotEqual(self.active_window(), self.client.id)

        status, stderr = self.second_start("second", self.session.env)
        self.assertEqual(status, 0, stderr)
        self.assertTrue(self.wait_until(self.client_viewable), "the window stayed minimised")
        self.assertTrue(self.wait_until(lambda: self.active_window() == self.client.id),
                        f"active window {self.active_window():#x}, ours {self.client.id:#x}")
        self.assertEqual(self.window_owners(), [self.first.pid])
        self.assertIsNone(self.first.poll())

    def test_2_without_a_session_bus_the_profile_lock_keeps_a_second_program_off(self) -> None:
        no_bus = dict(self.session.env)
        no_bus["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.session.home}/runtime/no-bus"
        status, stderr = self.second_start("no-bus", no_bus)
        self.assertEqual(status, 1, stderr)
        self.assertIn("already running with the profile folder " + str(self.session.profile_dir),
                      stderr)
        self.assertIn("no session bus", stderr)
        self.assertEqual(self.window_owners(), [self.first.pid])
        self.assertIsNone(self.first.poll())



class HandOverTokenTest(unittest.TestCase):
    """A second start passes on what the desktop gave it to show the user asked
    for it (X11's start-up id, Wayland's activation token) to the program that
    runs: here a stand-in on the bus that records each Activate."""

    CASES = [
        ({}, {}),
        ({"DESKTOP_STARTUP_ID": "launcher-7_TIME4242"},
         {"desktop-startup-id": "launcher-7_TIME4242"}),
        ({"XDG_ACTIVATION_TOKEN": "token-5f2c"}, {"activation-token": "token-5f2c"}),
        ({"DESKTOP_STARTUP_ID": "launcher-8_TIME4243", "XDG_ACTIVATION_TOKEN": "token-77"},
         {"desktop-startup-id": "launcher-8_TIME4243", "activation-token": "token-77"}),
        # An empty variable is no token.
        ({"XDG_ACTIVATION_TOKEN": ""}, {}),
    ]

    def test_the_tokens_reach_the_program_that_runs(self) -> None:
        with session.Session("hand-over-token") as world, \
                bus.SessionBus(world.home / "bus") as session_bus, \
                bus.RunningProgram(session_bus.address, session.IDENTIFIER) as running:
            world.env["DBUS_SESSION_BUS_ADDRESS"] = session_bus.address
            for number, (given, expected) in enumerate(self.CASES):
                with self.subTest(given=given):
                    stderr = world.artifacts / f"run-{number}-stderr.txt"
                    process = launcher.launch([world.app], world.trust_bundle,
                                              {**world.env, **given}, stderr)
                    try:
                        status = process.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        launcher.stop_tree(process)
                        status = None
                    self.assertEqual(status, 0, stderr.read_text(errors="replace")[-2000:])
                    with running.lock:
                        self.assertEqual(len(running.activations), number + 1)
                        self.assertEqual(running.activations[number], expected)


if __name__ == "__main__":
    unittest.main()
