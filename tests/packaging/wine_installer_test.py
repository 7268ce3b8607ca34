#!/usr/bin/env python3
"""The Windows installer under Wine: a silent install and what it puts in
place, the installed program starting with the tests' engine stand-in, the
uninstaller named in Apps & features, and the runtime check of an interactive
install.

Run through tests/packaging/run-installer-test.sh, which builds the installer
and the engine stand-in. Each test gets its own Wine prefix, cloned from the
template that tests/win32 makes (made here too when it is missing), on a
private Xvfb display without a window manager.
"""

from __future__ import annotations

import argparse
import getpass
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

from ondrava_e2e import xdisplay  # noqa: E402

PRODUCT = "Ondrava Manager"
VERSION = "1.0.20"
IDENTIFIER = "diz.odizuzovivoduz.edazove"
EXE_NAME = "ondrava-manager.exe"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{IDENTIFIER}"
DOWNLOAD_ADDRESS = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
STABLE_CODE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
OVERRIDES = "mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"

BUILD: pathlib.Path
INSTALLER: pathlib.Path
DISPLAY: xdisplay.Xvfb
TEMPLATE: pathlib.Path
WORK: pathlib.Path


def windows_path(path: pathlib.Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


class Prefix:
    """One test's Wine prefix, cloned from the template, and its user's folders."""

    def __init__(self, name: str):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix=name + "-", dir=WORK))
        self.prefix = self.root / "prefix"
        self.prefix.mkdir()
        subprocess.run(["cp", "-al", f"{TEMPLATE}/.", str(self.prefix)], check=True)
        # The wineserver rewrites the registry files in place: they must be copies.
        for registry in ("system.reg", "user.reg", "userdef.reg"):
            subprocess.run(["cp", "--remove-destination", str(TEMPLATE / registry),
                            str(self.prefix / registry)], check=True)
        bin_dir = self.root / "bin"
        bin_dir.mkdir()
        self.opened = self.root / "opened.txt"
        # Wine's default action for an address runs xdg-open from PATH.
        opener = bin_dir / "xdg-open"
        opener.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened}'\n")
        opener.chmod(0o755)
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith("WEBVIEW2_")}
        self.env.update({"WINEPREFIX": str(self.prefix), "WINEDEBUG": "-all",
                         "DISPLAY": DISPLAY.name, "WINEDLLOVERRIDES": OVERRIDES,
                         "PATH": f"{bin_dir}:{os.environ['PATH']}"})
        user = self.prefix / "drive_c" / "users" / getpass.getuser()
        self.local_app_data = user / "AppData" / "Local"
        self.install_dir = self.local_app_data / "Programs" / PRODUCT
        self.shortcut = (user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu"
                         / "Programs" / f"{PRODUCT}.lnk")
        self.profile = self.local_app_data / IDENTIFIER

    def run(self, *arguments: str, timeout: float = 120) -> subprocess.CompletedProcess[str]:
        return subprocess.run(["wine", *arguments], env=self.env, capture_output=True,
                              text=True, timeout=timeout)

    def start(self, *arguments: str, extra_env: dict[str, str] | None = None
              ) -> subprocess.Popen[bytes]:
        return subprocess.Popen(["wine", *arguments], env={**self.env, **(extra_env or {})},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_idle(self, timeout: float = 120) -> None:
        """Waits until every program of the prefix has ended (an uninstaller
        runs on from a copy of itself after the one started returns)."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout, check=True)

    def registry_values(self, key: str) -> dict[str, str] | None:
        result = self.run("reg", "query", key)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            match = re.match(r"\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
            if match:
                values[match.group(1)] = match.group(3).strip()
        return values

    def stop(self) -> None:
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)


def x_windows(name: str) -> list[str]:
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           env={**os.environ, "DISPLAY": DISPLAY.name},
                           capture_output=True, text=True)
    return [line for line in found.stdout.split() if line]


def wait_for_x_window(name: str, timeout: float = 30) -> list[str]:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        windows = x_windows(name)
        if windows:
            return windows
        time.sleep(0.2)
    return []


def press(window_id: str, key: str) -> None:
    env = {**os.environ, "DISPLAY": DISPLAY.name}
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], env=env,
                   capture_output=True, timeout=10)
    subprocess.run(["xdotool", "key", key], env=env, capture_output=True, check=True, timeout=10)


def wait_until(predicate, timeout: float = 60) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def utf16(text: str) -> bytes:
    return text.encode("utf-16-le")


def version_block(image: bytes) -> tuple[tuple[int, int, int, int], dict[str, str]]:
    """The fixed file version and the strings of a PE image's version block."""
    start = image.find(utf16("VS_VERSION_INFO\0"))
    if start < 0:
        raise AssertionError("no version block")
    length = int.from_bytes(image[start - 6:start - 4], "little")
    block = image[start - 6:start - 6 + length]
    fixed = block.find((0xFEEF04BD).to_bytes(4, "little"))
    ms, ls = (int.from_bytes(block[fixed + at:fixed + at + 4], "little") for at in (8, 12))
    # Each string's key follows three binary words (lengths and type) without a
    # separator, and its value follows the key after padding.
    words = [w for w in block[fixed + 52:].decode("utf-16-le", errors="replace").split("\0") if w]
    keys = ("CompanyName", "FileDescription", "FileVersion", "LegalCopyright", "ProductName",
            "ProductVersion")
    strings = {key: words[i + 1] for i, word in enumerate(words[:-1])
               for key in keys if word.endswith(key)}
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), strings


