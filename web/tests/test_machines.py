#!/usr/bin/python3
"""Tests of kestrel.html's views of any machine in headless Chromium, opened from file://: the
picker and the machine's theory, a machine file from the device, the start count; each figure
against kestrel-cli's JSON for the same machine, seed and inputs.

usage: test_machines.py PAGE_HTML KESTREL_CLI ARTIFACTS_DIR [TEST_NAME…]
Ends with the line "N passed, M failed"; exit status 1 when any failed.
"""
import functools
import json
import pathlib
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import test_page as page
from test_page import (ANSWER_TIMEOUT, PHONE, analyze_and_wait, assert_equal, assert_results_match,
                       check_border_chart, check_console, close_dialog, close_enough, dialog_state,
                       fill, open_page, set_text, start_and_wait)

# Only the tests below: test_page.py's own run from their own file.
page.TESTS = []
test = page.test

# The name a bad machine file is loaded under, and what is wrong in it.
BAD_FILES = {
    "not-json.json": b'{"format": "kestrel-machine/1",',
    "no-name.json": b'{"format": "kestrel-machine/1", "name": 3}',
    "not-utf8.json": b'{"format": "kestrel-machine/1", "name": "\xff"}',
}
CEILING_MACHINE = "middle-st-ceiling"


def cli(*args, cwd=None):
    done = subprocess.run([str(page.CLI), *args], capture_output=True, text=True, encoding="utf-8", errors="replace",
                          cwd=cwd)
    return done


def cli_json(*args, cwd=None):
    done = cli(*args, "--json", cwd=cwd)
    if done.returncode not in (0, 1):
        raise AssertionError(f"kestrel-cli {' '.join(args)} failed: {done.stderr.strip()}")
    return json.loads(done.stdout)


def bundled_names():
    """The bundled machines as kestrel-cli compare names them (a tiny comparison)."""
    answer = cli_json("compare", "--runs", "2", "--days", "1", "--seed", "1")
    return sorted(row["source"] for row in answer["machines"])


def wait_for_machine(driver):
    """Waits until the description shown is the one last asked for."""
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: d.execute_script(
        "return document.body.dataset.machineShown === document.body.dataset.machineAsked"))


def choose(driver, name):
    Select(driver.find_element(By.ID, "machine")).select_by_value(name)
    wait_for_machine(driver)
    assert_equal(driver.find_element(By.ID, "machine").get_attribute("value"), name, "the choice")


def shown_theory(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#machine-theory [data-figure]')]"
        ".map((e) => [e.dataset.figure, JSON.parse(e.dataset.value), e.textContent]);")


def check_theory(driver, what, reference):
    shown = shown_theory(driver)
    paths = {path for path, _, _ in shown}
    for key in ["theory.first_hit_probability", "theory.continuation_rate", "theory.border_balls",
                "ceiling.after", "modes.0.odds"]:
        if key not in paths:
            raise AssertionError(f"{what}: {key} is not shown")
    for path, value, text in shown:
        expected = functools.reduce(lambda v, key: None if v is None else v[int(key) if key.isdigit() else key],
                                    path.split("."), reference)
        close_enough(value, expected, f"{what}: {path}")
        if expected is not None and not any(c.isdigit() for c in text):
            raise AssertionError(f"{what}: {path} shown as {text!r}")
    description = driver.find_element(By.ID, "machine-description").text
    assert_equal(description, reference["description"].strip(), f"{what}: description")


def start_count_shown(driver):
    return driver.execute_script("return !document.getElementById('start-count-field').hidden")


@test
def every_bundled_machine_is_offered_with_its_theory(driver):
    """The picker offers the bundled machines under compare's names; each one's theory is
    kestrel-cli machine --json's, at the boxes' payout and bonus delta; the start count is
    asked for only where the machine has a ceiling."""
    open_page(driver)
    options = driver.execute_script(
        "return [...document.querySelectorAll('#machine option')].map((o) => o.value)")
    assert_equal(sorted(options), bundled_names(), "the picker's choices")
    wait_for_machine(driver)
    assert_equal(driver.find_element(By.ID, "machine").get_attribute("value"), "standard", "first choice")
    for name in options:
        choose(driver, name)
        reference = cli_json("machine", name)
        check_theory(driver, name, reference)
        assert_equal(start_count_shown(driver), reference["ceiling"] is not None, f"{name}: start count box")
    # The theory follows the payout and the bonus delta as they are typed.
    set_text(driver, "payout-per-round", "120")
    set_text(driver, "bonus-ball-delta", "-0.5")
    wait_for_machine(driver)
    check_theory(driver, "typed inputs", cli_json("machine", options[-1], "--payout-per-round", "120",
                                                  "--bonus-ball-delta", "-0.5"))


