"""A private desktop for driving our programs over AT-SPI, shared by the
end-to-end tests and the GUI benchmark: the script runs again inside a
session D-Bus of its own, gets a private Xvfb, a private runtime folder and
a private AT-SPI bus, and everything it started is stopped on the way out.

    with PrivateDesktop("1280x1024x24") as desktop:
        app = desktop.start(["nurak", ...], log_name="nurak")
        import pyatspi              # after the desktop exists
        ...

Needs Xvfb, dbus-daemon (dbus-run-session), at-spi2-core and python3-pyatspi
(scripts/deps). pyatspi is the system python's on Debian.
"""

import importlib.util
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
DEFAULT_TIMEOUT = 20.0


class Failure(Exception):
    """What was expected and what was seen; the script prints it and fails."""


def run_main(prefix, main):
    """Runs main(); a Failure becomes one line on stderr and exit code 1."""
    try:
        code = main()
    except Failure as failure:
        print("%s: FAILED: %s" % (prefix, failure), file=sys.stderr)
        return 1
    return 0 if code is None else code


def in_private_session(script):
    """Runs `script` again inside a session bus of its own, with the same
    arguments, and exits with its code; returns at once when already inside."""
    if os.environ.get("NURAK_ATSPI_SESSION") == "1":
        return
    if shutil.which("dbus-run-session") is None:
        raise SystemExit("dbus-run-session is missing (package dbus-daemon)")
    env = dict(os.environ, NURAK_ATSPI_SESSION="1")
    # Debian's pyatspi is the system python's; another python3 first on
    # PATH (a pyenv) has none.
    python = sys.executable
    if importlib.util.find_spec("pyatspi") is None and os.path.exists("/usr/bin/python3"):
        python = "/usr/bin/python3"
    args = ["dbus-run-session", "--", python, os.path.abspath(script)] + sys.argv[1:]
    sys.exit(subprocess.call(args, env=env))


def start_xvfb(screen):
    """A private X server with one screen of `screen` (WxHxD) on a display
    number it picks itself; returns (process, display)."""
    if shutil.which("Xvfb") is None:
        raise Failure("Xvfb is missing (package xvfb)")
    read_end, write_end = os.pipe()
    # -noreset: a server resets when its last client leaves, and a client
    # connecting meanwhile is turned away; the AT-SPI bus launcher comes and
    # goes before the program under test connects.
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    number = number.strip().decode()
    if not number or xvfb.poll() is not None or not x_server_answers(number):
        xvfb.kill()
        xvfb.wait()
        raise Failure("Xvfb did not start (display %r)" % number)
    return xvfb, ":" + number


def x_server_answers(number):
    """Whether the X server of display `number` accepts a connection on its
    local socket."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.settimeout(5)
        try:
            client.connect("/tmp/.X11-unix/X" + number)
        except OSError:
            return False
    return True


def wait_for(what, probe, timeout=DEFAULT_TIMEOUT, interval=0.1):
    """Polls until `probe` gives something true and returns it; the buses
    and the program come up in their own time, and asking early may raise.
    A Failure raised by the probe ends the wait at once."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            found = probe()
        except Failure:
            raise
        except Exception as error:  # noqa: BLE001 - D-Bus errors of any kind mean "not yet"
            found, last_error = None, error
        if found:
            return found
        if time.monotonic() >= deadline:
            break
        time.sleep(interval)
    raise Failure("timed out after %.0f s waiting for %s%s" % (
        timeout, what, " (last error: %s)" % last_error if last_error else ""))


def find_by_description(pyatspi, root, description):
    """The first accessible under `root` whose description is `description`
    (our controls carry their name there)."""
    return pyatspi.findDescendant(root, lambda a: a is not None and a.description == description)


def find_all_by_description(pyatspi, root, description):
    return pyatspi.findAllDescendants(root, lambda a: a is not None and a.description == description)


