"""A private D-Bus session bus for one test class."""

from __future__ import annotations

import os
import pathlib
import subprocess
import threading
from typing import Any


class SessionBus:
    """dbus-daemon on a socket under `folder`, until the context ends.

    The services it starts on demand inherit its environment. The accessibility
    bus launcher puts its bus socket in the runtime folder, or in ~/.cache
    without one: a folder of this bus' own keeps it from sharing one socket path
    with a class running beside it, or with the previous run of a retried class,
    whose bus removes the socket when it ends."""

    def __init__(self, folder: pathlib.Path):
        self._folder = folder
        self._process: subprocess.Popen[bytes] | None = None
        self.address = ""

    def __enter__(self) -> "SessionBus":
        self._folder.mkdir(parents=True, exist_ok=True)
        runtime = self._folder / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), XDG_CACHE_HOME=str(runtime / "cache"))
        self._process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             f"--address=unix:path={self._folder}/bus"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
            env=env)
        assert self._process.stdout is not None
        self.address = self._process.stdout.readline().decode().strip()
        if not self.address:
            self._process.kill()
            raise RuntimeError("dbus-daemon did not start")
        return self

    def __exit__(self, *exc: Any) -> None:
        if self._process is not None:
            self._process.terminate()
            self._process.wait(timeout=10)


class _BusService:
    """A test's own service on the bus at `address`, served from a thread of its
    own: subclasses define their objects in `__enter__` between `_connect` and
    `_serve`."""

    def __init__(self, address: str):
        self._address = address
        self.lock = threading.Condition()

    def _connect(self) -> None:
        import dbus
        import dbus.mainloop.glib

        dbus.mainloop.glib.threads_init()
        loop_context = dbus.mainloop.glib.DBusGMainLoop()
        self._bus = dbus.bus.BusConnection(self._address, mainloop=loop_context)

    def _serve(self, name: str, service: Any, thread_name: str) -> None:
        import dbus.service
        from gi.repository import GLib

        self._name = dbus.service.BusName(name, self._bus)
        self._service = service
        self._glib = GLib
        self._loop = GLib.MainLoop()
        self._thread = threading.Thread(target=self._loop.run, name=thread_name, daemon=True)
        self._thread.start()

    def __exit__(self, *exc: Any) -> None:
        self._glib.idle_add(self._loop.quit)
        self._thread.join(timeout=10)
        self._bus.close()


class NotificationService(_BusService):
    """The desktop's notification service (org.freedesktop.Notifications) on the bus at
    `address`, served from a thread: records every notification and plays a click on one."""

    INTERFACE = "org.freedesktop.Notifications"

    def __init__(self, address: str):
        super().__init__(address)
        self.notifications: list[dict[str, Any]] = []
        self.closed: list[int] = []

    def __enter__(self) -> "NotificationService":
        import dbus
        import dbus.service

        self._connect()
        owner = self

        class Service(dbus.service.Object):
            @dbus.service.method(NotificationService.INTERFACE, in_signature="",
                                 out_signature="as")
            def GetCapabilities(self):  # noqa: N802 - the interface's names
                return ["actions", "body", "icon-static"]

            @dbus.service.method(NotificationService.INTERFACE, in_signature="",
                                 out_signature="ssss")
            def GetServerInformation(self):  # noqa: N802
                return ("e2e", "ondrava", "1", "1.2")

            @dbus.service.method(NotificationService.INTERFACE, in_signature="susssasa{sv}i",
                                 out_signature="u")
            def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints,  # noqa: N802
                       timeout):
                with owner.lock:
                    number = len(owner.notifications) + 1
                    owner.notifications.append({
                        "id": number, "app_name": str(app_name), "icon": str(icon),
                        "summary": str(summary), "body": str(body),
                        "actions": [str(a) for a in actions],
                        "hints": {str(k): str(v) for k, v in hints.items()}})
                    owner.lock.notify_all()
                return dbus.UInt32(number)

            @dbus.service.method(NotificationService.INTERFACE, in_signature="u",
                                 out_signature="")
            def CloseNotification(self, number):  # noqa: N802
                with owner.lock:
                    owner.closed.append(int(number))
                    owner.lock.notify_all()
                self.NotificationClosed(number, dbus.UInt32(3))

            @dbus.service.signal(NotificationService.INTERFACE, signature="us")
            def ActionInvoked(self, number, action):  # noqa: N802
                pass

            @dbus.service.signal(NotificationService.INTERFACE, signature="uu")
            def NotificationClosed(self, number, reason):  # noqa: N802
                pass

        self._serve("org.freedesktop.Notifications",
                    Service(self._bus, "/org/freedesktop/Notifications"), "e2e-notifications")
        return self

    def wait_for_notification(self, count: int = 1, timeout: float = 30) -> dict[str, Any] | None:
        with self.lock:
            self.lock.wait_for(lambda: len(self.notifications) >= count, timeout)
            return self.notifications[count - 1] if len(self.notifications) >= count else None

    def click(self, number: int) -> None:
        """What a click on the notification's body does: its default action."""
        import dbus

        self._glib.idle_add(lambda: self._service.ActionInvoked(dbus.UInt32(number), "default")
                            and False)


class RunningProgram(_BusService):
    """Stands in on the bus at `address` for a program that already runs as
    `identifier`: answers the freedesktop Application interface's Activate,
    as the program does, and records the platform data of each call."""

    INTERFACE = "org.freedesktop.Application"

    def __init__(self, address: str, identifier: str):
        super().__init__(address)
        self._identifier = identifier
        self.activations: list[dict[str, str]] = []

    def __enter__(self) -> "RunningProgram":
        import dbus
        import dbus.service

        self._connect()
        owner = self

        class Service(dbus.service.Object):
            @dbus.service.method(RunningProgram.INTERFACE, in_signature="a{sv}",
                                 out_signature="")
            def Activate(self, platform_data):  # noqa: N802 - the interface's names
                with owner.lock:
                    owner.activations.append({str(k): str(v) for k, v in platform_data.items()})
                    owner.lock.notify_all()

        path = "/" + self._identifier.replace(".", "/").replace("-", "_")
        self._serve(self._identifier, Service(self._bus, path), "e2e-running-program")
        return self