def run_case(driver, texts, seed):
    fill(driver, {k: v for k, v in texts.items() if k not in ("machine", "start-count")}, str(seed))
    if "start-count" in texts:
        set_text(driver, "start-count", texts["start-count"])
    start_and_wait(driver)
    assert_equal(dialog_state(driver)["open"], False, "dialog after a run")
    return page.cli_answer(texts, seed)


@test
def every_figure_follows_the_chosen_machine(driver):
    """The run, the analysis and the border chart of a machine taken part-way to its ceiling
    are kestrel-cli's with --machine and --start-count, for the same seed and inputs."""
    open_page(driver)
    choose(driver, CEILING_MACHINE)
    texts = {"machine": CEILING_MACHINE, "start-count": "700", "days": "30"}
    assert_results_match(driver, run_case(driver, texts, 5), "a run from count 700")
    set_text(driver, "runs", "3")
    analyze_and_wait(driver)
    reference = page.cli_analysis(texts, 5, 3)
    shown = driver.execute_script(
        "return [...document.querySelectorAll('#analysis-figures [data-figure]')]"
        ".map((e) => [e.dataset.figure, JSON.parse(e.dataset.value)]);")
    if len(shown) < 20:
        raise AssertionError(f"only {len(shown)} figures of the analysis")
    for path, value in shown:
        close_enough(value, functools.reduce(lambda v, key: v[key], path.split("."), reference), path)
    check_border_chart(driver, "from count 700", 5, 3, texts)


def outdated(driver):
    return driver.execute_script("return [...document.querySelectorAll('[data-outdated]')].map((e) => e.id)")


@test
def switching_machines_back_and_forth_keeps_each_ones_figures(driver):
    """A run of each machine, then of the first again: the same figures as before, each the
    CLI's; the start count's box keeps its text while a machine without a ceiling is chosen.
    The run's figures name their machine and are marked as another's once another is chosen."""
    open_page(driver)
    first = {"machine": CEILING_MACHINE, "start-count": "100", "days": "20"}
    choose(driver, CEILING_MACHINE)
    assert_results_match(driver, run_case(driver, first, 9), "first machine")
    shown = page.shown_results(driver)
    basis = driver.find_element(By.CSS_SELECTOR, "#run-results > .basis").text
    if f"台 {CEILING_MACHINE}（打ち始め 100 回転）" not in basis:
        raise AssertionError(f"the run's basis does not name the machine: {basis!r}")
    choose(driver, "loop")
    assert_equal(outdated(driver), ["run-results"], "another machine chosen")
    if start_count_shown(driver):
        raise AssertionError("a start count for a machine without a ceiling")
    assert_results_match(driver, run_case(driver, {"machine": "loop", "days": "20"}, 9), "second machine")
    choose(driver, CEILING_MACHINE)
    assert_equal(driver.find_element(By.ID, "start-count").get_attribute("value"), "100", "start count kept")
    start_and_wait(driver)
    assert_equal(page.shown_results(driver), shown, "the first machine again")
    assert_equal(outdated(driver), [], "figures of the machine chosen")


@test
def a_start_count_beyond_the_ceiling_gets_the_clis_message(driver):
    """The start count is read with kestrel-cli's rules: its message in the dialog, the box
    named for --start-count; a machine without a ceiling ignores the hidden box."""
    open_page(driver)
    choose(driver, CEILING_MACHINE)
    for text in ["950", "-1", "abc", ""]:
        set_text(driver, "start-count", text)
        start_and_wait(driver)
        state = dialog_state(driver)
        expected = cli("--machine", CEILING_MACHINE, "--start-count", text).stderr.strip()
        expected = expected.removeprefix("kestrel-cli: ").split(" (see ")[0]
        expected = expected.replace("--start-count", "打ち始めの回転数")
        assert_equal((state["open"], state["text"]), (True, expected), f"start count {text!r}")
        close_dialog(driver)
    choose(driver, "standard")
    assert_results_match(driver, run_case(driver, {"days": "10"}, 3), "the standard machine")


