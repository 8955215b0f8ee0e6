"""Drives the real rurezada binary like a user: a private X server, the
accessibility bus, real pointer clicks and key presses.

The program's GTK widgets are found through the accessibility tree (role and
label); everything that may open a modal dialog is clicked with the real
pointer (xdotool), because an accessibility "press" would run the handler
inside the bus call and stall the bus while the dialog runs. There is no
window manager, so dialogs are found by a label or button inside them.

Needs /usr/bin/python3 with python3-pyatspi, Xvfb, xdotool, imagemagick
(import), xclip, dbus, at-spi2-core.  Start a script that uses this module
inside `dbus-run-session`; `Desktop.start()` starts the X server and the
accessibility bus.
"""

import os
import shutil
import signal
import subprocess
import sys
import threading
import time

POLL = 0.05
TIMEOUT = 20.0
# Every wait may take this many times its nominal time before it fails: a
# busy or slow machine (CI) should not fail a journey that only waits longer.
SLOW = float(os.environ.get("RZ_E2E_SLOW", "2"))


class DriveError(AssertionError):
    pass


def wait_for(what, fn, timeout=TIMEOUT, interval=POLL):
    """Polls fn until it returns a true value and returns it; raises
    DriveError naming `what` after `timeout` seconds."""
    end = time.monotonic() + timeout * SLOW
    last_exc = None
    while True:
        pump()
        try:
            v = fn()
            if v:
                return v
        except DriveError:
            raise
        except Exception as e:   # a widget that vanished under our feet
            last_exc = e
        if time.monotonic() > end:
            extra = f" (last error: {last_exc!r})" if last_exc else ""
            raise DriveError(f"timed out after {timeout * SLOW:.0f}s waiting for {what}{extra}")
        time.sleep(interval)


def pump():
    """Lets the accessibility library take in the events that keep its cache
    of names and states current."""
    if _pyatspi is None:
        return
    from gi.repository import GLib
    ctx = GLib.MainContext.default()
    for _ in range(200):
        if not ctx.iteration(False):
            break


# --------------------------------------------------------------------------
# X server and accessibility bus
# --------------------------------------------------------------------------

