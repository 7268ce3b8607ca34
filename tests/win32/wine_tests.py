#!/usr/bin/env python3
"""The Windows program under Wine: the executable's image, the missing-runtime
dialog, and the main window with a stand-in for the web engine.

Run through tests/win32/run-wine-tests.sh, which builds what these tests need.
Each test gets its own Wine prefix, cloned from a template made once, and all
of them share one Xvfb display without a window manager (Wine then maps every
window at exactly its Win32 position, and the X window is the client area).
"""

import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BUILD = None  # set by main()
TITLE = "Ondrava Manager"
IDENTIFIER = "diz.odizuzovivoduz.edazove"
DOWNLOAD_ADDRESS = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
ENGINE_ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                    "--autoplay-policy=no-user-gesture-required")
SCREEN = (1920, 1080)
OBJDUMP = "x86_64-w64-mingw32-objdump"
WINDRES = "x86_64-w64-mingw32-windres"

# System libraries a Windows installation always has.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
               "ole32.dll", "dwmapi.dll", "bcrypt.dll", "msvcrt.dll", "comctl32.dll",
               "shlwapi.dll", "oleaut32.dll", "ws2_32.dll"}


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Display:
    """One Xvfb server for the whole run."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


DISPLAY = None
TEMPLATE = None
WORK = None


class Wine:
    """A Wine prefix of one test, cloned from the template."""

    def __init__(self, name):
        self.root = Path(tempfile.mkdtemp(prefix=name + "-", dir=WORK))
        self.prefix = self.root / "prefix"
        self.prefix.mkdir()
        # Hard links are cheap; the registry files are rewritten in place by
        # the wineserver, so they must be copies.
        subprocess.run(["cp", "-al", str(TEMPLATE) + "/.", str(self.prefix)], check=True)
        for registry in ("system.reg", "user.reg", "userdef.reg"):
            subprocess.run(["cp", "--remove-destination", str(TEMPLATE / registry),
                            str(self.prefix / registry)], check=True)
        self.bin = self.root / "bin"
        self.bin.mkdir()
        self.opened = self.root / "opened.txt"
        # Wine's default action for an address runs xdg-open from PATH.
        opener = self.bin / "xdg-open"
        opener.write_text("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + str(self.opened) + "'\n")
        opener.chmod(0o755)
        self.env = dict(os.environ)
        for variable in ("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
                         "ONDRAVA_ENGINE_DOUBLE_LOG", "ONDRAVA_ENGINE_DOUBLE_OUTCOME"):
            self.env.pop(variable, None)
        self.env.update({"WINEPREFIX": str(self.prefix), "WINEDEBUG": "-all",
                         "DISPLAY": DISPLAY.name, "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d",
                         "PATH": str(self.bin) + ":" + os.environ["PATH"]})

    def run(self, *arguments, timeout=60):
        return subprocess.run(["wine", *arguments], env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def set_log_pixels(self, dpi):
        result = self.run("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                          "/t", "REG_DWORD", "/d", str(dpi), "/f")
        if result.returncode != 0:
            raise RuntimeError("reg add failed: " + result.stderr)

    def start_application(self, extra_env=None, cwd=None, limited=False):
        """`limited`: with a user's limited token; Wine's processes are elevated otherwise."""
        env = dict(self.env)
        env.update(extra_env or {})
        self.stderr_path = self.root / "stderr.txt"
        self.stderr_file = open(self.stderr_path, "w")
        launcher = [str(BUILD / "tests/win32/run-limited.exe")] if limited else []
        return subprocess.Popen(["wine", *launcher, str(BUILD / "src/lib/ondrava-manager.exe")],
                                env=env, stdout=subprocess.DEVNULL, stderr=self.stderr_file,
                                cwd=cwd)

    def probe(self, *arguments):
        result = self.run(str(BUILD / "tests/win32/window-probe.exe"), *arguments)
        if result.returncode != 0:
            raise AssertionError("window-probe %s failed (exit %d): %s"
                                 % (arguments, result.returncode, result.stderr))
        return result.stdout

    def stop(self):
        if getattr(self, "stderr_file", None):
            self.stderr_file.close()
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)


def find_x_window(name, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(name) + "$"],
                               env={**os.environ, "DISPLAY": DISPLAY.name},
                               capture_output=True, text=True)
        ids = [line for line in found.stdout.split() if line]
        if ids:
            return ids
        time.sleep(0.2)
    return []


def x_geometry(window_id):
    info = subprocess.run(["xwininfo", "-id", window_id], env={**os.environ, "DISPLAY": DISPLAY.name},
                          capture_output=True, text=True, check=True).stdout

    def value(label):
        return int(re.search(label + r":\s+(-?\d+)", info).group(1))

    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height"))


def x_property(window_id, name):
    return subprocess.run(["xprop", "-id", window_id, name], env={**os.environ, "DISPLAY": DISPLAY.name},
                          capture_output=True, text=True, check=True).stdout


def x_cardinals(window_id, name):
    from Xlib import display as xdisplay
    connection = xdisplay.Display(DISPLAY.name)
    try:
        window = connection.create_resource_object("window", int(window_id))
        value = window.get_full_property(connection.intern_atom(name), 0)
        return [int(v) for v in value.value] if value else []
    finally:
        connection.close()


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": DISPLAY.name},
                   capture_output=True, check=True)


def parse_facts(text):
    facts = {}
    for line in text.splitlines():
        key, *values = line.split()
        facts[key] = [int(v) for v in values]
    return facts


def read_res(data):
    """(type, id) -> bytes of a 32-bit .res file."""
    resources = {}
    at = 0
    while at + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, at)
        field = at + 8
        ids = []
        for _ in range(2):
            if struct.unpack_from("<H", data, field)[0] != 0xFFFF:
                raise ValueError("named resource")
            ids.append(struct.unpack_from("<H", data, field + 2)[0])
            field += 4
        body = data[at + header_size:at + header_size + size]
        if size:
            resources[(ids[0], ids[1])] = body
        if header_size == 0:
            raise ValueError("empty resource header")
        at = (at + header_size + size + 3) & ~3
    return resources


def icon_file_image_argb(side):
    """The side x side bitmap image of icons/icon.ico as _NET_WM_ICON words."""
    root = Path(__file__).resolve().parents[2]
    sys.path.insert(0, str(root / "tests/e2e"))
    from test_window import icon_images_argb
    for width, height, words in icon_images_argb(root / "icons/icon.ico"):
        if (width, height) == (side, side):
            return words
    raise ValueError(f"icon.ico holds no {side} x {side} bitmap")


def x_window_icons(window):
    """_NET_WM_ICON's pictures by (width, height)."""
    icons = x_cardinals(window, "_NET_WM_ICON")
    pictures = {}
    at = 0
    while at + 2 <= len(icons):
        w, h = icons[at], icons[at + 1]
        pictures[(w, h)] = [v & 0xFFFFFFFF for v in icons[at + 2:at + 2 + w * h]]
        at += 2 + w * h
    return pictures


def window_icon_rgba():
    source = (BUILD / "generated/ondrava/window_icon.cpp").read_text()
    width = int(re.search(r"icon_width = (\d+)", source).group(1))
    height = int(re.search(r"icon_height = (\d+)", source).group(1))
    body = source[source.index("icon_rgba{") + len("icon_rgba{"):]
    body = body[:body.index("}")]
    values = [int(v) for v in re.findall(r"(\d+)U", body)]
    return width, height, values


class ExecutableImage(unittest.TestCase):
    """What the executable file itself carries."""

    exe = property(lambda self: BUILD / "src/lib/ondrava-manager.exe")

    def test_pe_header_says_x64_gui_and_imports_only_system_libraries(self):
        dump = subprocess.run([OBJDUMP, "-p", str(self.exe)], capture_output=True, text=True,
                              check=True).stdout
        self.assertIn("file format pei-x86-64", dump)
        self.assertRegex(dump, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertIn("kernel32.dll", imports)
        self.assertLessEqual(imports, SYSTEM_DLLS, "imports beyond the system's: %s"
                             % sorted(imports - SYSTEM_DLLS))
        self.assertRegex(dump, r"Time/Date\s+Thu Jan  1 00:00:00 1970|Time/Date\s+00000000")

    def test_resources_read_back_from_the_executable_equal_the_compiled_ones(self):
        with tempfile.TemporaryDirectory() as scratch:
            extracted = Path(scratch) / "extracted.res"
            subprocess.run([WINDRES, "-i", str(self.exe), "-O", "res", "-o", str(extracted)],
                           check=True)
            from_exe = read_res(extracted.read_bytes())
        compiled = read_res((BUILD / "resources/ondrava-manager.res").read_bytes())
        # Compared by key first: a diff of the whole icon data would be huge.
        self.assertEqual(sorted(from_exe), sorted(compiled))
        differing = [key for key in compiled if from_exe[key] != compiled[key]]
        self.assertEqual(differing, [])
        group = from_exe[(14, 32512)]
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 10))
        images = {struct.unpack_from("<H", group, 6 + index * 14 + 12)[0] for index in range(count)}
        self.assertEqual(images, {key[1] for key in from_exe if key[0] == 3})
        self.assertIn((16, 1), from_exe)  # version block
        self.assertIn(b"Microsoft.Windows.Common-Controls", from_exe[(24, 1)])  # manifest
        # Every resource is English (US).
        script = subprocess.run([WINDRES, "-i", str(self.exe), "-O", "rc"], capture_output=True,
                                text=True, check=True).stdout
        self.assertEqual(set(re.findall(r"^LANGUAGE .*$", script, re.M)), {"LANGUAGE 9, 1"})


