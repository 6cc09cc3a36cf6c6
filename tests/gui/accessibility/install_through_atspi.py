#!/usr/bin/python3
"""The window as a screen reader sees it: a whole installation driven through AT-SPI.

Starts its own Xvfb, session bus and accessibility bus, a wendra-refserver on a demo catalogue
made by wendra-publish for a free loopback port, and the real wendra with that configuration.
Then, only through the accessibility interface and only by role and visible name: fills in the
access page, logs in, picks a variant on the variants page, types the download folder, starts
the download, follows the progress bars to the end, checks the installed folders and quits.

Usage: install_through_atspi.py --bin-dir DIR --source-dir DIR [--language DE|EN]
Exit codes: 0 passed, 1 failed, 77 skipped (Xvfb, dbus or pyatspi missing).
"""

import argparse
import ctypes
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SKIPPED = 77
# Every wait is bounded; the whole run stays well inside the time ctest gives it.
START_TIMEOUT = 20.0
PAGE_TIMEOUT = 60.0
INSTALL_TIMEOUT = 180.0
EXIT_TIMEOUT = 20.0
POLL_INTERVAL = 0.1

# The built-in configuration's application name, the access page's title.
APPLICATION_NAME = "ORVA Download"
ACCOUNT = {"company": "DEMO", "user": "demo", "password": "demo"}
# The three archives (about 1 MB) take about ten seconds: the download reports its progress once
# a second, so each file's bar shows a few values between 0 and 100.
SERVER_RATE = 100000
# The demo offers levels 1 and 2 of every variant as full installations; 2 is the one offered.
OFFERED_LEVEL = 2
# Variant text and install folder of the built-in configuration's variants.
VARIANTS = {
    "catalogue": ("ORVA Catalogue", "ORVA-Catalogue"),
    "brand-north": ("Brand North", "ORVA-Brand-North"),
    "brand-south": ("Brand South", "ORVA-Brand-South"),
}

# Texts of the language document by key.
TEXT_PASSWORD = 391
TEXT_OK = 565
TEXT_USER_NAME = 5220
TEXT_COMPANY_ID = 10104
TEXT_DOWNLOAD = 12667
TEXT_DOWNLOAD_FOLDER = 13880
TEXT_EXIT_PROGRAM = 14535
TEXT_DONE = 14540
TEXT_OPEN_FOLDER = 14543
TEXT_CONTENTS = 14780
TEXT_VARIANT_ROW = 14782
TEXT_TOTAL_SIZE = 14813
# The steps, from choosing the folder to the end, by the names their bar carries.
STEP_KEYS = (6623, 12667, 14814, 14536, 13345, 14540)


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def log(message):
    print(message, flush=True)


def die_with_parent():
    # A child must not outlive the test when ctest kills it outright.
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_pdeathsig = 1
    libc.prctl(pr_set_pdeathsig, signal.SIGKILL, 0, 0, 0)


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_child_subreaper = 36
    libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0)


def own_children():
    children = []
    for task in Path("/proc/self/task").iterdir():
        try:
            children += [int(pid) for pid in (task / "children").read_text().split()]
        except OSError:
            continue
    return children