class Desktop:
    """A private Xvfb and the accessibility bus launcher. A private server
    keeps the journeys away from windows of other GUI tests that share the
    test command's display, and gives each journey its own clipboard."""

    def __init__(self, width=1600, height=1200):
        self.size = (width, height)
        self.xvfb = None
        self.bus = None

    def start(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise DriveError("no session bus: run inside dbus-run-session")
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0",
             f"{self.size[0]}x{self.size[1]}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        num = b""
        end = time.monotonic() + 20
        while not num.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk or time.monotonic() > end:
                break
            num += chunk
        os.close(r)
        if not num.strip():
            raise DriveError("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + num.decode().strip()
        wait_for("the X server", lambda: subprocess.run(
            ["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
            timeout=20)
        os.environ["GTK_MODULES"] = "gail:atk-bridge"
        os.environ.pop("NO_AT_BRIDGE", None)
        os.environ.pop("NO_AT_BRIDGE", None)
        self.bus = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The launcher registers org.a11y.Bus on the session bus.
        wait_for("the accessibility bus", self._bus_ready, timeout=20)

    @staticmethod
    def _bus_ready():
        # Asks without activating: activation would start a second launcher.
        r = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.a11y.Bus"],
            capture_output=True, text=True)
        return r.returncode == 0 and "boolean true" in r.stdout

    def stop(self):
        for p in (self.bus, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()

    def screenshot(self, path):
        try:
            subprocess.run(["import", "-window", "root", path], timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return path
        except Exception:
            return None


# --------------------------------------------------------------------------
# Accessibility helpers
# --------------------------------------------------------------------------

_pyatspi = None


def atspi():
    global _pyatspi
    if _pyatspi is None:
        import pyatspi  # imported late: needs DISPLAY and the bus
        _pyatspi = pyatspi
    return _pyatspi


def role(acc):
    return acc.getRoleName()


def name(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def states(acc):
    return acc.getState()


def has_state(acc, st):
    return states(acc).contains(st)


def showing(acc):
    return has_state(acc, atspi().STATE_SHOWING)


def enabled(acc):
    s = states(acc)
    return s.contains(atspi().STATE_SENSITIVE) and s.contains(atspi().STATE_ENABLED)


def checked(acc):
    return has_state(acc, atspi().STATE_CHECKED)


def walk(acc, depth=0, maxdepth=40):
    """All descendants of acc, depth first, acc included."""
    yield acc
    if depth >= maxdepth:
        return
    try:
        n = acc.childCount
    except Exception:
        return
    # Tables expose a child per cell (the file chooser's file list asks its
    # model for each and complains); nothing we look for lies inside one.
    if n > 400 or (depth > 0 and role(acc) in ("table", "tree table", "tree")):
        return
    for i in range(n):
        try:
            c = acc.getChildAtIndex(i)
        except Exception:
            continue
        if c is not None:
            yield from walk(c, depth + 1, maxdepth)


def extents(acc):
    e = acc.queryComponent().getExtents(atspi().DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def center(acc):
    x, y, w, h = extents(acc)
    return (x + w // 2, y + h // 2)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, -1)


def dump(acc, out=sys.stdout, depth=0, maxdepth=12):
    try:
        ext = extents(acc)
    except Exception:
        ext = None
    try:
        txt = text_of(acc) if role(acc) == "text" else ""
    except Exception:
        txt = ""
    out.write("  " * depth + f"[{role(acc)}] {name(acc)!r} {ext} "
              f"{'showing ' if showing(acc) else ''}{'' if enabled(acc) else 'disabled '}"
              f"{('text=' + repr(txt)) if txt else ''}\n")
    if depth >= maxdepth:
        return
    try:
        n = acc.childCount
    except Exception:
        return
    if n > 400:
        out.write("  " * (depth + 1) + f"... {n} children\n")
        return
    for i in range(n):
        c = acc.getChildAtIndex(i)
        if c is not None:
            dump(c, out, depth + 1, maxdepth)


# --------------------------------------------------------------------------
# Real input
# --------------------------------------------------------------------------

def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=30)


def click_at(x, y, button=1):
    xdo("mousemove", "--sync", x, y)
    xdo("click", button)


def move_to(x, y):
    xdo("mousemove", "--sync", x, y)


def key(*keys):
    for k in keys:
        xdo("key", "--clearmodifiers", k)


def type_text(text):
    if text:
        # Long runs are split so that one xdotool call never waits long.
        for i in range(0, len(text), 40):
            xdo("type", "--clearmodifiers", "--delay", 8, text[i:i + 40])


def clipboard(target="UTF8_STRING", encoding="utf-8"):
    """The clipboard's text in one target format (STRING is Latin-1)."""
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                       capture_output=True, timeout=10)
    if r.returncode != 0:
        return None
    return r.stdout.decode(encoding)


# --------------------------------------------------------------------------
# The program
# --------------------------------------------------------------------------

class Rurezada:
    """One run of the program with its own HOME and XDG folders."""

    def __init__(self, binary, home, desktop, log_path=None):
        self.binary = binary
        self.home = home
        self.desktop = desktop
        self.proc = None
        self.app = None
        self.log_path = log_path or os.path.join(home, "rurezada.log")

    # ---- environment ------------------------------------------------------

    @staticmethod
    def make_home(root):
        for d in ("home", "home/.config", "home/.local/share", "home/.cache",
                  "runtime", "files"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        os.chmod(os.path.join(root, "runtime"), 0o700)
        return os.path.join(root, "home")

    def env(self):
        e = dict(os.environ)
        e["HOME"] = self.home
        e["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        e["XDG_DATA_HOME"] = os.path.join(self.home, ".local/share")
        e["XDG_CACHE_HOME"] = os.path.join(self.home, ".cache")
        e["XDG_RUNTIME_DIR"] = os.path.join(os.path.dirname(self.home), "runtime")
        e["GTK_MODULES"] = "gail:atk-bridge"
        e.pop("NO_AT_BRIDGE", None)
        # GTK would otherwise remember recently used files in HOME and look
        # for a portal; both only slow the file chooser down.
        e["GTK_USE_PORTAL"] = "0"
        e["GDK_BACKEND"] = "x11"
        e.setdefault("LANG", "C.UTF-8")
        return e

    def register_mail_handler(self):
        """Makes a stand-in the desktop's handler for "mailto:" URLs. It
        appends each call's arguments to mailto.log in the home folder, one
        argument a line, and an empty line after each call. Returns that
        log's path."""
        data = os.path.join(self.home, ".local/share/applications")
        conf = os.path.join(self.home, ".config")
        os.makedirs(data, exist_ok=True)
        log = os.path.join(self.home, "mailto.log")
        script = os.path.join(self.home, "mailto-handler.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f"for a in \"$@\"; do printf '%s\\n' \"$a\" >> '{log}.part'; done\n"
                    f"printf '\\n' >> '{log}.part'\n"
                    f"cat '{log}.part' >> '{log}' && rm -f '{log}.part'\n")
        os.chmod(script, 0o755)
        with open(os.path.join(data, "rz-mailto.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Mail stand-in\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/mailto;\n"
                    "NoDisplay=true\nTerminal=false\n")
        for folder in (conf, data):
            with open(os.path.join(folder, "mimeapps.list"), "w") as f:
                f.write("[Default Applications]\nx-scheme-handler/mailto=rz-mailto.desktop\n")
        return log

    @property
    def settings_path(self):
        return os.path.join(self.home, ".Rurezada")

    def write_settings(self, **kv):
        with open(self.settings_path, "w", encoding="utf-8") as f:
            for k, v in kv.items():
                f.write(f"{k}={v}\n")

    def read_settings(self):
        """The key=value lines of the settings file (no groups are used)."""
        out = {}
        if not os.path.exists(self.settings_path):
            return out
        with open(self.settings_path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if "=" in line and not line.startswith(("[", "#", ";")):
                    k, v = line.split("=", 1)
                    out[k.strip()] = v
        return out

    # ---- life cycle --------------------------------------------------------

    def start(self, args=()):
        self.logf = open(self.log_path, "ab")
        self.proc = subprocess.Popen([self.binary, *args], env=self.env(),
                                     cwd=os.path.dirname(self.home),
                                     stdout=self.logf, stderr=self.logf)
        # Asking the program over the accessibility bus while it is still
        # starting up can deadlock its bridge; wait for its mapped window.
        wait_for("the main window on the display", self._x_window, timeout=30)
        self.app = wait_for("the program on the accessibility bus", self._find_app, timeout=30)
        self.frame = wait_for("the main window", lambda: self._find_frame(), timeout=30)
        # The frame is up; wait until the editor's button is laid out.
        wait_for("the editor's speichern button", lambda: self.buttons("speichern"), timeout=30)
        return self

    def _x_window(self):
        if self.proc.poll() is not None:
            raise DriveError(f"the program ended at start with code {self.proc.returncode}")
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                            "--name", "Kaldor Vozididozadadirizo"],
                           capture_output=True, text=True, timeout=10)
        return r.returncode == 0 and r.stdout.strip()

    def _find_app(self):
        if self.proc.poll() is not None:
            raise DriveError(f"the program ended at start with code {self.proc.returncode}")
        desk = atspi().Registry.getDesktop(0)
        for i in range(desk.childCount):
            a = desk.getChildAtIndex(i)
            if a is None:
                continue
            try:
                # (No set_cache_mask(NONE) here: with it, calls on the
                # application hang.)
                if a.get_process_id() == self.proc.pid:
                    return a
            except Exception:
                continue
        return None

    def _find_frame(self):
        for i in range(self.app.childCount):
            w = self.app.getChildAtIndex(i)
            if w is not None and name(w) == "Kaldor Vozididozadadirizo" and showing(w):
                return w
        return None

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=30):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise DriveError("the program did not end")
        self.logf.close()
        return rc

    def kill(self):
        if self.running():
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(10)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    # ---- finding widgets ---------------------------------------------------

    def windows(self):
        out = []
        for i in range(self.app.childCount):
            w = self.app.getChildAtIndex(i)
            if w is not None:
                out.append(w)
        return out

    def find_all(self, rolename=None, label=None, root=None, strip=True, only_showing=True):
        roots = [root] if root is not None else self.windows()
        res = []
        for r in roots:
            for a in walk(r):
                if rolename and role(a) != rolename:
                    continue
                if label is not None:
                    n = name(a)
                    if (n.strip() if strip else n) != (label.strip() if strip else label):
                        continue
                if only_showing and not showing(a):
                    continue
                res.append(a)
        return res

    def find(self, rolename=None, label=None, root=None, timeout=TIMEOUT, **kw):
        what = f"{rolename or 'widget'} {label!r}"
        return wait_for(what, lambda: (self.find_all(rolename, label, root, **kw) or [None])[0],
                        timeout=timeout)

    def buttons(self, label, root=None):
        """Showing push buttons with this label, left to right."""
        bs = self.find_all("push button", label, root or self.frame)
        return sorted(bs, key=lambda b: extents(b)[0])

    def button(self, label, which=0, root=None):
        return wait_for(f"button {label!r}",
                        lambda: (self.buttons(label, root) + [None] * (which + 1))[which])

    def editor_save(self):
        """The editor's "speichern" (the left one of the two)."""
        return wait_for("two speichern buttons", lambda: len(self.buttons("speichern")) == 2 and
                        self.buttons("speichern")[0])

    def list_save(self):
        return wait_for("two speichern buttons", lambda: len(self.buttons("speichern")) == 2 and
                        self.buttons("speichern")[1])

    def field_right_of(self, label, nth=0, root=None):
        """The nth text field on the same line as the static text `label`,
        right of it. The form's fields are labelled by static texts in the
        grid beside them; GTK exposes no relation between the two."""
        root = root or self.frame

        def look():
            labels = self.find_all("label", label, root, only_showing=False)
            if not labels:
                return None
            lab = labels[0]
            parent = lab.parent
            lx, ly, lw, lh = extents(lab)
            cy = ly + lh / 2
            cands = []
            kids = []
            for i in range(parent.childCount):
                c = parent.getChildAtIndex(i)
                if c is not None and role(c) == "scroll pane":   # multi-line field
                    kids += [c.getChildAtIndex(k) for k in range(c.childCount)]
                else:
                    kids.append(c)
            for c in kids:
                if c is None or role(c) != "text":
                    continue
                x, y, w, h = extents(c)
                if x >= lx + lw - 2 and y <= cy <= y + h:
                    cands.append((x, c))
            cands.sort(key=lambda t: t[0])
            return cands[nth][1] if len(cands) > nth else None
        return wait_for(f"text field right of {label!r}", look)

    def form_field(self, fieldname):
        """The entry form's field of a field-table row, found by its label
        "   <name> "."""
        return self.field_right_of("   " + fieldname + " ")

    def refnr_field(self):
        return self.field_right_of("    Ref.Nr.", 0)

    def mark_field(self):
        return self.field_right_of("    Ref.Nr.", 1)

    def prefix_field(self):
        return self.field_right_of("Vorsilbe:")

    def path_field(self):
        """The path field: the text field left of "Vorsilbe:" in the editor's
        control row."""
        def look():
            lab = self.find_all("label", "Vorsilbe:", self.frame)
            if not lab:
                return None
            lx, ly, lw, lh = extents(lab[0])
            parent = lab[0].parent
            best = None
            for i in range(parent.childCount):
                c = parent.getChildAtIndex(i)
                if c is None or role(c) != "text":
                    continue
                x, y, w, h = extents(c)
                if x + w <= lx and y <= ly + lh / 2 <= y + h:
                    if best is None or x > extents(best)[0]:
                        best = c
            return best
        return wait_for("the path field", look)

    def search_field(self):
        return self.field_right_of("Filter:")

    # ---- acting ------------------------------------------------------------

    def click(self, acc):
        x, y, w, h = extents(acc)
        if w <= 0 or h <= 0:
            raise DriveError(f"{role(acc)} {name(acc)!r} has no extents")
        click_at(x + w // 2, y + h // 2)
        time.sleep(0.05)   # settle; callers poll for the effect

    def press(self, label, which=0, root=None):
        b = self.button(label, which, root)
        wait_for(f"button {label!r} enabled", lambda: enabled(b))
        self.click(b)

    def focus_text(self, acc):
        """Gives a text field the keyboard focus: a click when it is on
        screen, else the accessibility focus call (the scrolled form brings a
        focused child into view)."""
        x, y, w, h = extents(acc)
        fx, fy, fw, fh = extents(self.frame)
        on_screen = w > 0 and h > 0 and fx <= x + w // 2 < fx + fw and fy <= y + h // 2 < fy + fh
        if on_screen and showing(acc):
            click_at(x + min(w // 2, 20), y + h // 2)
        else:
            # keyboard events go to the window under the pointer
            move_to(fx + fw // 2, fy + fh // 2)
            acc.queryComponent().grabFocus()
        wait_for("keyboard focus in the field", lambda: has_state(acc, atspi().STATE_FOCUSED), timeout=10)

    def set_text(self, acc, text):
        """Replaces a text field's contents by typing, as a user would."""
        self.focus_text(acc)
        # xdotool types a character missing from the keymap through a keycode
        # it remaps on the fly; now and then the program reads the key before
        # the new mapping and drops the character. Typing again helps.
        for attempt in range(3):
            key("ctrl+a")
            if text:
                type_text(text)
            else:
                key("BackSpace")
            try:
                wait_for(f"field text {text!r}", lambda: text_of(acc) == text, timeout=3)
                return
            except DriveError:
                pass
        raise DriveError(f"typing {text!r} gave {text_of(acc)!r}")

    def set_field(self, fieldname, text):
        self.set_text(self.form_field(fieldname), text)

    def field_text(self, fieldname):
        return text_of(self.form_field(fieldname))

    def menu(self, title, item):
        """Chooses a menu item with real clicks. Returns nothing; the caller
        polls for the effect."""
        m = self.menu_item(title, item)
        wait_for(f"menu item {item!r} enabled", lambda: enabled(m), timeout=5)
        x, y, w, h = extents(m)
        click_at(x + min(w // 2, 40), y + h // 2)
        time.sleep(0.05)
        wait_for(f"menu {title!r} closed", lambda: not showing(m), timeout=10)

    def menu_item(self, title, item):
        """Opens the menu and returns the showing item (the menu stays open)."""
        bar = self.menu_title(title)
        self.click(bar)
        return self.find(None, _strip_mnemonic(item), bar, only_showing=True)

    def menu_title(self, title):
        t = _strip_mnemonic(title)
        return self.find("menu", t, self.frame)

    def menu_item_states(self, title):
        """{item label: (enabled, checked)} of a menu, read without opening it."""
        bar = self.menu_title(title)
        res = {}
        for i in range(bar.childCount):
            c = bar.getChildAtIndex(i)
            if c is None or not name(c):
                continue
            res[name(c)] = (enabled(c), checked(c))
        return res

    def close_menus(self):
        key("Escape")

    def close_box(self):
        """What the window's close box does: the window manager's
        WM_DELETE_WINDOW message to the frame (there is no window manager
        here to draw the box)."""
        wid = int(wait_for("the frame's X window", self._x_window).split()[0])
        send_wm_delete(wid)
        return self.wait_exit()

    # ---- the address list --------------------------------------------------

    def list_area(self):
        """The list control's row area (below its header), found as the
        larger of the two panels in the scroll pane of the list panel."""
        zeige = self.button("zeige")
        panel = zeige.parent
        def look():
            for i in range(panel.childCount):
                c = panel.getChildAtIndex(i)
                if c is not None and role(c) == "scroll pane":
                    inner = c.getChildAtIndex(0)
                    parts = [inner.getChildAtIndex(k) for k in range(inner.childCount)]
                    parts = [p for p in parts if p is not None]
                    return max(parts, key=lambda p: extents(p)[3])
            return None
        return wait_for("the list's row area", look)

    def select_row(self, index):
        """Selects list row `index` alone: a click on the first row, then Home
        and Down (the rows are drawn by the control and not exposed)."""
        x, y, w, h = extents(self.list_area())
        click_at(x + 40, y + 6)
        key("Home")
        for _ in range(index):
            key("Down")

    def show_row(self, index, expect_ref=None):
        """Selects a row and presses "zeige"; waits for the form's reference
        field to show `expect_ref` when given."""
        self.select_row(index)
        self.press("zeige")
        if expect_ref is not None:
            ref = self.refnr_field()
            wait_for(f"the form showing {expect_ref}", lambda: text_of(ref) == expect_ref)

    def wait_ref(self, text, timeout=TIMEOUT):
        ref = self.refnr_field()
        wait_for(f"reference field {text!r} (shows {text_of(ref)!r})",
                 lambda: text_of(ref) == text, timeout=timeout)

    # ---- list boxes of dialogs (GTK tree views with a cell per item) -------

    @staticmethod
    def cells(table):
        return [table.getChildAtIndex(i) for i in range(table.childCount)]

    def cell_names(self, table):
        return [name(c) for c in self.cells(table) if role(c) == "table cell"]

    def select_item(self, table, index):
        """Selects item `index` of a list box by a click on its first item
        and the arrow keys."""
        cells = [c for c in self.cells(table) if role(c) == "table cell"]
        self.click(cells[0])
        key("Home")
        for _ in range(index):
            key("Down")
        wait_for(f"list item {index} selected",
                 lambda: has_state([c for c in self.cells(table) if role(c) == "table cell"][index],
                                   atspi().STATE_SELECTED), timeout=10)

    def quit(self):
        self.menu("&Datei", "&Beenden")
        return self.wait_exit()

    # ---- dialogs -----------------------------------------------------------

    def dialog_with(self, rolename, label, timeout=TIMEOUT):
        """The top-level window (other than the main frame) that holds a
        widget with this role and label."""
        def look():
            for w in self.windows():
                if name(w) == "Kaldor Vozididozadadirizo" and role(w) == "frame":
                    continue
                if not showing(w):
                    continue
                if self.find_all(rolename, label, w):
                    return w
            return None
        return wait_for(f"a dialog holding {rolename} {label!r}", look, timeout=timeout)

    def no_dialog_with(self, rolename, label, timeout=TIMEOUT):
        def gone():
            for w in self.windows():
                if name(w) == "Kaldor Vozididozadadirizo" and role(w) == "frame":
                    continue
                if showing(w) and self.find_all(rolename, label, w):
                    return False
            return True
        wait_for(f"the dialog holding {rolename} {label!r} to close", gone, timeout=timeout)

    def file_chooser(self, timeout=TIMEOUT):
        return wait_for("the file chooser", lambda: self._file_chooser(), timeout=timeout)

    def _file_chooser(self):
        for w in self.windows():
            if not showing(w):
                continue
            if self.find_all("file chooser", None, w) or \
                    (role(w) in ("dialog", "file chooser") and self.find_all("push button", "Cancel", w)):
                return w
        return None

    def answer_file_chooser(self, path):
        """Enters the full path into the GTK file chooser's location field
        and presses Return."""
        dlg = self.file_chooser()
        x, y, w, h = extents(dlg)
        move_to(x + w // 2, y + h // 2)   # keyboard follows the pointer without a WM
        def focused_entry():
            return next((t for t in self.find_all("text", None, dlg)
                         if has_state(t, atspi().STATE_FOCUSED)), None)
        # A save dialog starts in its name field; an open dialog gets its
        # location field from ctrl+L.
        name_label = self.find_all("label", "Name:", dlg)
        if name_label:
            entry = self.field_right_of("Name:", root=dlg)
            self.click(entry)
        else:
            key("ctrl+l")
            entry = wait_for("the file chooser's location field", focused_entry, timeout=10)
        # Typed key by key, the location field's inline completion races the
        # keystrokes and mangles the path; the field takes the whole text.
        entry.queryEditableText().setTextContents(path)
        wait_for("the path in the location field", lambda: text_of(entry) == path, timeout=10)
        # The chooser reads the folder of a new location asynchronously and
        # ignores Return until it has; press again until it closes.
        for attempt in range(8):
            key("Return")
            try:
                wait_for("the file chooser to close", lambda: self._file_chooser() is None,
                         timeout=2.5)
                return
            except DriveError:
                if text_of(entry) != path:
                    entry.queryEditableText().setTextContents(path)
        raise DriveError(f"the file chooser did not take {path!r}")

    def cancel_file_chooser(self):
        dlg = self.file_chooser()
        self.click(self.find("push button", "Cancel", dlg))
        wait_for("the file chooser to close", lambda: self._file_chooser() is None)


def send_wm_delete(wid):
    """Sends WM_DELETE_WINDOW to the X window `wid` through libX11."""
    import ctypes
    import ctypes.util
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise DriveError("cannot open the display")
    ev = XEvent()
    ev.xclient.type = 33   # ClientMessage
    ev.xclient.window = wid
    ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev.xclient.l[1] = 0    # CurrentTime
    x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(ev))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def _strip_mnemonic(label):
    return label.replace("&", "")


# --------------------------------------------------------------------------
# Journey runner
# --------------------------------------------------------------------------

class Journey:
    """Context of one journey: a work folder, the desktop, helpers to start
    the program and to check files. Failures leave a screenshot."""

    def __init__(self, name_, binary, workroot, limit=240):
        self.limit = limit
        self.name = name_
        self.binary = binary
        self.root = os.path.join(workroot, name_)
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)
        self.home = Rurezada.make_home(self.root)
        self.files = os.path.join(self.root, "files")
        self.desktop = Desktop()
        self.runs = []
        self.shots = 0

    def __enter__(self):
        # A call over the accessibility bus can block for good when the
        # program hangs; the watchdog then ends everything this journey
        # started and fails it.
        self.watchdog = threading.Timer(self.limit, self._abort)
        self.watchdog.daemon = True
        self.watchdog.start()
        self.desktop.start()
        return self

    def _abort(self):
        shot = self.desktop.screenshot(os.path.join(self.root, "timeout.png"))
        sys.stderr.write(f"\n[{self.name}] FAILED: no progress within {self.limit}s "
                         f"(a blocked call or a hung program)\n  screenshot: {shot}\n")
        for i, r in enumerate(self.runs):
            log = r.log()
            if log.strip():
                sys.stderr.write(f"  program output (run {i}):\n{log[-3000:]}\n")
            r.kill()
        self.desktop.stop()
        sys.stderr.flush()
        os._exit(3)

    def __exit__(self, et, ev, tb):
        if et is not None:
            self.shots += 1
            shot = self.desktop.screenshot(os.path.join(self.root, f"failure{self.shots}.png"))
            sys.stderr.write(f"\n[{self.name}] FAILED: {ev}\n  screenshot: {shot}\n")
            for i, r in enumerate(self.runs):
                if r.running() and r.app is not None:
                    try:
                        with open(os.path.join(self.root, f"tree{i}.txt"), "w") as f:
                            for w in r.windows():
                                dump(w, f)
                        sys.stderr.write(f"  widget tree: {os.path.join(self.root, f'tree{i}.txt')}\n")
                    except Exception as e:
                        sys.stderr.write(f"  (no widget tree: {e!r})\n")
                log = r.log()
                if log.strip():
                    sys.stderr.write(f"  program output (run {i}):\n{log[-3000:]}\n")
        self.watchdog.cancel()
        for r in self.runs:
            r.kill()
        self.desktop.stop()
        return False

    def start(self, *args):
        """Starts the program; `args` are its command-line arguments."""
        r = Rurezada(self.binary, self.home, self.desktop)
        self.runs.append(r)
        return r.start(args)

    def settings(self):
        return Rurezada(self.binary, self.home, self.desktop).read_settings()

    def write_settings(self, **kv):
        Rurezada(self.binary, self.home, self.desktop).write_settings(**kv)

    def path(self, *parts):
        return os.path.join(self.files, *parts)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()
