#!/usr/bin/env python3
"""The Windows packages under Wine: a silent install of the per-user installer
and what it puts in place, the installed program starting with the tests'
engine stand-in, the uninstaller named in Apps & features, the runtime check
of an interactive install; the per-machine MSI installed, upgraded, refused
when older and removed, silently; upgrades in place of either package keeping
the user's profile; both packages side by side.

Run through tests/packaging/run-installer-test.sh, which builds the packages,
a newer release of them and the engine stand-in. Each test gets its own Wine prefix, cloned from the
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
MACHINE_UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# What a silent install or uninstall over a copy of the program that keeps
# running ends with (installer.nsi), and Windows Installer's status of a
# refused install as a Unix exit status (its low byte).
STATUS_PROGRAM_RUNNING = 3
ERROR_INSTALL_FAILURE = 1603 & 0xFF
DOWNLOAD_ADDRESS = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
STABLE_CODE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
OVERRIDES = "mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"

BUILD: pathlib.Path
INSTALLER: pathlib.Path
MSI: pathlib.Path
NEXT: pathlib.Path  # the packages and program of the next version
NEXT_VERSION: str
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
        self.machine_dir = self.prefix / "drive_c" / "Program Files" / PRODUCT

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

    def machine_entries(self) -> dict[str, dict[str, str]]:
        """The product's entries in the machine's Apps & features list, by key."""
        result = self.run("reg", "query", MACHINE_UNINSTALL)
        entries = {}
        for key in result.stdout.split():
            if key.upper().startswith("HKEY_LOCAL_MACHINE"):
                values = self.registry_values(key)
                if values and values.get("DisplayName") == PRODUCT:
                    entries[key.rsplit("\\", 1)[-1]] = values
        return entries

    def unix_path(self, windows: str) -> pathlib.Path:
        drive, _, rest = windows.partition(":")
        return self.prefix / f"drive_{drive.lower()}" / rest.strip("\\").replace("\\", "/")

    def msiexec(self, *arguments: str) -> subprocess.CompletedProcess[str]:
        """msiexec with a verbose log, whose text is in the result's stdout."""
        log = self.root / "msiexec.log"
        log.unlink(missing_ok=True)
        result = self.run("msiexec", *arguments, "/l*v", windows_path(log), timeout=180)
        self.wait_idle()
        data = log.read_bytes() if log.exists() else b""
        text = data.decode("utf-16" if data[:2] == b"\xff\xfe" else "utf-8", errors="replace")
        return subprocess.CompletedProcess(result.args, result.returncode, text, result.stderr)

    def keep_a_sign_in(self) -> pathlib.Path:
        """What the engine keeps for the user; packages must leave it."""
        kept = self.profile / "EBWebView" / "Default" / "Cookies"
        kept.parent.mkdir(parents=True, exist_ok=True)
        kept.write_bytes(b"session")
        return kept

    def stop(self) -> None:
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)


def x_windows(name: str) -> list[str]:
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           env={**os.environ, "DISPLAY": DISPLAY.name},
                           capture_output=True, text=True)
    return [line for line in found.stdout.split() if line]


