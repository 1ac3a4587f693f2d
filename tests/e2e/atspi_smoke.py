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

import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

from atspi_session import (Failure, PrivateDesktop, find_application, find_by_description,
                           in_private_session, run_main, wait_for)


def main():
    if len(sys.argv) < 2:
        raise Failure("usage: atspi_smoke.py PROGRAM [ARGS...]")
    in_private_session(__file__)
    with PrivateDesktop() as desktop:
        program = desktop.start(sys.argv[1:])
        import pyatspi  # after DISPLAY and the session bus are set

        app = find_application(pyatspi, program)
        check = wait_for("check_off", lambda: find_by_description(pyatspi, app, "check_off"))
        print("found %s: role %s, name %r" % (check.description, check.getRoleName(), check.name))
        if check.getState().contains(pyatspi.STATE_CHECKED):
            raise Failure("check_off is checked before the press")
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


if __name__ == "__main__":
    sys.exit(run_main("atspi_smoke", main))
