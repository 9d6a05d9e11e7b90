"""Render check of the local screen on a real terminal.

A small program (HARROW_RENDER_DEMO) draws the door's two windows with known
coloured text and shows them through the ncurses console on a
pseudo-terminal. A pyte screen renders what the terminal receives, and every
one of the 2000 cells is compared with the screen buffer the program dumped:
glyph, foreground, background, brightness and blink. A key then ends the
program, which must exit 0, leave the terminal modes as it found them and
repeat the main window's text on the normal screen. The same is checked for
the way out through exit() and for a fatal signal.
"""

import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyte  # noqa: E402

from harness import KEYS, Terminal, set_window_size  # noqa: E402

DEMO = os.environ.get("HARROW_RENDER_DEMO", "")
ROWS, COLUMNS = 25, 80

# PC colour number (0 to 7) as pyte names it.
PC_COLOUR_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]

# Glyphs that the PC character set shows differently from Python's codec.
GLYPH_EXCEPTIONS = {0x00: " ", 0x7F: "\u2302", 0xFF: " "}

# pyte has no handler for REP (CSI n b, repeat the last character), which
# ncurses uses for runs of equal cells, and keeps no blink attribute; the
# check adds both. Blink is recorded for the characters drawn.
REPEAT_FINAL = "b"
SGR_RESET, SGR_BLINK, SGR_NO_BLINK = 0, 5, 25
EXTENDED_COLOUR = (38, 48)


class CheckScreen(pyte.Screen):
    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.last_drawn = " "
        self.blinking = False
        self.blink = {}

    def select_graphic_rendition(self, *attrs, **kwargs):
        """As pyte does, but the bright foregrounds 90 to 97 are colours of
        their own ("brightred"), not bold, as on a 16-colour terminal."""
        attrs = list(attrs) or [SGR_RESET]
        group = []
        while attrs:
            attr = attrs.pop(0)
            if attr in (SGR_RESET, SGR_NO_BLINK):
                self.blinking = False
            elif attr == SGR_BLINK:
                self.blinking = True
            if attr in EXTENDED_COLOUR:
                group.append(attr)
                count = 2 if attrs[:1] == [5] else 4
                group.extend(attrs[:count])
                del attrs[:count]
            elif attr in pyte.graphics.FG_AIXTERM:
                super().select_graphic_rendition(*group)
                group = []
                self.cursor.attrs = self.cursor.attrs._replace(
                    fg="bright" + pyte.graphics.FG_AIXTERM[attr])
            else:
                group.append(attr)
        if group:
            super().select_graphic_rendition(*group)

    def draw(self, data):
        for character in data:
            super().draw(character)
            self.blink[(self.cursor.y, self.cursor.x - 1)] = self.blinking
            self.last_drawn = character

    def repeat_last(self, count=1, *rest, **kwargs):
        self.draw(self.last_drawn * max(count, 1))


class CheckStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, **{REPEAT_FINAL: "repeat_last"})


class RenderTerminal(Terminal):
    def __init__(self, master_fd):
        super().__init__(master_fd, rows=ROWS, columns=COLUMNS)
        self.screen = CheckScreen(COLUMNS, ROWS)
        self.stream = CheckStream(self.screen)


def glyph(byte):
    if byte in GLYPH_EXCEPTIONS:
        return GLYPH_EXCEPTIONS[byte]
    return bytes([byte]).decode("cp437")


def expected_look(attribute, sixteen_colours):
    """pyte's view of a PC attribute: bright as its own colour on a 16-colour
    terminal, as bold on an 8-colour one."""
    bright = bool(attribute & 0x08)
    name = PC_COLOUR_NAMES[attribute & 0x07]
    return {
        "fg": ("bright" + name) if bright and sixteen_colours else name,
        "bg": PC_COLOUR_NAMES[(attribute >> 4) & 0x07],
        "bold": bright and not sixteen_colours,
    }