class MissingRuntime(unittest.TestCase):
    """No runtime installed: the dialog, its link, then the fatal stop."""

    def setUp(self):
        self.wine = Wine("missing")
        self.addCleanup(self.wine.stop)

    def test_dialog_opens_the_link_and_start_up_ends_in_the_fatal_stop(self):
        app = self.wine.start_application()
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        dialogs = find_x_window("Error")
        self.assertEqual(len(dialogs), 1, "the dialog did not appear")
        self.assertEqual(find_x_window(TITLE, timeout=0.5), [], "a main window is on screen")

        texts = self.wine.probe("texts", "Error")
        shown = " ".join(line.split("\t", 1)[1] for line in texts.splitlines() if "\t" in line)
        self.assertIn("Could not find the WebView2 Runtime.", shown)
        self.assertIn("Make sure it is installed or download it from", shown)
        self.assertIn('<a href="%s">%s</a>' % (DOWNLOAD_ADDRESS, DOWNLOAD_ADDRESS), shown)
        self.assertIn("You may have it installed on another user account, but it is not "
                      "available for this one.", shown)

        # Tab reaches the link, Enter follows it; the dialog stays open.
        xdotool("windowfocus", "--sync", dialogs[0])
        xdotool("key", "Tab")
        xdotool("key", "Return")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not self.wine.opened.exists():
            time.sleep(0.2)
        self.assertEqual(self.wine.opened.read_text().splitlines(), [DOWNLOAD_ADDRESS])
        self.assertIsNone(app.poll(), "the link closed the dialog")
        self.assertEqual(find_x_window("Error", timeout=1), dialogs)

        self.wine.probe("close", "Error")
        status = app.wait(timeout=30)
        self.wine.stderr_file.close()
        stderr = self.wine.stderr_path.read_text()
        self.assertIn("stopped the process: Failed to setup app: Could not find the webview "
                      "runtime, make sure it is installed", stderr)
        self.assertEqual(status, 9)  # fail-fast, STATUS_STACK_BUFFER_OVERRUN's low byte
        self.assertEqual(find_x_window(TITLE, timeout=0.5), [])


class MainWindow(unittest.TestCase):
    """The main window with the engine's stand-in in a fake runtime folder."""

    def start(self, dpi, outcome="success", registrations=(), folder=None, cwd=None,
              extra_env=None, limited=False):
        """Without registrations the runtime folder is named by the variable."""
        self.wine = Wine("window-%d" % dpi)
        self.addCleanup(self.wine.stop)
        if dpi != 96:
            self.wine.set_log_pixels(dpi)
        for key, name, value in registrations:
            result = self.wine.run("reg", "add", key, "/v", name, "/d", value, "/f")
            self.assertEqual(result.returncode, 0, result.stderr)
        self.log = self.wine.root / "engine.log"
        env = {"ONDRAVA_ENGINE_DOUBLE_LOG": windows_path(self.log),
               "ONDRAVA_ENGINE_DOUBLE_OUTCOME": outcome}
        if not registrations:
            env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = folder or windows_path(
                BUILD / "tests/win32/fake-runtime")
        env.update(extra_env or {})
        app = self.wine.start_application(env, cwd=cwd, limited=limited)
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        return app

    def engine_record(self):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.log.exists() and "completion=" in self.log.read_text():
                break
            time.sleep(0.2)
        return engine_facts(self.log.read_text())

    def check_placement(self, dpi, expected_client):
        windows = find_x_window(TITLE)
        self.assertEqual(len(windows), 1)
        facts = parse_facts(self.wine.probe("info", TITLE))
        self.assertEqual(facts["dpi"], [dpi])
        self.assertEqual(facts["visible"], [1])
        client_x, client_y, client_w, client_h = facts["client"]
        outer_x, outer_y, outer_w, outer_h = facts["outer"]
        self.assertEqual((client_w, client_h), expected_client)
        # Centred on the work area with the title bar counted, the bottom of
        # the frame not, from the frame Wine reports for this DPI.
        frame_width = outer_w - client_w
        top_inset = client_y - outer_y
        scale = dpi / 96
        expected_x = round(int((SCREEN[0] - (client_w + frame_width)) / 2) / scale * scale)
        expected_y = round(int((SCREEN[1] - (client_h + top_inset)) / 2) / scale * scale)
        self.assertEqual((outer_x, outer_y), (expected_x, expected_y))
        # The X window is the client area.
        self.assertEqual(x_geometry(windows[0]), (client_x, client_y, client_w, client_h))
        self.assertEqual(x_property(windows[0], "_NET_WM_NAME").split("=", 1)[1].strip(),
                         '"%s"' % TITLE)
        return windows[0]

    def test_window_at_100_percent_with_its_limits_icon_engine_options_and_exit(self):
        app = self.start(96)
        window = self.check_placement(96, (1280, 820))

        record = self.engine_record()
        self.assertEqual(record["check_running_instance"], "1")
        self.assertEqual(record["runtime_kind"], "1")  # a runtime folder named by the variable
        self.assertRegex(record["profile_folder"],
                         r"^C:\\users\\[^\\]+\\AppData\\Local\\" + re.escape(IDENTIFIER) + "$")
        self.assertEqual(record["AdditionalBrowserArguments"], ENGINE_ARGUMENTS)
        self.assertRegex(record["Language"], r"^[a-z]{2,3}(-[A-Za-z0-9]+)*$")
        self.assertEqual(record["TargetCompatibleBrowserVersion"], "143.0.3650.58")
        self.assertEqual(record["AreBrowserExtensionsEnabled"], "0")
        self.assertEqual(record["ScrollBarStyle"], "0")
        self.assertEqual(record["completion"], "success")
        # The engine starts its browser process while the window is made:
        # the environment is asked for before the window exists.
        self.assertEqual(record["windows_at_environment"], "none")
        # Resolving the profile folder created nothing.
        user_folder = record["profile_folder"].split("\\")[2]
        self.assertFalse((self.wine.prefix / "drive_c/users" / user_folder / "AppData/Local"
                          / IDENTIFIER).exists())

        # The small icon is the descriptor's window icon, pixel for pixel; the
        # big one the icon group's 32 x 32 image.
        width, height, rgba = window_icon_rgba()
        pictures = x_window_icons(window)
        self.assertIn((width, height), pictures)
        expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
        self.assertEqual(pictures[(width, height)], expected)
        self.assertEqual(pictures.get((32, 32)), icon_file_image_argb(32))

        # The user cannot shrink the content below 1024 x 700.
        facts = parse_facts(self.wine.probe("resize", TITLE, "400", "300"))
        self.assertEqual(facts["client"][2:], [1024, 700])

        self.wine.probe("close", TITLE)
        self.assertEqual(app.wait(timeout=30), 0)

    def test_window_keeps_its_logical_size_and_takes_larger_icons_at_125_and_150_percent(self):
        # At 150 % the outer window is larger than the screen: the position
        # is negative and the maximum track size must not cut the content.
        # Above 100 % the title bar and the task switcher get the icon group's
        # images of the sizes the system asks for at that scale, not the
        # 16 x 16 window icon scaled up.
        for dpi, client, icon_sides in ((120, (1600, 1025), (20, 40)),
                                        (144, (1920, 1230), (24, 48))):
            with self.subTest(dpi=dpi):
                app = self.start(dpi)
                window = self.check_placement(dpi, client)
                pictures = x_window_icons(window)
                self.assertEqual(sorted(pictures), [(side, side) for side in icon_sides])
                for side in icon_sides:
                    self.assertEqual(pictures[(side, side)], icon_file_image_argb(side), side)
                self.wine.probe("close", TITLE)
                self.assertEqual(app.wait(timeout=30), 0)
                self.wine.stop()

    def test_relative_runtime_folder_is_found_next_to_the_executable(self):
        # Started from another folder: the variable names the runtime
        # relative to the executable, not to the current folder.
        app = self.start(96, folder="..\\..\\tests\\win32\\fake-runtime", cwd=WORK)
        record = self.engine_record()
        self.assertEqual(record["runtime_kind"], "1")
        self.assertEqual(record["library"].lower(), windows_path(
            BUILD / "tests/win32/fake-runtime/EBWebView/x64/EmbeddedBrowserWebView.dll").lower())
        self.assertEqual(len(find_x_window(TITLE)), 1)
        self.wine.probe("close", TITLE)
        self.assertEqual(app.wait(timeout=30), 0)

    def test_installed_runtime_is_found_in_the_registry_by_channel(self):
        # The stable registration outlived its files; the beta one is usable.
        user = r"HKCU\Software\Microsoft\EdgeUpdate"
        stable = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        beta = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
        # A user's process, not elevated: only such a process reads per-user
        # registrations.
        app = self.start(96, limited=True, registrations=[
            (user + "\\ClientState\\" + stable, "EBWebView", windows_path(self.gone_folder())),
            (user + "\\Clients\\" + stable, "pv", "143.0.3650.58"),
            (user + "\\ClientState\\" + beta, "EBWebView",
             windows_path(BUILD / "tests/win32/fake-runtime")),
            (user + "\\Clients\\" + beta, "pv", "143.0.3650.58"),
        ])
        record = self.engine_record()
        self.assertEqual(record["runtime_kind"], "0")  # an installed runtime
        self.assertEqual(record["completion"], "success")
        self.assertEqual(len(find_x_window(TITLE)), 1)
        self.wine.probe("close", TITLE)
        self.assertEqual(app.wait(timeout=30), 0)

    def test_machine_wide_runtime_wins_over_a_newer_per_user_registration(self):
        # Any process of the user can register a per-user runtime with a huge
        # version in a folder of its choice; the machine's runtime is loaded
        # (by a user's process, which does read per-user registrations).
        stable = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        machine = r"HKLM\Software\Wow6432Node\Microsoft\EdgeUpdate"
        user = r"HKCU\Software\Microsoft\EdgeUpdate"
        planted = Path(tempfile.mkdtemp(dir=WORK)) / "9999.0.0.0"
        shutil.copytree(BUILD / "tests/win32/fake-runtime", planted)
        app = self.start(96, limited=True, registrations=[
            (machine + "\\ClientState\\" + stable, "EBWebView",
             windows_path(BUILD / "tests/win32/fake-runtime")),
            (machine + "\\Clients\\" + stable, "pv", "130.0.2849.80"),
            (user + "\\ClientState\\" + stable, "EBWebView", windows_path(planted)),
            (user + "\\Clients\\" + stable, "pv", "9999.0.0.0"),
        ])
        record = self.engine_record()
        self.assertEqual(record["library"].lower(), windows_path(
            BUILD / "tests/win32/fake-runtime/EBWebView/x64/EmbeddedBrowserWebView.dll").lower())
        self.assertEqual(record["completion"], "success")
        self.wine.probe("close", TITLE)
        self.assertEqual(app.wait(timeout=30), 0)

    def test_an_elevated_process_ignores_per_user_registrations(self):
        # Wine's processes are elevated: the user's registration is not read,
        # and with no runtime for the machine the missing-runtime dialog shows.
        user = r"HKCU\Software\Microsoft\EdgeUpdate"
        stable = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        app = self.start(96, registrations=[
            (user + "\\ClientState\\" + stable, "EBWebView",
             windows_path(BUILD / "tests/win32/fake-runtime")),
            (user + "\\Clients\\" + stable, "pv", "143.0.3650.58"),
        ])
        self.assertEqual(len(find_x_window("Error")), 1, "the missing-runtime dialog did not show")
        self.assertFalse(self.log.exists(), "the engine was loaded")
        self.wine.probe("close", "Error")
        self.assertEqual(app.wait(timeout=30), 9)

    def gone_folder(self):
        return Path(tempfile.mkdtemp(dir=WORK)) / "143.0.3650.58"

    def test_engine_error_ends_start_up_in_the_fatal_stop_with_no_window_left(self):
        app = self.start(96, outcome="error")
        status = app.wait(timeout=60)
        self.wine.stderr_file.close()
        stderr = self.wine.stderr_path.read_text()
        self.assertIn("Failed to setup app: the web engine could not create its environment: ", stderr)
        self.assertIn("(HRESULT 0x80070005)", stderr)
        self.assertEqual(status, 9)
        self.assertEqual(self.engine_record()["completion"], "error")

    def test_closing_the_window_while_the_engine_starts_ends_the_program_cleanly(self):
        # The engine's completions are held back; the user closes the window
        # during each wait of the set-up. Nothing is set up after the close.
        cases = (("the environment", "profile_folder="),
                 ("the controller",
                  "ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions="),
                 ("a document script", "ICoreWebView2.AddScriptToExecuteOnDocumentCreated="))
        set_up = ("ICoreWebView2Environment10.", "ICoreWebView2Settings.", "ICoreWebView2.",
                  "ICoreWebView2_22.", "ICoreWebView2Controller.put_Bounds")
        for wait, started in cases:
            with self.subTest(wait=wait):
                app = self.start(96, extra_env={"ONDRAVA_ENGINE_DOUBLE_DELAY": "2500"})
                # A fresh prefix on a busy machine can take long to map the window.
                self.assertEqual(len(find_x_window(TITLE, timeout=60)), 1,
                                 "no window; the program %s" % (
                                     "runs" if app.poll() is None else "ended: %d" % app.returncode))
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and not (
                        self.log.exists() and any(line.startswith(started)
                                                  for line in self.log.read_text().splitlines())):
                    time.sleep(0.05)
                closed_at = len(self.log.read_text().splitlines())
                self.assertTrue(closed_at, "set-up did not reach " + wait)
                self.wine.probe("close", TITLE)
                status = app.wait(timeout=30)
                self.wine.stderr_file.close()
                stderr = self.wine.stderr_path.read_text()
                self.assertEqual(status, 0, stderr)
                self.assertNotIn("Failed to setup app", stderr)
                # The handlers are taken back as the view goes; nothing else follows.
                after = [line for line in self.log.read_text().splitlines()[closed_at:]
                         if not line.startswith("ICoreWebView2.remove_")]
                self.assertEqual([line for line in after if line.startswith(set_up)], [])
                self.assertNotIn("unexpected", " ".join(after))
                self.wine.stop()