class InstallerImageTest(unittest.TestCase):
    """What Explorer shows of the installer file itself."""

    def test_version_block(self) -> None:
        version, strings = version_block(INSTALLER.read_bytes())
        self.assertEqual(version, (1, 0, 20, 0))
        self.assertEqual(strings, {
            "CompanyName": PRODUCT, "FileDescription": f"{PRODUCT} Setup",
            "FileVersion": VERSION, "ProductVersion": VERSION, "ProductName": PRODUCT,
            "LegalCopyright": "Copyright (C) 2026 Ondrava"})

    def test_installer_icon_is_the_product_icon(self) -> None:
        # The installer's main icon carries the product icon's 256-pixel PNG image.
        icon = (HERE.parent.parent / "icons" / "icon.ico").read_bytes()
        png_start = icon.find(b"\x89PNG")
        self.assertGreater(png_start, 0)
        self.assertIn(icon[png_start:png_start + 4096], INSTALLER.read_bytes())


class SilentInstallTest(unittest.TestCase):
    """/S installs without a question, the program starts, the uninstaller
    named in the registry removes everything but the profile."""

    def setUp(self) -> None:
        self.wine = Prefix("silent")
        self.addCleanup(self.wine.stop)

    def test_install_start_uninstall(self) -> None:
        wine = self.wine
        # No runtime in this prefix: a silent install must not stop for it.
        result = wine.run(str(INSTALLER), "/S")
        self.assertEqual(result.returncode, 0, result.stderr)
        wine.wait_idle()
        exe = wine.install_dir / EXE_NAME
        stripped = BUILD / "packaging" / "windows" / EXE_NAME

        with self.subTest("files"):
            self.assertEqual(exe.read_bytes(), stripped.read_bytes())
            self.assertTrue((wine.install_dir / "uninstall.exe").is_file())
            self.assertEqual(sorted(p.name for p in wine.install_dir.iterdir()),
                             [EXE_NAME, "uninstall.exe"])
        windows_exe = rf"C:\users\{getpass.getuser()}\AppData\Local\Programs\{PRODUCT}\{EXE_NAME}"
        with self.subTest("shortcut"):
            link = wine.shortcut.read_bytes()
            self.assertEqual(link[:4], b"\x4c\x00\x00\x00")  # a shell link header
            flags = int.from_bytes(link[20:24], "little")
            self.assertTrue(flags & 0x40, "the shortcut names no icon")  # HasIconLocation
            self.assertIn(utf16(windows_exe), link)
            self.assertFalse(wine.opened.exists(), "a silent install opened a page")

        values = wine.registry_values(UNINSTALL_KEY)
        self.assertIsNotNone(values, "no uninstall entry")
        with self.subTest("uninstall entry"):
            install_dir = windows_exe.rsplit("\\", 1)[0]
            self.assertEqual(values["DisplayName"], PRODUCT)
            self.assertEqual(values["DisplayVersion"], VERSION)
            self.assertEqual(values["Publisher"], PRODUCT)
            self.assertEqual(values["DisplayIcon"], f'"{windows_exe}",0')
            self.assertEqual(values["UninstallString"], f'"{install_dir}\\uninstall.exe"')
            self.assertEqual(values["InstallLocation"], install_dir)
            estimated_kib = int(values["EstimatedSize"], 16)
            self.assertGreaterEqual(estimated_kib, stripped.stat().st_size // 1024)
            self.assertLess(estimated_kib, 2 * stripped.stat().st_size // 1024)

        with self.subTest("the installed program starts"):
            app = wine.start(windows_exe, extra_env={
                "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER":
                    windows_path(BUILD / "tests" / "win32" / "fake-runtime")})
            try:
                self.assertTrue(wait_for_x_window(f"^{PRODUCT}$", timeout=60),
                                "the main window did not appear")
            finally:
                app.kill()
                app.wait()
                subprocess.run(["wineserver", "-k"], env=wine.env, capture_output=True)

        # What the engine keeps for the user; the uninstaller must leave it.
        kept = wine.profile / "EBWebView" / "Default" / "Cookies"
        kept.parent.mkdir(parents=True, exist_ok=True)
        kept.write_bytes(b"session")
        uninstall = values["UninstallString"].strip('"')
        result = wine.run(uninstall, "/S")
        self.assertEqual(result.returncode, 0, result.stderr)
        wine.wait_idle()
        with self.subTest("uninstalled"):
            self.assertFalse(wine.install_dir.exists())
            self.assertFalse(wine.shortcut.exists())
            self.assertIsNone(wine.registry_values(UNINSTALL_KEY))
            self.assertEqual(kept.read_bytes(), b"session")


class EngineCheckTest(unittest.TestCase):
    """An interactive install tells a user without the engine, offers its
    download page and installs all the same; with a registered engine it asks
    nothing."""

    def setUp(self) -> None:
        self.wine = Prefix("engine-check")
        self.addCleanup(self.wine.stop)

    def install_pressing_return(self) -> None:
        """Starts the installer and presses Return on each of its windows until
        the program is in place: the runtime question (Yes) if any, then the
        folder page (Install)."""
        installer = self.wine.start(str(INSTALLER))
        self.addCleanup(lambda: installer.poll() is None and (installer.kill(), installer.wait()))
        exe = self.wine.install_dir / EXE_NAME
        deadline = time.monotonic() + 90
        while not exe.exists() and time.monotonic() < deadline:
            windows = wait_for_x_window(f"^{PRODUCT} Setup", timeout=5)
            if windows:
                press(windows[-1], "Return")
            time.sleep(1.5)
        self.assertTrue(wait_until(exe.exists, timeout=30), "the install did not finish")

    def test_without_engine_the_download_page_is_offered(self) -> None:
        self.install_pressing_return()
        self.assertTrue(wait_until(self.wine.opened.exists, timeout=10))
        self.assertEqual(self.wine.opened.read_text().split(), [DOWNLOAD_ADDRESS])

    def test_with_a_registered_engine_nothing_is_asked(self) -> None:
        runtime = BUILD / "tests" / "win32" / "fake-runtime"
        for key, name, value in (
                (rf"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{STABLE_CODE}", "EBWebView",
                 windows_path(runtime)),
                (rf"HKCU\Software\Microsoft\EdgeUpdate\Clients\{STABLE_CODE}", "pv",
                 "143.0.3650.58")):
            result = self.wine.run("reg", "add", key, "/v", name, "/d", value, "/f")
            self.assertEqual(result.returncode, 0, result.stderr)
        self.install_pressing_return()
        self.assertFalse(self.wine.opened.exists(), "the download page was opened")


def make_template(path: pathlib.Path) -> None:
    if (path / "system.reg").exists():
        return
    partial = path.with_name(path.name + ".partial")
    shutil.rmtree(partial, ignore_errors=True)
    partial.mkdir(parents=True)
    env = {**os.environ, "WINEPREFIX": str(partial), "WINEDEBUG": "-all",
           "DISPLAY": DISPLAY.name, "WINEDLLOVERRIDES": OVERRIDES}
    subprocess.run(["wineboot", "-i"], env=env, check=True, capture_output=True, timeout=300)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=120)
    partial.rename(path)


def main() -> int:
    global BUILD, INSTALLER, DISPLAY, TEMPLATE, WORK
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--installer", required=True, type=pathlib.Path)
    options, rest = parser.parse_known_args()
    BUILD, INSTALLER = options.build.resolve(), options.installer.resolve()
    with xdisplay.Xvfb(1920, 1080) as display:
        DISPLAY = display
        TEMPLATE = BUILD / "wine-template"
        make_template(TEMPLATE)
        WORK = pathlib.Path(tempfile.mkdtemp(prefix="ondrava-installer-"))
        try:
            program = unittest.main(argv=[sys.argv[0], *rest], exit=False)
            return 0 if program.result.wasSuccessful() else 1
        finally:
            shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