def wait_until(condition, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class DemoRun:
    """The render demo on a fresh pseudo-terminal, its output read by pyte."""

    def __init__(self, term):
        self.dump_path = tempfile.mktemp(prefix="harrow-render-")
        master, self.slave = os.openpty()
        set_window_size(self.slave, ROWS, COLUMNS)
        self.modes_before = termios.tcgetattr(self.slave)
        self.terminal = RenderTerminal(master)
        environment = dict(os.environ, TERM=term, HARROW_RENDER_DUMP=self.dump_path,
                           LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen(
            [DEMO], env=environment, stdin=self.slave, stdout=self.slave, stderr=self.slave,
            start_new_session=True)
        self._stop = False
        self.stalled = False
        self._reader = threading.Thread(target=self._pump, daemon=True)
        self._reader.start()

    def _pump(self):
        while not self._stop:
            if self.stalled:
                time.sleep(0.002)
                continue
            ready, _, _ = select.select([self.terminal.master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.terminal.master, 65536)
                except OSError:
                    return
                if data:
                    self.terminal.feed(data)

    def wait_shown(self):
        self.terminal.wait_for("Press a key")
        wait_until(lambda: os.path.exists(self.dump_path) and
                   os.path.getsize(self.dump_path) == ROWS * COLUMNS * 2, "the screen dump")
        # The dump is written after the screen is shown; wait for the last cell drawn.
        self.terminal.wait_for("Press a key*")
        with open(self.dump_path, "rb") as dump:
            return dump.read()

    def modes(self):
        return termios.tcgetattr(self.slave)

    def wait_exit(self):
        status = self.process.wait(timeout=10)
        wait_until(lambda: not select.select([self.terminal.master], [], [], 0)[0],
                   "the terminal output to drain")
        time.sleep(0.05)
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stop = True
        self._reader.join(timeout=2)
        os.close(self.terminal.master)
        os.close(self.slave)
        if os.path.exists(self.dump_path):
            os.unlink(self.dump_path)


@unittest.skipUnless(DEMO, "HARROW_RENDER_DEMO names the render demo program")
class ScreenRenderTest(unittest.TestCase):
    def start(self, term="xterm-256color"):
        run = DemoRun(term)
        self.addCleanup(run.close)
        return run

    def assert_screen_matches(self, run, dump, sixteen_colours):
        mismatches = []
        for row in range(ROWS):
            for column in range(COLUMNS):
                offset = (row * COLUMNS + column) * 2
                character, attribute = dump[offset], dump[offset + 1]
                cell = run.terminal.cell(row, column)
                look = expected_look(attribute, sixteen_colours)
                seen = {"fg": cell.fg, "bg": cell.bg, "bold": cell.bold}
                if cell.data != " ":
                    look["blink"] = bool(attribute & 0x80)
                    seen["blink"] = run.terminal.screen.blink.get((row, column), False)
                if cell.data != glyph(character) or seen != look:
                    mismatches.append("row %d column %d: %r %s, expected %r %s" % (
                        row + 1, column + 1, cell.data, seen, glyph(character), look))
        self.assertEqual(mismatches[:5], [], "%d cells differ" % len(mismatches))

    def assert_known_text(self, run):
        lines = run.terminal.lines()
        self.assertTrue(lines[0].startswith("Yellow text and plain grey"))
        self.assertTrue(lines[1].startswith("White on red \u2500\u2500\u2500 \u250c\u2510 "
                                            "\u2591\u2592\u2593\u2588 caf\u00e9"))
        self.assertEqual(lines[9][19:39], "at row 10, column 20")
        self.assertTrue(lines[23].startswith(" Lanternkeep  render check"))
        self.assertEqual(lines[24][:12], "Press a key*")

    def assert_normal_screen_repeats_main_window(self, run, key_line):
        output = run.terminal.bytes_seen()
        ncurses_end = output.rfind(b"\x1b[?1049l")
        self.assertGreaterEqual(ncurses_end, 0, "the alternate screen was left")
        coloured = output[ncurses_end:].decode("utf-8", "replace")
        # The text keeps its colours there.
        self.assertIn("\x1b[0;1;33mYellow text\x1b[0m and plain grey", coloured)
        self.assertIn("\x1b[0;1;37;41mWhite on red\x1b[0m", coloured)
        after = re.sub("\x1b\\[[0-9;]*m", "", coloured)
        expected = ["Yellow text and plain grey", "White on red \u2500\u2500\u2500",
                    "at row 10, column 20", key_line, "Goodbye from the render check"]
        positions = [after.find(text) for text in expected]
        self.assertNotIn(-1, positions, after)
        self.assertEqual(positions, sorted(positions))
        self.assertNotIn("Lanternkeep", after, "only the main window is repeated")

    def test_sixteen_colour_terminal_shows_the_buffer(self):
        run = self.start("xterm-256color")
        dump = run.wait_shown()
        self.assert_known_text(run)
        self.assert_screen_matches(run, dump, sixteen_colours=True)
        self.assertIn(b"\x1b[93m", run.terminal.bytes_seen(), "bright yellow as a colour")
        cursor = run.terminal.screen.cursor
        self.assertEqual((cursor.y, cursor.x), (24, 12))
        self.assertFalse(cursor.hidden)
        self.assertNotEqual(run.modes(), run.modes_before, "the console takes the terminal")

        run.terminal.send(KEYS["F10"])
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.modes(), run.modes_before)
        self.assert_normal_screen_repeats_main_window(run, "Key: 0 68")

    def test_eight_colour_terminal_shows_bright_as_bold(self):
        run = self.start("xterm")
        dump = run.wait_shown()
        self.assert_known_text(run)
        self.assert_screen_matches(run, dump, sixteen_colours=False)

        run.terminal.send(KEYS["ALT_X"])
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.modes(), run.modes_before)
        self.assert_normal_screen_repeats_main_window(run, "Key: 0 45")

    def test_exit_without_closing_the_console_restores_the_terminal(self):
        run = self.start()
        run.wait_shown()
        run.terminal.send(b"x")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.modes(), run.modes_before)
        self.assert_normal_screen_repeats_main_window(run, "Key: 120")

    def test_fatal_signal_restores_the_terminal(self):
        run = self.start()
        run.wait_shown()
        shown = len(run.terminal.bytes_seen())
        run.process.send_signal(signal.SIGSEGV)
        self.assertEqual(run.wait_exit(), -signal.SIGSEGV)
        self.assertEqual(run.modes(), run.modes_before)
        self.assertIn(b"\x1b[?1049l", run.terminal.bytes_seen()[shown:])

    def test_terminal_given_back_for_a_shell_and_taken_again(self):
        run = self.start()
        run.wait_shown()
        raw_modes = run.modes()
        run.terminal.send(b"r")
        run.terminal.wait_for("released")
        self.assertEqual(run.modes(), run.modes_before, "normal mode while released")
        released_at = len(run.terminal.bytes_seen())
        run.terminal.send(b"back\r")
        wait_until(lambda: b"Press a key" in run.terminal.bytes_seen()[released_at:],
                   "the whole screen drawn again")
        self.assertIn(b"Yellow text", run.terminal.bytes_seen()[released_at:])
        self.assertEqual(run.modes(), raw_modes)
        run.terminal.send(b"q")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.modes(), run.modes_before)
        self.assert_normal_screen_repeats_main_window(run, "Key: 113")

    def test_last_screen_repeated_after_the_terminal_held_it_up(self):
        """The terminal stops reading; the program fills its screen until the
        console holds bytes back, writes its last lines and ends. Read again
        as the program ends, the terminal gets the last screen, and the
        normal screen repeats its lines, not those of the screen shown
        before the hold-up."""
        run = self.start()
        run.wait_shown()
        os.unlink(run.dump_path)
        run.stalled = True
        run.terminal.send(b"s")
        wait_until(lambda: os.path.exists(run.dump_path) and
                   os.path.getsize(run.dump_path) == ROWS * COLUMNS * 2, "the last screen")
        run.stalled = False
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(run.modes(), run.modes_before)
        output = run.terminal.bytes_seen()
        normal = output[output.rfind(b"\x1b[?1049l"):].decode("utf-8", "replace")
        self.assertIn("Key: 115", normal)
        self.assertIn("Goodbye from the render check", normal)

    def test_escape_alone_and_cursor_keys(self):
        for key, expected in ((KEYS["ESC"], "Key: 27"), (b"\x1bOA", "Key: 0 72"),
                              (KEYS["ENTER"], "Key: 13"), (KEYS["BACKSPACE"], "Key: 8")):
            with self.subTest(key=key):
                run = self.start()
                run.wait_shown()
                run.terminal.send(key)
                self.assertEqual(run.wait_exit(), 0)
                self.assert_normal_screen_repeats_main_window(run, expected)


if __name__ == "__main__":
    unittest.main()
