#!/usr/bin/python3
"""Drives the real application only through the accessibility interface (AT-SPI), as a screen reader
or a UI-test tool does: sign in by the fields' names, select a session through the table's row
selection and read the inspector, switch pages through the navigation rail's action, read a chart's
summary and values, change the time range, add and delete a log settings override. In every state it
visits it lists the interactive controls without a name (with their path) and fails if there is one.

Run inside its own session bus with an unlocked keyring, on a display, with the application's
environment prepared by the caller:
    accessibility_walk.py APP_PROGRAM EMAIL PASSWORD_FILE
"""

import os
import re
import subprocess
import sys
import time

import pyatspi

TIMEOUT = 60

# Roles a user operates; besides these, anything focusable counts as interactive.
INTERACTIVE_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER, pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_LINK, pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_CHART,
}
# Parts of a control that are not controls of their own.
NOT_CONTROLS = {
    pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_COLUMN_HEADER,
    pyatspi.ROLE_ROW_HEADER, pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_WINDOW, pyatspi.ROLE_FILLER,
    pyatspi.ROLE_PANEL, pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_SPLIT_PANE, pyatspi.ROLE_VIEWPORT,
    pyatspi.ROLE_APPLICATION, pyatspi.ROLE_SEPARATOR, pyatspi.ROLE_MENU,
}

failures = []
unnamed = {}
visited_controls = 0


def log(*parts):
    print(*parts, flush=True)


def fail(message):
    failures.append(message)
    log("FAIL:", message)


def poll(what, find, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = find()
        except Exception:  # objects come and go while the window changes
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(0.2)


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, path=()):
    """Every showing object below `node`, with its path of (role, name) from the application."""
    for child in children(node):
        if child is None or not showing(child):
            continue
        try:
            step = (child.getRoleName(), child.name)
        except Exception:
            continue
        yield child, path + (step,)
        yield from walk(child, path + (step,))


def describe(path):
    return " / ".join("%s '%s'" % step for step in path)


def interactive(node):
    role = node.getRole()
    if role in NOT_CONTROLS:
        return False
    if role in INTERACTIVE_ROLES:
        return True
    return node.getState().contains(pyatspi.STATE_FOCUSABLE)


def check_names(app, state):
    """Records every interactive control without a name in this state."""
    global visited_controls
    count = 0
    for node, path in walk(app):
        try:
            if not interactive(node):
                continue
            count += 1
            if not node.name.strip():
                unnamed.setdefault(describe(path), state)
        except Exception:
            continue
    visited_controls += count
    log("state '%s': %d interactive controls" % (state, count))


def find(app, role, name=None, pattern=None):
    for node, _ in walk(app):
        try:
            if node.getRole() != role:
                continue
            if name is not None and node.name != name:
                continue
            if pattern is not None and not re.search(pattern, node.name):
                continue
            return node
        except Exception:
            continue
    return None


def find_all(app, role):
    result = []
    for node, _ in walk(app):
        try:
            if node.getRole() == role:
                result.append(node)
        except Exception:
            continue
    return result


def wait_for(app, role, name=None, pattern=None, timeout=TIMEOUT):
    return poll("%s %s" % (role, name or pattern or ""),
                lambda: find(app, role, name, pattern), timeout)


def do_action(node, *names):
    action = node.queryAction()
    available = [action.getName(i) for i in range(action.nActions)]
    for wanted in names:
        for i, have in enumerate(available):
            if have.lower() == wanted.lower():
                action.doAction(i)
                return
    raise AssertionError("'%s' offers no action %s (it has %s)" % (node.name, names, available))


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    time.sleep(0.3)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main():
    program, email, password_file = sys.argv[1:4]
    with open(password_file, encoding="utf-8") as f:
        password = f.read().strip()
    environment = dict(os.environ)
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    environment["QT_ACCESSIBILITY"] = "1"
    process = subprocess.Popen([program], env=environment)
    app = None
    try:
        app = poll("the application on the accessibility bus", lambda: application(process.pid))
        run(app)
    except Exception as error:  # a failed step ends the run; what was seen is reported below
        fail("%s: %s" % (type(error).__name__, error))
        if app is not None:
            for window in children(app):
                try:
                    log("window %s '%s' states %s" % (window.getRoleName(), window.name, window.getState().getStates()))
                except Exception:
                    pass
            log("What the window showed:")
            for node, path in walk(app):
                try:
                    if path[-1][0] in ("table cell", "list item", "filler") and not path[-1][1]:
                        continue
                    if path[-1][0] == "table cell":
                        continue
                    text = ""
                    try:
                        text = " text '%s'" % text_of(node)
                    except Exception:
                        pass
                    log("  " * len(path) + "%s '%s'" % path[-1] + text)
                except Exception:
                    pass
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    log("interactive controls seen: %d, unnamed: %d" % (visited_controls, len(unnamed)))
    for path, state in sorted(unnamed.items()):
        log("UNNAMED in '%s': %s" % (state, path))
    if unnamed:
        fail("%d interactive controls have no name" % len(unnamed))
    return 1 if failures else 0