def engine_facts(text):
    """The first value of each key=value line of the double's record."""
    facts = {}
    for line in text.splitlines():
        if "=" in line:
            key, value = line.split("=", 1)
            facts.setdefault(key, unescape(value))
    return facts


def unescape(text):
    """A value of the double's record as it was before escaping."""
    out, at = [], 0
    while at < len(text):
        if text[at] == "\\" and at + 1 < len(text):
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(text[at + 1], text[at + 1]))
            at += 2
        else:
            out.append(text[at])
            at += 1
    return "".join(out)


def server_host():
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(r"^ONDRAVA_SERVER_HOST:STRING=(.*)$", cache, re.M).group(1)


LOCAL = "http://ondrava.localhost"
TOKEN = "0123456789abcdef0123456789abcdef"


def ipc_token(document):
    """The token the ipc script of the double's document number `document` announces."""
    return "%032x" % (0xd0c0000 + document)


class EngineDouble:
    """The program running on the engine's stand-in, driven through its command file."""

    def __init__(self, add_cleanup, dpi=96, extra_env=None):
        self.wine = Wine("engine-%d" % dpi)
        add_cleanup(self.wine.stop)
        if dpi != 96:
            self.wine.set_log_pixels(dpi)
        self.log = self.wine.root / "engine.log"
        self.control = self.wine.root / "control.txt"
        self.control.write_text("")
        self.extra_env = {
            "ONDRAVA_ENGINE_DOUBLE_LOG": windows_path(self.log),
            "ONDRAVA_ENGINE_DOUBLE_CONTROL": windows_path(self.control),
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(BUILD / "tests/win32/fake-runtime"),
            **(extra_env or {})}
        self.app = self.wine.start_application(self.extra_env)
        add_cleanup(lambda: self.app.poll() is None and (self.app.kill(), self.app.wait()))
        self.commands = 0
        self.wait_for(lambda lines: any(line.startswith("document=1 ") for line in lines),
                      "the first document")
        # The double runs no script: the test posts what each document's ipc
        # script would, its token first.
        self.documents = 1
        self.source = "https://%s/login.php" % server_host()
        self.send("message", self.source, ipc_token(1))

    def lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def wait_for(self, condition, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.lines()
            if condition(lines):
                return lines
            if self.app.poll() is not None:
                self.wine.stderr_file.close()
                raise AssertionError("the program ended (status %d) waiting for %s: %s"
                                     % (self.app.returncode, what, self.wine.stderr_path.read_text()))
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %s; record:\n%s" % (what, "\n".join(lines)))

    def send(self, *fields):
        """Runs one command and returns the record lines it caused."""
        before = len(self.lines())
        with open(self.control, "a") as control:
            control.write("\t".join(fields) + "\n")
        self.commands += 1
        done = "done " + fields[0]
        lines = self.wait_for(lambda lines: done in lines[before:], fields[0])
        return lines[before:lines.index(done, before)]

    def scripts_after(self, start, count=1, timeout=5):
        """The next `count` scripts the program ran after record line `start`."""
        def scripts(lines):
            return [unescape(line.split("=", 1)[1]) for line in lines[start:]
                    if line.startswith("ICoreWebView2.ExecuteScript=")]
        return scripts(self.wait_for(lambda lines: len(scripts(lines)) >= count, "a script",
                                     timeout))

    def bridge_key(self):
        for line in self.lines():
            if line.startswith("ICoreWebView2.AddScriptToExecuteOnDocumentCreated="):
                found = re.search(r"var key = (\"[^\"]*\")", unescape(line))
                if found:
                    return json.loads(found.group(1))
        raise AssertionError("no bridge script was added")

    def load(self, url):
        """A new document at `url` whose ipc script announces itself; returns its token."""
        self.send("load", url)
        self.documents += 1
        self.source = url
        self.send("message", url, ipc_token(self.documents))
        return ipc_token(self.documents)

    def call(self, source, command, args, callback, key=None, token=None):
        """Posts a bridge call from a document at `source` through its ipc object (by
        default the current document's); returns where the record stood."""
        body = json.dumps({"key": key if key is not None else self.bridge_key(), "doc": TOKEN,
                           "id": callback, "cmd": command, "args": args})
        start = len(self.lines())
        self.send("message", source, (token or ipc_token(self.documents)) + " " + body)
        return start


class EngineSetUp(unittest.TestCase):
    """Every call the program makes into the engine, and the engine's events, on the double.
    One program serves the tests that leave its web view in place."""

    @classmethod
    def setUpClass(cls):
        cls.host = server_host()
        cls.engine = EngineDouble(cls.addClassCleanup)

    def test_set_up_calls_the_engine_in_order_with_the_window_settings(self):
        lines = self.engine.lines()
        self.assertEqual([line for line in lines if line.startswith("unexpected")], [])
        start = lines.index("completion=success") + 1
        end = next(at for at, line in enumerate(lines) if line.startswith("ICoreWebView2.Navigate="))
        scripts = [unescape(line.split("=", 1)[1]) for line in lines[start:end]
                   if line.startswith("ICoreWebView2.AddScriptToExecuteOnDocumentCreated=")]
        calls = [line if not line.startswith("ICoreWebView2.AddScriptToExecuteOnDocumentCreated=")
                 else "ICoreWebView2.AddScriptToExecuteOnDocumentCreated" for line in lines[start:end]]
        self.assertEqual(calls, [
            "ICoreWebView2Environment10.CreateCoreWebView2ControllerOptions",
            "ICoreWebView2ControllerOptions.put_IsInPrivateModeEnabled=0",
            "ICoreWebView2Environment10.CreateCoreWebView2ControllerWithOptions="
            "parent=OndravaManagerWebViewHost options=given",
            "engine window=created register=0",
            "controller completion=success",
            "ICoreWebView2Controller.put_Bounds=0 0 1280 820",
            "ICoreWebView2Settings.put_IsStatusBarEnabled=0",
            "ICoreWebView2Settings.put_AreDefaultContextMenusEnabled=1",
            "ICoreWebView2Settings.put_IsZoomControlEnabled=0",
            "ICoreWebView2Settings.put_AreDevToolsEnabled=0",
            "ICoreWebView2Settings.put_IsScriptEnabled=1",
            "ICoreWebView2Settings.put_IsGeneralAutofillEnabled=1",
            "ICoreWebView2Settings.put_IsPinchZoomEnabled=0",
            "ICoreWebView2Settings.put_IsSwipeNavigationEnabled=0",
            "ICoreWebView2Settings.put_IsNonClientRegionSupportEnabled=1",
            "ICoreWebView2.add_WindowCloseRequested",
            "ICoreWebView2.add_NewWindowRequested",
            "ICoreWebView2.add_WebMessageReceived",
            "ICoreWebView2.add_ContentLoading",
            "ICoreWebView2.add_ProcessFailed",
            "ICoreWebView2Controller.add_MoveFocusRequested",
            "ICoreWebView2_11.add_ContextMenuRequested",
            "ICoreWebView2.AddScriptToExecuteOnDocumentCreated",
            "ICoreWebView2.AddScriptToExecuteOnDocumentCreated",
            # Every request source kind: documents, shared and service workers.
            "ICoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds="
            "http://ondrava.localhost/* 0 4294967295",
            "ICoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds="
            "https://ondrava.localhost/* 0 4294967295",
            "ICoreWebView2.add_WebResourceRequested",
        ])
        self.assertEqual(lines[end], "ICoreWebView2.Navigate=https://%s/login.php" % self.host)
        # The ipc object first, in every frame; then the bridge, for top-level
        # documents only.
        self.assertIn("Object.defineProperty(window, 'ipc'", scripts[0])
        self.assertNotIn("window.top", scripts[0])
        self.assertTrue(scripts[1].startswith("if (window === window.top) {\n(function () {"))
        self.assertIn("var key = ", scripts[1])

    def test_bridge_answers_by_the_sending_documents_own_address(self):
        engine = self.engine
        remote = "https://%s/login.php" % self.host
        # A remote page is refused every command.
        start = engine.call(remote, "plugin:window|title", {}, 1)
        script, = engine.scripts_after(start)
        self.assertIn('"%s",1,false,"Command plugin:window|title not allowed by ACL"' % TOKEN, script)
        # The local origin is granted the window's title; the document is
        # still the remote one, which only the event's source tells apart.
        start = engine.call(LOCAL + "/", "plugin:window|title", {}, 2)
        script, = engine.scripts_after(start)
        self.assertIn('"%s",2,true,"Ondrava Manager"' % TOKEN, script)
        # A wrong key gets no answer: the next call's answer is the only one.
        start = engine.call(LOCAL + "/", "plugin:window|title", {}, 3, key="A" * 20)
        engine.call(LOCAL + "/", "plugin:window|title", {}, 4)
        engine.scripts_after(start)
        time.sleep(0.3)  # an answer to the wrong key would have come by now
        scripts = engine.scripts_after(start)
        self.assertEqual(len(scripts), 1, scripts)
        self.assertIn('"%s",4,true,' % TOKEN, scripts[0])

    def test_messages_are_judged_as_the_document_that_sent_them(self):
        engine = self.engine
        remote = "https://%s/login.php" % self.host
        left = engine.load(LOCAL + "/")
        engine.load(remote)
        # The local page's message arrives after the remote page started: it
        # is the left page's, not the new one's, and gets no answer.
        start = engine.call(LOCAL + "/", "plugin:window|title", {}, 1, token=left)
        # Nor does one with a token no document announced, nor one with a
        # second token announced in the current document.
        engine.call(LOCAL + "/", "plugin:window|title", {}, 2, token="f" * 32)
        engine.send("message", LOCAL + "/", "e" * 32)
        engine.call(LOCAL + "/", "plugin:window|title", {}, 3, token="e" * 32)
        # The current document's own message is answered (refused, as remote).
        engine.call(remote, "plugin:window|title", {}, 4)
        engine.scripts_after(start)
        time.sleep(0.3)  # an answer to an earlier message would have come by now
        scripts = engine.scripts_after(start)
        self.assertEqual(len(scripts), 1, scripts)
        self.assertIn('"%s",4,false,"Command plugin:window|title not allowed by ACL"' % TOKEN,
                      scripts[0])

    def test_a_late_announcement_of_the_page_being_left_claims_nothing(self):
        engine = self.engine
        left, page = engine.source, LOCAL + "/next.html"
        engine.send("load", page)
        engine.documents += 1
        engine.source = page
        # The left page's script draws a token once more as it goes (pagehide);
        # its message comes after the new document started, before that one's own.
        engine.send("message", left, "c" * 32)
        engine.send("message", page, ipc_token(engine.documents))
        start = engine.call(page, "plugin:window|title", {}, 5)
        engine.call(left, "plugin:window|title", {}, 6, token="c" * 32)
        engine.scripts_after(start)
        time.sleep(0.3)  # an answer to the left page would have come by now
        scripts = engine.scripts_after(start)
        self.assertEqual(len(scripts), 1, scripts)
        self.assertIn('"%s",5,true,"Ondrava Manager"' % TOKEN, scripts[0])

    def test_local_origin_requests_are_answered_and_others_left_to_the_engine(self):
        engine = self.engine
        record = engine_facts("\n".join(engine.send("resource", LOCAL + "/index.html")))
        self.assertEqual(record["response status"], "200")
        self.assertEqual(record["response reason"], "OK")
        headers = record["response headers"].split("\n")
        self.assertIn("Content-Type: text/html", headers)
        self.assertIn("Access-Control-Allow-Origin: https://%s" % self.host, headers)
        page = (Path(__file__).resolve().parents[2] / "dist/index.html").read_text()
        self.assertEqual(bytes.fromhex(record["response body"]).decode(),
                         page.replace("@ONDRAVA_START_URL@", "https://%s/login.php" % self.host))
        # Every page, inflated by the program's decoder with the dictionary it
        # unpacks itself: the pages' streams use the dictionary's words.
        for path in sorted((Path(__file__).resolve().parents[2] / "dist").iterdir()):
            if path.name == "index.html":
                continue
            with self.subTest(page=path.name):
                record = engine_facts("\n".join(engine.send("resource", LOCAL + "/" + path.name)))
                self.assertEqual(record["response status"], "200")
                self.assertEqual(bytes.fromhex(record["response body"]), path.read_bytes())
        for url in ("https://%s/login.php" % self.host, "http://ondrava.localhostx/",
                    "http://ondrava.localhost:8080/"):
            with self.subTest(url=url):
                self.assertEqual(engine_facts("\n".join(engine.send("resource", url)))["response"],
                                 "none")

    def test_new_window_requests_are_handled_with_no_window(self):
        engine = self.engine
        record = engine.send("newwindow", "https://example.com/")
        self.assertIn("ICoreWebView2NewWindowRequestedEventArgs.put_Handled=1", record)
        self.assertIn("new window handled=1 no window", record)
        self.assertEqual(len(find_x_window(TITLE)), 1)

    def test_context_menus_lose_the_new_window_and_inspect_entries_at_any_depth(self):
        # The engine's entries by name, and what the menu shows after the
        # program's handler, in order.
        cases = [
            (["back", "forward", "reload", "saveAs", "print", "inspectElement"],
             "back forward reload saveAs print"),
            (["openLinkInNewWindow", "saveLinkAs", "copyLinkLocation", "inspectElement"],
             "saveLinkAs copyLinkLocation"),
            # Neighbours removed together: no entry is skipped as the list shrinks.
            (["openImageInNewWindow", "openLinkInNewWindow", "saveImageAs", "openFrameInNewWindow",
              "openVideoInNewWindow", "openAudioInNewWindow", "copyImage"],
             "saveImageAs copyImage"),
            (["copy", "share:openLinkInNewWindow,copyLinkToHighlight,inspectElement", "paste"],
             "copy share(copyLinkToHighlight) paste"),
            (["more:inspectElement,openFrameInNewWindow", "selectAll"], "more() selectAll"),
            # Only the engine's exact names are removed.
            (["OpenLinkInNewWindow", "inspectElementX", "inspect"],
             "OpenLinkInNewWindow inspectElementX inspect"),
        ]
        for entries, left in cases:
            with self.subTest(entries=entries):
                record = self.engine.send("contextmenu", *entries)
                self.assertNotIn("no handler", record)
                shown, = [line for line in record if line.startswith("context menu")]
                self.assertEqual(shown.partition("=")[2], left)
                self.assertEqual([line for line in record if "out of range" in line], [])

    def test_files_dropped_on_the_engine_window_reach_the_shell(self):
        engine = self.engine
        engine.load(LOCAL + "/")
        start = engine.call(LOCAL + "/", "plugin:event|listen",
                            {"event": "ondrava://file-drop", "handler": 9}, 1)
        engine.scripts_after(start)
        start = len(engine.lines())
        record = engine.send("drop", "100", "50", "C:\\users\\Plan ř.pdf")
        self.assertIn("drop target=another", record)  # the engine's own was withdrawn
        self.assertIn("drop effect=1", record)  # DROPEFFECT_COPY
        self.assertFalse(any(line.startswith("engine drop target") for line in engine.lines()))
        enter, over, drop = engine.scripts_after(start, 3)
        self.assertIn('"phase":"enter"', enter)
        self.assertIn('"C:\\\\users\\\\Plan \\u0159.pdf"', enter)
        self.assertIn('"position":{"x":100', enter)
        self.assertIn('"phase":"over"', over)
        self.assertIn('"phase":"drop"', drop)
        start = len(engine.lines())
        engine.send("dragleave", "C:\\a.txt")
        self.assertIn('"phase":"leave"', engine.scripts_after(start, 3)[2])

    def test_view_bounds_follow_the_content_area_through_dpi_changes_and_resizes(self):
        engine = EngineDouble(self.addCleanup)
        self.assertIn("ICoreWebView2Controller.put_Bounds=0 0 1280 820", engine.lines())
        # At 125 % the window grows; the view follows its content area. (Wine
        # keeps the 96 DPI frame for the window, so only the width is exact.)
        record = engine.send("dpi", "120")
        width, height = parse_facts(engine.wine.probe("info", TITLE))["client"][2:]
        self.assertEqual(width, 1600)
        self.assertEqual(record[-1], "ICoreWebView2Controller.put_Bounds=0 0 %d %d" % (width, height))
        width, height = parse_facts(engine.wine.probe("resize", TITLE, "1400", "900"))["client"][2:]
        bounds = "ICoreWebView2Controller.put_Bounds=0 0 %d %d" % (width, height)
        engine.wait_for(lambda lines: bounds in lines, "the bounds")

    def test_window_close_request_removes_the_view_and_keeps_the_window(self):
        engine = EngineDouble(self.addCleanup)
        record = engine.send("close")
        # Every handler is taken back before the controller closes: none can reach
        # the window's record after its view.
        close = record.index("ICoreWebView2Controller.Close")
        removed = sorted(line for line in record[:close]
                         if re.match(r"ICoreWebView2(_11)?\.remove_", line))
        self.assertEqual(removed, ["ICoreWebView2.remove_%s=removed" % event for event in (
            "ContentLoading", "NewWindowRequested", "ProcessFailed", "WebMessageReceived",
            "WebResourceRequested", "WindowCloseRequested")]
            + ["ICoreWebView2_11.remove_ContextMenuRequested=removed"])
        self.assertIn("engine window destroyed", record)
        facts = parse_facts(engine.wine.probe("info", TITLE))
        self.assertEqual(facts["visible"], [1])
        self.assertEqual(engine.wine.probe("texts", TITLE), "")  # no host window left
        engine.wine.probe("close", TITLE)
        self.assertEqual(engine.app.wait(timeout=30), 0)

    def test_a_runtime_without_the_context_menu_event_keeps_its_menu_and_starts(self):
        engine = EngineDouble(self.addCleanup,
                              extra_env={"ONDRAVA_ENGINE_DOUBLE_OUTCOME": "version-10"})
        self.assertIn("ICoreWebView2.Navigate=https://%s/login.php" % server_host(), engine.lines())
        record = engine.send("contextmenu", "openLinkInNewWindow", "inspectElement")
        self.assertIn("context menu=openLinkInNewWindow inspectElement", record)
        engine.wine.probe("close", TITLE)
        self.assertEqual(engine.app.wait(timeout=30), 0)
        # Nothing of a later version was asked for, not even on the way out.
        self.assertEqual([line for line in engine.lines()
                          if line.startswith(("unexpected", "ICoreWebView2_"))], [])

    def test_closing_the_window_revokes_the_drop_target_before_the_engine_window_goes(self):
        engine = EngineDouble(self.addCleanup)
        engine.wine.probe("close", TITLE)
        self.assertEqual(engine.app.wait(timeout=30), 0)
        lines = engine.lines()
        self.assertIn("engine window destroyed", lines)
        self.assertIn("drop target at destruction=none", lines)


NOTICE_BAR = "OndravaManagerNotice"
UPDATE_BAR = "OndravaManagerUpdateNotice"
ENGINE_VIEW = "OndravaEngineDoubleView\t"  # the double's window, which has no text


class Keyboard(unittest.TestCase):
    """The notice bars' buttons by keyboard and for screen readers, and the page's
    keyboard focus, on the double: MoveFocus gives the double's window the focus, and
    its `tabout` command raises MoveFocusRequested as Tab (1) or Shift+Tab (2) past the
    page's last or first element does. The focus is read inside the prefix
    (`window-probe focus`), the controls' texts and styles with `window-probe controls`."""

    def wait_for_bar(self, engine, bar, state, timeout=15):
        deadline = time.monotonic() + timeout
        failure = None
        while time.monotonic() < deadline:
            # One probe that Wine fails to run (it once ended with nothing on its
            # standard error) is not the answer: the next one is.
            try:
                if engine.wine.probe("shown", TITLE, bar).startswith(state):
                    return
            except AssertionError as error:
                failure = error
            time.sleep(0.2)
        raise AssertionError("the %s bar is not %s%s"
                             % (bar, state, "; last probe: %s" % failure if failure else ""))

    def focus(self, engine):
        return engine.wine.probe("focus", TITLE).rstrip("\n")

    def wait_for_focus(self, engine, expected, timeout=5):
        deadline = time.monotonic() + timeout
        while self.focus(engine) != expected and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.focus(engine), expected)

    def key(self, engine, key):
        window, = find_x_window(TITLE)
        xdotool("windowfocus", "--sync", window)
        start = len(engine.lines())
        xdotool("key", key)
        return start

    def move_focus_after(self, engine, start):
        return [line for line in engine.lines()[start:]
                if line.startswith("ICoreWebView2Controller.MoveFocus=")]

    def test_tab_walks_the_bar_buttons_and_the_page_and_a_hidden_bar_gives_the_page_the_keys(self):
        engine = EngineDouble(self.addCleanup)
        lines = engine.lines()
        navigated = next(at for at, line in enumerate(lines)
                         if line.startswith("ICoreWebView2.Navigate="))
        # At start the page has the keyboard, once its view exists.
        self.assertEqual(self.move_focus_after(engine, navigated), ["ICoreWebView2Controller.MoveFocus=0"])
        self.assertEqual(self.focus(engine), ENGINE_VIEW)
        # With no bar the page keeps Tab among its own elements.
        self.assertIn("move focus handled=0", engine.send("tabout", "1"))
        # The update bar does not take the keyboard from the page when it comes...
        engine.send("newversion")
        self.wait_for_bar(engine, UPDATE_BAR, "visible")
        self.assertEqual(self.focus(engine), ENGINE_VIEW)
        # ...but Tab past the page's last element reaches its first button, Shift+Tab
        # past the first its last, and from the buttons Tab goes back into the page at
        # its first element, Shift+Tab at its last.
        self.assertIn("move focus handled=1", engine.send("tabout", "1"))
        self.assertEqual(self.focus(engine), "Button\tRe&start")
        # The window deactivated and activated again gives the keyboard back to the
        # button, not to itself.
        self.assertEqual(engine.wine.probe("reactivate", TITLE).split(), ["away", "back"])
        self.wait_for_focus(engine, "Button\tRe&start")
        start = self.key(engine, "Tab")
        self.wait_for_focus(engine, "Button\t&Later")
        self.assertEqual(self.move_focus_after(engine, start), [])
        start = self.key(engine, "Tab")
        engine.wait_for(lambda lines: self.move_focus_after(engine, start), "the page's focus")
        self.assertEqual(self.move_focus_after(engine, start), ["ICoreWebView2Controller.MoveFocus=1"])
        self.assertEqual(self.focus(engine), ENGINE_VIEW)
        self.assertIn("move focus handled=1", engine.send("tabout", "2"))
        self.assertEqual(self.focus(engine), "Button\t&Later")
        self.key(engine, "shift+Tab")
        self.wait_for_focus(engine, "Button\tRe&start")
        start = self.key(engine, "shift+Tab")
        engine.wait_for(lambda lines: self.move_focus_after(engine, start), "the page's focus")
        self.assertEqual(self.move_focus_after(engine, start), ["ICoreWebView2Controller.MoveFocus=2"])
        # Later, chosen with its button focused, hides the bar: the keyboard goes back
        # into the page, not to a hidden button.
        engine.send("tabout", "2")
        self.assertEqual(self.focus(engine), "Button\t&Later")
        start = self.key(engine, "space")
        self.wait_for_bar(engine, UPDATE_BAR, "hidden")
        engine.wait_for(lambda lines: self.move_focus_after(engine, start), "the page's focus")
        self.assertEqual(self.move_focus_after(engine, start), ["ICoreWebView2Controller.MoveFocus=0"])
        self.assertEqual(self.focus(engine), ENGINE_VIEW)
        self.assertIn("move focus handled=0", engine.send("tabout", "1"))
        # Activated again with the page focused, the window gives the page the keyboard.
        start = len(engine.lines())
        self.assertEqual(engine.wine.probe("reactivate", TITLE).split(), ["away", "back"])
        engine.wait_for(lambda lines: self.move_focus_after(engine, start), "the page's focus")
        self.assertEqual(self.move_focus_after(engine, start), ["ICoreWebView2Controller.MoveFocus=0"])
        self.wait_for_focus(engine, ENGINE_VIEW)

    def test_buttons_are_named_with_access_keys_of_their_own_when_both_bars_show(self):
        engine = EngineDouble(self.addCleanup)
        engine.send("newversion")
        engine.send("fail", "2")
        self.wait_for_bar(engine, NOTICE_BAR, "visible")
        self.wait_for_bar(engine, UPDATE_BAR, "visible")
        # The hung page's bar takes the keyboard (the page cannot).
        self.wait_for_focus(engine, "Button\t&Wait")
        # What the system's accessible objects are made from: the bars named by their
        # text, push buttons in the Tab order whose marked letters (the screen reader's
        # keyboard shortcuts) differ. Wine's oleacc makes no object for these classes.
        controls = engine.wine.probe("controls", TITLE).splitlines()
        expected = [
            UPDATE_BAR + "\tAn update of Ondrava Manager's web engine is ready\t-\ttabstop",
            "Static\tAn update of Ondrava Manager's web engine is ready\t-\t-",
            "Button\tRe&start\tpush button\ttabstop",
            "Button\t&Later\tpush button\ttabstop",
            NOTICE_BAR + "\tThis page is not responding\t-\ttabstop",
            "Static\tThis page is not responding\t-\t-",
            "Button\t&Wait\tpush button\ttabstop",
            "Button\t&Reload\tpush button\ttabstop"]
        self.assertEqual(sorted(line for line in controls if not line.startswith("Ondrava") or
                                line.startswith(("OndravaManagerNotice", "OndravaManagerUpdate"))),
                         sorted(expected))
        keys = [re.search("&(.)", line).group(1).lower() for line in controls if "&" in line]
        self.assertEqual(sorted(keys), ["l", "r", "s", "w"])
        # Each access key reaches its own button whichever bar has the keyboard: Wait
        # (Alt+W) from a button of the update bar, the one above...
        self.key(engine, "shift+Tab")
        self.wait_for_focus(engine, "Button\t&Later")
        self.key(engine, "alt+w")
        self.wait_for_bar(engine, NOTICE_BAR, "hidden")
        # ...and Alt+S restarts the engine, which Alt+R (Reload) would not.
        start = self.key(engine, "alt+s")
        engine.wait_for(lambda lines: "environment=2" in lines[start:], "the restarted engine", 30)


