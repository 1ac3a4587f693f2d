#!/usr/bin/python3
"""The nurak program as a user meets it, driven over AT-SPI on a private
desktop against virtual devices served by nurak-emu:

    nurak_e2e.py appear     NURAK NURAK_EMU   a mouse plugged in and out shows and hides its item
    nurak_e2e.py close      NURAK NURAK_EMU   the close button ends the program cleanly
    nurak_e2e.py two-starts NURAK NURAK_EMU   a second start hands over to the first and ends
    nurak_e2e.py dpi-edit   NURAK NURAK_EMU   a DPI typed into the page reaches the mouse
    nurak_e2e.py light      NURAK NURAK_EMU   a light mode and colour chosen in the page reach the mouse
    nurak_e2e.py key-ctrl-c NURAK NURAK_EMU   key 3 made Ctrl+C in the key panel and saved to the mouse
    nurak_e2e.py macro-record NURAK NURAK_EMU keys typed on the desktop recorded into a macro that reaches the mouse

Each case runs in a session bus, X server, runtime and data folders of its
own. Exit code 0 when the case held, 1 with what was expected and what was
seen otherwise.
"""

import json
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

from atspi_session import (Emulator, Failure, PrivateDesktop, find_all_by_description,
                           find_application, find_by_description, in_private_session, is_showing,
                           run_main, wait_for)

# Long enough for a sanitizer build on a busy machine, short enough to end a hang.
APPEAR_TIMEOUT = 10.0
EXIT_TIMEOUT = 5.0

# What a clean end must not leave on stderr.
BAD_OUTPUT = [
    ("a sanitizer report", re.compile(r"ERROR: (Address|Leak|Thread|Memory)Sanitizer|"
                                      r"SUMMARY: \w+Sanitizer|runtime error:")),
    ("a crash", re.compile(r"Segmentation fault|SIGSEGV|SIGABRT|Aborted|core dumped|stack-overflow")),
    ("a thread destroyed while running", re.compile(r"QThread: Destroyed while thread is still running")),
    ("std::terminate", re.compile(r"terminate called")),
]