def load_file(driver, path):
    before = int(driver.execute_script("return Number(document.body.dataset.machineAsked || 0)"))
    driver.find_element(By.ID, "machine-file").send_keys(str(path))
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: d.execute_script(
        "return Number(document.body.dataset.machineShown || 0)") > before)


@test
def a_machine_file_from_the_device(driver):
    """A bad file's message is kestrel-cli's for the same file, in the dialog, and changes
    nothing; a good one becomes a choice whose theory and runs are the CLI's."""
    open_page(driver)
    choose(driver, "light-st")
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        for name, data in BAD_FILES.items():
            (folder / name).write_bytes(data)
            load_file(driver, folder / name)
            expected = cli("machine", name, cwd=folder).stderr.strip().removeprefix("kestrel-cli: ")
            state = dialog_state(driver)
            assert_equal((state["open"], state["text"]), (True, expected), f"{name}: message")
            close_dialog(driver)
            assert_equal(driver.find_element(By.ID, "machine").get_attribute("value"), "light-st",
                         f"{name}: the choice")
        mine = folder / "my-ceiling.json"
        text = (pathlib.Path(__file__).resolve().parents[2] / "machines" / f"{CEILING_MACHINE}.json").read_text()
        mine.write_text(text.replace('"after": 950', '"after": 400').replace(
            f'"name": "{CEILING_MACHINE}"', '"name": "my-ceiling"'), encoding="utf-8")
        load_file(driver, mine)
        assert_equal(dialog_state(driver)["open"], False, "a good file: dialog")
        assert_equal(driver.find_element(By.ID, "machine").get_attribute("value"), "file:my-ceiling.json",
                     "a good file is chosen")
        check_theory(driver, "a good file", cli_json("machine", str(mine)))
        texts = {"machine": str(mine), "start-count": "399", "days": "15"}
        assert_results_match(driver, run_case(driver, texts, 11), "a run of the file's machine")
        # A bad file after it leaves it chosen.
        load_file(driver, folder / "no-name.json")
        close_dialog(driver)
        assert_equal(driver.find_element(By.ID, "machine").get_attribute("value"), "file:my-ceiling.json",
                     "after a bad file")
        start_and_wait(driver)
        assert_results_match(driver, page.cli_answer(texts, 11), "the file's machine again")
    check_console(driver)


def open_elsewhere(driver, url):
    """Opens url as a device that never saw the page would: nothing stored, a new document (a
    link that differs only in its fragment would otherwise only change the fragment)."""
    open_page(driver)
    driver.get("about:blank")
    open_page(driver, url=url, keep_storage=True)


def chosen(driver):
    return (driver.find_element(By.ID, "machine").get_attribute("value"),
            driver.find_element(By.ID, "start-count").get_attribute("value"))


@test
def the_choice_is_kept_across_a_reload_and_in_the_share_link(driver):
    """The machine and the start count come back on a reload and open from the share link on a
    device that never saw them; a link that names no machine is the standard one. A machine
    file comes back on this device, its theory the CLI's; a link to it where it was never
    loaded says so and stays with the standard machine."""
    open_page(driver)
    choose(driver, CEILING_MACHINE)
    set_text(driver, "start-count", "321")
    link = driver.find_element(By.ID, "share").get_attribute("href")
    open_page(driver, keep_storage=True)
    wait_for_machine(driver)
    assert_equal(chosen(driver), (CEILING_MACHINE, "321"), "after a reload")
    assert_equal(start_count_shown(driver), True, "the start count's box after a reload")
    open_elsewhere(driver, link)
    wait_for_machine(driver)
    assert_equal(chosen(driver), (CEILING_MACHINE, "321"), "from the share link")
    # On the open page a link is a new fragment: it decides the boxes and the machine.
    driver.get(link.split("#")[0] + "#days=15")
    WebDriverWait(driver, ANSWER_TIMEOUT).until(
        lambda d: d.execute_script("return document.body.dataset.machine") == "standard")
    wait_for_machine(driver)
    assert_equal(chosen(driver), ("standard", "0"), "a link without a machine")
    with tempfile.TemporaryDirectory() as folder:
        mine = pathlib.Path(folder) / "kept.json"
        text = (pathlib.Path(__file__).resolve().parents[2] / "machines" / "light-st.json").read_text()
        mine.write_text(text.replace('"name": "light-st"', '"name": "kept"'), encoding="utf-8")
        load_file(driver, mine)
        file_link = driver.find_element(By.ID, "share").get_attribute("href")
        open_page(driver, keep_storage=True)
        wait_for_machine(driver)
        assert_equal(chosen(driver)[0], "file:kept.json", "a file after a reload")
        check_theory(driver, "a file after a reload", cli_json("machine", str(mine)))
    open_elsewhere(driver, file_link)
    wait_for_machine(driver)
    state = dialog_state(driver)
    assert_equal((state["open"], "kept.json" in state["text"]), (True, True), "a link to a file not here")
    close_dialog(driver)
    assert_equal(chosen(driver)[0], "standard", "a link to a file not here")
    check_console(driver)


