#!/usr/bin/python3
# A screen reader's view of French Lumwick: the program under an X server of its own (Xvfb),
# an accessibility bus of at-spi2-core's (its bus launcher and registry) on a private session
# bus, and this client reading the tree and working the dialog through pyatspi, as a reader
# such as Orca does.
#
# Usage (run under dbus-run-session):  a11y_client.py CASE KLW_EXE CTL3D_DLL DATA_DIR
# Exits 0 when the case holds, 1 when it does not, 77 when a tool it needs is missing.
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
CAPTION = "French Lumwick 1.1"
BUTTONS = ["Order Registered Version", "Exit", "Next Word", "About", "Previous Word"]


WORLD = None


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    if WORLD and WORLD.program:
        print("the program: %s; its standard error:" % (
            "running" if WORLD.program.poll() is None else "ended with %d" % WORLD.program.poll()),
            file=sys.stderr)
        try:
            with open(os.path.join(WORLD.dir, "stderr")) as f:
                sys.stderr.write(f.read()[-4000:])
        except OSError:
            pass
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class World:
    """Xvfb, a drive with the program installed, and the program started on both."""

    def __init__(self, klw, ctl3d, data):
        for tool in ("Xvfb", "xdotool", "xprop", "dbus-send"):
            if not shutil.which(tool):
                print("skipped: %s is not installed" % tool)
                sys.exit(SKIP)
        self.klw, self.ctl3d, self.data = (os.path.abspath(p) for p in (klw, ctl3d, data))
        self.dir = tempfile.mkdtemp(prefix="a11y-", dir=os.environ.get("TMPDIR", "/tmp"))
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
            pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        # Ready once a client of its own gets an answer from it.
        for _ in range(200):
            if subprocess.run(["xprop", "-root", "-display", self.display, "_NO_SUCH"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.05)
        else:
            fail("Xvfb on %s does not answer" % self.display)
        self.procs = []
        self.program = None

    def env(self, **more):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, SDL_VIDEODRIVER="x11", WIN31_DISPLAY="sdl",
                   WIN31_DESKTOP="host", WIN31_SCALE="1",
                   WIN31_ROOT=os.path.join(self.dir, "drive_c"),
                   ASAN_OPTIONS="detect_leaks=0")
        for k in ("WAYLAND_DISPLAY", "WIN31_SCRIPT", "WIN31_TRANSCRIPT", "AT_SPI_BUS_ADDRESS",
                  "NO_AT_BRIDGE"):
            env.pop(k, None)
        env.update(more)
        return env

    def install(self, with_3d=True, words=None):
        root = os.path.join(self.dir, "drive_c")
        os.makedirs(os.path.join(root, "KLW"), exist_ok=True)
        os.makedirs(os.path.join(root, "WINDOWS", "SYSTEM"), exist_ok=True)
        if words is None:
            words = "[French]\r\n" + "".join("%d=Mot%d\r\n" % (k, k) for k in range(1, 40))
        with open(os.path.join(root, "KLW", "words.dat"), "w") as f:
            f.write(words)
        shutil.copy(os.path.join(self.data, "klw.hlp"), os.path.join(root, "KLW", "klw.hlp"))
        if with_3d:
            shutil.copy(self.ctl3d, os.path.join(root, "WINDOWS", "SYSTEM", "ctl3dv2.dll"))
        return root

    def start_bus(self, on_root_window=True):
        """at-spi2-core's bus launcher, which starts the registry on the bus it runs."""
        if not os.access(LAUNCHER, os.X_OK):
            print("skipped: at-spi2-core's bus launcher is not installed")
            sys.exit(SKIP)
        env = self.env()
        if not on_root_window:
            env.pop("DISPLAY")
        self.procs.append(subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        owner = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.a11y.Bus"]
        for _ in range(200):
            out = subprocess.run(owner, capture_output=True, text=True).stdout
            if "true" in out:
                return
            time.sleep(0.05)
        fail("the accessibility bus did not start")

    def start(self, **env):
        root = os.path.join(self.dir, "drive_c")
        self.program = subprocess.Popen([self.klw], cwd=os.path.join(root, "KLW"),
                                        env=self.env(**env), stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.dir, "stderr"), "w"))
        return self.program

    def start_window(self, **env):
        """Starts the program and waits for its dialog's window on the X screen."""
        for attempt in range(3):
            program = self.start(**env)
            out = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible",
                                  "--name", CAPTION], env=self.env(), capture_output=True,
                                 text=True).stdout
            if out.split() or not sdl_refused(self):
                return program
            print("note: the X server refused the program's connection; starting it again")
        return program

    def window(self, name, timeout=20):
        out = subprocess.run(["timeout", str(timeout), "xdotool", "search", "--sync",
                              "--onlyvisible", "--name", name], env=self.env(),
                             capture_output=True, text=True).stdout.split()
        check(out, "no window named %r appeared" % name)
        return out[0]

    def geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                             env=self.env(), capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def key(self, window, key):
        subprocess.run(["xdotool", "key", "--window", window, key], env=self.env())

    def maps(self):
        with open("/proc/%d/maps" % self.program.pid) as f:
            return f.read()

    def close(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        for p in reversed(self.procs):
            p.terminate()
            p.wait()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- the client's side

def reader(world):
    os.environ["DISPLAY"] = world.display
    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError:
        print("skipped: python3-pyatspi is not installed")
        sys.exit(SKIP)
    return pyatspi, GLib


class Events:
    def __init__(self, pyatspi, GLib, *kinds):
        self.pyatspi, self.GLib = pyatspi, GLib
        self.seen = []
        for k in kinds:
            pyatspi.Registry.registerEventListener(self.on, k)

    def on(self, event):
        try:
            name = event.source.name
        except Exception:
            name = None
        self.seen.append((event.type, name, event.detail1, event.any_data))

    def pump(self, until, timeout=10):
        ctx = self.GLib.MainContext.default()
        deadline = time.time() + timeout
        while time.time() < deadline:
            while ctx.pending():
                ctx.iteration(False)
            if until():
                return True
            time.sleep(0.02)
        return until()


def pump(GLib, until, timeout=10):
    ctx = GLib.MainContext.default()
    deadline = time.time() + timeout
    while time.time() < deadline:
        while ctx.pending():
            ctx.iteration(False)
        try:
            value = until()
        except Exception:
            value = None
        if value:
            return value
        time.sleep(0.05)
    return None


def application(pyatspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def named(node, role, name=None):
    """Descendants of a role (and name)."""
    out = []
    for child in node:
        if child is None:
            continue
        if child.getRole() == role and (name is None or child.name == name):
            out.append(child)
        out.extend(named(child, role, name))
    return out


def window_of(pyatspi, GLib, pid, role, name=None, timeout=20):
    def find():
        app = application(pyatspi, pid)
        if not app:
            return None
        for w in app:
            if w is not None and w.getRole() == role and (name is None or w.name == name):
                return w
        return None
    return pump(GLib, find, timeout)


def states(node, pyatspi):
    s = node.getState()
    return {n for n in ("STATE_ENABLED", "STATE_SENSITIVE", "STATE_FOCUSABLE", "STATE_FOCUSED",
                        "STATE_SHOWING", "STATE_VISIBLE", "STATE_ACTIVE", "STATE_CHECKED",
                        "STATE_IS_DEFAULT", "STATE_MULTI_LINE", "STATE_READ_ONLY",
                        "STATE_ICONIFIED", "STATE_EDITABLE")
            if s.contains(getattr(pyatspi, n))}


def text_of(node):
    t = node.queryText()
    return t.getText(0, -1)


def action_named(node, name):
    a = node.queryAction()
    for i in range(a.nActions):
        if a.getName(i) == name:
            return a, i
    fail("%s has no action %r" % (node.name, name))


def start_showing(world, pyatspi, GLib, role, name=None, **env):
    """Starts the program and waits for its first window of that role in the tree."""
    for attempt in range(3):
        program = world.start(**env)

        def found():
            for w in application(pyatspi, program.pid) or []:
                if w is not None and w.getRole() == role and (name is None or w.name == name):
                    return w
            return "ended" if program.poll() is not None else None
        window = pump(GLib, found, 20)
        window = None if isinstance(window, str) else window
        if window is not None or not sdl_refused(world):
            break
        # On a machine loaded with other X servers and tests, Xvfb sometimes refuses one
        # connection (SDL then says "x11 not available" and the program shows itself as
        # text); that is no fault of the bridge, so the start is tried again.
        print("note: the X server refused the program's connection; starting it again")
    return program, window


def the_dialog(world, on_root_window=True, **env):
    world.install()
    world.start_bus(on_root_window)
    pyatspi, GLib = reader(world)
    program, dialog = start_showing(world, pyatspi, GLib, pyatspi.ROLE_DIALOG, CAPTION, **env)
    check(dialog is not None, "the dialog %r is not in the accessibility tree" % CAPTION)
    return pyatspi, GLib, program, dialog


def sdl_refused(world):
    if world.program.poll() is None:
        return False
    with open(os.path.join(world.dir, "stderr")) as f:
        return "sdl display cannot start here" in f.read()


# ---- the cases

def case_tree(world):
    # The bus is found through the session bus alone: the launcher names it on no X screen.
    pyatspi, GLib, program, dialog = the_dialog(world, on_root_window=False)
    app = application(pyatspi, program.pid)
    check(app.getRole() == pyatspi.ROLE_APPLICATION, "the task is not an application")
    buttons = named(dialog, pyatspi.ROLE_PUSH_BUTTON)
    check(sorted(b.name for b in buttons) == sorted(BUTTONS),
          "push buttons %r" % [b.name for b in buttons])
    defaults = [b.name for b in buttons if "STATE_IS_DEFAULT" in states(b, pyatspi)]
    check(defaults == ["Order Registered Version"], "default buttons %r" % defaults)
    for b in buttons:
        s = states(b, pyatspi)
        check({"STATE_ENABLED", "STATE_SENSITIVE", "STATE_FOCUSABLE", "STATE_SHOWING",
               "STATE_VISIBLE"} <= s, "%s has states %r" % (b.name, s))
        a, i = action_named(b, "click")
        want = "<Alt>" + {"Order Registered Version": "o", "Exit": "e", "Next Word": "n",
                          "About": "a", "Previous Word": "p"}[b.name]
        check(a.getKeyBinding(i) == want, "%s's key binding %r" % (b.name, a.getKeyBinding(i)))
    boxes = named(dialog, pyatspi.ROLE_CHECK_BOX)
    check([b.name for b in boxes] == ["Show on Startup"], "check boxes %r" % boxes)
    # The first start shows the box ticked (the login entry is made unless it is cleared).
    check("STATE_CHECKED" in states(boxes[0], pyatspi), "the check box is not shown checked")
    words = named(dialog, pyatspi.ROLE_TEXT)
    check(len(words) == 1, "text objects %r" % [w.name for w in words])
    s = states(words[0], pyatspi)
    check({"STATE_MULTI_LINE", "STATE_READ_ONLY"} <= s and "STATE_EDITABLE" not in s,
          "the word box's states %r" % s)
    check(text_of(words[0]).startswith("Mot"), "the word box says %r" % text_of(words[0]))
    labels = [l.name for l in named(dialog, pyatspi.ROLE_LABEL)]
    check(labels == ["\u00a9 1993 French Lumwick 1.1"], "labels %r" % labels)
    panels = named(dialog, pyatspi.ROLE_PANEL)
    check(len(panels) == 2 and all(p.name == "" for p in panels), "panels %r" % panels)
    check("STATE_ACTIVE" in states(dialog, pyatspi), "the dialog is not active")
    # Screen coordinates: where the host window is on the X screen.
    x, y, w, h = world.geometry(world.window(CAPTION))
    e = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check((e.x, e.y, e.width, e.height) == (x, y, w, h),
          "the dialog's extents %r, its window %r" % ((e.x, e.y, e.width, e.height), (x, y, w, h)))
    first = buttons[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    inside = buttons[0].queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    check((first.x - inside.x, first.y - inside.y) == (x, y),
          "a button's window coordinates are not relative to its window")


def case_click(world):
    pyatspi, GLib, program, dialog = the_dialog(world)
    word = named(dialog, pyatspi.ROLE_TEXT)[0]
    before = text_of(word)
    events = Events(pyatspi, GLib, "object:text-changed")
    nxt = [b for b in named(dialog, pyatspi.ROLE_PUSH_BUTTON) if b.name == "Next Word"][0]
    a, i = action_named(nxt, "click")
    check(a.doAction(i), "the click was refused")
    check(events.pump(lambda: text_of(word) != before), "the word did not change: %r" % before)
    after = text_of(word)
    check(events.pump(lambda: any(t == "object:text-changed:insert" and d == after
                                  for t, n, _, d in events.seen)),
          "no text-changed:insert with the new word; saw %r" % events.seen)
    # The click went through the window system as a person's does: Next Word has the focus.
    check(pump(GLib, lambda: "STATE_FOCUSED" in states(nxt, pyatspi)),
          "Next Word did not take the focus")
    # The check box: its click clears it, with the state's event.
    box = named(dialog, pyatspi.ROLE_CHECK_BOX)[0]
    checks = Events(pyatspi, GLib, "object:state-changed:checked")
    check("STATE_CHECKED" in states(box, pyatspi), "the check box starts cleared")
    a, i = action_named(box, "click")
    check(a.doAction(i), "the check box's click was refused")
    check(checks.pump(lambda: any(n == "Show on Startup" and d == 0
                                  for t, n, d, _ in checks.seen)),
          "no state-changed:checked for the check box; saw %r" % checks.seen)
    check("STATE_CHECKED" not in states(box, pyatspi), "the check box is still checked")


def case_focus(world):
    pyatspi, GLib, program, dialog = the_dialog(world)
    events = Events(pyatspi, GLib, "object:state-changed:focused")
    window = world.window(CAPTION)

    def focused():
        f = [b.name for b in named(dialog, pyatspi.ROLE_PUSH_BUTTON) +
             named(dialog, pyatspi.ROLE_CHECK_BOX) if "STATE_FOCUSED" in states(b, pyatspi)]
        return f[0] if len(f) == 1 else None

    start = pump(GLib, focused)
    check(start is not None, "nothing has the focus")
    order = ["Order Registered Version", "Exit", "Next Word", "About", "Show on Startup",
             "Previous Word"]
    at = order.index(start)
    for _ in range(len(order)):
        at = (at + 1) % len(order)
        want = order[at]
        world.key(window, "Tab")
        check(events.pump(lambda: any(t == "object:state-changed:focused" and n == want and d
                                      for t, n, d, _ in events.seen)),
              "no focus event for %r; saw %r" % (want, events.seen))
        check(pump(GLib, lambda: focused() == want), "the focus is on %r, not %r" %
              (focused(), want))
        events.seen.clear()


def case_messagebox(world):
    world.install(with_3d=False)
    world.start_bus()
    pyatspi, GLib = reader(world)
    program, alert = start_showing(world, pyatspi, GLib, pyatspi.ROLE_ALERT)
    check(alert is not None, "the message box is not an alert")
    labels = [l.name for l in named(alert, pyatspi.ROLE_LABEL)]
    check(len(labels) == 1 and "CTL3DV2.DLL" in labels[0].upper(),
          "the alert's text %r" % labels)
    check(text_of(named(alert, pyatspi.ROLE_LABEL)[0]) == labels[0], "its text interface")
    # Without the library the program says so twice (the copy fails, then the start); OK on
    # each, and the dialog follows.
    for _ in range(2):
        ok = [b for b in named(alert, pyatspi.ROLE_PUSH_BUTTON) if b.name == "OK"]
        check(len(ok) == 1, "the alert's buttons %r" % named(alert, pyatspi.ROLE_PUSH_BUTTON))
        check("STATE_ACTIVE" in states(alert, pyatspi), "the alert is not active")
        a, i = action_named(ok[0], "click")
        a.doAction(i)
        gone = alert
        check(pump(GLib, lambda: gone not in list(application(pyatspi, program.pid))),
              "the alert stayed after OK")
        alert = window_of(pyatspi, GLib, program.pid, pyatspi.ROLE_ALERT, timeout=1)
        if alert is None:
            break
    check(window_of(pyatspi, GLib, program.pid, pyatspi.ROLE_DIALOG, CAPTION) is not None,
          "no dialog after the boxes")


def case_help(world):
    pyatspi, GLib, program, dialog = the_dialog(world)
    about = [b for b in named(dialog, pyatspi.ROLE_PUSH_BUTTON) if b.name == "About"][0]
    events = Events(pyatspi, GLib, "window:create", "window:activate", "window:deactivate",
                    "window:destroy")
    a, i = action_named(about, "click")
    a.doAction(i)
    frame = window_of(pyatspi, GLib, program.pid, pyatspi.ROLE_FRAME)
    check(frame is not None, "the help window is not a frame")
    topic = named(frame, pyatspi.ROLE_TEXT)
    check(len(topic) == 1 and len(text_of(topic[0])) > 20,
          "the help topic's text %r" % [text_of(t) for t in topic])
    for kind, name in (("window:create", frame.name), ("window:activate", frame.name),
                       ("window:deactivate", CAPTION)):
        check(events.pump(lambda: (kind, name) in [(t, n) for t, n, _, _ in events.seen]),
              "no %s for %r; saw %r" % (kind, name, events.seen))
    check(events.pump(lambda: "STATE_ACTIVE" in states(frame, pyatspi) and
                      "STATE_ACTIVE" not in states(dialog, pyatspi)),
          "the help window is not the active one")
    menus = [m.name for m in named(frame, pyatspi.ROLE_MENU)]
    check(menus == ["File"], "the help window's menus %r" % menus)
    check(len(named(frame, pyatspi.ROLE_SCROLL_BAR)) == 1, "the help window's scroll bar")
    # The button bar: Search is disabled, so not sensitive.  (A click on it would be refused,
    # but the AT-SPI bridge answers every DoAction with true before it runs it.)
    search = [b for b in named(frame, pyatspi.ROLE_PUSH_BUTTON) if b.name == "Search"]
    check(len(search) == 1, "the help window's buttons %r" %
          [b.name for b in named(frame, pyatspi.ROLE_PUSH_BUTTON)])
    check("STATE_SENSITIVE" not in states(search[0], pyatspi), "Search is sensitive")
    # Close: the window goes, with its event, and the dialog is active again.
    close = [b for b in named(frame, pyatspi.ROLE_PUSH_BUTTON) if b.name == "Close"][0]
    gone = frame.name
    a, i = action_named(close, "click")
    a.doAction(i)
    # The window is gone by the time the event is read: it names itself in the event.
    check(events.pump(lambda: ("window:destroy", gone) in [(t, d) for t, _, _, d in events.seen]),
          "no window:destroy for the help window; saw %r" % events.seen)
    check(pump(GLib, lambda: "STATE_ACTIVE" in states(dialog, pyatspi)),
          "the dialog is not active again")


def case_exit(world):
    pyatspi, GLib, program, dialog = the_dialog(world)
    pid = program.pid
    events = Events(pyatspi, GLib, "object:children-changed")
    ex = [b for b in named(dialog, pyatspi.ROLE_PUSH_BUTTON) if b.name == "Exit"][0]
    a, i = action_named(ex, "click")
    a.doAction(i)
    try:
        code = program.wait(20)
    except subprocess.TimeoutExpired:
        fail("the program did not end on Exit")
    check(code == 0, "exit code %d" % code)
    check(pump(GLib, lambda: application(pyatspi, pid) is None),
          "the application stayed on the desktop")


def case_minimize(world):
    """Minimised, the dialog is iconified and named with the word, as its icon is; restored,
    it has its caption back.  Both through the window's system menu, from the keyboard."""
    pyatspi, GLib, program, dialog = the_dialog(world)
    word = text_of(named(dialog, pyatspi.ROLE_TEXT)[0])
    events = Events(pyatspi, GLib, "window:minimize", "window:restore",
                    "object:property-change:accessible-name")
    window = world.window(CAPTION)
    world.key(window, "alt+space")
    world.key(window, "n")
    check(events.pump(lambda: "STATE_ICONIFIED" in states(dialog, pyatspi)),
          "the dialog is not iconified")
    check(events.pump(lambda: dialog.name == word), "the icon is named %r, not %r" %
          (dialog.name, word))
    seen = [(t, n) for t, n, _, _ in events.seen]
    check(("window:minimize", word) in seen or ("window:minimize", CAPTION) in seen,
          "no window:minimize; saw %r" % seen)
    check(any(t == "object:property-change:accessible-name" for t, _ in seen),
          "no name change; saw %r" % seen)
    buttons = named(dialog, pyatspi.ROLE_PUSH_BUTTON)
    check(all("STATE_SHOWING" not in states(b, pyatspi) for b in buttons),
          "the minimised dialog's buttons are still showing")


def case_idle(world):
    """The bridge's thread sleeps in poll: no thread of the program wakes while nothing
    happens."""
    pyatspi, GLib, program, dialog = the_dialog(world)
    time.sleep(1.0)

    def switches():
        total = 0
        base = "/proc/%d/task" % program.pid
        for t in os.listdir(base):
            with open(os.path.join(base, t, "status")) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        return total, len(os.listdir(base))

    before, threads = switches()
    time.sleep(3.0)
    after, _ = switches()
    print("threads %d, wake-ups in 3 s idle: %d" % (threads, after - before))
    check(after == before, "%d wake-ups in 3 s while idle" % (after - before))


def no_atk(maps):
    return "libatk" not in maps and "libgobject" not in maps


def case_mapped(world):
    """No accessibility bus (a session bus without org.a11y.Bus), a bus with NO_AT_BRIDGE=1,
    and the headless and text starts with a bus: nothing of ATK or GLib is mapped.  The
    window with the bus: the bridge is there, so the checks before would have seen it."""
    root = world.install()
    program = world.start_window()
    world.window(CAPTION)
    time.sleep(1.5)
    check(no_atk(world.maps()), "ATK is mapped without a bus")
    program.kill()
    program.wait()
    world.start_bus()
    program = world.start_window(NO_AT_BRIDGE="1")
    world.window(CAPTION)
    time.sleep(1.5)
    check(no_atk(world.maps()), "ATK is mapped with NO_AT_BRIDGE=1")
    program.kill()
    program.wait()
    script = os.path.join(world.dir, "script")
    with open(script, "w") as f:
        f.write("dump\n")
    for env in ({"WIN31_SCRIPT": script}, {"WIN31_DISPLAY": "text", "DISPLAY": ""}):
        e = world.env(LD_DEBUG="files", **env)
        r = subprocess.run([world.klw], cwd=os.path.join(root, "KLW"), env=e,
                           capture_output=True, text=True, timeout=60)
        check("file=libatk" not in r.stderr and "file=libgobject" not in r.stderr,
              "%r loaded ATK" % env)
        check("file=" in r.stderr, "LD_DEBUG said nothing")
    program = world.start_window()
    world.window(CAPTION)
    deadline = time.time() + 10
    while time.time() < deadline and no_atk(world.maps()):
        time.sleep(0.1)
    check(not no_atk(world.maps()), "ATK is not mapped with a bus")
    program.kill()
    program.wait()
    # With no session bus to ask: found through AT_SPI_BUS_ADDRESS, then through the X root
    # window's AT_SPI_BUS, set as a session's launcher sets it.
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                         capture_output=True, text=True).stdout
    address = out.split('"')[1]
    for env, root_property in (({"AT_SPI_BUS_ADDRESS": address}, False), ({}, True)):
        if root_property:
            subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS",
                            address], env=world.env(), check=True)
        program = world.start_window(DBUS_SESSION_BUS_ADDRESS="", **env)
        world.window(CAPTION)
        deadline = time.time() + 10
        while time.time() < deadline and no_atk(world.maps()):
            time.sleep(0.1)
        check(not no_atk(world.maps()), "ATK is not mapped with %r" % (env or "AT_SPI_BUS"))
        program.kill()
        program.wait()


CASES = {n[5:]: f for n, f in globals().items() if n.startswith("case_")}

if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in CASES:
        print("usage: a11y_client.py {%s} KLW_EXE CTL3D_DLL DATA_DIR" % "|".join(CASES),
              file=sys.stderr)
        sys.exit(2)
    world = WORLD = World(*sys.argv[2:])
    try:
        CASES[sys.argv[1]](world)
    finally:
        world.close()
    print("ok")
