"""Starts a program under test the way a user would, plus the test CA.

The program runs in a private mount namespace in which the system CA bundle
(read by GnuTLS through glib-networking for WebKit's network process) is
replaced by a copy that also trusts the test CA. Nothing else about TLS
changes, and the host's own bundle is never touched.
"""

from __future__ import annotations

import os
import pathlib
import subprocess

from . import pki

# Mounts the bundle over the system one, then becomes the program: the pid that
# Popen reports is the program's own.
_MOUNT_AND_EXEC = 'mount --bind "$1" "$2" && shift 2 && exec "$@"'


def namespace_prefix(trust_bundle: pathlib.Path) -> list[str]:
    if os.geteuid() == 0:
        unshare = ["unshare", "--mount", "--propagation", "private"]
    else:
        unshare = ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]
    return [*unshare, "--", "/bin/sh", "-c", _MOUNT_AND_EXEC, "sh",
            str(trust_bundle), str(pki.SYSTEM_CA_BUNDLE)]


def user_environment(display: str, home: pathlib.Path) -> dict[str, str]:
    """A clean desktop-session environment whose user folders all live under `home`."""
    runtime = home / "runtime"
    for folder in (home, home / ".local/share", home / ".cache", home / ".config", runtime):
        folder.mkdir(parents=True, exist_ok=True)
    runtime.chmod(0o700)
    return {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": str(home),
        **({"DISPLAY": display} if display else {}),
        "LANG": "C.UTF-8",
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_RUNTIME_DIR": str(runtime),
        # No session bus and no accessibility bus exist on a bare Xvfb; say so
        # rather than let GLib try to start one.
        "DBUS_SESSION_BUS_ADDRESS": f"unix:path={runtime}/no-bus",
        "NO_AT_BRIDGE": "1",
        # A sanitizer build reads its options from these; other builds ignore them.
        **{name: os.environ[name] for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")
           if name in os.environ},
    }


def launch(program: list[str], trust_bundle: pathlib.Path, env: dict[str, str],
           stderr_path: pathlib.Path) -> subprocess.Popen[bytes]:
    with stderr_path.open("wb") as stderr:
        return subprocess.Popen([*namespace_prefix(trust_bundle), *program], env=env,
                                stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr,
                                start_new_session=True)


def process_tree(pid: int) -> list[int]:
    """The pid and all its descendants, from /proc."""
    children: dict[int, list[int]] = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    tree, pending = [], [pid]
    while pending:
        current = pending.pop()
        tree.append(current)
        pending.extend(children.get(current, []))
    return tree


def running_tree(pid: int) -> list[tuple[int, str]]:
    """The pid and its descendants that still run (zombies left out), each with
    its name as /proc gives it (cut to 15 characters)."""
    running = []
    for member in process_tree(pid):
        try:
            stat = pathlib.Path(f"/proc/{member}/stat").read_text()
        except OSError:
            continue  # ended meanwhile
        if stat.rsplit(")", 1)[1].split()[0] != "Z":
            running.append((member, stat[stat.find("(") + 1:stat.rfind(")")]))
    return running


def stop_tree(process: subprocess.Popen[bytes]) -> None:
    """Ends a program that did not end by itself: its session holds all of its helpers."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, 9)
        except ProcessLookupError:
            pass
        process.wait(timeout=10)