@test
def the_views_on_a_phone(driver):
    """At 360 pixels wide the picker, the theory, the start count, the ceiling table and the
    comparison fit the screen (wide tables scroll in their own box), their charts drawn; from
    file://, fetching nothing."""
    phone = page.start_browser(PHONE, phone=True)
    try:
        open_page(phone)
        choose(phone, CEILING_MACHINE)
        fill(phone, {"days": "5"}, "6")
        set_text(phone, "ceiling-trials", "20")
        press_and_wait(phone, "ceiling")
        set_text(phone, "compare-runs", "2")
        press_and_wait(phone, "compare")
        width = phone.execute_script("return document.documentElement.scrollWidth")
        if width > PHONE[0]:
            raise AssertionError(f"the page is {width} pixels wide")
        drawn = phone.execute_script(
            "return ['ceiling-chart', 'compare-chart'].map((id) => {"
            " const svg = document.querySelector(`#${id} svg`); return svg ? svg.getBoundingClientRect().width : 0; });")
        if min(drawn) < 200 or max(drawn) > PHONE[0]:
            raise AssertionError(f"the charts are {drawn} pixels wide")
        # From file://, with nothing fetched from any network: every resource is the page's own.
        fetched = phone.execute_script(
            "return performance.getEntriesByType('resource').map((e) => e.name)"
            ".filter((name) => !/^(blob|data):/.test(name));")
        assert_equal(fetched, [], "resources from elsewhere")
        assert_equal(phone.execute_script("return location.protocol"), "file:", "opened from")
        for panel in ["machine-panel", "ceiling-panel", "compare-panel"]:
            phone.find_element(By.ID, panel).screenshot(str(page.ARTIFACTS / f"kestrel-web-{panel}-phone.png"))
        check_console(phone)
    finally:
        page.quit_browser(phone)


def press_and_wait(driver, button_id):
    start_and_wait(driver, driver.find_element(By.ID, button_id).click)
    state = dialog_state(driver)
    if state["open"]:
        raise AssertionError(f"{button_id}: message {state['text']!r}")


def keyed_rows(driver, table_id):
    """Each row of a table as {key: value} from its cells' data-key and data-value."""
    return driver.execute_script(
        "return [...document.querySelectorAll(`#${arguments[0]} tbody tr`)].map((row) =>"
        " Object.fromEntries([...row.cells].map((c) => [c.dataset.key, JSON.parse(c.dataset.value)])));",
        table_id)


def at_path(record, path):
    return functools.reduce(lambda v, key: None if v is None else v[key], path.split("."), record)


def check_ceiling(driver, what, texts, seed, trials):
    reference = cli_json("ceiling", CEILING_MACHINE, "--seed", str(seed), "--trials", str(trials),
                         *[a for k, v in texts.items() for a in ("--" + k, v)])
    figures = driver.execute_script(
        "return [...document.querySelectorAll('[data-ceiling-figure]')]"
        ".map((e) => [e.dataset.ceilingFigure, JSON.parse(e.dataset.value)]);")
    assert_equal(sorted(path for path, _ in figures),
                 sorted(["break_even_count", "break_even_count_balls", "ceiling_after", "trials"]),
                 f"{what}: figures")
    for path, value in figures:
        close_enough(value, reference[path], f"{what}: {path}")
    rows = keyed_rows(driver, "ceiling-table")
    assert_equal(len(rows), len(reference["rows"]), f"{what}: rows")
    for row, expected in zip(rows, reference["rows"]):
        for key, value in row.items():
            close_enough(value, expected[key], f"{what}: count {expected['count']}: {key}")
    drawn = driver.execute_script(
        "const chart = document.getElementById('ceiling-chart');"
        "return [chart.querySelectorAll('circle').length, chart.querySelectorAll('line.mark.border').length];")
    marked = 1 if reference["break_even_count"] is not None else 0
    assert_equal(drawn, [len(reference["rows"]), marked], f"{what}: points and the break-even mark")
    return reference