class Nurak:
    """nurak started on a desktop against an emulator's HID root, with data,
    settings and cache folders of its own and English texts."""

    def __init__(self, desktop, program, root, trace=False, log_name="nurak"):
        self.desktop = desktop
        home = desktop.path("home-" + log_name)
        env = desktop.environment(
            XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
            XDG_CACHE_HOME=os.path.join(home, "cache"), LC_ALL="C.UTF-8", LANG="C.UTF-8")
        env.pop("LANGUAGE", None)
        env.pop("NURAK_TRACE", None)
        self.env = env
        args = [program, "--hid-root", root] + (["--trace"] if trace else [])
        self.program = desktop.start(args, log_name=log_name, env=env)

    def wait_for_trace(self, line, timeout=APPEAR_TIMEOUT):
        def probe():
            self.program.check_running()
            return line in self.program.stderr()
        try:
            wait_for("%r on nurak's stderr" % line, probe, timeout)
        except Failure as failure:
            raise Failure("%s; its stderr ends with:\n%s" % (failure, tail(self.program.stderr())))

    def thread_count(self):
        return len(os.listdir("/proc/%d/task" % self.program.pid))

    def settled_thread_count(self, timeout=APPEAR_TIMEOUT):
        """The thread count once it has held for a second: a device's threads
        (worker, listener, light preview) start over the first moments after
        its item shows."""
        deadline = time.monotonic() + timeout
        last, since = self.thread_count(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            now = self.thread_count()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= 1.0:
                break
        return last

    def thread_names(self):
        """"name xN" for each thread name, for the record."""
        names = {}
        for task in os.listdir("/proc/%d/task" % self.program.pid):
            try:
                with open("/proc/%d/task/%s/comm" % (self.program.pid, task)) as comm:
                    name = comm.read().strip()
            except OSError:
                continue  # ended meanwhile
            names[name] = names.get(name, 0) + 1
        return ", ".join("%s x%d" % item if item[1] > 1 else item[0] for item in sorted(names.items()))


def tail(text, lines=30):
    return "\n".join(text.splitlines()[-lines:])


class Window:
    """The main window's selector items and no-device panel over AT-SPI.
    The items are built once when the window opens and only shown or
    hidden afterwards, so they are looked up once."""

    def __init__(self, pyatspi, app):
        self.pyatspi = pyatspi
        self.app = app
        self.items = wait_for("the device_select items",
                              lambda: find_all_by_description(pyatspi, app, "device_select"))
        self.no_device = wait_for("No_device_Link",
                                  lambda: find_by_description(pyatspi, app, "No_device_Link"))
        mice = [item for item in self.items if item.name == "Mouse"]
        if len(mice) != 1:
            raise Failure("expected one device_select item named 'Mouse', saw %s" % self.describe_items())
        self.mouse = mice[0]

    def describe_items(self):
        return ", ".join("%r (%s)" % (item.name, "/".join(self.states(item))) for item in self.items) or "none"

    def states(self, accessible):
        shown = []
        state = accessible.getState()
        for name in ("showing", "visible", "checked", "selected"):
            if state.contains(getattr(self.pyatspi, "STATE_" + name.upper())):
                shown.append(name)
        return shown or ["hidden"]

    def showing_items(self):
        return [item for item in self.items if is_showing(self.pyatspi, item)]

    def seen(self):
        return "No_device_Link %s; items: %s" % ("/".join(self.states(self.no_device)), self.describe_items())

    def expect_no_device(self, when, timeout=APPEAR_TIMEOUT):
        try:
            wait_for("No_device_Link showing and no device_select showing",
                     lambda: is_showing(self.pyatspi, self.no_device) and not self.showing_items(), timeout)
        except Failure:
            raise Failure("%s: expected No_device_Link showing and no device_select item showing; saw %s"
                          % (when, self.seen()))

    def expect_mouse(self, when, timeout=APPEAR_TIMEOUT):
        """Waits for the Mouse item to show, checked, with No_device_Link
        hidden; returns the seconds it took."""
        started = time.monotonic()
        pyatspi = self.pyatspi

        def probe():
            state = self.mouse.getState()
            return (state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_CHECKED)
                    and not is_showing(pyatspi, self.no_device))
        try:
            wait_for("the Mouse item", probe, timeout, interval=0.05)
        except Failure:
            raise Failure("%s: expected the device_select item 'Mouse' showing and checked, No_device_Link "
                          "hidden, within %.0f s; saw %s" % (when, timeout, self.seen()))
        others = [item.name for item in self.showing_items() if item is not self.mouse]
        if others:
            raise Failure("%s: only the Mouse item should show; also showing: %s" % (when, others))
        return time.monotonic() - started


def start_emulator(desktop, emu_program, models):
    return desktop.adopt(Emulator(emu_program, desktop.path("hid"), models,
                                  stderr_path=desktop.path("nurak-emu.err")))


def start(desktop, nurak, emu_program, models, trace=False):
    emulator = start_emulator(desktop, emu_program, models)
    return emulator, Nurak(desktop, nurak, emulator.root, trace=trace)


def case_appear(nurak, emu_program):
    with PrivateDesktop() as desktop:
        # nurak-emu always starts with a device; unplugged before nurak
        # starts, the root is empty when nurak first looks. Indexes are
        # never reused.
        emulator = start_emulator(desktop, emu_program, ["mouse"])
        emulator.unplug(0)
        app = Nurak(desktop, nurak, emulator.root, trace=True)
        import pyatspi
        app.wait_for_trace("bring to front: first scan done")
        # The start-up benchmark times the window by this line.
        app.wait_for_trace("first frame of MainWnd: painted")
        window = Window(pyatspi, find_application(pyatspi, app.program))
        window.expect_no_device("with no device")
        print("no device: No_device_Link showing, no item showing")

        for round_ in (1, 2):
            index, _ = emulator.plug("mouse")
            took = window.expect_mouse("after 'plug mouse' (round %d)" % round_)
            print("round %d: plugged %d, Mouse item showing and checked after %.2f s" % (round_, index, took))
            emulator.unplug(index)
            window.expect_no_device("after 'unplug %d' (round %d)" % (index, round_))
            print("round %d: unplugged %d, No_device_Link showing again" % (round_, index))
        index, _ = emulator.plug("mouse")
        window.expect_mouse("after plugging again")
        print("plugged %d again: Mouse item back" % index)
        app.program.check_running()
    print("appear: ok")


