#!/usr/bin/python3
"""Tests of the page's journal view in headless Chromium, opened from file://.

The reference for every figure and message is `kestrel-cli journal --json` on the same log.
Screenshots at a phone's and a desktop's size are kept in ARTIFACTS_DIR.

usage: test_journal.py PAGE_HTML KESTREL_CLI ARTIFACTS_DIR [TEST_NAME…]
With test names, only those tests run. Ends with the line "N passed, M failed"; exit status 1 when any failed.
"""
import atexit
import functools
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import test_page as page
from test_page import assert_equal, close_enough, dialog_state, close_dialog, check_console

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "journal.csv"
JOURNAL_KEY = "kestrel.journal"
# The figures a session, a machine and the total show, as kestrel-cli journal --json names them.
FIGURE_KEYS = ["result_yen", "work_done_yen", "luck_yen", "luck_sd", "result_sd_yen", "spin_rate",
               "spin_rate_ci95", "border", "above_border_probability", "normal_spins", "balls_played"]
SESSION_KEYS = FIGURE_KEYS + ["cumulative_result_yen", "cumulative_work_done_yen"]
MACHINE_KEYS = FIGURE_KEYS + ["variance", "sessions", "more_spins_to_confirm", "more_yen_to_confirm"]
# What a request that leaves the device begins with (the browser's own chrome:// pages aside).
NETWORK_SCHEMES = ("http:", "https:", "ws:", "wss:", "ftp:")

TESTS = []
test = TESTS.append


# ---------------------------------------------------------------------------------------------
# The reference and the page


