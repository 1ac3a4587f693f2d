#!/usr/bin/python3
"""The installed tree, as a user or a packager gets it from `cmake --install`:

    install_test.py layout     ...   every file in its place (a DESTDIR install), copies as shipped,
                                     appstreamcli validate-tree on the staged tree
    install_test.py programs   ...   the installed programs run from a temporary prefix and find
                                     their data there, never in the source tree
    install_test.py desktop    ...   desktop-file-validate on the desktop entry
    install_test.py metainfo   ...   appstreamcli validate --no-net on the AppStream metainfo
    install_test.py man        ...   the man pages render without warnings and name every option
    install_test.py completion ...   the bash completion offers nurakctl's own words

Exit code 0 when the case held, 1 with what was expected and what was seen,
77 when a validator the case needs is not installed (scripts/deps installs it).
"""

import argparse
import filecmp
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

SKIP = 77
# Long enough for a sanitizer build on a busy machine, short enough to end a hang.
START_TIMEOUT = 60.0
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, env=None, cwd=None, timeout=120):
    return subprocess.run(args, env=env, cwd=cwd, timeout=timeout, capture_output=True, text=True)


def tool(name):
    found = shutil.which(name)
    if found is None:
        print(f"SKIP: {name} is not installed (scripts/deps installs it)")
        sys.exit(SKIP)
    return found