def case_close(nurak, emu_program):
    with PrivateDesktop() as desktop:
        emulator, app = start(desktop, nurak, emu_program, ["mouse"])
        import pyatspi
        window = Window(pyatspi, find_application(pyatspi, app.program))
        window.expect_mouse("at start with a mouse")
        counts = {"window open, mouse shown": app.settled_thread_count()}

        # Threads that come with a device must go with it: three
        # reconnections end where the first left off.
        after = []
        index = 0
        for _ in range(3):
            emulator.unplug(index)
            window.expect_no_device("after unplugging device %d" % index)
            index, _ = emulator.plug("mouse")
            window.expect_mouse("after plugging device %d" % index)
            after.append(app.settled_thread_count())
        counts["after each of 3 reconnections"] = after
        print("threads: %s (%s)" % (counts, app.thread_names()))
        if after[-1] > after[0]:
            # A thread of the last link may still be on its way out.
            try:
                wait_for("the thread count back to %d" % after[0], lambda: app.thread_count() <= after[0], 5)
            except Failure:
                raise Failure("expected the thread count to stay put over reconnections, saw %s and now %d (%s)"
                              % (after, app.thread_count(), app.thread_names()))

        close = wait_for("closebtn", lambda: find_by_description(pyatspi, window.app, "closebtn"))
        actions = close.queryAction()
        if actions.nActions < 1:
            raise Failure("expected closebtn to have a default action, saw none")
        asked = time.monotonic()
        actions.doAction(0)
        try:
            code = app.program.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("expected nurak to end within %.0f s of closebtn's action; it still runs\n%s"
                          % (EXIT_TIMEOUT, app.program.output()))
        took = time.monotonic() - asked
        stderr = app.program.stderr()
        if code != 0:
            raise Failure("expected exit code 0 after closebtn, saw %d\n%s" % (code, app.program.output()))
        for what, pattern in BAD_OUTPUT:
            found = pattern.search(stderr)
            if found:
                raise Failure("expected a clean end, saw %s on stderr (%r):\n%s" % (what, found.group(0), stderr))
        print("closebtn: nurak ended with code 0 after %.2f s, stderr clean (%d bytes)" % (took, len(stderr)))
    print("close: ok")


def case_two_starts(nurak, emu_program):
    with PrivateDesktop(accessibility=False) as desktop:
        emulator, first = start(desktop, nurak, emu_program, ["mouse"], trace=True)
        # The first listens for later starts once its window exists; the
        # first scan ends after that.
        first.wait_for_trace("bring to front: first scan done")
        if "bring to front: a second start" in first.program.stderr():
            raise Failure("'bring to front: a second start' on the first's stderr before a second start")

        second = desktop.start([nurak, "--hid-root", emulator.root], log_name="second", env=first.env)
        try:
            code = second.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("expected the second nurak to end within %.0f s; it still runs\n%s"
                          % (EXIT_TIMEOUT, second.output()))
        if code != 0:
            raise Failure("expected the second nurak to exit 0, saw %d\n%s" % (code, second.output()))
        if second.stderr().strip():
            raise Failure("expected nothing on the second nurak's stderr, saw:\n%s" % second.stderr())
        first.wait_for_trace("bring to front: a second start", EXIT_TIMEOUT)
        first.program.check_running()
        print("second start: exit code 0, the first printed 'bring to front: a second start' and runs on")
    print("two-starts: ok")