def scratch_folder():
    """A new folder for a test's files, removed when the tests end."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="kestrel-journal-"))
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    return folder


def cli_journal(path):
    """kestrel-cli journal --json on the file at path, run from its folder: (answer, exit status)."""
    path = pathlib.Path(path)
    done = subprocess.run([str(page.CLI), "journal", "--json", path.name], cwd=path.parent,
                          capture_output=True, text=True, encoding="utf-8")
    return json.loads(done.stdout), done.returncode


# As the page's tests start one, with its requests logged too, to tell that the page asks
# for nothing.
start_browser = functools.partial(page.start_browser, log_requests=True)


def state(driver):
    return driver.execute_script(
        "return {done: Number(document.body.dataset.journalDone || 0),"
        " sessions: Number(document.body.dataset.journalSessions || 0),"
        " pending: Number(document.body.dataset.journalPending || 0),"
        f" stored: (() => {{ try {{ return localStorage.getItem('{JOURNAL_KEY}'); }} catch (e) {{ return null; }} }})(),"
        " answer: document.getElementById('journal-figures').dataset.answer || null,"
        " hidden: document.getElementById('journal-figures').hidden}"
    )


def wait_done(driver, before):
    """Until more operations than before are done and none waits."""
    WebDriverWait(driver, page.ANSWER_TIMEOUT).until(
        lambda d: state(d)["done"] > before and state(d)["pending"] == 0)


def open_journal(driver, keep_storage=False):
    """Opens the page; a journal stored is shown at once."""
    page.open_page(driver, keep_storage=keep_storage)
    if state(driver)["stored"] is not None:
        wait_done(driver, 0)


def import_file(driver, path, replace=None):
    """Chooses a file in the import box and waits until the page has dealt with it; replace:
    the answer to the question whether it replaces the journal, when it is asked."""
    before = state(driver)["done"]
    driver.find_element(By.ID, "journal-import").send_keys(str(path))
    if replace is not None:
        answer_confirm(driver, replace)
    wait_done(driver, before)


def confirm_state(driver):
    return driver.execute_script(
        "const d = document.getElementById('journal-confirm');"
        "return {open: d.open, modal: d.matches(':modal'),"
        " text: document.getElementById('journal-confirm-text').textContent};"
    )


def answer_confirm(driver, agree):
    WebDriverWait(driver, page.ANSWER_TIMEOUT).until(lambda d: confirm_state(d)["open"])
    before = state(driver)["done"]
    driver.find_element(By.ID, "journal-confirm-ok" if agree else "journal-confirm-cancel").click()
    wait_done(driver, before)


def shown_figures(driver):
    """Every figure shown: its path in the answer and its value."""
    return driver.execute_script(
        "return [...document.querySelectorAll('#journal-figures [data-journal]')]"
        ".map((e) => [e.dataset.journal, JSON.parse(e.dataset.value)]);"
    )


def at(answer, path):
    for key in path.split("."):
        answer = answer[int(key)] if isinstance(answer, list) else answer[key]
    return answer


def check_figures(driver, reference, what):
    """The page's answer and every figure it shows equal kestrel-cli journal --json's."""
    shown = state(driver)
    if shown["hidden"] or shown["answer"] is None:
        raise AssertionError(f"{what}: no figures shown")
    close_enough(json.loads(shown["answer"]), reference, what)
    figures = dict(shown_figures(driver))
    expected = {f"total.{key}" for key in FIGURE_KEYS}
    expected |= {f"sessions.{s}.{key}" for s in range(len(reference["sessions"])) for key in SESSION_KEYS}
    expected |= {f"machines.{m}.{key}" for m in range(len(reference["machines"])) for key in MACHINE_KEYS}
    assert_equal(sorted(set(figures) ^ expected), [], f"{what}: figures shown and not, or not known")
    for path, value in figures.items():
        close_enough(value, at(reference, path), f"{what}: {path}")
    # The chart: both bands, both lines and a point a session, from 0.
    drawn = driver.execute_script(
        "const svg = document.querySelector('#journal-chart svg');"
        "return svg && [svg.querySelectorAll('polygon').length, svg.querySelectorAll('polyline').length,"
        " svg.querySelectorAll('circle.line-point').length];"
    )
    assert_equal(drawn, [2, 2, len(reference["sessions"]) + 1], f"{what}: the chart's bands, lines, points")


def check_layout_and_screenshot(driver, name):
    """Nothing scrolls sideways, every box of the form has room, and the screenshot of the
    whole page (kept in the artifacts) shows the figures and the chart's bands."""
    width = driver.execute_script("return window.innerWidth")
    scroll_width = driver.execute_script("return document.documentElement.scrollWidth")
    if scroll_width > width:
        raise AssertionError(f"{name}: the page scrolls sideways ({scroll_width} > {width})")
    for box_id in driver.execute_script(
            "return [...document.querySelectorAll('#journal-fields input')].map((e) => e.id)"):
        label = driver.execute_script(
            "return document.querySelector(`label[for='${arguments[0]}']`).getBoundingClientRect().right", box_id)
        box = page.element_box(driver, box_id)
        if box["left"] < label or box["right"] > width or box["right"] - box["left"] < 60:
            raise AssertionError(f"{name}: the box {box_id} is cramped or hidden: {box}")
    # The figures and the chart as drawn: dark digits, and the chart's red bands.
    for element_id, count, what in (("journal-total", page.dark_pixels, "the total's figures"),
                                    ("journal-chart", page.red_pixels, "the chart's bands")):
        element = driver.find_element(By.ID, element_id)
        driver.execute_script("arguments[0].scrollIntoView()", element)
        png = element.screenshot_as_png
        (page.ARTIFACTS / f"kestrel-web-{name}-{element_id}.png").write_bytes(png)
        width, height, rows = page.png_pixels(png)
        if count(rows, {"left": 0, "top": 0, "right": width, "bottom": height, "ratio": 1}) < 200:
            raise AssertionError(f"{name}: {what} are not drawn")


def export_text(driver):
    """The export link's file, as bytes."""
    data = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(document.getElementById('journal-export').href).then((r) => r.arrayBuffer())"
        ".then((b) => done(Array.from(new Uint8Array(b))));"
    )
    return bytes(data)


def check_no_network(driver, what):
    asked = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            url = message["params"]["request"]["url"]
            if url.startswith(NETWORK_SCHEMES):
                asked.append(url)
    assert_equal(asked, [], f"{what}: requests beyond the page")


# ---------------------------------------------------------------------------------------------
# The tests