def install(opts, work, prefix, destdir=None):
    """cmake --install of the build into `prefix` (below `destdir` when given);
    the root the files landed in."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    result = run([opts.cmake, "--install", opts.build_dir, "--prefix", prefix], env=env)
    check(result.returncode == 0,
          f"cmake --install {opts.build_dir} --prefix {prefix} failed (is everything built?):\n"
          f"{result.stdout}{result.stderr}")
    return destdir + prefix if destdir else prefix


def clean_environment(work, user="home"):
    """A user's environment with folders of its own and none of the program's
    variables; PATH leads to nothing of the build."""
    home = os.path.join(work, user)
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
        "LC_ALL": "C.UTF-8",
        "LANG": "C.UTF-8",
    }
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    for folder in (env["XDG_DATA_HOME"], env["XDG_CONFIG_HOME"], env["XDG_CACHE_HOME"]):
        os.makedirs(folder, exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def relative_files(folder):
    found = set()
    for root, _, files in os.walk(folder):
        for name in files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key] = value
    return entry


# ---- layout -----------------------------------------------------------------

def case_layout(opts, work):
    destdir = os.path.join(work, "dest")
    root = install(opts, work, "/usr", destdir=destdir)
    src = opts.source_dir
    app = opts.app_id
    shipped = {  # installed path: the file it must be a copy of
        "lib/udev/rules.d/70-nurak.rules": "packaging/udev/70-nurak.rules",
        "share/man/man1/nurakctl.1": "packaging/man/nurakctl.1",
        "share/man/man1/nurak-emu.1": "packaging/man/nurak-emu.1",
        "share/bash-completion/completions/nurakctl": "packaging/bash-completion/nurakctl",
    }
    programs = ["nurakctl", "nurak-emu"]
    if opts.gui:
        programs += ["nurak", "nurak-skinview"]
        shipped.update({
            f"share/applications/{app}.desktop": f"packaging/desktop/{app}.desktop",
            f"share/metainfo/{app}.metainfo.xml": f"packaging/metainfo/{app}.metainfo.xml",
            f"share/icons/hicolor/scalable/apps/{app}.svg": f"packaging/icons/hicolor/scalable/apps/{app}.svg",
            "share/man/man1/nurak.1": "packaging/man/nurak.1",
            "share/man/man1/nurak-skinview.1": "packaging/man/nurak-skinview.1",
        })
    problems = []
    for program in programs:
        path = os.path.join(root, "bin", program)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            problems.append(f"bin/{program}: missing or not executable")
    for installed, source in shipped.items():
        path = os.path.join(root, installed)
        if not os.path.isfile(path):
            problems.append(f"{installed}: missing (should be a copy of {source})")
        elif not filecmp.cmp(path, os.path.join(src, source), shallow=False):
            problems.append(f"{installed}: differs from {source}")

    # The shipped data whole: a file left out shows only when a user needs it.
    folders = [("data/DefaultData", "share/nurak/DefaultData")]
    if opts.gui:
        folders.append(("skin", "share/nurak/skin"))
    for source, installed in folders:
        want = relative_files(os.path.join(src, source))
        have = relative_files(os.path.join(root, installed))
        if want - have:
            problems.append(f"{installed}: lacks {sorted(want - have)}")
        if have - want:
            problems.append(f"{installed}: holds files the source does not: {sorted(have - want)}")

    if opts.gui:
        for size in ICON_SIZES:
            path = os.path.join(root, f"share/icons/hicolor/{size}x{size}/apps/{app}.png")
            if not os.path.isfile(path):
                problems.append(f"icon {size}x{size}: missing")
            elif png_size(path) != (size, size):
                problems.append(f"icon {size}x{size}: the picture is {png_size(path)}")

        # The names that tie the desktop files together.
        entry = desktop_entry(os.path.join(root, f"share/applications/{app}.desktop"))
        if entry.get("Icon") != app:
            problems.append(f"desktop entry: Icon={entry.get('Icon')}, the icons are installed as {app}")
        exec_program = entry.get("Exec", "").split(" ")[0]
        if not os.path.isfile(os.path.join(root, "bin", exec_program)):
            problems.append(f"desktop entry: Exec={entry.get('Exec')} names no installed program")
        with open(os.path.join(root, f"share/metainfo/{app}.metainfo.xml"), encoding="utf-8") as f:
            meta = f.read()
        if f"<id>{app}</id>" not in meta:
            problems.append(f"metainfo: the component id is not {app}")
        if f'<launchable type="desktop-id">{app}.desktop</launchable>' not in meta:
            problems.append(f"metainfo: the launchable is not {app}.desktop")
        for binary in re.findall(r"<binary>([^<]+)</binary>", meta):
            if not os.path.isfile(os.path.join(root, "bin", binary)):
                problems.append(f"metainfo: provides binary {binary}, which is not installed")
        # The metainfo with the desktop entry and icons it points at, as a
        # software centre reads the tree.
        appstreamcli = shutil.which("appstreamcli")
        if appstreamcli:
            result = run([appstreamcli, "validate-tree", "--no-net", destdir],
                         env=dict(os.environ, HOME=work, XDG_CACHE_HOME=os.path.join(work, "cache")))
            if result.returncode != 0:
                problems.append(f"appstreamcli validate-tree: exit {result.returncode}\n"
                                f"{result.stdout}{result.stderr}")
        else:
            print("note: appstreamcli is not installed, the tree was not validated as a whole")
    check(not problems, "installed tree below " + root + ":\n  " + "\n  ".join(problems))

    # A staged tree works where it was staged: the programs find their data
    # beside themselves, wherever the prefix ended up.
    env = clean_environment(work)
    result = run([os.path.join(root, "bin/nurakctl"), "profiles", "show"], env=env, cwd=work)
    check(result.returncode == 0 and "stage 0" in result.stdout,
          "the DESTDIR copy of nurakctl did not find its default profile:\n" + result.stdout + result.stderr)


# ---- programs ---------------------------------------------------------------

class StartedNurak:
    """nurak started offscreen with the trace on; its stderr read line by line."""

    def __init__(self, program, env, cwd, hid_root):
        self.lines = []
        self.unread = []  # lines read but not yet looked at
        self.pending = b""
        self.process = subprocess.Popen([program, "--trace", "--hid-root", hid_root], env=env, cwd=cwd,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def wait_for(self, pattern):
        """The next stderr line matching `pattern`; None when the program
        ended or the time ran out first."""
        deadline = time.monotonic() + START_TIMEOUT
        stream = self.process.stderr.fileno()
        while True:
            while self.unread:
                line = self.unread.pop(0)
                if re.search(pattern, line):
                    return line
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([stream], [], [], left)
            if not ready:
                return None
            chunk = os.read(stream, 65536)
            if not chunk:
                return None
            self.pending += chunk
            *complete, self.pending = self.pending.split(b"\n")
            for raw in complete:
                line = raw.decode("utf-8", "replace")
                self.lines.append(line)
                self.unread.append(line)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def case_programs(opts, work):
    prefix = install(opts, work, os.path.join(work, "prefix"))
    bindir = os.path.join(prefix, "bin")
    data = os.path.join(prefix, "share/nurak")
    # Run from a folder of its own, away from the source and build trees.
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    env = clean_environment(work)
    hid_root = os.path.join(work, "hid")
    os.makedirs(hid_root)

    def program(name, *args):
        return run([os.path.join(bindir, name), *args], env=env, cwd=elsewhere)

    result = program("nurakctl", "--help")
    check(result.returncode == 0 and result.stdout.startswith("usage: nurakctl"),
          f"nurakctl --help: exit {result.returncode}\n{result.stdout}{result.stderr}")
    versions = [("nurakctl", "--version"), ("nurak-emu", "--version")]
    if opts.gui:
        versions.append(("nurak", "--version"))
        result = program("nurak", "--help")
        check(result.returncode == 0 and result.stdout.startswith("usage: nurak "),
              f"nurak --help: exit {result.returncode}\n{result.stdout}{result.stderr}")
    for name, option in versions:
        result = program(name, option)
        check(result.returncode == 0 and result.stdout == f"{name} {opts.version}\n",
              f"{name} {option}: exit {result.returncode}, printed {result.stdout!r} "
              f"(expected {name} {opts.version}){result.stderr}")

    # The default profile comes from the installed DefaultData.
    result = program("nurakctl", "profiles", "show")
    check(result.returncode == 0 and "stage 0" in result.stdout,
          f"installed nurakctl profiles show: exit {result.returncode}\n{result.stdout}{result.stderr}")

    if opts.gui:
        offscreen = dict(env, QT_QPA_PLATFORM="offscreen")
        nurak = StartedNurak(os.path.join(bindir, "nurak"), offscreen, elsewhere, hid_root)
        try:
            places = nurak.wait_for(r"^skin: ")
            framed = nurak.wait_for(r"first frame of MainWnd") if places else None
        finally:
            nurak.stop()
        seen = "\n".join(nurak.lines[-30:])
        check(places == f"skin: {data}/skin; shipped data: {data}",
              f"installed nurak should name {data}/skin and {data} as its data; it traced:\n{seen}")
        check(framed is not None, f"installed nurak did not paint its main window; stderr:\n{seen}")

    # Without the installed data the programs say so: they do not fall back
    # to the source tree they were built from. A new user: nothing saved yet.
    env = clean_environment(work, "second-home")
    moved = data + ".moved"
    os.rename(data, moved)
    result = program("nurakctl", "profiles", "show")
    check(result.returncode != 0 and "no default profile was found" in result.stderr,
          f"nurakctl profiles show without installed data: exit {result.returncode}\n"
          f"{result.stdout}{result.stderr}")
    if opts.gui:
        result = run([os.path.join(bindir, "nurak"), "--hid-root", hid_root],
                     env=dict(env, QT_QPA_PLATFORM="offscreen"), cwd=elsewhere, timeout=START_TIMEOUT)
        check(result.returncode == 1 and f"cannot read the skin in {data}/skin" in result.stderr,
              f"nurak without installed skin: exit {result.returncode}, expected 1 naming {data}/skin\n"
              f"{result.stderr}")
    # --data-dir still points the programs at a moved data folder.
    result = program("nurakctl", "--data-dir", moved, "profiles", "show")
    check(result.returncode == 0 and "stage 0" in result.stdout,
          f"nurakctl --data-dir {moved} profiles show: exit {result.returncode}\n{result.stdout}{result.stderr}")


# ---- desktop entry and metainfo ---------------------------------------------

def case_desktop(opts, work):
    validator = tool("desktop-file-validate")
    path = os.path.join(opts.source_dir, f"packaging/desktop/{opts.app_id}.desktop")
    result = run([validator, path])
    check(result.returncode == 0 and not result.stdout.strip() and not result.stderr.strip(),
          f"desktop-file-validate {path}: exit {result.returncode}\n{result.stdout}{result.stderr}")


def case_metainfo(opts, work):
    validator = tool("appstreamcli")
    path = os.path.join(opts.source_dir, f"packaging/metainfo/{opts.app_id}.metainfo.xml")
    env = dict(os.environ, HOME=work, XDG_CACHE_HOME=os.path.join(work, "cache"))
    result = run([validator, "validate", "--no-net", path], env=env)
    output = result.stdout + result.stderr
    # Errors and warnings fail; pedantic hints (an upper-case letter in the id) do not.
    check(result.returncode == 0 and not re.search(r"^[EW]: ", output, re.M),
          f"appstreamcli validate --no-net {path}: exit {result.returncode}\n{output}")
    with open(path, encoding="utf-8") as f:
        meta = f.read()
    releases = re.findall(r'<release version="([^"]+)"', meta)
    check(releases and releases[0] == opts.version,
          f"metainfo: the newest release is {releases[:1]}, the project's version is {opts.version}")
    for url in re.findall(r"<image[^>]*>([^<]+)</image>", meta):
        check(url.startswith("https://"), f"metainfo: screenshot {url} is not an https address")


# ---- man pages --------------------------------------------------------------

def man_text(path):
    """The page's source with roff's \\- as - and without font changes."""
    with open(path, encoding="utf-8") as f:
        return re.sub(r"\\f[BIRP]", "", f.read().replace("\\-", "-"))


def help_options(text):
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-h)\b", text))


def case_man(opts, work):
    groff = tool("groff")
    pages = {"nurakctl": opts.nurakctl, "nurak-emu": opts.nurak_emu}
    if opts.gui:
        pages.update({"nurak": opts.nurak, "nurak-skinview": opts.skinview})
    problems = []
    for name, program in pages.items():
        page = os.path.join(opts.source_dir, f"packaging/man/{name}.1")
        result = run([groff, "-man", "-Tutf8", "-ww", "-z", page])
        if result.returncode != 0 or result.stderr.strip():
            problems.append(f"{name}.1: groff -man -Tutf8 -ww: exit {result.returncode}\n{result.stderr}")
        man = shutil.which("man")
        if man:
            result = run([man, "--warnings", "-l", page], env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
            if result.returncode != 0 or result.stderr.strip():
                problems.append(f"{name}.1: man --warnings -l: exit {result.returncode}\n{result.stderr}")
        lexgrog = shutil.which("lexgrog")
        if lexgrog:  # what apropos and whatis will read from the NAME section
            result = run([lexgrog, page])
            if result.returncode != 0 or f'"{name} - ' not in result.stdout:
                problems.append(f"{name}.1: lexgrog finds no NAME line: {result.stdout}{result.stderr}")

        # Every option the program knows has its paragraph.
        text = man_text(page)
        usage = run([program, "--help"])
        for option in sorted(help_options(usage.stdout)):
            if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text):
                problems.append(f"{name}.1 does not mention {option} from {name} --help")
        if name == "nurakctl":
            for command in help_commands(usage.stdout):
                if not re.search(r"^\.B[IR]?\s+(nurakctl\s+)?" + re.escape(command) + r"\b", text, re.M):
                    problems.append(f"nurakctl.1 has no paragraph for the command {command}")
    check(not problems, "\n".join(problems))


# ---- bash completion ----------------------------------------------------------

def help_section(text, heading):
    lines = text.split("\n")
    start = lines.index(heading) + 1
    end = next((i for i in range(start, len(lines)) if not lines[i].strip()), len(lines))
    return lines[start:end]


def help_commands(text):
    """nurakctl's commands: the first word of each line indented by two in its
    help's command list."""
    words = []
    for line in help_section(text, "commands:"):
        match = re.match(r"  ([a-z]+)\b", line)
        if match and match.group(1) not in words:
            words.append(match.group(1))
    return words


