#!/usr/bin/python3
"""What the nurak program costs as a whole process, on a private Xvfb against
a virtual mouse served by nurak-emu:

  start-up      from fork/exec to the first painted frame of the main window
                (the --trace line "first frame of MainWnd", stamped with
                CLOCK_MONOTONIC after the paint and flush), median of --runs
  memory        VmRSS and VmHWM once the window is up and the mouse open
  idle          --idle-seconds with the window open and the mouse connected,
                the pointer elsewhere (then again with it resting over the
                window, where the light preview animates):
                CPU time (utime+stime over wall time, share of one core; also
                the scheduler's nanosecond run time) and wake-ups (voluntary +
                involuntary context switches summed over every thread) per
                second, with each thread's share
  arrival       from "plug mouse" written to nurak-emu to the Mouse selector
                item showing, polled over AT-SPI, median of --plugs

    bench/nurak_gui_bench.py [--build build/release] [--runs 5] [--idle-seconds 30] [--plugs 10]
    cmake --build build/release --target bench_nurak_gui      (builds what it needs, then runs it)

Start-up, memory and idle run with accessibility off, as on most desktops
(Qt then keeps no AT-SPI bridge busy); the arrival runs with it on, since it
is read over AT-SPI. Needs the release build of nurak and nurak-emu, Xvfb,
xdotool, dbus-daemon, at-spi2-core and python3-pyatspi (scripts/deps).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from atspi_session import (Emulator, Failure, PrivateDesktop, find_all_by_description,  # noqa: E402
                           find_application, find_by_description, in_private_session, is_showing,
                           run_main, wait_for)

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TICKS = os.sysconf("SC_CLK_TCK")
SCREEN = "1280x1024x24"
SCREEN_CENTRE = (640, 512)
TITLE = "Brakk 400100 Gaming Mouse"
FIRST_FRAME = "first frame of MainWnd: "
IDLE_CPU_TARGET = 0.1      # % of one core
IDLE_WAKE_TARGET = 20.0    # per second


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "release"),
                        help="the build folder holding src/app/nurak and tools/nurak-emu/nurak-emu")
    parser.add_argument("--nurak", help="the nurak program (default: in --build)")
    parser.add_argument("--emu", help="the nurak-emu program (default: in --build)")
    parser.add_argument("--runs", type=int, default=5, help="start-ups to time")
    parser.add_argument("--idle-seconds", type=float, default=30.0)
    parser.add_argument("--plugs", type=int, default=10, help="arrivals to time")
    parser.add_argument("--poll-ms", type=float, default=2.0, help="AT-SPI polling interval for arrivals")
    return parser.parse_args()


class Bench:
    def __init__(self, args):
        self.args = args
        self.nurak = os.path.abspath(args.nurak or os.path.join(args.build, "src", "app", "nurak"))
        self.emu = os.path.abspath(args.emu or os.path.join(args.build, "tools", "nurak-emu", "nurak-emu"))
        for program in (self.nurak, self.emu):
            if not os.access(program, os.X_OK):
                raise Failure("expected a built %s; build it: cmake --build %s --target nurak nurak-emu"
                              % (program, args.build))

    def start(self, desktop, name, trace, mouse=True):
        """nurak-emu and nurak against it, with folders of its own; with
        `mouse` false the emulator's first device is unplugged before nurak
        starts."""
        emulator = desktop.adopt(Emulator(self.emu, desktop.path(name + "-hid"), ["mouse"],
                                          stderr_path=desktop.path(name + "-emu.err")))
        if not mouse:
            emulator.unplug(0)
        home = desktop.path(name + "-home")
        env = desktop.environment(XDG_DATA_HOME=os.path.join(home, "data"),
                                  XDG_CONFIG_HOME=os.path.join(home, "config"),
                                  XDG_CACHE_HOME=os.path.join(home, "cache"), LC_ALL="C.UTF-8")
        env.pop("NURAK_TRACE", None)
        args = [self.nurak, "--hid-root", emulator.root] + (["--trace"] if trace else [])
        return emulator, desktop.start(args, log_name=name, env=env)

    # --- start-up ---

    def startup(self):
        results = []
        for run in range(self.args.runs):
            with PrivateDesktop(SCREEN, accessibility=False) as desktop:
                _, program = self.start(desktop, "startup%d" % run, trace=True)

                def first_frame():
                    program.check_running()
                    for line in program.stderr().splitlines():
                        if line.startswith(FIRST_FRAME):
                            return line
                    return None
                line = wait_for("the first frame of the main window", first_frame, 30, 0.01)
                painted = float(line.split("monotonic ")[1].split(" s")[0])
                paint_ms = float(line.split("the paint took ")[1].split(" ms")[0])
                results.append(((painted - program.started) * 1000.0, paint_ms))
        return results

    # --- memory and idle ---

    def idle(self, pointer_over=False):
        with PrivateDesktop(SCREEN, accessibility=False) as desktop:
            emulator, program = self.start(desktop, "idle", trace=False)
            try:
                subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                               stdout=subprocess.DEVNULL, timeout=30, check=True)
            except (subprocess.SubprocessError, OSError) as error:
                raise Failure("expected the main window %r mapped within 30 s: %s" % (TITLE, error))
            wait_for("nurak connected to the virtual mouse", lambda: connections(emulator.root) > 0, 10)
            # The light preview animates while the pointer rests over the
            # window; nobody pointing at it is the idle case.
            x, y = (SCREEN_CENTRE if pointer_over else (0, 0))
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=False)
            time.sleep(3.0)  # the first scan's quick passes and the device's reads are over
            program.check_running()
            memory = status_fields(program.pid, ("VmRSS", "VmHWM"))
            threads_before = threads(program.pid)
            process_before = process_cpu_ticks(program.pid)
            emu_before = process_cpu_ticks(emulator.process.pid)
            wall_before = time.monotonic()
            time.sleep(self.args.idle_seconds)
            wall = time.monotonic() - wall_before
            threads_after = threads(program.pid)
            process_after = process_cpu_ticks(program.pid)
            emu_after = process_cpu_ticks(emulator.process.pid)
            program.check_running()
            connected = connections(emulator.root)
        per_thread = []
        for tid, after in threads_after.items():
            before = threads_before.get(tid, {"name": after["name"], "wakeups": 0, "run_ns": 0})
            per_thread.append((tid, after["name"], after["wakeups"] - before["wakeups"],
                               after["run_ns"] - before["run_ns"], tid in threads_before))
        gone = [tid for tid in threads_before if tid not in threads_after]
        return {
            "memory": memory,
            "wall": wall,
            "cpu_ticks": process_after - process_before,
            "run_ns": sum(row[3] for row in per_thread),
            "wakeups": sum(row[2] for row in per_thread),
            "per_thread": sorted(per_thread, key=lambda row: -row[2]),
            "threads_gone": gone,
            "emu_ticks": emu_after - emu_before,
            "connected": connected,
        }

    # --- arrival ---

    def arrival(self):
        with PrivateDesktop(SCREEN, accessibility=True) as desktop:
            emulator, program = self.start(desktop, "arrival", trace=True, mouse=False)
            wait_for("the first scan", lambda: "bring to front: first scan done" in program.stderr(), 30)
            import pyatspi
            app = find_application(pyatspi, program)
            items = wait_for("the device_select items",
                             lambda: find_all_by_description(pyatspi, app, "device_select"))
            mice = [item for item in items if item.name == "Mouse"]
            if len(mice) != 1:
                raise Failure("expected one device_select item named 'Mouse', saw %s"
                              % [item.name for item in items])
            mouse = mice[0]
            no_device = find_by_description(pyatspi, app, "No_device_Link")
            interval = self.args.poll_ms / 1000.0

            # What one look costs: the resolution is the interval plus this.
            started = time.monotonic()
            for _ in range(50):
                is_showing(pyatspi, mouse)
            look = (time.monotonic() - started) / 50

            latencies = []
            for _ in range(self.args.plugs):
                wait_for("No_device_Link showing", lambda: is_showing(pyatspi, no_device), 10)
                index, sent = emulator.plug("mouse")
                deadline = sent + 10.0
                while not is_showing(pyatspi, mouse):
                    if time.monotonic() > deadline:
                        raise Failure("expected the Mouse item to show within 10 s of 'plug mouse'")
                    time.sleep(interval)
                latencies.append((time.monotonic() - sent) * 1000.0)
                emulator.unplug(index)
                wait_for("the Mouse item hidden", lambda: not is_showing(pyatspi, mouse), 10, interval)
            return latencies, look * 1000.0


# --- /proc ---

def status_fields(pid, names, path=None):
    values = {}
    with open(path or "/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in names:
                values[key] = int(value.split()[0])
    return values


def process_cpu_ticks(pid):
    """utime + stime of the whole process, dead threads included."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def threads(pid):
    """Each thread's name, context switches and scheduler run time."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as comm:
                name = comm.read().strip()
            switches = status_fields(pid, ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"),
                                     base + "status")
            with open(base + "schedstat") as schedstat:
                run_ns = int(schedstat.read().split()[0])
        except OSError:
            continue  # ended meanwhile
        found[int(tid)] = {"name": name, "run_ns": run_ns,
                           "wakeups": switches["voluntary_ctxt_switches"] + switches["nonvoluntary_ctxt_switches"]}
    return found


def connections(root):
    """Connected sockets on the virtual device nodes of `root`: the
    emulator's side of each open device link."""
    prefix = os.path.join(root, "dev") + "/"
    count = 0
    with open("/proc/net/unix") as table:
        next(table)
        for line in table:
            fields = line.split()
            # St 03 is a connected socket; the listener is 01.
            if len(fields) >= 8 and fields[5] == "03" and fields[7].startswith(prefix):
                count += 1
    return count


