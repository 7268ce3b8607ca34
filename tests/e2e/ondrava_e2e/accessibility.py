"""What a screen reader hears from the program: the AT-SPI registry on a test's
private session bus, and the focus and announcement events it relays.

The program's toolkit finds the accessibility bus through the session bus
(org.a11y.Bus, which D-Bus starts on demand from at-spi2-core's service file);
this process reads that bus with the Atspi introspection bindings
(gir1.2-atspi-2.0), so its environment must name the same session bus before
the first import.
"""

from __future__ import annotations

import dataclasses
import os
import time
from typing import Any, Callable


@dataclasses.dataclass
class Seen:
    """One object as an event showed it."""
    kind: str   # the event's type, e.g. "object:state-changed:focused"
    name: str
    role: str
    app: str
    detail: int

    def __str__(self) -> str:
        return f"{self.role} {self.name!r} ({self.app}, {self.kind} {self.detail})"


class Listener:
    """Records focus changes and appearances (showing, announcements) of every
    application on the accessibility bus of the session bus at `address`."""

    EVENTS = ("object:state-changed:focused", "object:state-changed:showing",
              "object:announcement", "window:create")

    def __init__(self, address: str):
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ.pop("DISPLAY", None)  # the bus is found through the session bus alone
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self._atspi = Atspi
        self._context = GLib.MainContext.default()
        Atspi.init()
        # The bus and its registry start on demand, slowly on a loaded machine;
        # a program that starts first gives up registering and stays silent.
        deadline = time.monotonic() + 60
        while True:
            try:
                Atspi.get_desktop(0).get_child_count()
                break
            except Exception:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        self.seen: list[Seen] = []
        self._listener = Atspi.EventListener.new(self._on_event)
        for kind in self.EVENTS:
            self._listener.register(kind)

    def close(self) -> None:
        for kind in self.EVENTS:
            self._listener.deregister(kind)

    def _on_event(self, event: Any) -> None:
        source = event.source
        try:
            name = source.get_name() or ""
            role = source.get_role_name() or ""
            application = source.get_application()
            app = (application.get_name() or "") if application is not None else ""
        except Exception as error:  # an object gone before it could be read
            name, role, app = f"<unreadable: {error}>", "", ""
        if event.type == "object:announcement":
            text = event.any_data if isinstance(event.any_data, str) else ""
            name = text or name
        self.seen.append(Seen(event.type, name, role, app, event.detail1))

    def pump(self, seconds: float) -> None:
        """Dispatches the events that arrive within `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self._context.pending():
                self._context.iteration(False)
            time.sleep(0.02)

    def mark(self) -> int:
        self.pump(0.05)
        return len(self.seen)

    def since(self, mark: int) -> list[Seen]:
        return self.seen[mark:]

    def focus_since(self, mark: int) -> list[Seen]:
        return [s for s in self.seen[mark:]
                if s.kind == "object:state-changed:focused" and s.detail == 1]

    def wait_for(self, test: Callable[[Seen], bool], mark: int, timeout: float) -> Seen | None:
        deadline = time.monotonic() + timeout
        while True:
            for seen in self.seen[mark:]:
                if test(seen):
                    return seen
            if time.monotonic() > deadline:
                return None
            self.pump(0.1)

    def registered(self, app: str, timeout: float) -> bool:
        """Whether `app` is on the bus. Its toolkit gives up registering when the
        registry is slow to answer (on a loaded machine) and stays silent."""
        deadline = time.monotonic() + timeout
        while True:
            desktop = self._atspi.get_desktop(0)
            names = [desktop.get_child_at_index(index) for index in range(desktop.get_child_count())]
            if any(child is not None and child.get_name() == app for child in names):
                return True
            if time.monotonic() > deadline:
                return False
            self.pump(0.2)

    def buttons(self, app: str, names: tuple[str, ...]) -> dict[str, int]:
        """The left edges on the screen of the showing push buttons of `app` with these
        names. The page's document is not entered: only the program's own controls."""
        Atspi = self._atspi
        found: dict[str, int] = {}

        def visit(node: Any, depth: int) -> None:
            if node is None or depth > 30:
                return
            role = node.get_role_name()
            if role in ("document web", "document frame"):
                return
            if depth > 0 and not node.get_state_set().contains(Atspi.StateType.SHOWING):
                return
            if role == "push button" and node.get_name() in names:
                found[node.get_name()] = node.get_extents(Atspi.CoordType.SCREEN).x
            for index in range(node.get_child_count()):
                visit(node.get_child_at_index(index), depth + 1)

        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            if application is not None and application.get_name() == app:
                visit(application, 0)
        return found