def help_subcommands(text, command):
    """The words of the lines indented by four below `command`'s line; "a | b"
    gives both."""
    words = []
    inside = False
    for line in help_section(text, "commands:"):
        if re.match(r"  [a-z]", line):
            inside = line.split()[0] == command
        elif inside and re.match(r"    [a-z]", line):
            form = re.split(r"\s{2,}", line.strip())[0]
            words += [alternative.split()[0] for alternative in form.split(" | ")]
    return words


def help_key_functions(text):
    """The first words of the FUNCTION alternatives, and the media words."""
    block = text[text.index("FUNCTION:") + len("FUNCTION:"):]
    block = " ".join(line.strip() for line in block.split("\n    apply")[0].split("\n"))
    media = re.search(r"media WORD \(([^)]*)\)", block).group(1)
    plain = re.sub(r"\([^)]*\)", "", block)
    plain = re.sub(r"\[[^\]]*\]", "", plain)
    functions = [alternative.split()[0] for alternative in plain.split(" | ") if alternative.split()]
    return functions, [word.strip() for word in media.split(",")]


def listed_in_error(result):
    """The words listed in parentheses at the end of a nurakctl error line."""
    match = re.search(r"\(([^)]*)\)\s*$", result.stderr)
    check(match, f"expected an error naming the choices, got: {result.stderr}")
    return [word.strip() for word in re.split(r",|\bor\b", match.group(1).replace("a number from 0", ""))
            if word.strip()]