def main():
    args = arguments()
    in_private_session(__file__)
    bench = Bench(args)

    startups = bench.startup()
    idle = bench.idle()
    looked_at = bench.idle(pointer_over=True)
    latencies, look_ms = bench.arrival()

    to_first = [row[0] for row in startups]
    paints = [row[1] for row in startups]
    wall = idle["wall"]
    cpu = idle["cpu_ticks"] / TICKS / wall * 100.0
    cpu_ns = idle["run_ns"] / 1e9 / wall * 100.0
    wakeups = idle["wakeups"] / wall
    mib = 1024.0

    print("nurak, %s, Xvfb %s, one virtual mouse" % (os.path.relpath(bench.nurak, SOURCE), SCREEN.rsplit("x", 1)[0]))
    print()
    print("%-44s %-34s %s" % ("measure", "value", "target"))
    rows = [
        ("start-up to first frame (median of %d)" % len(to_first),
         "%.0f ms (min %.0f, max %.0f)" % (statistics.median(to_first), min(to_first), max(to_first)), ""),
        ("  window mapped and exposed", "%.0f ms (median)" % statistics.median(
            [first - paint for first, paint in startups]), ""),
        ("  first paint and flush", "%.1f ms (median)" % statistics.median(paints), ""),
        ("VmRSS after start-up", "%.1f MiB" % (idle["memory"]["VmRSS"] / mib), ""),
        ("VmHWM after start-up", "%.1f MiB" % (idle["memory"]["VmHWM"] / mib), ""),
        ("idle CPU, utime+stime / wall (%.0f s)" % wall,
         "%.3f %% (%d ticks of %d ms)" % (cpu, idle["cpu_ticks"], 1000 // TICKS), "< %.1f %%" % IDLE_CPU_TARGET),
        ("idle CPU, scheduler run time", "%.4f %%" % cpu_ns, "< %.1f %%" % IDLE_CPU_TARGET),
        ("idle wake-ups (context switches)", "%.2f /s (%d)" % (wakeups, idle["wakeups"]),
         "< %.0f /s" % IDLE_WAKE_TARGET),
        ("idle CPU of nurak-emu", "%d ticks" % idle["emu_ticks"], ""),
        ("pointer over the window (light preview runs)",
         "%.2f %% CPU, %.0f wake-ups/s" % (looked_at["run_ns"] / 1e9 / looked_at["wall"] * 100.0,
                                             looked_at["wakeups"] / looked_at["wall"]), ""),
        ("arrival to item showing (median of %d)" % len(latencies),
         "%.1f ms (min %.1f, max %.1f)" % (statistics.median(latencies), min(latencies), max(latencies)), ""),
        ("  resolution: AT-SPI poll every", "%.1f ms + %.2f ms per look" % (bench.args.poll_ms, look_ms), ""),
    ]
    for row in rows:
        print("%-44s %-34s %s" % row)
    print()
    print("idle, per thread (%d device links open at the end):" % idle["connected"])
    print("  %-8s %-18s %12s %12s" % ("tid", "name", "wake-ups/s", "CPU %"))
    for tid, name, switches, run_ns, _ in idle["per_thread"]:
        print("  %-8d %-18s %12.2f %12.4f" % (tid, name, switches / wall, run_ns / 1e9 / wall * 100.0))
    if idle["threads_gone"]:
        print("  threads that ended during the idle time: %s" % idle["threads_gone"])
    new = [row[0] for row in idle["per_thread"] if not row[4]]
    if new:
        print("  threads that began during the idle time: %s" % new)
    missed = []
    if cpu > IDLE_CPU_TARGET:
        missed.append("idle CPU %.3f %% >= %.1f %%" % (cpu, IDLE_CPU_TARGET))
    if wakeups > IDLE_WAKE_TARGET:
        missed.append("idle wake-ups %.1f/s >= %.0f/s" % (wakeups, IDLE_WAKE_TARGET))
    if missed:
        print()
        print("targets missed: " + "; ".join(missed))
    return 0


if __name__ == "__main__":
    sys.exit(run_main("nurak_gui_bench", main))