@test
def the_ceiling_table_is_the_clis(driver):
    """The ceiling view's figures, table and chart are kestrel-cli ceiling --json's for the same
    machine, inputs, seed and trials, with 1 and 2 workers; a machine without a ceiling gets
    the CLI's refusal; a long table can be cancelled, and the page works on after it."""
    texts = {"spin-rate": "18", "exchange-rate": "3.57", "stored-balls": "0"}
    for workers in (1, 2):
        open_page(driver, f"{page.PAGE.as_uri()}?workers={workers}")
        choose(driver, CEILING_MACHINE)
        fill(driver, texts, "3")
        set_text(driver, "ceiling-trials", "60")
        press_and_wait(driver, "ceiling")
        check_ceiling(driver, f"{workers} workers", texts, 3, 60)
    driver.find_element(By.ID, "ceiling-panel").screenshot(str(page.ARTIFACTS / "kestrel-web-ceiling.png"))
    choose(driver, "standard")
    start_and_wait(driver, driver.find_element(By.ID, "ceiling").click)
    expected = cli("ceiling", "standard").stderr.strip().removeprefix("kestrel-cli: ").split(" (see ")[0]
    assert_equal(dialog_state(driver)["text"], expected, "no ceiling")
    close_dialog(driver)
    choose(driver, CEILING_MACHINE)
    set_text(driver, "ceiling-trials", "100000000")
    driver.find_element(By.ID, "ceiling").click()
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: d.execute_script(
        "const c = document.getElementById('cancel'); return !c.hidden && !!c.closest('#ceiling-status');"))
    driver.find_element(By.ID, "cancel").click()
    assert_equal(driver.execute_script(
        "return [document.getElementById('ceiling-status').hidden, document.getElementById('ceiling').disabled,"
        " document.getElementById('start').disabled, !!document.getElementById('cancel').closest('#analysis-status')]"),
        [True, False, False, True], "after cancel")
    after = {**texts, "machine": CEILING_MACHINE, "days": "5"}
    assert_results_match(driver, run_case(driver, after, 2), "a run after cancel")


def check_comparison(driver, what, reference):
    rows = keyed_rows(driver, "compare-table")
    assert_equal([row["name"] for row in rows], [m["name"] for m in reference["machines"]], f"{what}: order")
    for row, expected in zip(rows, reference["machines"]):
        for key, value in row.items():
            close_enough(value, at_path(expected, key), f"{what}: {expected['name']}: {key}")
    bars = driver.execute_script(
        "return [...document.querySelectorAll('#compare-chart rect')].map((r) => r.dataset.source);")
    assert_equal(bars, [m["source"] for m in reference["machines"]], f"{what}: the chart's bars")
    return rows


@test
def the_comparison_is_the_clis_for_any_number_of_workers(driver):
    """The compare view's table and chart are kestrel-cli compare --json's for the same inputs,
    seed and runs, and the same with 1 and 2 workers; it can be cancelled."""
    texts = {"days": "20", "carry-over": "0", "play-hours": "8"}
    reference = cli_json("compare", "--seed", "8", "--runs", "3",
                         *[a for k, v in texts.items() for a in ("--" + k, v)])
    shown = {}
    for workers in (1, 2):
        open_page(driver, f"{page.PAGE.as_uri()}?workers={workers}")
        fill(driver, texts, "8")
        set_text(driver, "compare-runs", "3")
        press_and_wait(driver, "compare")
        shown[workers] = check_comparison(driver, f"{workers} workers", reference)
    assert_equal(shown[2], shown[1], "2 workers against 1")
    driver.find_element(By.ID, "compare-panel").screenshot(str(page.ARTIFACTS / "kestrel-web-compare.png"))
    set_text(driver, "days", "1000")
    set_text(driver, "compare-runs", "10000")
    driver.find_element(By.ID, "compare").click()
    WebDriverWait(driver, ANSWER_TIMEOUT).until(lambda d: d.execute_script(
        "const c = document.getElementById('cancel'); return !c.hidden && !!c.closest('#compare-status');"))
    driver.find_element(By.ID, "cancel").click()
    assert_equal(driver.execute_script(
        "return [document.getElementById('compare-status').hidden, document.getElementById('compare').disabled]"),
        [True, False], "after cancel")
    assert_equal(len(keyed_rows(driver, "compare-table")), len(reference["machines"]), "the table shown is kept")
    check_console(driver)


if __name__ == "__main__":
    sys.exit(page.main())