COMPLETER = r'''
source "$1"
shift
while IFS= read -r line; do
    eval "COMP_WORDS=($line)"
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _nurakctl
    printf '%s\n' "${COMPREPLY[*]}"
done
'''


def complete(script, lines):
    """What the completion offers for each command line (the last word is the
    one being completed)."""
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", COMPLETER, "completer", script],
                            input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=60)
    check(result.returncode == 0 and not result.stderr, f"the completion failed: {result.stderr}")
    offered = result.stdout.split("\n")[:len(lines)]
    return {line: offered[i].split() for i, line in enumerate(lines)}


def case_completion(opts, work):
    script = os.path.join(opts.source_dir, "packaging/bash-completion/nurakctl")
    result = run(["bash", "-n", script])
    check(result.returncode == 0, f"bash -n {script}:\n{result.stderr}")
    check(shutil.which("bash"), "bash is needed")

    env = clean_environment(work)
    usage = run([opts.nurakctl, "--help"], env=env).stdout
    functions, media = help_key_functions(usage)

    def error_words(*args):
        return listed_in_error(run([opts.nurakctl, "--hid-root", work, *args], env=env, cwd=work))

    long_options = sorted(o for o in help_options("\n".join(help_section(usage, "options:"))) if o != "-h")
    expected = {  # command line: (what nurakctl itself says, where it says it)
        "nurakctl ''": (help_commands(usage), "nurakctl --help, commands"),
        "nurakctl --": (long_options, "nurakctl --help, options"),
        "nurakctl profiles ''": (help_subcommands(usage, "profiles"), "nurakctl --help, profiles"),
        "nurakctl --trace mouse --path /dev/x ''": (help_subcommands(usage, "mouse"), "nurakctl --help, mouse"),
        "nurakctl update ''": ([w.split()[1] for w in re.findall(r"^  update [a-z]+", usage, re.M)],
                               "nurakctl --help, update"),
        "nurakctl profiles --folder ''": (error_words("profiles", "--folder", "?", "list"),
                                          "the error for an unknown folder"),
        "nurakctl mouse key ''": ([str(d) for d in range(10)] + error_words("mouse", "key", "?", "default"),
                                  "0-9 and the error for an unknown key"),
        "nurakctl mouse key 3 ''": (functions, "nurakctl --help, FUNCTION"),
        "nurakctl mouse key 3 media ''": (media, "nurakctl --help, media WORD"),
        "nurakctl capture --backend ''": (error_words("capture", "--backend", "?"),
                                          "the error for an unknown backend"),
    }
    offered = complete(script, list(expected))
    problems = []
    for line, (want, source) in expected.items():
        if not want:
            problems.append(f"{line}: found no words in {source}")
        elif sorted(offered[line]) != sorted(want):
            problems.append(f"{line}<TAB> offers {sorted(offered[line])}\n    {source} has {sorted(want)}")

    # Words after options and their values, and an option's values.
    follow = {
        "nurakctl --hid-root /tmp --data-dir /tmp pro": ["profiles"],
        "nurakctl --hid-root = /tmp li": ["list"],  # --hid-root=/tmp, as bash splits it
        "nurakctl profiles --folder HD --data-dir /tmp s": ["select", "show"],
        "nurakctl profiles show --": ["--json", "--sensor"],
        "nurakctl mouse stage 2 ''": ["off", "on"],
        "nurakctl mouse light --mode 3 --col": ["--colour"],
        "nurakctl mouse key 3 tilt left ''": ["count", "delay", "speed"],
        "nurakctl mouse recoil ''": ["apply"],
        "nurakctl update check --": ["--json", "--url"],
    }
    offered = complete(script, list(follow))
    for line, want in follow.items():
        if sorted(offered[line]) != want:
            problems.append(f"{line}<TAB> offers {sorted(offered[line])}, expected {want}")
    check(not problems, "\n".join(problems))


CASES = {
    "layout": case_layout,
    "programs": case_programs,
    "desktop": case_desktop,
    "metainfo": case_metainfo,
    "man": case_man,
    "completion": case_completion,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--nurakctl", required=True)
    parser.add_argument("--nurak-emu", required=True)
    parser.add_argument("--nurak")
    parser.add_argument("--skinview")
    opts = parser.parse_args()
    opts.gui = opts.nurak is not None
    # Outside the build tree: an installed program there would be taken for
    # one of the build's own.
    work = os.path.realpath(tempfile.mkdtemp(prefix="nurak-install-"))
    try:
        CASES[opts.case](opts, work)
    except Failure as failure:
        print(f"FAILED install {opts.case}: {failure}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"install {opts.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
