"""Installs the Debian package on this machine, starts the installed program
against the loopback HTTPS server, upgrades it to a package of the next
version, which must find the sign-in cookie of the first start, and removes
the package again.

The package is the one a user gets: the management system's real host name is
compiled in. The program reaches the test server only because it runs in a
private mount namespace whose /etc/hosts sends that name to 127.0.0.1 and whose
CA bundle also trusts the test CA; the server listens on the HTTPS port.

Run as root, through tests/packaging/run-deb-test.sh.
"""

from __future__ import annotations

import argparse
import configparser
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from Xlib import display as xlib_display  # noqa: E402

from ondrava_e2e import launcher, pki, server, xdisplay  # noqa: E402
from test_window import icon_images_argb  # noqa: E402

PACKAGE = "ondrava-manager"
IDENTIFIER = "diz.odizuzovivoduz.edazove"
PROGRAM = pathlib.Path("/usr/bin/ondrava-manager")
DESKTOP_ENTRY = pathlib.Path(f"/usr/share/applications/{IDENTIFIER}.desktop")
METAINFO = pathlib.Path(f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
TITLE = "Ondrava Manager"
START_TIMEOUT = 60.0
EXIT_TIMEOUT = 20.0

# Binds the test's hosts file and CA bundle over the system ones, then becomes
# the program.
_MOUNT_AND_EXEC = ('mount --bind "$1" /etc/hosts && mount --bind "$2" "$3" && '
                   'shift 3 && exec "$@"')

DEB: pathlib.Path
NEXT_DEB: pathlib.Path
SERVER_HOST: str


def run(*command: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run(command, capture_output=True, text=True, timeout=300,
                          env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})


def installed() -> bool:
    result = run("dpkg-query", "-W", "-f=${Status}", PACKAGE)
    return result.returncode == 0 and "install ok installed" in result.stdout


def known_to_dpkg() -> bool:
    """Installed or with configuration files left: purge leaves neither."""
    result = run("dpkg-query", "-W", "-f=${Status}", PACKAGE)
    return result.returncode == 0 and "not-installed" not in result.stdout


def png_size(path: pathlib.Path) -> tuple[int, int] | None:
    """Width and height from a PNG file's header, None for anything else."""
    head = path.read_bytes()[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def window_class(display_name: str, window_id: int) -> tuple[str, str] | None:
    connection = xlib_display.Display(display_name)
    try:
        return connection.create_resource_object("window", window_id).get_wm_class()
    finally:
        connection.close()


class DebianPackageTest(unittest.TestCase):
    """One pass through a user's life with the package: install, start,
    upgrade, start, remove."""

    def setUp(self) -> None:
        if os.geteuid() != 0:
            self.skipTest("installing a package needs root")
        if known_to_dpkg():  # left over from an interrupted run
            self.assertEqual(run("apt-get", "remove", "--purge", "-y", PACKAGE).returncode, 0)
        self.temp = pathlib.Path(tempfile.mkdtemp(prefix="ondrava-deb-"))
        self.addCleanup(shutil.rmtree, self.temp, ignore_errors=True)
        self.addCleanup(lambda: known_to_dpkg() and run("apt-get", "remove", "--purge", "-y",
                                                        PACKAGE))

    def test_install_start_upgrade_and_remove(self) -> None:
        result = run("apt-get", "install", "-y", str(DEB))
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
        self.assertTrue(installed())
        files = [pathlib.Path(line) for line in run("dpkg", "-L", PACKAGE).stdout.splitlines()]
        owned_files = [path for path in files if path.is_file()]

        with self.subTest("installed files"):
            for path in (PROGRAM, DESKTOP_ENTRY, METAINFO):
                self.assertIn(path, owned_files)
            self.assertTrue(os.access(PROGRAM, os.X_OK))
        with self.subTest("theme icons"):
            icons = {path for path in owned_files if "/icons/" in str(path)}
            expected = {pathlib.Path(f"/usr/share/icons/hicolor/{size}x{size}/apps/{PACKAGE}.png")
                        for size in ICON_SIZES}
            self.assertEqual(icons, expected)
            for path in sorted(expected):
                self.assertEqual(png_size(path), (int(path.parts[-3].split("x")[0]),) * 2, path)
        with self.subTest("a dictionary is suggested for spell checking"):
            suggests = run("dpkg-query", "-W", "-f=${Suggests}", PACKAGE).stdout
            self.assertIn("hunspell-en-us", suggests)

        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str  # keys are case-sensitive
        entry.read(DESKTOP_ENTRY)
        desktop = entry["Desktop Entry"]
        with self.subTest("desktop entry and AppStream record"):
            self.assertEqual(desktop["Exec"], PACKAGE)
            self.assertEqual(desktop["Icon"], PACKAGE)
            validated = run("appstreamcli", "validate", "--no-net", str(METAINFO))
            self.assertEqual(validated.returncode, 0, validated.stdout)

        home = self.temp / "home"
        observed = self.start_installed_program(home)
        profile = home / ".local/share" / IDENTIFIER
        with self.subTest("the installed program shows the login page"):
            self.assertTrue(observed["login_requested"], "no request for /login.php")
            self.assertTrue(observed["loaded"], "the login page reported no load")
            self.assertEqual(observed["title"], TITLE)
            expected_icon = icon_images_argb(ROOT / "icons" / "icon.ico")[0]
            self.assertIn(expected_icon, observed["icons"])
            # Docks group the window with the menu entry through this match.
            self.assertEqual(observed["wm_class"][0], desktop["StartupWMClass"])
            self.assertEqual(observed["exit_status"], 0, observed["stderr"][-2000:])
            self.assertTrue(profile.is_dir(), "the engine made no profile folder")
        signed_in = [entry["set_cookie"] for entry in observed["login_requests"]
                     if "set_cookie" in entry]
        self.assertTrue(signed_in, "the server set no cookie")

        result = run("apt-get", "install", "-y", str(NEXT_DEB))
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
        next_version = run("dpkg-deb", "-f", str(NEXT_DEB), "Version").stdout.strip()
        with self.subTest("upgraded in place"):
            self.assertEqual(run("dpkg-query", "-W", "-f=${Version}", PACKAGE).stdout, next_version)
            self.assertIn(next_version.encode(), PROGRAM.read_bytes())
            self.assertEqual(run("dpkg", "-L", PACKAGE).stdout.splitlines(),
                             [str(path) for path in files])
        observed = self.start_installed_program(home)
        with self.subTest("the new version keeps the sign-in"):
            self.assertTrue(observed["loaded"], "the login page reported no load")
            self.assertEqual(observed["exit_status"], 0, observed["stderr"][-2000:])
            self.assertEqual([entry.get("cookie") for entry in observed["login_requests"]],
                             [signed_in[-1]])
        profile_files = sorted(path for path in profile.rglob("*"))

        result = run("apt-get", "remove", "--purge", "-y", PACKAGE)
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
        with self.subTest("nothing of the package remains"):
            self.assertFalse(known_to_dpkg())
            self.assertEqual([path for path in files if path.exists() and not self.shared(path)],
                             [])
            self.assertEqual(list(pathlib.Path("/var/lib/dpkg/info").glob(f"{PACKAGE}.*")), [])
        with self.subTest("the user's profile folder stays"):
            self.assertEqual(sorted(path for path in profile.rglob("*")), profile_files)
            self.assertTrue(profile_files)

    @staticmethod
    def shared(path: pathlib.Path) -> bool:
        """Folders such as /usr/share/icons belong to other packages too."""
        if not path.is_dir():
            return False
        return run("dpkg", "-S", str(path)).returncode == 0

    def start_installed_program(self, home: pathlib.Path) -> dict[str, object]:
        host, _, port = SERVER_HOST.partition(":")
        keys = pki.create_pki(self.temp / "pki", host)
        hosts = self.temp / "hosts"
        hosts.write_text(f"127.0.0.1 localhost\n127.0.0.1 {host}\n")
        observed: dict[str, object] = {}
        with server.TestServer(int(port or 443), keys.server_cert, keys.server_key) as https, \
                xdisplay.Xvfb(1920, 1080) as xvfb:
            inspector = xdisplay.Inspector(xvfb.name)
            https.reset([[]])
            stderr_path = self.temp / "stderr.txt"
            with stderr_path.open("wb") as stderr:
                process = subprocess.Popen(
                    ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                     _MOUNT_AND_EXEC, "sh", str(hosts), str(keys.trust_bundle),
                     str(pki.SYSTEM_CA_BUNDLE), str(PROGRAM)],
                    env=launcher.user_environment(xvfb.name, home), stdin=subprocess.DEVNULL,
                    stdout=stderr, stderr=stderr, start_new_session=True)
            try:
                window = inspector.wait_for_top_level(process.pid, START_TIMEOUT)
                self.assertIsNotNone(window, stderr_path.read_text(errors="replace")[-2000:])
                observed["loaded"] = bool(https.wait_for_report("load", START_TIMEOUT))
                observed["login_requests"] = https.requests("/login.php")
                observed["login_requested"] = bool(observed["login_requests"])
                window = inspector.top_levels(process.pid)[0]
                observed["title"] = window.title
                observed["icons"] = window.icons
                observed["wm_class"] = window_class(xvfb.name, window.window_id)
                inspector.request_close(window.window_id)
                observed["exit_status"] = process.wait(timeout=EXIT_TIMEOUT)
            finally:
                launcher.stop_tree(process)
                inspector.close()
            observed["stderr"] = stderr_path.read_text(errors="replace")
        return observed


def main() -> None:
    global DEB, NEXT_DEB, SERVER_HOST
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deb", required=True, type=pathlib.Path)
    parser.add_argument("--next-deb", required=True, type=pathlib.Path,
                        help="the same package at the next version, for the upgrade")
    parser.add_argument("--server-host", required=True,
                        help="the host compiled into the package (ONDRAVA_SERVER_HOST)")
    arguments, rest = parser.parse_known_args()
    DEB, NEXT_DEB = arguments.deb.resolve(), arguments.next_deb.resolve()
    SERVER_HOST = arguments.server_host
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
