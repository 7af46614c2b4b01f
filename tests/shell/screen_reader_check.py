"""The window as a screen reader meets it, read over AT-SPI.

Starts Xvfb, the accessibility bus and screen_reader_app (the whole program,
its logo and a short video served from 127.0.0.1, HOME in a temporary
folder), answers the start-up notice with Enter, and then checks what Orca
would read: the names and roles of the controls, the order in which Tab
visits them, and the announcements of an online job (the busy text when it
starts, the percentage at most every two seconds, the end) and where the
focus is once its box has been answered with Enter.

Usage: dbus-run-session -- python3 screen_reader_check.py APP MEDIA_SERVER [--dump]
  APP           the screen_reader_app program
  MEDIA_SERVER  tests/online/media_server.py
  --dump        print the tree and the job's announcements and check nothing
Needs Xvfb, xdotool, at-spi2-core, python3-pyatspi, ffmpeg, yt-dlp.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PROGRESS_PAUSE = 2.0  # seconds between two percentage announcements
# Events reach this process over D-Bus, and reading an event's source is a
# round trip to the program: on a loaded machine an event is seen late by a
# varying amount, which may bring two of them close together. So what is
# checked here is how many were heard over the whole job, which delays do not
# change; the pause itself is checked to the millisecond by the unit tests,
# with a clock of their own.


def role_name(node):
    """The role as a screen reader names it; AT-SPI 2.50 (Debian 13) calls a
    push button a "button", older versions a "push button"."""
    role = node.getRoleName()
    return "push button" if role == "button" else role


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def solid_png(width, height, rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def make_site(folder):
    with open(os.path.join(folder, "logo.png"), "wb") as logo:
        logo.write(solid_png(64, 64, (0x41, 0x58, 0xD0)))
    # About five megabytes (noise does not compress), which the server sends
    # at about 1 MiB a second: the download lasts long enough for several
    # percentage announcements.
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=10:sample_rate=44100",
                    "-f", "lavfi", "-i", "color=c=blue:s=160x120:d=10:r=10,noise=alls=100:allf=t",
                    "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-c:v", "libx264", "-preset", "ultrafast",
                    "-b:v", "4M", "-shortest", os.path.join(folder, "clip.mp4")], check=True)
    with open(os.path.join(folder, "video.html"), "w") as page:
        page.write('<!DOCTYPE html><html><head><title>Sample Video</title></head><body>'
                   '<video controls><source src="/slow/clip.mp4" type="video/mp4"></video></body></html>')


class Session:
    """Xvfb, the accessibility bus, the media server and the program."""

    def __init__(self, app, media_server, work):
        self.processes = []
        self.work = work
        read_end, write_end = os.pipe()
        # -noreset: Xvfb resets itself whenever its last client goes, and a
        # client that connects during the reset (the program, right after the
        # accessibility bus launcher has let go of the display) is refused.
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                    "-noreset"],
                   pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as displayfd:
            display = displayfd.readline().strip()
        if not display:
            fail("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + display
        # The accessibility bus, found by Qt and by libatspi through the
        # session bus that dbus-run-session provides.
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        site = os.path.join(work, "site")
        os.mkdir(site)
        make_site(site)
        server = self.spawn([sys.executable, media_server, site], stdout=subprocess.PIPE, text=True)
        self.base = "http://127.0.0.1:%s" % server.stdout.readline().strip()
        home = os.path.join(work, "home")
        os.mkdir(home)
        environment = dict(os.environ, HOME=home, QT_QPA_PLATFORM="xcb",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        self.app = self.spawn([app, self.base + "/logo.png"], env=environment)

    def spawn(self, command, **options):
        process = subprocess.Popen(command, **options)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Reader:
    """What a screen reader hears and can ask, through libatspi."""

    def __init__(self, session):
        import pyatspi  # after DISPLAY is set: libatspi looks for the bus then
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.session = session
        self.heard = []  # (seconds since the job started, kind, role, name)
        self.job_started = None
        for kind in ("object:property-change:accessible-name", "object:property-change:accessible-value",
                     "object:state-changed:focused"):
            pyatspi.Registry.registerEventListener(self.hear, kind)

    # -- listening -----------------------------------------------------------

    def hear(self, event):
        try:
            role, name = role_name(event.source), event.source.name
        except Exception:
            role, name = "?", "?"
        if event.type.startswith("object:state-changed:focused") and event.detail1 != 1:
            return
        moment = time.monotonic() - self.job_started if self.job_started is not None else None
        self.heard.append((moment, str(event.type), role, name))

    def pump(self, seconds, until=None):
        """Lets events arrive for up to `seconds`; returns once `until()` holds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self.context.pending():
                self.context.iteration(False)
            if until is not None:
                found = until()
                if found:
                    return found
            if self.session.app.poll() is not None:
                fail("the program ended (status %d)" % self.session.app.returncode)
            time.sleep(0.02)
        return until() if until is not None else None

    # -- the tree ------------------------------------------------------------

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "screen_reader_app":
                return app
        return None

    def walk(self, node, depth=0):
        yield depth, node
        for child in node:
            if child is not None:
                yield from self.walk(child, depth + 1)

    def find(self, role, name=None):
        app = self.application()
        if app is None:
            return None
        for _, node in self.walk(app):
            if role_name(node) == role and (name is None or node.name == name):
                return node
        return None

    def main_window(self):
        app = self.application()
        for child in app if app is not None else []:
            if child is not None and child.name == "Corvelle Converter":
                return child
        return None

    def focused(self):
        app = self.application()
        if app is None:
            return None
        # Qt 6.8 keeps the focused state on the current entry of a combo
        # box's closed list as well; the keyboard is there only while the
        # list is open, and then no other control is focused.
        found = [node for _, node in self.walk(app) if node.getState().contains(self.pyatspi.STATE_FOCUSED)]
        outside_lists = [node for node in found if not self.in_combo_box(node)]
        return (outside_lists or found or [None])[0]

    @staticmethod
    def in_combo_box(node):
        parent = node.parent
        while parent is not None:
            if role_name(parent) == "combo box":
                return True
            parent = parent.parent
        return False

    def describe(self, node):
        text = "%s %r" % (role_name(node), node.name)
        if node.description:
            text += " description=%r" % node.description
        for relation in node.getRelationSet():
            kind = self.pyatspi.relationToString(relation.getRelationType())
            if kind in ("labelled by", "labeled by"):
                targets = [relation.getTarget(i).name for i in range(relation.getNTargets())]
                text += " labelled-by=%r" % targets
        states = node.getState()
        marks = [mark for state, mark in ((self.pyatspi.STATE_FOCUSABLE, "focusable"),
                                          (self.pyatspi.STATE_FOCUSED, "focused"),
                                          (self.pyatspi.STATE_SENSITIVE, "enabled"))
                 if states.contains(state)]
        return text + " [" + ", ".join(marks) + "]"

    def tree(self, root):
        return "\n".join("  " * depth + self.describe(node) for depth, node in self.walk(root))

    # -- the keyboard --------------------------------------------------------

    def activate(self, window_name):
        """Gives the X window named `window_name` the keyboard, as a window
        manager does when a box closes (Xvfb runs none)."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % window_name],
                               capture_output=True, text=True).stdout.split()
        if not found:
            fail("no window named %r to type into" % window_name)
        subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], check=True)

    def press(self, key, window_name):
        """A key press into the X window named `window_name`, as a user types it."""
        self.activate(window_name)
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)

    @staticmethod
    def label(node):
        return "%s %r" % (role_name(node), node.name) if node is not None else "nothing"

    # -- the run -------------------------------------------------------------

    def run(self, dump):
        notice = self.pump(30, lambda: self.find("alert", "Code of Conduct") or self.find("dialog", "Code of Conduct"))
        if not notice:
            fail("no start-up notice in the accessibility tree: does the program reach the AT-SPI bus?")
        print("== The start-up notice\n" + self.tree(notice), flush=True)
        self.pump(0.5)
        self.press("Return", "Code of Conduct")
        window = self.pump(10, lambda: self.find("push button", "Convert Local Video to Audio")
                           and self.main_window())
        if not window:
            print(self.tree(self.application()))
            fail("Enter on the notice did not lead to the form")
        self.pump(0.5)
        print("== The window\n" + self.tree(window), flush=True)
        at_start = {self.label(node) for _, node in self.walk(window)}

        self.activate("Corvelle Converter")
        order = [self.label(self.pump(3, self.focused))]
        for _ in range(4):
            self.heard.clear()
            self.press("Tab", "Corvelle Converter")
            order.append(self.label(self.pump(3, lambda: self.focused() if self.heard else None)))
        print("== Focus at the start, then after each Tab\n" + "\n".join(order), flush=True)

        # An online job started from the keyboard: the URL set in the entry,
        # Tab to the button, Space.
        entry = self.find("text")
        entry.queryEditableText().setTextContents(self.session.base + "/video.html")
        for _ in range(4):
            if self.label(self.focused()) == "push button 'Convert YouTube to Audio'":
                break
            self.press("Tab", "Corvelle Converter")
            self.pump(1, self.focused)
        self.heard.clear()
        self.job_started = time.monotonic()
        self.press("space", "Corvelle Converter")
        box = self.pump(60, lambda: self.find("alert", "Success") or self.find("alert", "Error"))
        if not box:
            fail("the job's box did not appear within a minute")
        box_at = time.monotonic() - self.job_started
        print("== The job's box at %.2f s\n%s" % (box_at, self.tree(box)), flush=True)
        self.pump(0.5)
        box_name = box.name
        self.press("Return", box_name)
        if self.pump(5, lambda: self.find("alert", box_name) is None) is not True:
            fail("Enter did not close the %r box" % box_name)
        self.activate("Corvelle Converter")
        after = self.label(self.pump(3, self.focused))
        self.pump(2.5)  # the progress label's reset after the box
        print("== Heard during the job (seconds after Space)", flush=True)
        for moment, kind, role, name in self.heard:
            print("%7.2f  %-40s %s %r" % (moment, kind, role, name))
        print("== Focus after the box: " + after, flush=True)
        if dump:
            return 0
        return self.check(window, at_start, order, box_name, box_at, after)

    # -- what must hold -------------------------------------------------------

    def check(self, window, at_start, order, box_name, box_at, after):
        faults = []

        def expect(condition, message):
            if not condition:
                faults.append(message)

        expect(role_name(window) == "frame", "the window is a %r, not a frame" % role_name(window))
        for wanted in ("label 'Download Progress: 0%'", "label ''", "label 'Enter YouTube URL:'",
                       "label 'Select Audio Format:'", "text 'Enter YouTube URL:'",
                       "push button 'Convert YouTube to Audio'", "push button 'Convert Local Video to Audio'"):
            expect(wanted in at_start, "nothing in the window reads %s" % wanted)
        header = [node for node in window if node is not None and node.name == "Corvelle Converter"]
        expect(header, "the header row has no name")
        # On Linux a combo box's name is its entry; the label reaches it as a relation.
        for role, label in (("text", "Enter YouTube URL:"), ("combo box", "Select Audio Format:")):
            control = self.find(role)
            expect(control is not None and "labelled-by=[%r]" % label in self.describe(control),
                   "the %s is not labelled by %r: %s" % (role, label, self.describe(control) if control else "missing"))

        wanted_order = ["text 'Enter YouTube URL:'", "combo box 'mp3'", "push button 'Convert YouTube to Audio'",
                        "push button 'Convert Local Video to Audio'", "text 'Enter YouTube URL:'"]
        expect(order == wanted_order, "focus went %s, not %s" % (order, wanted_order))

        names = [(moment, name) for moment, kind, role, name in self.heard
                 if kind.startswith("object:property-change:accessible-name") and role == "label"
                 and moment is not None and moment < box_at]
        progress = [(moment, name) for moment, name in names if name.startswith("Download Progress: ")]
        busy = [moment for moment, name in names if name == "Downloading... Please wait."]
        expect(len(busy) == 1 and progress and busy[0] <= progress[0][0],
               "the busy text was heard at %s s, not once before the percentage (first at %s s)"
               % (busy, progress[0][0] if progress else None))
        # The end is heard; only the reset to 0.00%, due two seconds after it,
        # may follow it before the box when the conversion takes longer.
        ends = [at for at, (moment, name) in enumerate(progress) if name == "Download Progress: 100.00%"]
        expect(ends and all(name == "Download Progress: 0.00%" for moment, name in progress[ends[-1] + 1:]),
               "the end of the download was not heard: %s" % progress[-2:])
        expect(len(progress) >= 3, "a download of several seconds was heard only %d times" % len(progress))
        # Between the job's start and its box, one percentage at most every
        # pause (the first at once), besides the end.
        ongoing = [moment for moment, name in progress if name != "Download Progress: 100.00%"]
        most = int(box_at // PROGRESS_PAUSE) + 1
        expect(len(ongoing) <= most,
               "the percentage was heard %d times in %.2f s (at %s), more than once every %.0f s"
               % (len(ongoing), box_at, ", ".join("%.2f" % moment for moment in ongoing), PROGRESS_PAUSE))
        # The busy state disables every control; the focus must not be handed
        # from one to the next (a screen reader would read each out).
        others = ("Enter YouTube URL:", "mp3", "Convert Local Video to Audio")
        focus_changes = [name for moment, kind, role, name in self.heard
                         if kind.startswith("object:state-changed:focused") and moment < box_at and name in others]
        expect(focus_changes == [], "starting the job moved the focus through %s" % focus_changes)
        expect(box_name == "Success", "the job ended with %r" % box_name)
        expect(after == "push button 'Convert YouTube to Audio'",
               "after the box the focus is on %s, not on the button that started the job" % after)

        for fault in faults:
            print("FAIL: " + fault, flush=True)
        if not faults:
            print("PASS", flush=True)
        return 1 if faults else 0


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    dump = "--dump" in sys.argv[3:]
    work = tempfile.mkdtemp(prefix="screen-reader-")
    session = Session(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work)
    try:
        return Reader(session).run(dump)
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