@test
def imported_log_figures_equal_journal_json(driver):
    open_journal(driver)
    assert_equal(state(driver)["hidden"], True, "an empty journal's figures")
    import_file(driver, EXAMPLE)
    reference, status = cli_journal(EXAMPLE)
    assert_equal(status, 0, "kestrel-cli journal on the example")
    assert_equal(state(driver)["sessions"], 10, "sessions imported")
    check_figures(driver, reference, "the example")
    confirm = driver.find_element(By.CSS_SELECTOR, ".journal-confirm-spins").text
    if "ボーダー" not in confirm:
        raise AssertionError(f"the spins to confirm say {confirm!r}")
    check_no_network(driver, "desktop")
    check_layout_and_screenshot(driver, "journal-desktop")


MALFORMED = [
    ("bad-hours.csv", EXAMPLE.read_text(encoding="utf-8").replace("2026-11-05,standard,8,", "2026-11-05,standard,eight,")),
    ("no-header.csv", "\n\n"),
    ("utf16.csv", None),  # the example as UTF-16
    ("path-machine.csv", EXAMPLE.read_text(encoding="utf-8").replace(",loop,7,", ",machines/loop.json,7,")),
    ("bundled-unknown.csv", EXAMPLE.read_text(encoding="utf-8").replace(",light-st,6,", ",no-such-machine,6,")),
]


@test
def a_failed_import_says_why_and_changes_nothing(driver):
    open_journal(driver)
    import_file(driver, EXAMPLE)
    before = state(driver)
    folder = scratch_folder()
    for name, text in MALFORMED:
        path = folder / name
        if text is None:
            path.write_bytes(EXAMPLE.read_text(encoding="utf-8").encode("utf-16"))
        else:
            path.write_text(text, encoding="utf-8")
        import_file(driver, path)
        message = dialog_state(driver)
        assert_equal(message["open"], True, f"{name}: the message shown")
        if name == "bundled-unknown.csv":
            # The CLI's words, then the machines the page knows rather than files it cannot read.
            reference, status = cli_journal(path)
            assert_equal(message["text"].split(" (")[0], reference["error"].split(" (")[0], f"{name}: the message")
        elif name == "path-machine.csv":
            # The CLI would read that file; the page cannot, and names the row.
            if not message["text"].startswith(f"{name}: row 5, column machine: \"machines/loop.json\" is a machine file's path"):
                raise AssertionError(f"{name}: {message['text']!r}")
        else:
            reference, status = cli_journal(path)
            assert_equal(status, 1, f"{name}: kestrel-cli's exit status")
            assert_equal(message["text"], reference["error"], f"{name}: the message")
        close_dialog(driver)
        after = state(driver)
        after["done"] = before["done"]  # one more operation done, which changed nothing
        assert_equal(after, before, f"{name}: the journal after a failed import")


@test
def the_journal_survives_a_reload(driver):
    open_journal(driver)
    import_file(driver, EXAMPLE)
    before = state(driver)
    open_journal(driver, keep_storage=True)
    after = state(driver)
    assert_equal(after["stored"], before["stored"], "the stored journal")
    assert_equal(after["sessions"], 10, "sessions after a reload")
    check_figures(driver, cli_journal(EXAMPLE)[0], "after a reload")