def wait_for_new_x_window(name: str, known: set[str], timeout: float = 30) -> list[str]:
    """Windows of that name that are not among the known ones, once one shows."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        windows = [window for window in x_windows(name) if window not in known]
        if windows:
            return windows
        time.sleep(0.2)
    return []


def wait_for_x_window(name: str, timeout: float = 30) -> list[str]:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        windows = x_windows(name)
        if windows:
            return windows
        time.sleep(0.2)
    return []


def link_target(link: pathlib.Path) -> str:
    """The Windows path a shell link starts (its link info's local base path)."""
    data = link.read_bytes()
    if data[:4] != b"\x4c\x00\x00\x00":
        raise AssertionError(f"{link} is no shell link")
    flags = int.from_bytes(data[20:24], "little")
    at = 76
    if flags & 0x01:  # HasLinkTargetIDList
        at += 2 + int.from_bytes(data[at:at + 2], "little")
    if not flags & 0x02:  # HasLinkInfo
        raise AssertionError(f"{link} has no link info")
    info = data[at:]
    base = int.from_bytes(info[16:20], "little")
    return info[base:info.index(b"\0", base)].decode("cp1252")  # the ANSI code page


def start_installed(wine: Prefix, windows_exe: str) -> None:
    """Starts an installed program on the engine stand-in, waits for its
    window and ends it."""
    app = wine.start(windows_exe, extra_env={
        "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER":
            windows_path(BUILD / "tests" / "win32" / "fake-runtime")})
    try:
        if not wait_for_x_window(f"^{PRODUCT}$", timeout=60):
            raise AssertionError(f"the main window of {windows_exe} did not appear")
    finally:
        app.kill()
        app.wait()
        subprocess.run(["wineserver", "-k"], env=wine.env, capture_output=True)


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


class MachineInstallTest(unittest.TestCase):
    """The MSI for administrators, silently: installed for every user, replaced
    by a newer one, never by an older one, removed without a trace but the
    user's profile."""

    def setUp(self) -> None:
        self.wine = Prefix("machine")
        self.addCleanup(self.wine.stop)

    def test_install_upgrade_refuse_remove(self) -> None:
        wine = self.wine
        newer = next(NEXT.glob("*.msi"))
        exe = wine.machine_dir / EXE_NAME
        windows_exe = rf"C:\Program Files\{PRODUCT}\{EXE_NAME}"

        result = wine.msiexec("/i", str(MSI), "/qn")
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        properties = dict(re.findall(r"^Property\(S\): (\w+) = (.*)$", result.stdout, re.M))
        # Windows gives the programs menu of all users here; Wine 8 gives the
        # user's even to a per-machine install.
        shortcut = wine.unix_path(properties["ProgramMenuFolder"]) / f"{PRODUCT}.lnk"
        with self.subTest("files and shortcut, per machine"):
            self.assertEqual(properties["ALLUSERS"], "1")
            self.assertEqual(sorted(p.name for p in wine.machine_dir.iterdir()), [EXE_NAME])
            self.assertEqual(exe.read_bytes(),
                             (BUILD / "packaging" / "windows" / EXE_NAME).read_bytes())
            self.assertEqual(link_target(shortcut), windows_exe)
            self.assertFalse(wine.install_dir.exists(), "the MSI installed for the user")
        entries = wine.machine_entries()
        with self.subTest("one entry in the machine's Apps & features"):
            self.assertEqual(len(entries), 1, entries)
            (first_code, values), = entries.items()
            self.assertEqual(values["DisplayVersion"], VERSION)
            self.assertEqual(values["Publisher"], PRODUCT)
            self.assertEqual(values["UninstallString"], f"MsiExec.exe /X{first_code}")
            self.assertIsNone(wine.registry_values(UNINSTALL_KEY))
        with self.subTest("the installed program starts"):
            start_installed(wine, windows_exe)

        kept = wine.keep_a_sign_in()
        result = wine.msiexec("/i", str(newer), "/qn")
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        entries = wine.machine_entries()
        with self.subTest("the newer version replaces it in place"):
            self.assertEqual([values["DisplayVersion"] for values in entries.values()],
                             [NEXT_VERSION])
            self.assertNotIn(first_code, entries)
            self.assertEqual(exe.read_bytes(), (NEXT / EXE_NAME).read_bytes())
            self.assertEqual(sorted(p.name for p in wine.machine_dir.iterdir()), [EXE_NAME])
            self.assertEqual(link_target(shortcut), windows_exe)
            self.assertEqual(kept.read_bytes(), b"session")

        result = wine.msiexec("/i", str(MSI), "/qn")
        with self.subTest("an older version is refused"):
            self.assertEqual(result.returncode, ERROR_INSTALL_FAILURE, result.stdout[-3000:])
            entries = wine.machine_entries()
            self.assertEqual([values["DisplayVersion"] for values in entries.values()],
                             [NEXT_VERSION])
            self.assertEqual(exe.read_bytes(), (NEXT / EXE_NAME).read_bytes())

        result = wine.msiexec("/x", str(newer), "/qn")
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        with self.subTest("removed, but for the user's profile"):
            self.assertFalse(wine.machine_dir.exists())
            self.assertFalse(shortcut.exists())
            self.assertEqual(wine.machine_entries(), {})
            self.assertEqual(kept.read_bytes(), b"session")


class MachinePolicyTest(unittest.TestCase):
    """SINGLESIGNON=1 writes the machine policy that allows signing in with the
    user's Windows account; without it nothing is written."""

    def test_single_sign_on_policy_only_when_asked_for(self) -> None:
        key = rf"HKLM\SOFTWARE\Policies\{IDENTIFIER}"
        for arguments, expected in (((), None), (("SINGLESIGNON=1",), "0x1")):
            with self.subTest(arguments=arguments):
                wine = Prefix("policy")
                self.addCleanup(wine.stop)
                result = wine.msiexec("/i", str(MSI), *arguments, "/qn")
                self.assertEqual(result.returncode, 0, result.stdout[-3000:])
                values = wine.registry_values(key) or {}
                self.assertEqual(values.get("SingleSignOnWithWindowsAccount"), expected, values)
                if expected:
                    result = wine.msiexec("/x", str(MSI), "/qn")
                    self.assertEqual(result.returncode, 0, result.stdout[-3000:])
                    self.assertNotIn("SingleSignOnWithWindowsAccount",
                                     wine.registry_values(key) or {})


class UserUpgradeTest(unittest.TestCase):
    """The per-user installer over an older installed version: one program,
    one entry, one shortcut and the user's sign-in afterwards; over a copy
    that keeps running, a silent install or uninstall gives up without
    touching it, an interactive one asks to close it."""

    def setUp(self) -> None:
        self.wine = Prefix("upgrade")
        self.addCleanup(self.wine.stop)
        self.newer = next(NEXT.glob("*-setup.exe"))
        self.exe = self.wine.install_dir / EXE_NAME
        self.windows_exe = (rf"C:\users\{getpass.getuser()}\AppData\Local\Programs\{PRODUCT}"
                            rf"\{EXE_NAME}")

    def install(self, installer: pathlib.Path) -> subprocess.CompletedProcess[str]:
        result = self.wine.run(str(installer), "/S")
        self.wine.wait_idle()
        return result

    def test_newer_version_replaces_the_older(self) -> None:
        wine = self.wine
        self.assertEqual(self.install(INSTALLER).returncode, 0)
        kept = wine.keep_a_sign_in()
        result = self.install(self.newer)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.exe.read_bytes(), (NEXT / EXE_NAME).read_bytes())
        self.assertEqual(sorted(p.name for p in wine.install_dir.iterdir()),
                         [EXE_NAME, "uninstall.exe"])
        self.assertEqual(wine.registry_values(UNINSTALL_KEY)["DisplayVersion"], NEXT_VERSION)
        programs = wine.shortcut.parent
        self.assertEqual(sorted(p.name for p in programs.glob(f"{PRODUCT}*")),
                         [wine.shortcut.name])
        self.assertEqual(kept.read_bytes(), b"session")

    def test_silent_install_and_uninstall_over_a_running_copy_give_up(self) -> None:
        wine = self.wine
        self.assertEqual(self.install(INSTALLER).returncode, 0)
        installed = self.exe.read_bytes()
        app = wine.start(self.windows_exe, extra_env={
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER":
                windows_path(BUILD / "tests" / "win32" / "fake-runtime")})
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        self.assertTrue(wait_for_x_window(f"^{PRODUCT}$", timeout=60))
        result = wine.run(str(self.newer), "/S", timeout=120)
        with self.subTest("it ends with its status and changes nothing"):
            self.assertEqual(result.returncode, STATUS_PROGRAM_RUNNING)
            self.assertEqual(self.exe.read_bytes(), installed)
            self.assertEqual(wine.registry_values(UNINSTALL_KEY)["DisplayVersion"], VERSION)
        # _?= runs the uninstaller in place, so that its status is the one
        # seen; it must end the command line unquoted, which cmd allows.
        folder = wine.registry_values(UNINSTALL_KEY)["InstallLocation"]
        result = wine.run("cmd", "/c", f"cd /d {folder}&& uninstall.exe /S _?={folder}",
                          timeout=120)
        with self.subTest("the uninstaller ends with its status and removes nothing"):
            self.assertEqual(result.returncode, STATUS_PROGRAM_RUNNING)
            self.assertEqual(self.exe.read_bytes(), installed)
            self.assertTrue(wine.shortcut.exists())
            self.assertIsNotNone(wine.registry_values(UNINSTALL_KEY))
        app.kill()
        app.wait()
        subprocess.run(["wineserver", "-k"], env=wine.env, capture_output=True)
        with self.subTest("once the program has ended, it installs"):
            self.assertEqual(self.install(self.newer).returncode, 0)
            self.assertEqual(self.exe.read_bytes(), (NEXT / EXE_NAME).read_bytes())

    def test_interactive_install_asks_to_close_a_running_copy(self) -> None:
        wine = self.wine
        self.assertEqual(self.install(INSTALLER).returncode, 0)
        installed = self.exe.read_bytes()
        app = wine.start(self.windows_exe, extra_env={
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER":
                windows_path(BUILD / "tests" / "win32" / "fake-runtime")})
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        self.assertTrue(wait_for_x_window(f"^{PRODUCT}$", timeout=60))
        # The runtime question, if any, then the folder page: Return answers
        # both, and the installer asks to close the program instead of
        # installing.
        installer = wine.start(str(self.newer))
        self.addCleanup(lambda: installer.poll() is None and (installer.kill(), installer.wait()))
        answered: set[str] = set()
        for _ in range(2):
            windows = wait_for_new_x_window(f"^{PRODUCT} Setup", answered, timeout=60)
            self.assertTrue(windows, "the installer showed no window")
            answered.update(windows)
            press(windows[-1], "Return")
        question = wait_for_new_x_window(f"^{PRODUCT} Setup", answered, timeout=30)
        self.assertTrue(question, "no question over the folder page")
        self.assertEqual(self.exe.read_bytes(), installed)
        app.kill()
        app.wait()
        # Retry, now that the program has ended.
        press(question[-1], "Return")
        newer = (NEXT / EXE_NAME).read_bytes()
        self.assertTrue(wait_until(lambda: self.exe.read_bytes() == newer, timeout=60),
                        "Retry did not install")