def case_dpi_edit(nurak, emu_program):
    """A DPI typed into the page reaches the mouse once the edit is left."""
    with PrivateDesktop() as desktop:
        emulator, app = start(desktop, nurak, emu_program, ["mouse"])
        import pyatspi
        window = Window(pyatspi, find_application(pyatspi, app.program))
        window.expect_mouse("at start with a mouse")
        tab = wait_for("system_Op_tab", lambda: find_by_description(pyatspi, window.app, "system_Op_tab"))
        tab.queryAction().doAction(0)
        edit = wait_for("DPI_edit_1 showing", lambda: next(
            (e for e in find_all_by_description(pyatspi, window.app, "DPI_edit_1") if is_showing(pyatspi, e)), None))
        if edit.queryText().getText(0, -1) == "1600":
            raise Failure("expected stage 1 to start at another DPI than 1600, saw 1600 in DPI_edit_1")
        edit.queryComponent().grabFocus()
        edit.queryEditableText().setTextContents("1600")
        other = find_by_description(pyatspi, window.app, "DPI_edit_2")
        other.queryComponent().grabFocus()  # leaving the edit stores it

        ctl = os.path.join(os.path.dirname(emu_program), "..", "nurakctl", "nurakctl")
        shown = {}

        def stage_one():
            out = subprocess.run([ctl, "--hid-root", emulator.root, "mouse", "show"], capture_output=True,
                                 text=True, env=app.env, timeout=10)
            shown["text"] = out.stdout + out.stderr
            found = re.search(r"(?m)^stage 1\*?\s+(\d+) DPI", out.stdout)
            return found and found.group(1) == "1600"
        try:
            wait_for("stage 1 of the mouse at 1600 DPI", stage_one, APPEAR_TIMEOUT, interval=0.3)
        except Failure:
            raise Failure("expected the mouse's stage 1 at 1600 DPI after typing 1600 into DPI_edit_1 and leaving "
                          "it; nurakctl mouse show says:\n%s" % shown.get("text", ""))
    print("dpi-edit: ok")


def mouse_show(ctl, root, env):
    """nurakctl's `mouse show`, stdout and stderr together."""
    out = subprocess.run([ctl, "--hid-root", root, "mouse", "show"], capture_output=True, text=True, env=env,
                         timeout=10)
    return out.stdout + out.stderr


def key_line(shown, key):
    """The `mouse show` line of key `key`, or None."""
    found = re.search(r"(?m)^key %d\s.*$" % key, shown)
    return found.group(0) if found else None


def showing_by_description(pyatspi, root, description):
    """The first accessible described `description` that shows, or None."""
    return next((a for a in find_all_by_description(pyatspi, root, description) if is_showing(pyatspi, a)), None)


def do_default_action(accessible, what):
    actions = accessible.queryAction()
    if actions.nActions < 1:
        raise Failure("expected %s to have a default action, saw none" % what)
    actions.doAction(0)


def choose_combo_item(pyatspi, window, combo, item_name, combo_name):
    """Opens `combo` and presses its item `item_name`, as with the pointer."""
    items = [combo.getChildAtIndex(i) for i in range(combo.childCount)]
    item = next((i for i in items if i is not None and i.name == item_name), None)
    if item is None:
        raise Failure("expected an item %r in %s, saw %s"
                      % (item_name, combo_name, [i.name for i in items if i is not None]))
    do_default_action(combo, combo_name)
    try:
        wait_for("%s expanded" % combo_name, lambda: combo.getState().contains(pyatspi.STATE_EXPANDED))
    except Failure:
        raise Failure("expected %s expanded after its action, saw it collapsed" % combo_name)
    do_default_action(item, "the item %r of %s" % (item_name, combo_name))
    try:
        wait_for("the item %r selected" % item_name, lambda: item.getState().contains(pyatspi.STATE_SELECTED))
    except Failure:
        raise Failure("expected the item %r of %s selected after its action, saw %s; selected: %s"
                      % (item_name, combo_name, "/".join(window.states(item)),
                         [i.name for i in items if i is not None
                          and i.getState().contains(pyatspi.STATE_SELECTED)]))


