"""When a program's window reached the screen, for the start-up benchmarks.

The X server's MapNotify events on the root window are read on a thread of
their own as they come: no polling that would take a processor from the
programs measured. The time is this process's wall clock when the event
arrived (the server sends it at once; the thread waits on nothing else).
"""

from __future__ import annotations

import threading
import time

from Xlib import X, display as xlib_display


class MapWatcher:
    def __init__(self, display_name: str):
        self._name = display_name
        self._display = xlib_display.Display(display_name)
        root = self._display.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._display.sync()
        self._mapped: list[tuple[float, int]] = []  # (time.time(), window id)
        self._lock = threading.Lock()
        threading.Thread(target=self._watch, name="map-watch", daemon=True).start()

    def _watch(self) -> None:
        while True:
            try:
                event = self._display.next_event()
            except Exception:  # noqa: BLE001 - the display went away
                return
            if event.type == X.MapNotify and not event.override:
                with self._lock:
                    self._mapped.append((time.time(), event.window.id))

    def first_mapped(self, since: float, pid: int | None = None,
                     title: str | None = None) -> float | None:
        """When the first top-level window mapped after `since` (time.time())
        whose _NET_WM_PID is `pid`, or whose title is `title`, was mapped."""
        with self._lock:
            mapped = [entry for entry in self._mapped if entry[0] >= since]
        checker = xlib_display.Display(self._name)
        try:
            pid_atom = checker.intern_atom("_NET_WM_PID")
            for when, window_id in mapped:
                window = checker.create_resource_object("window", window_id)
                try:
                    if pid is not None:
                        value = window.get_full_property(pid_atom, X.AnyPropertyType)
                        if value is not None and len(value.value) and int(value.value[0]) == pid:
                            return when
                    if title is not None and window.get_wm_name() == title:
                        return when
                except Exception:  # noqa: BLE001 - the window is gone meanwhile
                    continue
        finally:
            checker.close()
        return None
