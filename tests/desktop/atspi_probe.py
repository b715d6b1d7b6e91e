#!/usr/bin/python3
"""Reads a running program through the accessibility bus (AT-SPI), as a screen reader does.

  atspi_probe.py tree APP NAME     waits until APP shows a control named NAME, then prints
                                   every object of APP: role, name, description, states
  atspi_probe.py keys APP TEXT NAME  types TEXT, presses Tab until the control named NAME has
                                   the focus, then presses Return (keyboard events through
                                   the accessibility registry, as on-screen keyboards send them)
  atspi_probe.py press APP [WINDOW>]NAME[@MS]...  for each NAME in turn: waits until a showing
                                   control of that name appears (inside the window titled
                                   WINDOW when given), does its default action (a click, as a
                                   screen reader's user does), then waits MS milliseconds

Every wait is bounded (QUORVEL_ATSPI_TIMEOUT seconds, 30 by default). Exit status 0 on
success, 1 when the program or the control is not found in time, 2 when the accessibility
bus cannot be read at all (the message says why).
"""
import os
import sys
import time

TIMEOUT = float(os.environ.get("QUORVEL_ATSPI_TIMEOUT", "30"))

try:
    import pyatspi
except Exception as e:  # pragma: no cover - depends on the machine
    print("cannot read the accessibility bus: python3-pyatspi is missing (%s)" % e, file=sys.stderr)
    sys.exit(2)

KEY_TAB = 0xFF09
KEY_RETURN = 0xFF0D


def find_app(name, deadline):
    while time.time() < deadline:
        try:
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == name:
                    return app
        except Exception as e:
            print("accessibility bus error: %s" % e, file=sys.stderr)
        time.sleep(0.3)
    return None


def walk(obj, depth=0):
    """Yields (depth, object) for OBJ and every descendant."""
    yield depth, obj
    try:
        children = list(obj)
    except Exception:
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)


def states(obj):
    try:
        return sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    except Exception:
        return []


def find_named(app, name):
    for _, obj in walk(app):
        try:
            if obj.name == name and obj.getRoleName() != "application":
                return obj
        except Exception:
            pass
    return None


def focused_name(app):
    """The name of the object that has the keyboard focus (states read fresh, not cached)."""
    found = None
    for _, obj in walk(app):
        try:
            obj.clear_cache()
            if obj.getState().contains(pyatspi.STATE_FOCUSED):
                found = obj.name
        except Exception:
            pass
    return found


def find_showing(app, name, window=""):
    """A control named NAME that is on the screen now (states read fresh), inside the
    top-level window titled WINDOW when it is not empty."""
    roots = [app]
    if window:
        try:
            roots = [w for w in app if w is not None and w.name == window]
        except Exception:
            roots = []
    for root in roots:
        found = find_showing_in(root, name)
        if found is not None:
            return found
    return None


def find_showing_in(root, name):
    for _, obj in walk(root):
        try:
            obj.clear_cache()
            if obj.name == name and obj.getRoleName() != "application" and \
                    obj.getState().contains(pyatspi.STATE_SHOWING):
                return obj
        except Exception:
            pass
    return None


def press(app, steps, deadline):
    for step in steps:
        name, _, wait = step.partition("@")
        window, _, name = name.rpartition(">")
        obj = find_showing(app, name, window)
        while obj is None:
            if time.time() > deadline:
                print("no control named %r appears" % name, file=sys.stderr)
                return 1
            time.sleep(0.3)
            obj = find_showing(app, name, window)
        try:
            obj.queryAction().doAction(0)
        except Exception as e:
            print("%r cannot be pressed: %s" % (name, e), file=sys.stderr)
            return 1
        print("pressed\t%s" % name, flush=True)
        if wait:
            time.sleep(int(wait) / 1000.0)
    return 0


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    time.sleep(0.15)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("tree", "keys", "press") or (argv[1] == "keys" and len(argv) < 5):
        print(__doc__, file=sys.stderr)
        return 2
    deadline = time.time() + TIMEOUT
    app = find_app(argv[2], deadline)
    if app is None:
        print("the program %r does not appear on the accessibility bus" % argv[2], file=sys.stderr)
        return 1
    if argv[1] == "press":
        return press(app, argv[3:], deadline)
    target = argv[3] if argv[1] == "tree" else argv[4]
    while find_named(app, target) is None:
        if time.time() > deadline:
            print("no control named %r appears" % target, file=sys.stderr)
            return 1
        time.sleep(0.3)
    if argv[1] == "tree":
        for depth, obj in walk(app):
            try:
                print("%d\t%s\t%s\t%s\t%s" % (depth, obj.getRoleName(), obj.name, obj.description, ",".join(states(obj))))
            except Exception as e:
                print("%d\t?\t%s" % (depth, e))
        return 0
    for ch in argv[3]:
        key(ord(ch))
    while focused_name(app) != target:
        if time.time() > deadline:
            print("Tab never brought the focus to %r (last: %r)" % (target, focused_name(app)), file=sys.stderr)
            return 1
        key(KEY_TAB)
        print("focused\t%s" % focused_name(app), flush=True)
    key(KEY_RETURN)
    print("pressed\t%s" % target, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