def case_key_ctrl_c(nurak, emu_program):
    """Key 3 picked on the picture, made the keyboard key Ctrl+C in the key
    panel (the key typed into its key field) and saved to the mouse."""
    with PrivateDesktop() as desktop:
        emulator, app = start(desktop, nurak, emu_program, ["mouse"])
        ctl = os.path.join(os.path.dirname(emu_program), "..", "nurakctl", "nurakctl")
        import pyatspi
        window = Window(pyatspi, find_application(pyatspi, app.program))
        window.expect_mouse("at start with a mouse")
        wanted = re.compile(r": keyboard ctrl\+c$")
        before = mouse_show(ctl, emulator.root, app.env)
        line = key_line(before, 3)
        if line is None or wanted.search(line):
            raise Failure("expected key 3 of the mouse not to be 'keyboard ctrl+c' before the panel was used; "
                          "nurakctl mouse show says:\n%s" % before)
        print("before: %s" % line)

        # 1. The key on the mouse picture opens the key panel with key 3.
        key = wait_for("key_3 showing", lambda: showing_by_description(pyatspi, window.app, "key_3"))
        if showing_by_description(pyatspi, window.app, "KeySetControlItem") is not None:
            raise Failure("expected the key panel (KeySetControlItem) hidden before a key is picked, saw it showing")
        do_default_action(key, "key_3")
        panel = wait_for("KeySetControlItem showing",
                         lambda: showing_by_description(pyatspi, window.app, "KeySetControlItem"))
        title = wait_for("keyset_title showing", lambda: showing_by_description(pyatspi, panel, "keyset_title"))
        # Key 3 is the forward button (its English name on the page).
        try:
            wait_for("keyset_title naming 'Forward'", lambda: title.name == "Forward")
        except Failure:
            raise Failure("expected the key panel's keyset_title to name key 3 'Forward' (key_3 reads %r), saw %r"
                          % (key.name, title.name))
        print("key panel shows %r" % title.name)

        # 2. The keyboard family from the function combo: the combo opens
        # and its item is pressed, as with the pointer.
        combo = wait_for("keyset_function_combo showing",
                         lambda: showing_by_description(pyatspi, panel, "keyset_function_combo"))
        choose_combo_item(pyatspi, window, combo, "Keyboard key", "keyset_function_combo")

        # 3. Ctrl from the modifier options of the keyboard page.
        ctrl = wait_for("key_ComBox_check_1 showing",
                        lambda: showing_by_description(pyatspi, panel, "key_ComBox_check_1"))
        if ctrl.name != "Ctrl":
            raise Failure("expected key_ComBox_check_1 to be named 'Ctrl', saw %r" % ctrl.name)
        do_default_action(ctrl, "key_ComBox_check_1")
        try:
            wait_for("Ctrl checked", lambda: ctrl.getState().contains(pyatspi.STATE_CHECKED))
        except Failure:
            raise Failure("expected the option Ctrl (key_ComBox_check_1) checked after its action, saw %s"
                          % "/".join(window.states(ctrl)))

        # 4. The key field takes the next key pressed.
        edit = wait_for("keyset_keyboard_text_edit showing",
                        lambda: showing_by_description(pyatspi, panel, "keyset_keyboard_text_edit"))
        edit.queryComponent().grabFocus()
        try:
            wait_for("keyset_keyboard_text_edit focused", lambda: edit.getState().contains(pyatspi.STATE_FOCUSED))
        except Failure:
            raise Failure("expected keyset_keyboard_text_edit focused after grabFocus, saw it unfocused (%s)"
                          % "/".join(window.states(edit)))
        field = edit.queryText()
        subprocess.run(["xdotool", "key", "c"], check=True, env=dict(os.environ, DISPLAY=desktop.display),
                       timeout=10)
        # The key reaches the panel over X, the save below over D-Bus: the
        # field must show the key before the save is asked for.
        try:
            wait_for("keyset_keyboard_text_edit showing C", lambda: field.getText(0, -1).strip().upper() == "C")
        except Failure:
            raise Failure("expected keyset_keyboard_text_edit to show the key C after `xdotool key c`, saw %r"
                          % field.getText(0, -1))
        print("typed c into keyset_keyboard_text_edit: it shows %r" % field.getText(0, -1))
        # The panel's changes stay in the profile until saved to the mouse.
        pending = mouse_show(ctl, emulator.root, app.env)
        line = key_line(pending, 3)
        if line is None or wanted.search(line):
            raise Failure("expected key 3 of the mouse unchanged before Save to mouse, saw %r; nurakctl mouse show "
                          "says:\n%s" % (line, pending))

        # 5. Save to mouse.
        save = wait_for("key_butt_prosave showing",
                        lambda: showing_by_description(pyatspi, panel, "key_butt_prosave"))
        do_default_action(save, "key_butt_prosave")
        shown = {}

        def saved():
            shown["text"] = mouse_show(ctl, emulator.root, app.env)
            line = key_line(shown["text"], 3)
            return line is not None and wanted.search(line)
        try:
            wait_for("key 3 of the mouse as keyboard ctrl+c", saved, APPEAR_TIMEOUT, interval=0.3)
        except Failure:
            raise Failure("expected key 3 of the mouse to be 'keyboard ctrl+c' after key_3, Keyboard key, Ctrl, "
                          "the key c and Save to mouse; nurakctl mouse show says:\n%s" % shown.get("text", ""))
        print("after: %s" % key_line(shown["text"], 3))
        app.program.check_running()
    print("key-ctrl-c: ok")