class PageRecovery(unittest.TestCase):
    """A page whose engine process dies comes back by itself, and one that hangs is named by
    the notice bar, on the double's ProcessFailed (kinds: 0 browser process exited, 1 render
    process exited, 2 render process unresponsive; reason 5 out of memory)."""

    def after(self, engine, start, prefix):
        return [line for line in engine.lines()[start:] if line.startswith(prefix)]

    def wait_for_after(self, engine, start, line, what, timeout=20):
        engine.wait_for(lambda lines: line in lines[start:], what, timeout)

    def test_a_dead_page_is_loaded_again_until_it_keeps_dying(self):
        engine = EngineDouble(self.addCleanup)
        page = "https://%s/login.php?section=hosts" % server_host()
        left = engine.load(page)
        for death, fields in enumerate((("1",), ("1", "5"))):
            with self.subTest(death=death):
                start = len(engine.lines())
                record = engine.send("fail", *fields)
                if len(fields) == 2:
                    self.assertIn("ICoreWebView2ProcessFailedEventArgs2.get_Reason", record)
                self.wait_for_after(engine, start, "ICoreWebView2.Navigate=" + page, "the reload")
                engine.wait_for(lambda lines: any(line.startswith("document=")
                                                  for line in lines[start:]), "the new document")
                engine.documents += 1
        # The dead document's bridge calls go unanswered; the new one's are answered.
        start = engine.call(page, "plugin:window|title", {}, 1, token=left)
        engine.send("message", page, ipc_token(engine.documents))
        engine.call(page, "plugin:window|title", {}, 2)
        scripts = engine.scripts_after(start)
        time.sleep(0.3)  # an answer to the dead document would have come by now
        scripts = engine.scripts_after(start)
        self.assertEqual(len(scripts), 1, scripts)
        self.assertIn('"%s",2,false,' % TOKEN, scripts[0])
        # The third death within a minute shows the stopped page at the page's address.
        start = len(engine.lines())
        engine.send("fail", "1")
        engine.wait_for(lambda lines: self.after(engine, start, "ICoreWebView2.NavigateToString="),
                        "the stopped page")
        self.assertEqual(self.after(engine, start, "ICoreWebView2.Navigate="), [])
        html = unescape(self.after(engine, start, "ICoreWebView2.NavigateToString=")[0])
        self.assertIn('<span id="address">%s</span>' % page.replace("&", "&amp;"), html)
        self.assertIn('<button id="retry" type="button" autofocus>', html)
        self.assertNotIn("{{", html)
        # Other processes (a subframe's renderer, the GPU) are left to the engine.
        start = len(engine.lines())
        for kind in ("3", "6"):
            engine.send("fail", kind)
        time.sleep(0.3)
        self.assertEqual(self.after(engine, start, "ICoreWebView2.Navigate"), [])

    def test_a_browser_process_exit_sets_the_web_view_up_again(self):
        engine = EngineDouble(self.addCleanup)
        page = "https://%s/login.php?section=users" % server_host()
        engine.load(page)
        first_set_up = engine.lines()
        for exit_number in (2, 3):
            with self.subTest(exit=exit_number):
                start = len(engine.lines())
                engine.send("fail", "0")
                self.wait_for_after(engine, start, "ICoreWebView2.Navigate=" + page,
                                    "the page in a new view", timeout=30)
                lines = engine.lines()[start:]
                self.assertIn("ICoreWebView2Controller.Close", lines)
                self.assertIn("environment=%d" % exit_number, lines)
                # The same set-up as at start: options, settings, handlers, scripts, filters.
                def set_up(record):
                    begin = record.index(next(line for line in record if line.startswith(
                        "ICoreWebView2Environment10.CreateCoreWebView2ControllerOptions")))
                    end = next(at for at, line in enumerate(record)
                               if line.startswith("ICoreWebView2.Navigate="))
                    return [line for line in record[begin:end]
                            if not line.startswith(("controller", "engine window"))]
                self.assertEqual(set_up(lines), set_up(first_set_up))
                engine.wait_for(lambda lines: sum(line.startswith("document=")
                                                  for line in lines[start:]) == 1, "the document")
        # The third death within a minute: a new view again, showing the stopped page.
        start = len(engine.lines())
        engine.send("fail", "0")
        engine.wait_for(lambda lines: self.after(engine, start, "ICoreWebView2.NavigateToString="),
                        "the stopped page", timeout=30)
        self.assertIn("environment=4", engine.lines()[start:])
        html = unescape(self.after(engine, start, "ICoreWebView2.NavigateToString=")[0])
        self.assertIn('<span id="address">%s</span>' % page, html)
        self.assertEqual(parse_facts(engine.wine.probe("info", TITLE))["visible"], [1])

    def test_documents_of_a_view_set_up_again_never_pass_for_those_of_the_gone_one(self):
        # The engine's completions are held back: the new view's handlers are
        # there a while before its first document starts.
        engine = EngineDouble(self.addCleanup, extra_env={"ONDRAVA_ENGINE_DOUBLE_DELAY": "1000"})
        page, gone = engine.source, ipc_token(1)
        start = len(engine.lines())
        engine.send("fail", "0")
        engine.wait_for(lambda lines: "ICoreWebView2.add_WebMessageReceived" in lines[start:],
                        "the new view's handlers", timeout=30)
        # A call of the gone view's document, before the new view has one.
        first = engine.call(page, "plugin:window|title", {}, 1, token=gone)
        engine.wait_for(lambda lines: any(line.startswith("document=")
                                          for line in lines[start:]), "the new document", 30)
        engine.documents += 1
        # The same address as the gone document's: only the token tells them apart.
        engine.send("message", page, gone)
        engine.send("message", page, ipc_token(engine.documents))
        engine.call(page, "plugin:window|title", {}, 2, token=gone)
        engine.call(page, "plugin:window|title", {}, 3)
        engine.scripts_after(first)
        time.sleep(0.3)  # an answer to the gone document would have come by now
        scripts = engine.scripts_after(first)
        self.assertEqual(len(scripts), 1, scripts)
        self.assertIn('"%s",3,false,' % TOKEN, scripts[0])

    def test_closing_the_window_while_its_view_is_set_up_again_ends_the_program_cleanly(self):
        # The engine's completions are held back; the user closes the window while
        # the new environment is on its way. Nothing is set up after the close.
        engine = EngineDouble(self.addCleanup, extra_env={"ONDRAVA_ENGINE_DOUBLE_DELAY": "1500"})
        start = len(engine.lines())
        engine.send("fail", "0")
        engine.wait_for(lambda lines: any(line.startswith("profile_folder=")
                                          for line in lines[start:]), "the new environment")
        closed_at = len(engine.lines())
        engine.wine.probe("close", TITLE)
        status = engine.app.wait(timeout=30)
        engine.wine.stderr_file.close()
        stderr = engine.wine.stderr_path.read_text()
        self.assertEqual(status, 0, stderr)
        self.assertNotIn("brought back", stderr)
        after = [line for line in engine.lines()[closed_at:]
                 if not line.startswith("ICoreWebView2.remove_")]
        self.assertEqual([line for line in after if line.startswith(
            ("ICoreWebView2Environment10.", "ICoreWebView2.", "ICoreWebView2Settings."))], [])
        self.assertNotIn("unexpected", " ".join(after))

    def test_an_unresponsive_page_is_named_after_the_wait_and_never_killed_on_a_guess(self):
        engine = EngineDouble(self.addCleanup)
        host = server_host()
        self.assertEqual(engine.wine.probe("shown", TITLE, NOTICE_BAR).strip(), "none")
        start = len(engine.lines())
        engine.send("fail", "2")
        # A probe script whose answer would say the page runs again.
        self.assertEqual(engine.scripts_after(start), ["0"])
        began = time.monotonic()
        self.wait_for_bar(engine, "visible")
        # The engine had waited about five seconds; the notice comes at ten in all.
        self.assertGreater(time.monotonic() - began, 3.5)
        texts = engine.wine.probe("texts", TITLE).splitlines()
        for text in ("Static\tThis page is not responding", "Button\t&Wait", "Button\t&Reload"):
            self.assertIn(text, texts)
        shown = engine.wine.probe("shown", TITLE, NOTICE_BAR).split()
        self.assertEqual(shown[:4], ["visible", "0", "0", "1280"])
        bar_height = int(shown[4])
        self.wait_for_after(engine, start, "ICoreWebView2Controller.put_Bounds=0 0 1280 %d"
                            % (820 - bar_height), "the view below the bar")
        # Wait hides the bar and gives the page a full period again. Its key works
        # while the page cannot take keys.
        start = len(engine.lines())
        window, = find_x_window(TITLE)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "alt+w")
        waited = time.monotonic()
        self.wait_for_bar(engine, "hidden")
        self.wait_for_after(engine, start, "ICoreWebView2Controller.put_Bounds=0 0 1280 820",
                            "the view's whole area")
        # The page answers the probe: it is responsive again and nothing comes back.
        engine.send("answer")
        time.sleep(max(0, waited + 11 - time.monotonic()))  # past the bar's return without it
        self.assertTrue(engine.wine.probe("shown", TITLE, NOTICE_BAR).startswith("hidden"))
        # Hung again; the probe's answer hides the shown bar.
        start = len(engine.lines())
        engine.send("fail", "2")
        self.assertEqual(engine.scripts_after(start), ["0"])
        engine.send("fail", "2")  # reported again every few seconds: one probe is enough
        self.wait_for_bar(engine, "visible")
        self.assertEqual(engine.scripts_after(start), ["0"])
        engine.send("answer")
        self.wait_for_bar(engine, "hidden")
        # Reload ends the page's process (its view closed) and loads the page again in
        # the same environment: the profile, so the sign-in, is kept.
        engine.send("fail", "2")
        self.wait_for_bar(engine, "visible")
        start = len(engine.lines())
        engine.wine.probe("click", TITLE, "&Reload")
        self.wait_for_after(engine, start, "ICoreWebView2.Navigate=https://%s/login.php" % host,
                            "the page loaded again")
        lines = engine.lines()[start:]
        self.assertIn("ICoreWebView2Controller.Close", lines)
        self.assertIn("script completion=failure", lines)  # the probe, with the page
        self.assertEqual([line for line in lines if line.startswith("environment=")], [])
        self.assertEqual(len(self.after(engine, start, "ICoreWebView2Environment10."
                                                       "CreateCoreWebView2ControllerWithOptions")),
                         1)
        self.assertTrue(engine.wine.probe("shown", TITLE, NOTICE_BAR).startswith("hidden"))

    def wait_for_bar(self, engine, state, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if engine.wine.probe("shown", TITLE, NOTICE_BAR).startswith(state):
                return
            time.sleep(0.2)
        raise AssertionError("the notice bar is not %s" % state)


class EngineFailures(unittest.TestCase):
    """An engine call that fails ends start-up in the fatal stop with its description."""

    def test_a_failed_controller_or_setting_ends_start_up_with_no_window_left(self):
        cases = (("controller-error", "the web engine could not create its controller: "),
                 ("setting-error", "the web engine could not set IsZoomControlEnabled: "))
        for outcome, message in cases:
            with self.subTest(outcome=outcome):
                wine = Wine(outcome)
                self.addCleanup(wine.stop)
                app = wine.start_application({
                    "ONDRAVA_ENGINE_DOUBLE_OUTCOME": outcome,
                    "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(
                        BUILD / "tests/win32/fake-runtime")})
                self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
                status = app.wait(timeout=60)
                wine.stderr_file.close()
                stderr = wine.stderr_path.read_text()
                self.assertIn("Failed to setup app: " + message, stderr)
                self.assertIn("(HRESULT 0x80070005)", stderr)
                self.assertEqual(status, 9)
                self.assertEqual(find_x_window(TITLE, timeout=0.5), [])