class Processes:
    """Every process the test starts, each in a process group of its own, stopped in reverse."""

    def __init__(self):
        self.started = []

    def start(self, name, argv, env, **kwargs):
        process = subprocess.Popen(argv, env=env, start_new_session=True, preexec_fn=die_with_parent,
                                   **kwargs)
        self.started.append((name, process))
        return process

    def stop_all(self):
        for name, process in reversed(self.started):
            self._stop(name, process)
        self.started.clear()
        # What left its group and lost its parent came to this process (a subreaper): it goes too.
        for _ in range(50):
            orphans = own_children()
            if not orphans:
                break
            for pid in orphans:
                try:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                except (ProcessLookupError, ChildProcessError):
                    pass

    @staticmethod
    def _stop(name, process):
        for sig, grace in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
            try:
                # The group: the helpers a bus launcher starts go with it.
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=grace)
                break
            except subprocess.TimeoutExpired:
                log(f"{name} ignored {signal.Signals(sig).name}")
        # Group members that outlived their leader (SIGTERM to the leader alone is not enough).
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def read_line(stream, timeout, what):
    deadline = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(f"{what}: nothing within {timeout:.0f} s (got {data!r})")
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 1)
        if not chunk:
            raise Failure(f"{what}: ended before it said anything (got {data!r})")
        data += chunk
    return data.decode().strip()


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def language_texts(source_dir, iso):
    root = ElementTree.parse(Path(source_dir) / "data" / "language.xml").getroot()
    for language in root.iter("language"):
        if language.get("iso") == iso:
            return {int(text.get("key")): text.text or "" for text in language.iter("text")}
    raise Failure(f"no language {iso} in data/language.xml")


class Session:
    """The display, the buses, the server and the window of one run."""

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.processes = Processes()
        self.bin_dir = Path(args.bin_dir)
        self.env = {}
        self.server = None
        self.window = None

    def base_environment(self):
        for folder in ("home", "tmp", "config", "run"):
            (self.work / folder).mkdir(mode=0o700)
        return {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.work / "home"),
            "TMPDIR": str(self.work / "tmp"),
            "XDG_CONFIG_HOME": str(self.work / "config"),
            "XDG_RUNTIME_DIR": str(self.work / "run"),
        }

    def start_display(self):
        xvfb = shutil.which("Xvfb")
        if xvfb is None:
            raise Skip("Xvfb is missing (scripts/install-deps installs xvfb)")
        read_end, write_end = os.pipe()
        try:
            self.processes.start("Xvfb", [xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                                          "-screen", "0", "1280x1024x24"],
                                 self.env, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                 stderr=open(self.work / "xvfb.log", "wb"))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb", buffering=0) as reader:
            display = read_line(reader, START_TIMEOUT, "Xvfb")
        self.env["DISPLAY"] = ":" + display
        log(f"display {self.env['DISPLAY']}")

    def start_buses(self):
        daemon = shutil.which("dbus-daemon")
        launcher = Path("/usr/libexec/at-spi-bus-launcher")
        if daemon is None or not launcher.exists():
            raise Skip("dbus-daemon or at-spi-bus-launcher is missing (scripts/install-deps: dbus-x11, "
                       "at-spi2-core)")
        bus = self.processes.start("session bus", [daemon, "--session", "--nofork", "--nopidfile",
                                                   "--print-address=1"],
                                   self.env, stdout=subprocess.PIPE, stderr=open(self.work / "dbus.log", "wb"))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, START_TIMEOUT, "dbus-daemon")
        self.processes.start("accessibility bus", [str(launcher), "--launch-immediately"], self.env,
                             stdout=subprocess.DEVNULL, stderr=open(self.work / "atspi.log", "wb"))

    def start_server(self):
        publish = self.bin_dir / "wendra-publish"
        refserver = self.bin_dir / "wendra-refserver"
        # The client configuration names the server's address: a port taken meanwhile needs a new one.
        for attempt in range(5):
            listen = f"127.0.0.1:{free_loopback_port()}"
            catalogue = self.work / f"catalogue-{attempt}"
            subprocess.run([str(publish), "demo", str(catalogue), "--listen", listen], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, timeout=120)
            server_log = self.work / f"refserver-{attempt}.log"
            server = self.processes.start("wendra-refserver", [str(refserver), "--catalogue", str(catalogue),
                                                               "--listen", listen, "--rate", str(SERVER_RATE)],
                                          self.env, stdout=subprocess.PIPE, stderr=open(server_log, "wb"))
            try:
                first = read_line(server.stdout, START_TIMEOUT, "wendra-refserver")
            except Failure:
                if "cannot listen on" in server_log.read_text(errors="replace"):
                    continue
                raise
            if first != f"listening on http://{listen}":
                raise Failure(f"wendra-refserver says {first!r}")
            self.server = server
            self.server_log = server_log
            self.env["WENDRA_CONFIG"] = str(catalogue / "client-config.bin")
            log(f"wendra-refserver on {listen}")
            return
        raise Failure("no free loopback port for wendra-refserver")

    def start_window(self):
        env = dict(self.env)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        # The default folder is elsewhere: the installation must land where the test typed.
        elsewhere = self.work / "not-here"
        elsewhere.mkdir()
        env["XDG_DOWNLOAD_DIR"] = str(elsewhere)
        self.window_output = self.work / "wendra.out"
        self.window = self.processes.start("wendra", [str(self.bin_dir / "wendra"), "-S", self.args.language],
                                           env, stdout=open(self.window_output, "wb"),
                                           stderr=subprocess.STDOUT)

    def start(self):
        self.env = self.base_environment()
        self.start_display()
        self.start_buses()
        self.start_server()
        self.start_window()

    def stop(self):
        self.processes.stop_all()