@test
def an_export_round_trips(driver):
    open_journal(driver)
    import_file(driver, EXAMPLE)
    exported = export_text(driver)
    # The example is written as the page writes a log: the same bytes come back.
    assert_equal(exported, EXAMPLE.read_bytes(), "the export of the example")
    # Awkward cells: quotes, commas, a formula-looking date, blanks around a number.
    awkward = ('date,machine,hours,normal_spins,cash_yen,stored_balls_used,balls_end,exchange_rate,normal_balls\r\n'
               '"=1+1",standard, 5 ,1200,"1000",0,900,4,15000\r\n'
               '"a ""b"", c",loop,6,1500,0,3000,0,2.5,19000\r\n')
    folder = scratch_folder()
    (folder / "awkward.csv").write_text(awkward, encoding="utf-8")
    import_file(driver, folder / "awkward.csv", replace=True)  # it replaces the journal, and asks first
    reference, _ = cli_journal(folder / "awkward.csv")
    check_figures(driver, reference, "the awkward log")
    (folder / "exported.csv").write_bytes(export_text(driver))
    again, status = cli_journal(folder / "exported.csv")
    assert_equal(status, 0, "kestrel-cli journal on the export")
    for session in again["sessions"]:
        session.pop("row")
    for session in reference["sessions"]:
        session.pop("row")
    assert_equal(again, reference, "the export's journal")
    # Imported again, the export gives the same figures and the same export.
    first = export_text(driver)
    import_file(driver, folder / "exported.csv", replace=True)
    assert_equal(export_text(driver), first, "the export of the export")
    check_no_network(driver, "after the exports")


def session_buttons(driver, kind):
    return driver.find_elements(By.CSS_SELECTOR, f"#journal-sessions .journal-{kind}")


@test
def the_form_adds_and_editing_or_deleting_asks_first(driver):
    open_journal(driver)
    import_file(driver, EXAMPLE)
    texts = {"date": "2026-12-07", "machine": "light-st", "hours": "5", "normal-spins": "1400",
             "cash-yen": "3000", "stored-balls-used": "2500", "balls-end": "3100",
             "exchange-rate": "3.57", "normal-balls": "", "spin-rate": "18.5", "first-hits": "",
             "payout-per-round": "96", "bonus-ball-delta": ""}
    for name, text in texts.items():
        if text:
            page.set_text(driver, f"journal-{name}", text)
    before = state(driver)["done"]
    driver.find_element(By.ID, "journal-add").click()
    wait_done(driver, before)
    assert_equal(state(driver)["sessions"], 11, "sessions after adding one")
    folder = scratch_folder()
    (folder / "added.csv").write_bytes(export_text(driver))
    check_figures(driver, cli_journal(folder / "added.csv")[0], "with a session added")
    # A box the log refuses: the log's message, and nothing added.
    stored = state(driver)["stored"]
    page.set_text(driver, "journal-hours", "五")
    for name, text in texts.items():
        if text and name != "hours":
            page.set_text(driver, f"journal-{name}", text)
    before = state(driver)["done"]
    driver.find_element(By.ID, "journal-add").click()
    wait_done(driver, before)
    assert_equal(dialog_state(driver)["text"],
                 "入力した記録: row 13, column hours: \"五\" is no plain number (digits and one point, such as 2500 or 3.57)",
                 "the message of a wrong box")
    close_dialog(driver)
    assert_equal(state(driver)["stored"], stored, "the journal after a refused session")

    # Deleting asks; "やめる" keeps the session.
    session_buttons(driver, "delete")[1].click()
    assert_equal(confirm_state(driver)["modal"], True, "the question before deleting")
    if "2 日目（2026-11-05・standard）" not in confirm_state(driver)["text"]:
        raise AssertionError(f"the question names {confirm_state(driver)['text']!r}")
    answer_confirm(driver, False)
    assert_equal(state(driver)["stored"], stored, "the journal after a deletion declined")
    session_buttons(driver, "delete")[1].click()
    answer_confirm(driver, True)
    assert_equal(state(driver)["sessions"], 10, "sessions after deleting one")
    kept = json.loads(state(driver)["stored"])["sessions"]
    assert_equal([row[0] for row in kept].count("2026-11-05"), 0, "the deleted session's date")

    # Editing fills the form, and asks before rewriting.
    session_buttons(driver, "edit")[0].click()
    assert_equal(driver.find_element(By.ID, "journal-hours").get_attribute("value"), "6", "the form filled")
    page.set_text(driver, "journal-balls-end", "5000")
    driver.find_element(By.ID, "journal-add").click()
    answer_confirm(driver, False)
    assert_equal(json.loads(state(driver)["stored"])["sessions"], kept, "after a rewrite declined")
    driver.find_element(By.ID, "journal-add").click()
    answer_confirm(driver, True)
    edited = json.loads(state(driver)["stored"])["sessions"]
    assert_equal(edited[0][6], "5000", "the rewritten session's balls_end")
    assert_equal(edited[1:], kept[1:], "the other sessions")
    (folder / "edited.csv").write_bytes(export_text(driver))
    check_figures(driver, cli_journal(folder / "edited.csv")[0], "after a rewrite")