class SecondStart(unittest.TestCase):
    """A start while the program runs hands itself over to it: the running window comes back
    from the taskbar, and the second program ends with status 0 before it loads the engine."""

    def test_second_start_restores_the_running_window_and_opens_none(self):
        engine = EngineDouble(self.addCleanup)
        facts = parse_facts(engine.wine.probe("minimize", TITLE))
        self.assertEqual(facts["iconic"], [1])
        environments = sum(line.startswith("completion=") for line in engine.lines())

        second = subprocess.run(["wine", str(BUILD / "src/lib/ondrava-manager.exe")],
                                env={**engine.wine.env, **engine.extra_env}, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(len(find_x_window(TITLE, timeout=2)), 1)
        facts = parse_facts(engine.wine.probe("info", TITLE))
        self.assertEqual((facts["iconic"], facts["visible"]), ([0], [1]))
        # The engine's stand-in writes one record for every program that loads it.
        self.assertEqual(sum(line.startswith("completion=") for line in engine.lines()),
                         environments)
        self.assertIsNone(engine.app.poll())


class InterfaceSlots(unittest.TestCase):
    """The program's engine declarations against the independent table."""

    def test_every_declared_slot_and_iid_matches_the_table(self):
        wine = Wine("slots")
        self.addCleanup(wine.stop)
        result = wine.run(str(BUILD / "tests/win32/engine-interfaces-test.exe"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("all slots and IIDs match", result.stdout)


class ComSupport(unittest.TestCase):
    """The backend's handler objects, called as the engine calls them."""

    def test_an_exception_in_a_handler_becomes_e_fail_for_the_engine(self):
        wine = Wine("com")
        self.addCleanup(wine.stop)
        result = wine.run(str(BUILD / "tests/win32/com-support-test.exe"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("every handler returned its HRESULT", result.stdout)

    def test_callbacks_answer_a_shortage_of_memory_with_an_error(self):
        # The options object and the drop target, with the test program's
        # allocations refused while the caller's text or files are taken.
        wine = Wine("callbacks")
        self.addCleanup(wine.stop)
        result = wine.run(str(BUILD / "tests/win32/engine-callbacks-test.exe"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("every callback answered with an HRESULT", result.stdout)


def fnv1a64(text):
    value = 0xcbf29ce484222325
    for byte in text.encode():
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


class InstanceGuard(unittest.TestCase):
    """The named objects a running program is found by: the program's own, made for its user
    alone and named by user and profile, and those another account or an ended program left,
    which no start trusts or waits on. `instance-objects.exe` stands in for both."""

    def setUp(self):
        self.wine = Wine("instance")
        self.addCleanup(self.wine.stop)
        self.engine_env = {
            "ONDRAVA_ENGINE_DOUBLE_LOG": windows_path(self.wine.root / "engine.log"),
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": windows_path(BUILD / "tests/win32/fake-runtime")}
        who = dict(line.split(" ", 1) for line in self.objects("who").splitlines())
        self.sid = who["sid"]
        self.profile = who["local"] + "\\" + IDENTIFIER
        # Worked out here as the program must: by identifier, user and profile folder.
        key = self.profile.replace("\\", "/").lower().rstrip("/")
        self.base = "Local\\%s.%s.%s" % (IDENTIFIER, self.sid, fnv1a64(key))

    def objects(self, *arguments):
        result = self.wine.run(str(BUILD / "tests/win32/instance-objects.exe"), *arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def start(self, name, extra_env):
        """A program with its standard error in <name>.txt."""
        stderr = open(self.wine.root / (name + ".txt"), "w")
        self.addCleanup(stderr.close)
        app = subprocess.Popen(["wine", str(BUILD / "src/lib/ondrava-manager.exe")],
                               env={**self.wine.env, **extra_env}, stdout=subprocess.DEVNULL,
                               stderr=stderr)
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        return app

    def stderr(self, name):
        return (self.wine.root / (name + ".txt")).read_text()

    def hold(self, seconds, sign, block, window):
        """The stand-in, once its objects exist; its output says whether a start reached it.
        The output goes to a file: processes Wine starts beside it inherit a pipe."""
        output = self.wine.root / ("stand-in-%s-%s.txt" % (sign, block))
        with open(output, "w") as sink:
            holder = subprocess.Popen(
                ["wine", str(BUILD / "tests/win32/instance-objects.exe"), "hold", self.base,
                 str(seconds), sign, block, window],
                env=self.wine.env, stdout=sink, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: holder.poll() is None and (holder.kill(), holder.wait()))
        holder.output = output
        deadline = time.monotonic() + 60
        while "ready" not in output.read_text():
            if holder.poll() is not None or time.monotonic() > deadline:
                self.fail("the stand-in did not start: " + output.read_text())
            time.sleep(0.1)
        return holder

    def stand_in_output(self, holder, alive=True):
        if alive:
            self.assertIsNone(holder.poll(), "the stand-in ended before the program was tested")
        if holder.poll() is None:
            holder.kill()
        holder.wait(timeout=30)
        return holder.output.read_text()

    def hand_over(self):
        """A later start: it must give its start to the running program and end."""
        started = time.monotonic()
        later = subprocess.run(["wine", str(BUILD / "src/lib/ondrava-manager.exe")],
                               env={**self.wine.env, **self.engine_env}, capture_output=True,
                               text=True, timeout=60)
        return later, time.monotonic() - started

    def test_the_running_program_names_its_objects_by_user_and_profile_for_the_user_alone(self):
        app = self.start("first", self.engine_env)
        self.assertEqual(len(find_x_window(TITLE)), 1)
        log = self.wine.root / "engine.log"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and "profile_folder=" not in (
                log.read_text() if log.exists() else ""):
            time.sleep(0.1)
        self.assertIn("profile_folder=" + self.profile,
                      [unescape(line) for line in log.read_text().splitlines()])
        for suffix in (".running", ".window"):
            with self.subTest(object=suffix):
                facts = self.objects("inspect", self.base + suffix).splitlines()
                self.assertEqual(facts, ["owner " + self.sid, "access-list yes",
                                         "grant " + self.sid])
        later, _ = self.hand_over()
        self.assertEqual(later.returncode, 0, later.stderr)
        self.assertNotIn("without checking", self.stderr("first"))
        self.assertIsNone(app.poll())

    def test_objects_another_account_made_first_are_not_trusted_and_the_start_runs(self):
        cases = (
            # A running sign owned by another account, held, beside a block naming
            # that account's look-alike window.
            ("foreign", "foreign", "own", "is not this user's: it is owned by S-1-5-21-1-2-3-1001"),
            # A running sign this user may not open, so that no start ever runs.
            ("closed", "none", "none", "cannot be used"),
            # Only the block, made first and open to everyone.
            ("none", "foreign", "own", "is not this user's: it is owned by S-1-5-21-1-2-3-1001"),
        )
        for sign, block, window, reason in cases:
            with self.subTest(sign=sign, block=block):
                if sign != cases[0][0]:
                    self.wine.stop()
                    self.setUp()
                holder = self.hold(120, sign, block, window)
                app = self.start("hostile", self.engine_env)
                self.assertEqual(len(find_x_window(TITLE)), 1, self.stderr("hostile"))
                self.assertIsNone(app.poll())
                said = self.stderr("hostile")
                self.assertIn("Ondrava Manager starts without checking for a copy that already "
                              "runs: ", said)
                self.assertIn(reason, said)
                self.assertNotIn("handed over", self.stand_in_output(holder))

    def test_a_window_that_is_not_the_running_programs_gets_no_start(self):
        cases = (
            # Left by a program that ended while a start waited on it: the sign
            # abandoned, the block naming a destroyed window.
            ("abandoned", "mine", "dead", 120),
            # Left the same way, naming a live window of another process.
            ("free", "mine", "other-process", 120),
            # Held by a running program whose block names another process's window,
            # as a recycled handle would; the program ends after five seconds.
            ("held", "mine", "other-process", 5),
        )
        for sign, block, window, seconds in cases:
            with self.subTest(sign=sign, window=window):
                if sign != cases[0][0]:
                    self.wine.stop()
                    self.setUp()
                holder = self.hold(seconds, sign, block, window)
                app = self.start("first", self.engine_env)
                self.assertEqual(len(find_x_window(TITLE)), 1, self.stderr("first"))
                self.assertIsNone(app.poll(), self.stderr("first"))
                self.assertNotIn("Ondrava Manager", self.stderr("first"))
                # The program runs and owns the objects: a later start reaches it.
                later, _ = self.hand_over()
                self.assertEqual(later.returncode, 0, later.stderr)
                self.assertEqual(len(find_x_window(TITLE, timeout=1)), 1)
                self.assertNotIn("handed over", self.stand_in_output(holder, alive=seconds > 5))

    def test_a_start_that_waited_while_the_first_ended_keeps_no_later_start_waiting(self):
        # The first program waits in the missing-runtime dialog, so it runs with
        # no window: the second start waits for one.
        first = self.start("first", {})
        self.assertEqual(len(find_x_window("Error")), 1)
        second = self.start("second", self.engine_env)
        time.sleep(3)
        self.assertIsNone(second.poll(), self.stderr("second"))
        self.wine.probe("close", "Error")
        self.assertEqual(first.wait(timeout=30), 9)
        # The second start runs in its place, and a third reaches it at once.
        later, took = self.hand_over()
        self.assertEqual(later.returncode, 0, later.stderr)
        self.assertLess(took, 8)
        self.assertEqual(len(find_x_window(TITLE)), 1, self.stderr("second"))
        self.assertIsNone(second.poll(), self.stderr("second"))


def make_template(path):
    if (path / "system.reg").exists():
        return
    partial = path.with_name(path.name + ".partial")
    shutil.rmtree(partial, ignore_errors=True)
    partial.mkdir(parents=True)
    env = {**os.environ, "WINEPREFIX": str(partial), "WINEDEBUG": "-all", "DISPLAY": DISPLAY.name,
           "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d"}
    subprocess.run(["wineboot", "-i"], env=env, check=True, capture_output=True, timeout=300)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=120)
    partial.rename(path)


def main():
    global BUILD, DISPLAY, TEMPLATE, WORK
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    options, rest = parser.parse_known_args()
    BUILD = options.build.resolve()
    DISPLAY = Display()
    try:
        TEMPLATE = BUILD / "wine-template"
        make_template(TEMPLATE)
        WORK = tempfile.mkdtemp(prefix="ondrava-wine-")
        # The tests on the Chromium-backed engine share this display and template.
        sys.modules.setdefault("wine_tests", sys.modules[__name__])
        import chromium_e2e
        import chromium_library
        import engine_lifetime_tests
        for module in (chromium_e2e, chromium_library, engine_lifetime_tests):
            for name in module.__all__:
                globals()[name] = getattr(module, name)
        try:
            program = unittest.main(argv=[sys.argv[0], *rest], exit=False)
        finally:
            chromium_e2e.shutdown()
        return 0 if program.result.wasSuccessful() else 1
    finally:
        DISPLAY.stop()
        if WORK:
            shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