class Screen:
    """The window through pyatspi: nodes found by role and name among what is showing."""

    def __init__(self, pyatspi, app):
        self.pyatspi = pyatspi
        self.app = app

    @staticmethod
    def find_application(pyatspi, name, pid, timeout):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            seen = []
            for index in range(desktop.childCount):
                try:
                    app = desktop.getChildAtIndex(index)
                    if app is None:
                        continue
                    seen.append(app.name)
                    if app.name == name and app.get_process_id() == pid:
                        return Screen(pyatspi, app)
                except Exception:  # an application that just went away
                    continue
            time.sleep(POLL_INTERVAL)
        raise Failure(f"no application {name!r} of process {pid} on the accessibility bus (seen: {seen})")

    def showing(self):
        """(role name, name, node) of every showing node, depth first."""
        found = []
        showing_state = self.pyatspi.STATE_SHOWING

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                states = node.getState()
                if node is not self.app and not states.contains(showing_state):
                    return
                found.append((node.getRoleName(), node.name, node))
                count = node.childCount
            except Exception:  # the tree changes under the walk
                return
            for index in range(count):
                try:
                    child = node.getChildAtIndex(index)
                except Exception:
                    continue
                walk(child, depth + 1)

        walk(self.app, 0)
        return found

    def describe(self):
        lines = []
        for role, name, node in self.showing():
            extra = ""
            try:
                if role == "progress bar":
                    extra = f" value={node.queryValue().currentValue}"
            except Exception:
                pass
            lines.append(f"  {role}: {name!r}{extra}")
        return "\n".join(lines)

    def wait_for(self, role, name, timeout=PAGE_TIMEOUT, enabled=True):
        deadline = time.monotonic() + timeout
        while True:
            matches = [node for node_role, node_name, node in self.showing()
                       if node_role == role and node_name == name]
            if len(matches) > 1:
                raise Failure(f"{len(matches)} showing {role} named {name!r}:\n{self.describe()}")
            if matches and (not enabled or matches[0].getState().contains(self.pyatspi.STATE_ENABLED)):
                return matches[0]
            if time.monotonic() >= deadline:
                state = "enabled " if enabled else ""
                raise Failure(f"no {state}{role} named {name!r} within {timeout:.0f} s; showing:\n"
                              f"{self.describe()}")
            time.sleep(POLL_INTERVAL)

    def find_any(self, role, name):
        return next((node for node_role, node_name, node in self.showing()
                     if node_role == role and node_name == name), None)

    def type_into(self, node, text):
        node.queryEditableText().setTextContents(text)

    @staticmethod
    def act(node, wanted):
        action = node.queryAction()
        names = [action.getName(index) for index in range(action.nActions)]
        for index, action_name in enumerate(names):
            if action_name.lower() == wanted:
                if not action.doAction(index):
                    raise Failure(f"{wanted} on {node.name!r} was refused")
                return
        raise Failure(f"{node.getRoleName()} {node.name!r} offers {names}, not {wanted}")

    def press(self, node):
        self.act(node, "press")

    def toggle(self, node):
        self.act(node, "toggle")

    def is_checked(self, node):
        return node.getState().contains(self.pyatspi.STATE_CHECKED)