@test
def a_stored_value_that_is_no_journal_is_kept_and_explained(driver):
    for stored in ["{not json", json.dumps({"format": "something-else/1", "sessions": []}),
                   json.dumps({"format": "kestrel-journal/1",
                               "columns": EXAMPLE.read_text().splitlines()[0].split(","),
                               "sessions": [["2026-11-02", "standard", "x"] + [""] * 10]})]:
        page.open_page(driver)
        driver.execute_script("localStorage.setItem(arguments[0], arguments[1]);", JOURNAL_KEY, stored)
        open_journal(driver, keep_storage=True)
        shown = driver.execute_script(
            "const p = document.getElementById('journal-problem');"
            "return !p.hidden && document.getElementById('journal-problem-text').textContent;")
        if not shown or "読めません" not in shown:
            raise AssertionError(f"{stored[:30]}: the notice says {shown!r}")
        # Neither an import nor the form overwrites it.
        import_file(driver, EXAMPLE)
        assert_equal(dialog_state(driver)["open"], True, f"{stored[:30]}: the message on import")
        close_dialog(driver)
        assert_equal(state(driver)["stored"], stored, f"{stored[:30]}: the stored value")
    # The player may keep it as a file, or clear it: clearing asks first.
    kept = bytes(driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(document.getElementById('journal-problem-save').href).then((r) => r.arrayBuffer())"
        ".then((b) => done(Array.from(new Uint8Array(b))));"))
    assert_equal(kept.decode("utf-8"), stored, "the stored value written to a file")
    driver.find_element(By.ID, "journal-problem-clear").click()
    answer_confirm(driver, False)
    assert_equal(state(driver)["stored"], stored, "after clearing declined")
    driver.find_element(By.ID, "journal-problem-clear").click()
    answer_confirm(driver, True)
    assert_equal(state(driver)["stored"], None, "after clearing")
    import_file(driver, EXAMPLE)
    assert_equal(state(driver)["sessions"], 10, "an import after clearing")


@test
def a_phone_screen(driver):
    phone = start_browser(page.PHONE, phone=True)
    try:
        open_journal(phone)
        import_file(phone, EXAMPLE)
        check_figures(phone, cli_journal(EXAMPLE)[0], "phone")
        wide = phone.execute_script(
            "return [...document.querySelectorAll('#journal *')]"
            ".filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5).map((e) => e.id || e.className)")
        assert_equal(wide, [], "parts of the journal wider than the phone")
        # A line under each box, and behind each figure's label a text that a tap opens.
        missing = phone.execute_script(
            """
            const boxes = [...document.querySelectorAll('#journal-fields input')]
              .filter((box) => !box.getAttribute('aria-describedby').split(' ')
                .some((id) => document.getElementById(id)?.classList.contains('explain')
                  && document.getElementById(id).textContent.length > 5)
                || !document.querySelector(`label[for='${box.id}']`)?.textContent);
            const terms = [...document.querySelectorAll('#journal-figures dt')]
              .filter((dt) => !(dt.querySelector('details p')?.textContent.length > 5));
            return [boxes.length, document.querySelectorAll('#journal-fields input').length,
                    terms.map((dt) => dt.textContent)];
            """)
        assert_equal(missing, [0, 13, []], "boxes and figures without an explanation")
        check_layout_and_screenshot(phone, "journal-phone")
        check_no_network(phone, "phone")
        check_console(phone)
    finally:
        page.quit_browser(phone)


@test
def no_console_errors(driver):
    check_console(driver)


def main():
    dialogs = page.DIALOGS + (("journal-confirm", "journal-confirm-cancel"),)
    return page.main(TESTS, start_browser, dialogs, __doc__)


if __name__ == "__main__":
    sys.exit(main())