class SideBySideTest(unittest.TestCase):
    """The per-user and the per-machine install in one Windows account are two
    programs with an entry each; removing one leaves the other working."""

    def setUp(self) -> None:
        self.wine = Prefix("side-by-side")
        self.addCleanup(self.wine.stop)

    def test_removing_one_leaves_the_other(self) -> None:
        wine = self.wine
        self.assertEqual(wine.run(str(INSTALLER), "/S").returncode, 0)
        wine.wait_idle()
        result = wine.msiexec("/i", str(MSI), "/qn")
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertTrue((wine.install_dir / EXE_NAME).is_file())
        self.assertTrue((wine.machine_dir / EXE_NAME).is_file())
        self.assertIsNotNone(wine.registry_values(UNINSTALL_KEY))
        self.assertEqual(len(wine.machine_entries()), 1)

        result = wine.msiexec("/x", str(MSI), "/qn")
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertFalse(wine.machine_dir.exists())
        self.assertIsNotNone(wine.registry_values(UNINSTALL_KEY))
        start_installed(wine, rf"C:\users\{getpass.getuser()}\AppData\Local\Programs"
                              rf"\{PRODUCT}\{EXE_NAME}")


class MsiPackageTest(unittest.TestCase):
    """What the MSI says of itself before anything is installed."""

    @staticmethod
    def table(name: str) -> list[list[str]]:
        exported = subprocess.run(["msiinfo", "export", str(MSI), name], capture_output=True,
                                  text=True, check=True).stdout.splitlines()
        return [line.split("\t") for line in exported[3:]]  # after names, types and key

    def test_summary_names_the_runtime_requirement(self) -> None:
        summary = subprocess.run(["msiinfo", "suminfo", str(MSI)], capture_output=True,
                                 text=True, check=True).stdout
        self.assertRegex(summary, r"Subject: .*Microsoft Edge WebView2 Runtime")
        self.assertIn("Author: Ondrava Manager", summary)

    def test_product_icon_is_the_program_icon(self) -> None:
        properties = dict(row[:2] for row in self.table("Property"))
        self.assertEqual(properties["ProductVersion"], VERSION)
        icon = subprocess.run(["msiinfo", "extract", str(MSI),
                               f"Icon.{properties['ARPPRODUCTICON']}"],
                              capture_output=True, check=True).stdout
        self.assertEqual(icon, (HERE.parent.parent / "icons" / "icon.ico").read_bytes())

    def test_an_older_version_stops_with_a_reason(self) -> None:
        # Wine logs no launch condition's text: the message is read here.
        upgrades = self.table("Upgrade")
        downgrade = [row for row in upgrades if row[1] == VERSION and row[2] == ""]
        self.assertEqual(len(downgrade), 1, upgrades)
        messages = dict(self.table("LaunchCondition"))
        self.assertIn("A newer version of [ProductName] is already installed",
                      messages[f"NOT {downgrade[0][-1]}"])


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
    global BUILD, INSTALLER, MSI, NEXT, NEXT_VERSION, DISPLAY, TEMPLATE, WORK
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--installer", required=True, type=pathlib.Path)
    parser.add_argument("--msi", required=True, type=pathlib.Path)
    parser.add_argument("--next", required=True, type=pathlib.Path,
                        help="folder with the next version's installer, MSI and program")
    options, rest = parser.parse_known_args()
    BUILD, INSTALLER = options.build.resolve(), options.installer.resolve()
    MSI, NEXT = options.msi.resolve(), options.next.resolve()
    NEXT_VERSION = re.search(r"_(\d+\.\d+\.\d+)_", next(NEXT.glob("*.msi")).name).group(1)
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