def check(condition, message):
    if not condition:
        raise Failure(message)


# Roles a screen reader announces with their name: one without a name says only its role.
NAMED_ROLES = {"push button", "toggle button", "text", "password text", "check box", "radio button",
               "progress bar", "combo box", "spin button", "frame", "dialog", "panel"}


def check_every_control_named(screen, window_title):
    """The window is one frame named by its title, and nothing announced by name lacks one."""
    showing = screen.showing()
    frames = [name for role, name, _ in showing if role == "frame"]
    check(len(frames) == 1 and frames[0].startswith(window_title),
          f"the frames are {frames}, not the one window {window_title!r}:\n{screen.describe()}")
    nameless = [role for role, name, _ in showing if role in NAMED_ROLES and not name]
    check(not nameless, f"without a name: {nameless}:\n{screen.describe()}")


def variant_caption(texts, variant):
    return (texts[TEXT_VARIANT_ROW].replace("%VARIANTTEXT%", VARIANTS[variant][0])
            .replace("%UPD%", str(OFFERED_LEVEL)))


def access_page(screen, texts):
    log("access page")
    fields = {
        "company": screen.wait_for("text", texts[TEXT_COMPANY_ID]),
        "user": screen.wait_for("text", texts[TEXT_USER_NAME]),
        "password": screen.wait_for("password text", texts[TEXT_PASSWORD]),
    }
    ok = screen.wait_for("push button", texts[TEXT_OK])
    screen.wait_for("push button", texts[TEXT_EXIT_PROGRAM])
    check_every_control_named(screen, APPLICATION_NAME)
    for key, field in fields.items():
        screen.type_into(field, ACCOUNT[key])
    # What was typed is what the fields hold (the password field shows none of it).
    for key in ("company", "user"):
        shown = fields[key].queryText().getText(0, -1)
        check(shown == ACCOUNT[key], f"the {key} field holds {shown!r} after typing {ACCOUNT[key]!r}")
    screen.press(ok)


def variants_page(screen, texts):
    log("variants page")
    screen.wait_for("label", texts[TEXT_CONTENTS])
    # The required catalogue is no choice: a caption beside the rows, read but not pressed.
    screen.wait_for("label", variant_caption(texts, "catalogue"), enabled=False)
    north = screen.wait_for("check box", variant_caption(texts, "brand-north"))
    south = screen.wait_for("check box", variant_caption(texts, "brand-south"))
    check(screen.is_checked(north), "Brand North is not chosen by default")
    check(not screen.is_checked(south), "Brand South is chosen by default")
    check_every_control_named(screen, APPLICATION_NAME)
    screen.toggle(south)
    deadline = time.monotonic() + PAGE_TIMEOUT
    while not screen.is_checked(south):
        check(time.monotonic() < deadline, "Brand South does not become chosen")
        time.sleep(POLL_INTERVAL)
    screen.press(screen.wait_for("push button", texts[TEXT_OK]))