def is_showing(pyatspi, accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


class Program:
    """A program started on the desktop; its standard output and error go
    to two files of the runtime folder."""

    def __init__(self, args, env, log_base, stdin=subprocess.DEVNULL):
        self.args = args
        self.name = os.path.basename(args[0])
        self.stdout_path = log_base + ".out"
        self.stderr_path = log_base + ".err"
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(args, env=env, stdin=stdin, stdout=self._out, stderr=self._err)

    @property
    def pid(self):
        return self.process.pid

    def stdout(self):
        with open(self.stdout_path, "rb") as log:
            return log.read().decode(errors="replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as log:
            return log.read().decode(errors="replace")

    def output(self):
        """Both outputs, for failure messages."""
        return "--- stdout:\n%s--- stderr:\n%s" % (self.stdout(), self.stderr())

    def running(self):
        return self.process.poll() is None

    def check_running(self):
        if not self.running():
            raise Failure("%s ended early with exit code %s\n%s" % (
                self.name, self.process.returncode, self.output()))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._out.close()
        self._err.close()


class PrivateDesktop:
    """Xvfb, a runtime folder and an AT-SPI bus of our own. Must run inside
    in_private_session(); sets DISPLAY and XDG_RUNTIME_DIR of this process
    (pyatspi reads them) and gives programs an environment for Qt on xcb with
    accessibility switched on."""

    def __init__(self, screen="1280x1024x24", accessibility=True):
        self.screen = screen
        self.accessibility = accessibility
        self.runtime = None
        self.display = None
        self._children = []  # Popens, Programs and Emulators, stopped in reverse

    def __enter__(self):
        self.runtime = tempfile.mkdtemp(prefix="nurak-e2e-")
        os.chmod(self.runtime, 0o700)
        try:
            xvfb, self.display = start_xvfb(self.screen)
            self._children.append(xvfb)
            os.environ["DISPLAY"] = self.display
            os.environ["XDG_RUNTIME_DIR"] = self.runtime
            os.environ.pop("WAYLAND_DISPLAY", None)
            if self.accessibility:
                # D-Bus would start the AT-SPI bus and its registry on
                # demand; started here they are ready before a program asks.
                if not os.path.exists(BUS_LAUNCHER):
                    raise Failure(BUS_LAUNCHER + " is missing (package at-spi2-core)")
                self._children.append(subprocess.Popen(
                    [BUS_LAUNCHER, "--launch-immediately", "--a11y=1"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for child in reversed(self._children):
            if hasattr(child, "stop"):
                child.stop()
            elif child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        self._children = []
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
        return False

    def path(self, name):
        """A file or folder name inside the private runtime folder."""
        return os.path.join(self.runtime, name)

    def environment(self, **extra):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        if self.accessibility:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("QT_QPA_PLATFORMTHEME", None)
        env.update(extra)
        return env

    def start(self, args, log_name=None, env=None):
        """Starts a program with its stdout and stderr in files of the
        runtime folder (LOG_NAME.out, LOG_NAME.err); it is stopped when the
        desktop goes."""
        name = log_name or os.path.basename(args[0])
        program = Program([os.path.abspath(args[0])] + list(args[1:]),
                          env if env is not None else self.environment(),
                          self.path(name))
        self._children.append(program)
        return program

    def adopt(self, process):
        """Stops `process` (a Popen or anything with stop()) with the desktop."""
        self._children.append(process)
        return process


def find_application(pyatspi, program):
    """Waits for `program` (a Program) to show up on the AT-SPI desktop."""
    def probe():
        program.check_running()
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.name != program.name:
                continue
            try:
                pid = app.get_process_id()
            except Exception:  # noqa: BLE001 - older bindings lack it; the name must do
                pid = program.pid
            if pid == program.pid:
                return app
        return None
    return wait_for("the application %s on the AT-SPI bus" % program.name, probe)


class Emulator:
    """nurak-emu serving virtual devices in a HID root, driven over its
    standard input (plug MODEL, unplug INDEX, notify INDEX USAGE, memory
    INDEX WHICH)."""

    def __init__(self, program, root, models=("mouse",), stderr_path=None, timeout=10.0):
        args = [program, "--root", root]
        for model in models:
            args += ["--model", model]
        self.root = root
        self._err = open(stderr_path, "wb") if stderr_path else subprocess.DEVNULL
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._err)
        self._pending = b""
        self.expect("ready", timeout)

    def _read_line(self, timeout):
        deadline = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 4096)
            if not chunk:
                return None
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode(errors="replace").strip()

    def expect(self, answer, timeout=10.0):
        line = self._read_line(timeout)
        if line != answer:
            raise Failure("nurak-emu: expected the answer %r, saw %r" % (
                answer, line if line is not None else "nothing within %.0f s" % timeout))

    def send(self, command):
        """Writes one command line; returns the monotonic time it was written."""
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        return time.monotonic()

    def plug(self, model="mouse"):
        """Adds a device; returns (its index, the time the command went out)."""
        sent = self.send("plug " + model)
        line = self._read_line(10.0)
        if line is None or not line.startswith("plugged "):
            raise Failure("nurak-emu: expected 'plugged INDEX' after 'plug %s', saw %r" % (model, line))
        return int(line.split()[1]), sent

    def unplug(self, index):
        sent = self.send("unplug %d" % index)
        self.expect("unplugged %d" % index)
        return sent

    def memory(self, index, which):
        """Device `index`'s macro, recoil or parameters memory as bytes."""
        self.send("memory %d %s" % (index, which))
        line = self._read_line(10.0)
        head = "memory %d %s " % (index, which)
        if line is None or not line.startswith(head):
            raise Failure("nurak-emu: expected %r followed by hex, saw %r" % (head, line))
        return bytes.fromhex(line[len(head):])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self._err is not subprocess.DEVNULL:
            self._err.close()