def light_line(shown):
    """The `mouse show` line of the light, or None."""
    found = re.search(r"(?m)^light\s.*$", shown)
    return found.group(0) if found else None


def case_light(nurak, emu_program):
    """A light mode chosen in the lighting panel and a colour typed into its
    red, green and blue fields reach the mouse's parameter block."""
    with PrivateDesktop() as desktop:
        emulator, app = start(desktop, nurak, emu_program, ["mouse"])
        ctl = os.path.join(os.path.dirname(emu_program), "..", "nurakctl", "nurakctl")
        import pyatspi
        window = Window(pyatspi, find_application(pyatspi, app.program))
        window.expect_mouse("at start with a mouse")
        wanted = re.compile(r"mode 5, .* colour c80a1e$")
        before = light_line(mouse_show(ctl, emulator.root, app.env))
        if before is None or wanted.search(before):
            raise Failure("expected the mouse's light not to be static c80a1e before the panel was used, saw %r"
                          % before)
        print("before: %s" % before)

        panel = wait_for("LightControlItem showing",
                         lambda: showing_by_description(pyatspi, window.app, "LightControlItem"))
        # 1. A static light from the mode combo, as with the pointer.
        combo = wait_for("light_combo_modeSelect showing",
                         lambda: showing_by_description(pyatspi, panel, "light_combo_modeSelect"))
        mode = "Static"
        choose_combo_item(pyatspi, window, combo, mode, "light_combo_modeSelect")

        # 2. The colour typed into the three fields; leaving a field takes it.
        for name, value in (("deng_edit_R", "200"), ("deng_edit_G", "10"), ("deng_edit_B", "30")):
            edit = wait_for("%s showing" % name, lambda: showing_by_description(pyatspi, panel, name))
            edit.queryComponent().grabFocus()
            edit.queryEditableText().setTextContents(value)
        # Leaving deng_edit_B stores it.
        showing_by_description(pyatspi, panel, "deng_edit_R").queryComponent().grabFocus()

        shown = {}

        def written():
            shown["line"] = light_line(mouse_show(ctl, emulator.root, app.env))
            return shown["line"] is not None and wanted.search(shown["line"])
        try:
            wait_for("the mouse's light static c80a1e", written, APPEAR_TIMEOUT, interval=0.3)
        except Failure:
            raise Failure("expected the mouse's light at mode 5 (static) with colour c80a1e after choosing %r and "
                          "typing 200, 10, 30; nurakctl mouse show says %r" % (mode, shown.get("line")))
        print("after: %s" % shown["line"])
        app.program.check_running()
    print("light: ok")