def download_page(screen, texts, folder):
    log("download page")
    start = screen.wait_for("push button", texts[TEXT_DOWNLOAD])
    screen.wait_for("push button", texts[TEXT_EXIT_PROGRAM])
    folder_field = screen.wait_for("text", texts[TEXT_DOWNLOAD_FOLDER])
    check_every_control_named(screen, APPLICATION_NAME)
    screen.type_into(folder_field, str(folder))
    check(folder_field.queryText().getText(0, -1) == str(folder), "the folder field does not hold the folder")

    bar_names = {texts[key] for key in STEP_KEYS} | {texts[TEXT_TOTAL_SIZE]}
    bars = [node for role, name, node in screen.showing() if role == "progress bar"]
    check(bars, f"no progress bar on the download page:\n{screen.describe()}")
    for bar in bars:
        check(bar.name in bar_names, f"a progress bar is named {bar.name!r}, not by a step:\n{screen.describe()}")

    screen.press(start)
    seen = {}
    deadline = time.monotonic() + INSTALL_TIMEOUT
    while screen.find_any("push button", texts[TEXT_OPEN_FOLDER]) is None:
        if time.monotonic() >= deadline:
            raise Failure(f"no end within {INSTALL_TIMEOUT:.0f} s; showing:\n{screen.describe()}")
        for role, name, node in screen.showing():
            if role != "progress bar":
                continue
            check(name in bar_names, f"a progress bar is named {name!r} during the download")
            try:
                value = node.queryValue()
                seen.setdefault(name, set()).add(int(value.currentValue))
            except Exception:
                continue
        time.sleep(POLL_INTERVAL)
    log("progress seen: " + ", ".join(f"{name} {sorted(values)}" for name, values in seen.items()))

    done = screen.wait_for("progress bar", texts[TEXT_DONE], enabled=False)
    value = done.queryValue()
    check(value.maximumValue == 100 and value.currentValue == 100,
          f"the finished bar shows {value.currentValue} of {value.maximumValue}")
    moving = [value for value in seen.get(texts[TEXT_DOWNLOAD], ()) if 0 < value < 100]
    check(moving, f"the download's bar never showed a value between 0 and 100: {seen}")
    return screen.wait_for("push button", texts[TEXT_EXIT_PROGRAM])


def run(args):
    work = Path(tempfile.mkdtemp(prefix="wendra-atspi-"))
    session = Session(args, work)
    failed = True
    try:
        session.start()
        # pyatspi reads the display and the bus when it is loaded.
        os.environ["DISPLAY"] = session.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.env["DBUS_SESSION_BUS_ADDRESS"]
        try:
            import pyatspi
        except ImportError as error:
            raise Skip(f"pyatspi is missing ({error}; scripts/install-deps installs python3-pyatspi)")

        texts = language_texts(args.source_dir, args.language.upper())
        screen = Screen.find_application(pyatspi, "Wendra", session.window.pid, START_TIMEOUT)
        log(f"application {screen.app.name!r} of process {session.window.pid}")
        folder = work / "install here"
        folder.mkdir()

        access_page(screen, texts)
        variants_page(screen, texts)
        exit_button = download_page(screen, texts, folder)

        for variant, (_, folder_name) in VARIANTS.items():
            installed = folder / folder_name
            check(installed.is_dir() and any(installed.iterdir()), f"{installed} is missing or empty")
        check(not any((work / "not-here").iterdir()), "something was written into the default folder")

        screen.press(exit_button)
        try:
            code = session.window.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"wendra still runs {EXIT_TIMEOUT:.0f} s after its exit button; showing:\n"
                          f"{screen.describe()}")
        check(code == 0, f"wendra ended with {code}")
        failed = False
        log("passed")
        return 0
    except Skip as skip:
        failed = False
        log(f"skipped: {skip}")
        return SKIPPED
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
        log(f"FAILED: {error}")
        return 1
    finally:
        session.stop()
        if failed:
            for name in ("wendra.out", "atspi.log"):
                path = work / name
                if path.exists():
                    log(f"--- {name}\n{path.read_text(errors='replace')[-4000:]}")
            wendra_log = work / "tmp" / "WendraLog.txt"
            if wendra_log.exists():
                log(f"--- WendraLog.txt\n{wendra_log.read_text(errors='replace')[-4000:]}")
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--language", default="DE")
    args = parser.parse_args()
    # ctest's SIGTERM ends the run through the cleanup above.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    become_subreaper()
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
