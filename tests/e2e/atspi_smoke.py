#!/usr/bin/python3
"""Drives a program of ours through its accessibility interface, as a screen
reader or a test script would: on a private Xvfb, a private session D-Bus and
a private AT-SPI bus, it finds controls by their description (the control
name), presses a check box and sets a slider, and checks that the program
took both.

    tests/e2e/atspi_smoke.py build/dev/tools/nurak-skinview/nurak-skinview skin/gallery.xml

Needs Xvfb, dbus-daemon (dbus-run-session), at-spi2-core and python3-pyatspi
(scripts/deps). Runs with the system's python3, which is where Debian puts
pyatspi. Exit code 0 when everything was found and reacted, 1 otherwise.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TIMEOUT = 20.0


def fail(message):
    print("atspi_smoke: " + message, file=sys.stderr)
    sys.exit(1)


def in_private_session():
    """Runs this script again inside a session bus of its own."""
    if os.environ.get("NURAK_ATSPI_SESSION") == "1":
        return
    if shutil.which("dbus-run-session") is None:
        fail("dbus-run-session is missing (package dbus-daemon)")
    env = dict(os.environ, NURAK_ATSPI_SESSION="1")
    # Debian's pyatspi is the system python's; another python3 first on
    # PATH (a pyenv) has none.
    python = sys.executable
    if importlib.util.find_spec("pyatspi") is None and os.path.exists("/usr/bin/python3"):
        python = "/usr/bin/python3"
    args = ["dbus-run-session", "--", python, os.path.abspath(__file__)] + sys.argv[1:]
    sys.exit(subprocess.call(args, env=env))


def start_xvfb():
    """A private X server; returns (process, display)."""
    if shutil.which("Xvfb") is None:
        fail("Xvfb is missing (package xvfb)")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        xvfb.kill()
        fail("Xvfb did not start")
    return xvfb, ":" + number.strip().decode()


def wait_for(what, probe):
    """Polls until `probe` gives something; the buses and the program come
    up in their own time, and asking early may raise."""
    deadline = time.monotonic() + TIMEOUT
    last_error = None
    while time.monotonic() < deadline:
        try:
            found = probe()
        except SystemExit:
            raise
        except Exception as error:  # noqa: BLE001 - D-Bus errors of any kind mean "not yet"
            found, last_error = None, error
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for %s%s" % (what, " (last error: %s)" % last_error if last_error else ""))


def find_by_description(pyatspi, app, description):
    return pyatspi.findDescendant(app, lambda a: a is not None and a.description == description)


def main():
    if len(sys.argv) < 2:
        fail("usage: atspi_smoke.py PROGRAM [ARGS...]")
    in_private_session()
    program = [os.path.abspath(sys.argv[1])] + sys.argv[2:]

    runtime = tempfile.mkdtemp(prefix="nurak-atspi-")
    os.chmod(runtime, 0o700)
    xvfb, display = start_xvfb()
    os.environ["DISPLAY"] = display
    os.environ["XDG_RUNTIME_DIR"] = runtime
    children = [xvfb]
    try:
        # The AT-SPI bus and its registry; D-Bus would start them on demand,
        # started here they are ready before the program looks for them.
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately", "--a11y=1"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(launcher)

        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.pop("QT_QPA_PLATFORMTHEME", None)
        app_log = open(os.path.join(runtime, "program.log"), "w+b")
        app_process = subprocess.Popen(program, env=env, stdout=app_log, stderr=subprocess.STDOUT)
        children.append(app_process)

        import pyatspi  # after DISPLAY and the session bus are set

        name = os.path.basename(program[0])

        def find_app():
            if app_process.poll() is not None:
                app_log.seek(0)
                fail("%s ended early: %s" % (name, app_log.read().decode(errors="replace")))
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                if app is not None and app.name == name:
                    return app
            return None

        app = wait_for("the application " + name, find_app)
        check = wait_for("check_off", lambda: find_by_description(pyatspi, app, "check_off"))
        print("found %s: role %s, name %r" % (check.description, check.getRoleName(), check.name))
        if check.getState().contains(pyatspi.STATE_CHECKED):
            fail("check_off is checked before the press")
        actions = check.queryAction()
        print("  actions: %s" % [actions.getName(i) for i in range(actions.nActions)])
        actions.doAction(0)
        wait_for("check_off to be checked",
                 lambda: check.getState().contains(pyatspi.STATE_CHECKED))
        print("  checked after its default action")

        slider = wait_for("slider_a", lambda: find_by_description(pyatspi, app, "slider_a"))
        value = slider.queryValue()
        print("found %s: role %s, value %s in [%s, %s]" % (
            slider.description, slider.getRoleName(), value.currentValue, value.minimumValue,
            value.maximumValue))
        value.currentValue = 70
        wait_for("slider_a at 70", lambda: slider.queryValue().currentValue == 70)
        print("  set to 70")
        print("atspi_smoke: ok")
        return 0
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