def case_macro_record(nurak, emu_program):
    """A macro made in the macro page and recorded from keys typed on the
    desktop: its events are in the library's file and its image in the
    mouse's macro memory."""
    with PrivateDesktop() as desktop:
        emulator, app = start(desktop, nurak, emu_program, ["mouse"])
        ctl = os.path.join(os.path.dirname(emu_program), "..", "nurakctl", "nurakctl")
        import pyatspi
        window = Window(pyatspi, find_application(pyatspi, app.program))
        window.expect_mouse("at start with a mouse")
        memory_before = emulator.memory(0, "macro")

        tab = wait_for("macro_Op_tab", lambda: find_by_description(pyatspi, window.app, "macro_Op_tab"))
        tab.queryAction().doAction(0)
        panel = wait_for("MacroControlItem showing",
                         lambda: showing_by_description(pyatspi, window.app, "MacroControlItem"))
        add = wait_for("macro_btn_name_add showing", lambda: showing_by_description(pyatspi, panel, "macro_btn_name_add"))
        do_default_action(add, "macro_btn_name_add")
        start_button = wait_for("macro_btn_starredio showing",
                                lambda: showing_by_description(pyatspi, panel, "macro_btn_starredio"))
        do_default_action(start_button, "macro_btn_starredio")
        stop_button = wait_for("macro_btn_stopredio showing (recording)",
                               lambda: showing_by_description(pyatspi, panel, "macro_btn_stopredio"))
        subprocess.run(["xdotool", "key", "--delay", "80", "a", "b"], check=True,
                       env=dict(os.environ, DISPLAY=desktop.display), timeout=10)
        rows = {}

        def recorded():
            shown = subprocess.run([ctl, "macro", "show", "macro_1", "--json"], capture_output=True, text=True,
                                   env=app.env, timeout=10)
            rows["text"] = shown.stdout + shown.stderr
            return True
        # The keys reach the page over X; the stop goes over D-Bus: wait until
        # the page lists the four rows before stopping.
        try:
            wait_for("four recorded rows", lambda: len(
                [a for a in find_all_by_description(pyatspi, panel, "macro_action") if is_showing(pyatspi, a)]) >= 4)
        except Failure:
            raise Failure("expected 4 rows in the macro page after typing a and b while recording, saw %d"
                          % len(find_all_by_description(pyatspi, panel, "macro_action")))
        do_default_action(stop_button, "macro_btn_stopredio")
        wait_for("macro_btn_starredio showing again",
                 lambda: showing_by_description(pyatspi, panel, "macro_btn_starredio"))

        def saved():
            recorded()
            try:
                events = json.loads(rows["text"])["events"]
            except (ValueError, KeyError):
                return False
            return [(e.get("Action"), e.get("Button")) for e in events] == [
                ("down", 4), ("up", 4), ("down", 5), ("up", 5)]
        try:
            wait_for("macro_1 holding a and b pressed and released", saved, APPEAR_TIMEOUT, interval=0.3)
        except Failure:
            raise Failure("expected macro_1 to hold the keys a and b (HID 4 and 5) down and up after recording "
                          "them; nurakctl macro show says:\n%s" % rows.get("text", ""))
        print("recorded: %s" % rows["text"].strip())
        try:
            wait_for("the mouse's macro memory changed", lambda: emulator.memory(0, "macro") != memory_before,
                     APPEAR_TIMEOUT, interval=0.3)
        except Failure:
            raise Failure("expected the macro image in the mouse's macro memory after the recording was saved, "
                          "saw the memory unchanged")
        app.program.check_running()
    print("macro-record: ok")


CASES = {"appear": case_appear, "close": case_close, "two-starts": case_two_starts, "dpi-edit": case_dpi_edit,
         "key-ctrl-c": case_key_ctrl_c, "light": case_light, "macro-record": case_macro_record}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        raise Failure("usage: nurak_e2e.py {%s} NURAK NURAK_EMU" % "|".join(CASES))
    in_private_session(__file__)
    CASES[sys.argv[1]](os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))


if __name__ == "__main__":
    sys.exit(run_main("nurak_e2e " + (sys.argv[1] if len(sys.argv) > 1 else ""), main))