def run(app):
    # Sign in by the fields' names.
    have_account = wait_for(app, pyatspi.ROLE_PUSH_BUTTON, "I Have An Account Already")
    check_names(app, "sign-in choices")
    do_action(have_account, "Press")
    email = poll("the Email field", lambda: find(app, pyatspi.ROLE_ENTRY, "Email") or find(app, pyatspi.ROLE_TEXT, "Email"))
    password = wait_for(app, pyatspi.ROLE_PASSWORD_TEXT, "Password")
    check_names(app, "sign-in form")
    email.queryEditableText().setTextContents(sys.argv[2])
    with open(sys.argv[3], encoding="utf-8") as f:
        password.queryEditableText().setTextContents(f.read().strip())
    do_action(wait_for(app, pyatspi.ROLE_PUSH_BUTTON, "Sign In"), "Press")

    # The sessions page: the rail's tabs, the table, the count announced in the status line.
    sessions_tab = wait_for(app, pyatspi.ROLE_PAGE_TAB, "Sessions")
    if not sessions_tab.getState().contains(pyatspi.STATE_SELECTED):
        fail("the Sessions tab is not selected on the sessions page")
    table = poll("sessions in the table", lambda: (lambda t: t if t and t.queryTable().nRows > 0 else None)(
        find(app, pyatspi.ROLE_TABLE)))
    status = wait_for(app, pyatspi.ROLE_STATUS_BAR, pattern=r"^\d+ sessions?$")
    log("status line:", status.name)
    check_names(app, "sessions page")

    # Select sessions through the table's row selection until one shows an endpoint; the inspector
    # reads the selected row's values.
    cells = table.queryTable()
    columns = [cells.getColumnDescription(c) for c in range(cells.nColumns)]
    id_column, endpoint_column = columns.index("Session ID"), columns.index("Endpoint")
    status_header = cells.getColumnHeader(0)
    log("indicator column: description '%s', header '%s'" % (cells.getColumnDescription(0),
                                                              status_header.name if status_header else None))
    if not status_header or status_header.name != "Status":
        fail("the indicator column's header is not named 'Status'")
    selected = None
    for row in range(min(cells.nRows, 10)):
        if not cells.addRowSelection(row):
            fail("the table refused to select row %d" % row)
            continue
        session_id = cells.getAccessibleAt(row, id_column).name
        endpoint = cells.getAccessibleAt(row, endpoint_column).name
        shown = poll("the inspector for session " + session_id,
                     lambda: find(app, pyatspi.ROLE_LABEL, "Session ID: " + session_id), 10)
        if not cells.isRowSelected(row):
            fail("row %d is not selected after selecting it" % row)
        if endpoint:
            poll("the inspector's endpoint " + endpoint, lambda: find(app, pyatspi.ROLE_LABEL, "Endpoint: " + endpoint), 10)
            selected = (session_id, endpoint)
            log("selected session", shown.name, "endpoint", endpoint)
            break
    if not selected:
        fail("no session with an endpoint could be selected")
    check_names(app, "session selected")

    # Health through the rail's accessible action: the chart summaries and their values.
    health_tab = find(app, pyatspi.ROLE_PAGE_TAB, "Health")
    do_action(health_tab, "Press")
    poll("the Health tab selected", lambda: health_tab.getState().contains(pyatspi.STATE_SELECTED))
    charts = poll("charts", lambda: find_all(app, pyatspi.ROLE_CHART))
    summaries = [chart.description for chart in charts]
    log("chart summaries:", summaries)
    summary_pattern = r"^[A-Z][A-Za-z ]+, last hour: "
    if not all(re.match(summary_pattern, s) for s in summaries):
        fail("a chart summary does not read as expected: %s" % summaries)
    valued = [c for c in charts if c.queryTable().nRows > 0]
    if not valued:
        fail("no chart exposes values")
    else:
        values = valued[0].queryTable()
        heads = [values.getColumnDescription(c) for c in range(values.nColumns)]
        first = [values.getAccessibleAt(0, c).name for c in range(values.nColumns)]
        log("first value of '%s':" % valued[0].name, dict(zip(heads, first)))
        if heads != ["Time", "Series", "Value"] or not re.match(r"^\d{4}-\d\d-\d\d \d\d:\d\d$", first[0]) or \
                not re.match(r"^-?\d+", first[2]):
            fail("the chart's first value reads %s" % dict(zip(heads, first)))
        if "Copy Data" not in [valued[0].queryAction().getName(i) for i in range(valued[0].queryAction().nActions)]:
            fail("the chart offers no Copy Data action")
    check_names(app, "health page")
    # The health-check summary: text that the keyboard reaches, with the checks as its description.
    checks = wait_for(app, pyatspi.ROLE_LABEL, pattern=r"^(Passed|Failed) \d+ / \d+ health checks$")
    log("health checks:", checks.name, "-", checks.description)
    if not checks.getState().contains(pyatspi.STATE_FOCUSABLE) or not checks.description:
        fail("the health-check summary is not focusable or has no description")

    # Another range through the range selector and its menu.
    time_range = wait_for(app, pyatspi.ROLE_COMBO_BOX, "Time range")
    log("time range:", text_of(time_range))
    do_action(time_range, "Press")
    item = poll("the menu item Last 5 days", lambda: find(app, pyatspi.ROLE_CHECK_MENU_ITEM, "Last 5 days") or
                find(app, pyatspi.ROLE_MENU_ITEM, "Last 5 days") or find(app, pyatspi.ROLE_RADIO_MENU_ITEM, "Last 5 days"), 10)
    check_names(app, "range menu")
    do_action(item, "Press", "Trigger", "Click", "Toggle")
    poll("the range to read Last 5 days", lambda: text_of(find(app, pyatspi.ROLE_COMBO_BOX, "Time range")) == "Last 5 days")
    poll("charts of the last 5 days", lambda: [c for c in find_all(app, pyatspi.ROLE_CHART) if ", last 5 days: " in c.description])
    check_names(app, "health page, last 5 days")

    # Log settings: add an override, delete it, close.
    do_action(find(app, pyatspi.ROLE_PAGE_TAB, "Sessions"), "Press")
    do_action(wait_for(app, pyatspi.ROLE_PUSH_BUTTON, "Log Settings"), "Press")
    wait_for(app, pyatspi.ROLE_CHECK_BOX, "Log all sessions")
    overrides = wait_for(app, pyatspi.ROLE_LIST, "Overrides")
    before = overrides.childCount
    check_names(app, "log settings")
    do_action(wait_for(app, pyatspi.ROLE_PUSH_BUTTON, "Add Override"), "Press")
    add = wait_for(app, pyatspi.ROLE_PUSH_BUTTON, "Add")
    # The dialog's drop-down (the sessions page has one of the same name behind it).
    endpoint_box = poll("the dialog's Endpoint drop-down", lambda: next(
        (b for b in find_all(app, pyatspi.ROLE_COMBO_BOX) if b.name == "Endpoint" and text_of(b) == "Select one"), None))
    check_names(app, "add override")
    # A drop-down is chosen from as a screen reader user does: focus it, then the arrow key.
    endpoint_box.queryComponent().grabFocus()
    poll("the endpoint drop-down focused", lambda: endpoint_box.getState().contains(pyatspi.STATE_FOCUSED), 10)
    key(0xff54)  # Down
    chosen = poll("an endpoint chosen", lambda: (lambda t: t if t != "Select one" else None)(text_of(endpoint_box)), 10)
    log("override for endpoint", chosen)
    poll("Add enabled", lambda: add.getState().contains(pyatspi.STATE_ENABLED), 10)
    do_action(add, "Press")
    poll("the override listed", lambda: overrides.childCount > before, 10)
    delete = wait_for(app, pyatspi.ROLE_PUSH_BUTTON, "Delete Override", timeout=10)
    check_names(app, "override chosen")
    do_action(delete, "Press")
    poll("the override gone", lambda: overrides.childCount == before, 10)
    do_action(wait_for(app, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), "Press")
    poll("the log settings closed", lambda: not find(app, pyatspi.ROLE_CHECK_BOX, "Log all sessions"), 10)
    check_names(app, "back on the sessions page")


if __name__ == "__main__":
    sys.exit(main())
