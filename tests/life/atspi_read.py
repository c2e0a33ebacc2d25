#!/usr/bin/python3
"""Reads the program's window over AT-SPI, from another process, as an
assistive tool does: every read is a D-Bus call that the program's window
thread answers, so a window that stops processing its events stops answering.

    atspi_read.py wait PID SECONDS
        until the process PID has a window on the accessibility bus
    atspi_read.py read PID SECONDS CHECK...
        finds the controls the checks name, then reads them again and again for
        SECONDS (at least once): each read must be answered within a second and
        say what the check expects, or the run ends at once with status 1

A CHECK names a control by its accessible description (the program's control
name) and what it must read:
    按钮_连接=已连接        its accessible name is this text
    编辑框_log~清理完毕     its text holds this text
    编辑框_log!失败         its text does not hold this text
    超级列表框1#0           its table has this many rows

One line per round of reads on stdout: the round's slowest read and what was
read. Run with the system's python3, where python3-pyatspi is installed.
"""
import sys
import time

import pyatspi

ANSWER_WITHIN = 1.0  # seconds for one read
INTERVAL = 0.25      # between rounds


def fail(message):
    print("atspi_read: " + message, flush=True)
    sys.exit(1)


def program(pid):
    """The accessible application of process pid, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def timed(what, read):
    """read(), failing the run when it takes longer than ANSWER_WITHIN."""
    start = time.monotonic()
    try:
        value = read()
    except Exception as e:  # a call that was never answered raises
        fail("%s: no answer after %.2f s (%s)" % (what, time.monotonic() - start, e))
    took = time.monotonic() - start
    if took > ANSWER_WITHIN:
        fail("%s: answered after %.2f s" % (what, took))
    return value, took


def find(app, descriptions):
    """The accessible of each description, found by walking the tree; every
    step of the walk is a read and must be answered within a second too."""
    found = {}
    stack = [app]
    while stack and len(found) < len(descriptions):
        node = stack.pop()
        children, _ = timed("the children of a node", lambda: list(node))
        for child in children:
            if child is None:
                continue
            description, _ = timed("a description", lambda: child.description)
            if description in descriptions and description not in found:
                found[description] = child
            stack.append(child)
    missing = [d for d in descriptions if d not in found]
    if missing:
        fail("no control described as " + ", ".join(missing))
    return found


def parse(check):
    at = min((check.find(sign) for sign in "=~!#" if sign in check), default=-1)
    if at <= 0:
        fail("a check needs =, ~, ! or #: " + check)
    return check[:at], check[at], check[at + 1:]


def read_once(node, sign):
    if sign == "=":
        return node.name
    if sign in "~!":
        return node.queryText().getText(0, -1)
    return str(node.queryTable().nRows)


def matches(sign, expected, value):
    if sign == "~":
        return expected in value
    if sign == "!":
        return expected not in value
    return value == expected


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("wait", "read"):
        fail("usage: atspi_read.py wait PID SECONDS | read PID SECONDS CHECK...")
    pid, seconds = int(sys.argv[2]), float(sys.argv[3])
    # A call that is not answered gives up after two seconds, not D-Bus's 25.
    pyatspi.setTimeout(2000, 2000)
    end = time.monotonic() + seconds
    if sys.argv[1] == "wait":
        while True:
            try:
                app = program(pid)
                if app is not None and app.childCount > 0:
                    return
            except Exception:
                pass  # the bus or the program is still starting
            if time.monotonic() >= end:
                fail("process %d has no window on the accessibility bus after %g s" % (pid, seconds))
            time.sleep(0.2)
    checks = [parse(c) for c in sys.argv[4:]]
    app, _ = timed("the application", lambda: program(pid))
    if app is None:
        fail("process %d is not on the accessibility bus" % pid)
    nodes = find(app, {d for d, _, _ in checks})
    rounds = 0
    while True:
        slowest, seen = 0.0, []
        for description, sign, expected in checks:
            value, took = timed(description, lambda: read_once(nodes[description], sign))
            slowest = max(slowest, took)
            # What a text does not hold is the check itself; what it holds, its end.
            shown = expected if sign == "!" else value.replace("\r", "").replace("\n", " | ")[-120:]
            seen.append("%s%s%s" % (description, sign, shown))
            if not matches(sign, expected, value):
                fail("%s reads %r, expected %s%r" % (description, value, sign, expected))
        rounds += 1
        print("read %d in %.0f ms: %s" % (rounds, slowest * 1000, "; ".join(seen)), flush=True)
        if time.monotonic() + INTERVAL >= end:
            return
        time.sleep(INTERVAL)


if __name__ == "__main__":
    main()
