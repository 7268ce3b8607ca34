"""Runs a command with a network namespace and X11 socket folder of its own.

The program under test has its server's address compiled in, so every test
class serves on the same loopback ports; and Xvfb finds a free display number
by the sockets it can bind, which in another network namespace it can bind
again (the abstract one), taking over the socket file in /tmp/.X11-unix of a
display in use. With its own loopback and its own /tmp/.X11-unix, each class
runs beside the others.

    isolated.py COMMAND [ARGUMENT...]

As root the namespaces are made directly; otherwise inside a user namespace
in which the caller is root, which the launcher's mount namespace then needs.
"""

from __future__ import annotations

import ctypes
import fcntl
import os
import socket
import struct
import sys

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000
MS_REC = 0x4000
MS_PRIVATE = 0x40000
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1
IFREQ = "16sH22x"  # struct ifreq: the name, then the flags of its union
X11_SOCKETS = "/tmp/.X11-unix"

SIOCADDRT = 0x890B
RTF_UP = 0x1


class _SocketAddress(ctypes.Structure):
    _fields_ = [("sa_family", ctypes.c_ushort), ("sa_data", ctypes.c_char * 14)]


class _RouteEntry(ctypes.Structure):
    """struct rtentry of <net/route.h>."""
    _fields_ = [("rt_pad1", ctypes.c_ulong), ("rt_dst", _SocketAddress),
                ("rt_gateway", _SocketAddress), ("rt_genmask", _SocketAddress),
                ("rt_flags", ctypes.c_ushort), ("rt_pad2", ctypes.c_short),
                ("rt_pad3", ctypes.c_ulong), ("rt_pad4", ctypes.c_void_p),
                ("rt_metric", ctypes.c_short), ("rt_dev", ctypes.c_char_p),
                ("rt_mtu", ctypes.c_ulong), ("rt_window", ctypes.c_ulong),
                ("rt_irtt", ctypes.c_ushort)]


_libc = ctypes.CDLL(None, use_errno=True)
_libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                        ctypes.c_char_p]


def _check(result: int, what: str) -> None:
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"{what}: {os.strerror(error)}")


def _write(path: str, text: str) -> None:
    with open(path, "w", encoding="ascii") as file:
        file.write(text)


def enter() -> None:
    if os.geteuid() == 0:
        _check(_libc.unshare(CLONE_NEWNET | CLONE_NEWNS), "unshare")
    else:
        uid, gid = os.geteuid(), os.getegid()
        _check(_libc.unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS), "unshare")
        _write("/proc/self/setgroups", "deny")
        _write("/proc/self/uid_map", f"0 {uid} 1")
        _write("/proc/self/gid_map", f"0 {gid} 1")
    # Nothing mounted here reaches the host's namespace.
    _check(_libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None), "mount --make-rprivate /")
    os.makedirs(X11_SOCKETS, mode=0o1777, exist_ok=True)
    _check(_libc.mount(b"tmpfs", X11_SOCKETS.encode(), b"tmpfs", 0, b"mode=1777"),
           f"mount tmpfs {X11_SOCKETS}")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        request = struct.pack(IFREQ, b"lo", 0)
        _, flags = struct.unpack(IFREQ, fcntl.ioctl(probe, SIOCGIFFLAGS, request))
        fcntl.ioctl(probe, SIOCSIFFLAGS, struct.pack(IFREQ, b"lo", flags | IFF_UP))
        # A default route, as any connected machine has: without one GLib's
        # network monitor reports the computer offline, and the program says so
        # rather than that the server does not answer.
        route = _RouteEntry(rt_flags=RTF_UP, rt_dev=b"lo")
        route.rt_dst.sa_family = route.rt_genmask.sa_family = socket.AF_INET
        _check(_libc.ioctl(probe.fileno(), SIOCADDRT, ctypes.byref(route)), "route add default")


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        enter()
    except OSError as error:
        print(f"isolated.py: no namespaces of its own: {error}", file=sys.stderr)
        return 1
    os.execvp(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
